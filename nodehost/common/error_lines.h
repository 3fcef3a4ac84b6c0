// Standard error a line at a time: each whole line leaves in one write, so
// that the lines of many nodes started together never mix. A call on line,
// which holds no standard stream, sends its lines elsewhere.
#pragma once

#include <functional>
#include <ostream>
#include <string>
#include <string_view>

#include "nodehost/common/forwarding_buf.h"

namespace nodehost {

class ErrorLines : public ForwardingBuf {
 public:
  using Sink = std::function<void(std::string_view line)>;  // the line with its '\n'

  explicit ErrorLines(Sink sink);
  // What is left of a last line without its end goes out too.
  ~ErrorLines() override;
  ErrorLines(const ErrorLines&) = delete;
  ErrorLines& operator=(const ErrorLines&) = delete;

  // Each line in one write(2) to the descriptor.
  static Sink to_descriptor(int fd);

 protected:
  std::streamsize xsputn(const char* text, std::streamsize count) override;

 private:
  void send_whole_lines();

  Sink sink_;
  std::string pending_;
};

// Makes `stream` write through `lines` until the end of the scope.
class StreamThrough {
 public:
  StreamThrough(std::ostream& stream, ErrorLines& lines)
      : stream_(stream), before_(stream.rdbuf(&lines)) {}
  ~StreamThrough() { stream_.rdbuf(before_); }
  StreamThrough(const StreamThrough&) = delete;
  StreamThrough& operator=(const StreamThrough&) = delete;

 private:
  std::ostream& stream_;
  std::streambuf* before_;
};

}  // namespace nodehost
