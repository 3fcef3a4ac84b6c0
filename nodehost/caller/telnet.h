// Telnet (RFC 854) on a door's line, by libtelnet, whose option table keeps
// the RFC 1143 rules: every request is answered once, a request already in
// force is not repeated, and a DONT or WONT of an option in force is
// acknowledged, so no negotiation loops.
//
// The host offers to echo and to suppress go-ahead (WILL ECHO, WILL
// SUPPRESS-GO-AHEAD), which puts a client in character mode, and asks for the
// client's window size (DO NAWS) and terminal type (DO TTYPE, then SEND).
// When the host sends 8-bit bytes it offers and accepts BINARY both ways.
// It agrees to the client suppressing go-ahead and refuses every other
// option.
//
// What the caller types comes out clean: every IAC command and subnegotiation
// is taken out, IAC IAC is the byte 0xFF, IAC IP (interrupt) is Ctrl-C, and
// CR NUL or CR LF is one Enter (CR). A subnegotiation ends only at IAC SE:
// one that a stray IAC command or an overlong payload breaks is dropped up to
// its IAC SE, so none of its bytes become keys. A client that starts
// compression (which runs from server to client only) is heard no more: no
// keys, no answers.
// What the host sends has each 0xFF doubled (TelnetOutBuf).
#pragma once

// libtelnet.h takes size_t and va_list as declared.
#include <stdarg.h>
#include <stddef.h>

#include <libtelnet.h>

#include <array>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "nodehost/caller/terminal.h"
#include "nodehost/common/forwarding_buf.h"

namespace nodehost {

class TelnetSession : public KeyFilter {
 public:
  // Sends the host's requests to `raw` at once, and answers there as they
  // are due; `eight_bit`: what the host sends has bytes above 0x7F.
  TelnetSession(std::ostream& raw, bool eight_bit);
  ~TelnetSession() override;
  TelnetSession(const TelnetSession&) = delete;
  TelnetSession& operator=(const TelnetSession&) = delete;

  std::string keys_of(std::string_view received) override;
  // Sends the host's bytes, each 0xFF doubled.
  void send(std::string_view bytes);

  // The client's window as its last NAWS gave it; nullopt before one came.
  std::optional<WindowSize> window() const { return window_; }
  // Whether the client has given its window or answered otherwise: a
  // client answers the host's requests at once, in one piece, and libtelnet
  // tells no refusal of a request apart from silence.
  bool window_settled() const { return window_ || heard_from_client_; }
  // The terminal type the client named (TTYPE IS), empty before it did.
  const std::string& terminal_type() const { return terminal_type_; }

 private:
  static void on_event(telnet_t* telnet, telnet_event_t* event, void* session);
  void take(const telnet_event_t& event);
  void take_data(std::string_view data);
  void take_window(std::string_view payload);

  std::ostream& raw_;
  std::array<telnet_telopt_t, 6> options_;
  telnet_t* telnet_;
  std::string keys_;            // the keys of the bytes being taken
  bool after_cr_ = false;       // the last data byte was CR
  bool in_broken_sub_ = false;  // dropping a broken subnegotiation up to its IAC SE
  bool compressed_ = false;     // the client started compression: it is heard no more
  bool receiving_ = false;      // taking the client's bytes: what libtelnet sends is an answer
  std::optional<WindowSize> window_;
  bool heard_from_client_ = false;
  std::string terminal_type_;
};

// Passes what the host sends to the caller through `session`.
class TelnetOutBuf : public ForwardingBuf {
 public:
  TelnetOutBuf(TelnetSession& session, std::ostream& raw) : session_(session), raw_(raw) {}

 protected:
  std::streamsize xsputn(const char* text, std::streamsize count) override;
  int sync() override;

 private:
  TelnetSession& session_;
  std::ostream& raw_;
};

}  // namespace nodehost
