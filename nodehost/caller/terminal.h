// The caller's keys from a terminal or a connection on a file descriptor. On
// a terminal, raw mode (no line editing, no echo, no signals from keys) is
// set only while the host reads a key, and the terminal's own settings come
// back after every read and on every way out: every signal whose default ends
// the process, and a stop (raw mode is taken back when the process goes on).
#pragma once

#include <chrono>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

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
  // Keys from `fd`, through `filter` when there is one.
  explicit DescriptorKeys(int fd, KeyFilter* filter = nullptr);
  ~DescriptorKeys() override;
  DescriptorKeys(const DescriptorKeys&) = delete;
  DescriptorKeys& operator=(const DescriptorKeys&) = delete;

  std::optional<char> take_stop_key() override;
  std::optional<char> wait_for_key() override;
  // The terminal's answer to a cursor position request (ESC [ row ; column R),
  // waited for up to `most` and taken out of the keys; nullopt when none came.
  std::optional<std::string> take_cursor_report(std::chrono::milliseconds most);
  bool key_waiting() override;
  bool line_closed() const override { return closed_; }

 private:
  // Reads what has been typed into `pending_`, waiting up to `timeout_ms` (-1: for a key).
  void read_keys(int timeout_ms);
  int fd_;
  KeyFilter* filter_;
  bool terminal_;
  bool closed_ = false;
  std::deque<char> pending_;  // typed ahead, for the next pause
};

// The terminal's height in lines when standard input and output are both a
// terminal, else 0.
int terminal_page_length();
bool on_terminal();

}  // namespace nodehost
