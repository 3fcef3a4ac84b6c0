// The byte streams to a door's caller: a connection's descriptor written
// whole, and line ends made CRLF, as a caller's terminal needs them, for the
// forms that end lines with LF alone.
//
// What goes to a descriptor is kept until a flush (or until 16 KB have
// gathered) and then sent whole, on a blocking or a non-blocking socket,
// pipe or terminal alike, and never blocked on: a socket is sent to with
// MSG_DONTWAIT, a pipe or a terminal is written through a non-blocking
// description of its own (opened anew, so that the shell's blocking one is
// left as it is), at most PIPE_BUF bytes at a time. When the descriptor takes
// no more for now, the host waits for it with poll(), up to the send deadline
// each time and never past the end of the call. A caller who takes nothing
// for that long, or whose line failed (hung up: a socket without SIGPIPE), is
// gone: what follows is dropped.
#pragma once

#include <chrono>
#include <ostream>
#include <string>
#include <string_view>

#include "nodehost/caller/deadline.h"
#include "nodehost/common/forwarding_buf.h"

namespace nodehost {

class DescriptorOutBuf : public ForwardingBuf {
 public:
  // `send_deadline`: how long the caller may take nothing; zero waits for ever.
  explicit DescriptorOutBuf(int fd, std::chrono::milliseconds send_deadline = {});
  ~DescriptorOutBuf() override;
  DescriptorOutBuf(const DescriptorOutBuf&) = delete;
  DescriptorOutBuf& operator=(const DescriptorOutBuf&) = delete;

  bool gone() const { return gone_; }
  // No wait for the caller to take output goes past `end`.
  void set_end_of_call(SteadyTime end) { end_of_call_ = end; }
  // Takes the caller as gone: nothing more is sent.
  void hang_up();

 protected:
  std::streamsize xsputn(const char* text, std::streamsize count) override;
  int sync() override;

 private:
  static constexpr size_t kSendAt = size_t{16} * 1024;
  void send_kept();
  bool send_whole(std::string_view bytes);
  long write_some(std::string_view bytes);
  bool wait_until_writable();

  int fd_;
  int own_fd_ = -1;  // the non-blocking description of a pipe or terminal, when opened
  bool socket_;
  std::chrono::milliseconds send_deadline_;
  SteadyTime end_of_call_ = kNoDeadline;
  std::string kept_;
  bool gone_ = false;
};

// Passes bytes on to `next`, an LF that no CR comes before as CR LF.
class CrlfOutBuf : public ForwardingBuf {
 public:
  explicit CrlfOutBuf(std::ostream& next) : next_(next) {}

 protected:
  std::streamsize xsputn(const char* text, std::streamsize count) override;
  int sync() override;

 private:
  std::ostream& next_;
  char last_ = 0;
};

}  // namespace nodehost
