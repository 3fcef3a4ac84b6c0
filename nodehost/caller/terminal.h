// The caller's keys from a terminal or a connection on a file descriptor. On
// a terminal, raw mode (no line editing, no echo, no signals from keys) is
// set only while the host reads a key, and the terminal's own settings come
// back after every read and on every way out: every signal whose default ends
// the process, and a stop (raw mode is taken back when the process goes on).
#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "nodehost/caller/caller_stream.h"
#include "nodehost/caller/deadline.h"
#include "nodehost/caller/page_pause.h"

namespace nodehost {

// What arrives from a connection made into the caller's keys (telnet.h).
class KeyFilter {
 public:
  virtual ~KeyFilter() = default;
  virtual std::string keys_of(std::string_view received) = 0;
};

class DescriptorKeys : public KeySource {
 public:
  // Keys from `fd`, through `filter` when there is one; the line is closed
  // too when `output`, the caller's screen on the same line, is gone.
  explicit DescriptorKeys(int fd, KeyFilter* filter = nullptr,
                          const DescriptorOutBuf* output = nullptr);
  ~DescriptorKeys() override;
  DescriptorKeys(const DescriptorKeys&) = delete;
  DescriptorKeys& operator=(const DescriptorKeys&) = delete;

  std::optional<char> take_stop_key() override;
  std::optional<char> wait_for_key() override;
  void begin_answer() override { answer_begun_ = std::chrono::steady_clock::now(); }
  // The terminal's answer to a cursor position request (ESC [ row ; column R),
  // waited for up to `most` and taken out of the keys; nullopt when none came.
  std::optional<std::string> take_cursor_report(std::chrono::milliseconds most);
  // Drops the line ends (CR, LF, NUL) typed next, as a line-mode client
  // sends them after an answer of one key.
  void drop_line_ends();
  // Reads what the caller sends until `done` holds, up to `most`.
  void read_until(const std::function<bool()>& done, std::chrono::milliseconds most);
  bool key_waiting() override;
  bool line_closed() const override { return closed_ || (output_ && output_->gone()); }
  // A caller who types no answer for `most` from the question's start (or
  // from the first wait, where no question began) is taken as having hung
  // up, after `goodbye` is run; zero waits for ever.
  void set_idle_deadline(std::chrono::seconds most, std::function<void()> goodbye);
  // The end of the caller's time: no wait goes past `end`, and a wait for a
  // key that meets it runs `time_up` and takes the caller as having hung up.
  void set_end_of_call(SteadyTime end, std::function<void()> time_up);

 private:
  // Reads what has been typed into `pending_`, waiting up to `timeout_ms` (-1: for a key).
  void read_keys(int timeout_ms);
  int fd_;
  KeyFilter* filter_;
  const DescriptorOutBuf* output_;
  // Reads keys until `done` holds, the line closes or `deadline` passes.
  void read_keys_until(const std::function<bool()>& done, SteadyTime deadline);
  std::chrono::seconds idle_deadline_{0};
  std::function<void()> goodbye_;
  SteadyTime answer_begun_ = std::chrono::steady_clock::now();
  SteadyTime end_of_call_ = kNoDeadline;
  std::function<void()> time_up_;
  bool terminal_;
  bool closed_ = false;
  std::deque<char> pending_;  // typed ahead, for the next pause
};

struct WindowSize {
  int columns = 0;
  int rows = 0;
};

// The lines of a page on the terminal, its height less the prompt's line,
// when standard input and output are both a terminal; else 0.
int terminal_page_length();
// The same with the terminal's width, which long lines wrap at; else {0, 0}.
PageSize terminal_page_size();
// The size of the terminal on standard input and output, when they are one
// and it says its size.
std::optional<WindowSize> terminal_window();
bool on_terminal();

}  // namespace nodehost
