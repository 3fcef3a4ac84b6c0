// Telnet (RFC 854) as much as a door needs: the host offers to echo and to
// suppress go-ahead (WILL ECHO, WILL SUPPRESS-GO-AHEAD), which puts a client
// in character mode; it agrees to the client suppressing go-ahead and refuses
// every other option (DONT to a WILL, WONT to a DO). What the caller types
// comes out clean: every IAC command and subnegotiation is taken out, IAC IAC
// is the byte 0xFF, IAC IP (interrupt) is Ctrl-C, and CR NUL or CR LF is one
// Enter (CR). What the host sends has each 0xFF doubled (TelnetOutBuf).
#pragma once

#include <ostream>
#include <streambuf>
#include <string>
#include <string_view>

#include "nodehost/caller/terminal.h"

namespace nodehost {

inline constexpr unsigned char kIac = 0xFF;

class TelnetFilter : public KeyFilter {
 public:
  // Sends the host's offer at once; answers go to `raw` as they are due.
  explicit TelnetFilter(std::ostream& raw);
  std::string keys_of(std::string_view received) override;

 private:
  enum class State { Data, Command, Option, Sub, SubCommand, AfterCr };
  void answer(unsigned char command, unsigned char option);
  void send(unsigned char command, unsigned char option);
  void take_data(unsigned char byte, std::string& keys);

  std::ostream& raw_;
  State state_ = State::Data;
  unsigned char command_ = 0;
  bool agreed_client_sga_ = false;
};

// Passes what the host sends on to `next`, each 0xFF doubled.
class TelnetOutBuf : public std::streambuf {
 public:
  explicit TelnetOutBuf(std::ostream& next) : next_(next) {}

 protected:
  int_type overflow(int_type c) override;
  std::streamsize xsputn(const char* text, std::streamsize count) override;
  int sync() override;

 private:
  std::ostream& next_;
};

}  // namespace nodehost
