// The byte streams to a door's caller: a connection's descriptor written
// whole (a socket without SIGPIPE when the caller has gone), and line ends
// made CRLF, as a caller's terminal needs them, for the forms that end lines
// with LF alone.
#pragma once

#include <ostream>
#include <streambuf>

namespace nodehost {

class DescriptorOutBuf : public std::streambuf {
 public:
  explicit DescriptorOutBuf(int fd) : fd_(fd) {}

 protected:
  int_type overflow(int_type c) override;
  std::streamsize xsputn(const char* text, std::streamsize count) override;

 private:
  int fd_;
};

// Passes bytes on to `next`, an LF that no CR comes before as CR LF.
class CrlfOutBuf : public std::streambuf {
 public:
  explicit CrlfOutBuf(std::ostream& next) : next_(next) {}

 protected:
  int_type overflow(int_type c) override;
  int sync() override;

 private:
  std::ostream& next_;
  char last_ = 0;
};

}  // namespace nodehost
