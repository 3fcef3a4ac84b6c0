// The caller's keys from a terminal or a connection on a file descriptor. On
// a terminal, raw mode (no line editing, no echo, no signals from keys) is
// set only while the host reads a key, and the terminal's own settings come
// back after every read and on every way out, signals included.
#pragma once

#include <deque>
#include <optional>

#include "nodehost/caller/page_pause.h"

namespace nodehost {

class DescriptorKeys : public KeySource {
 public:
  explicit DescriptorKeys(int fd);
  ~DescriptorKeys() override;
  DescriptorKeys(const DescriptorKeys&) = delete;
  DescriptorKeys& operator=(const DescriptorKeys&) = delete;

  std::optional<char> take_stop_key() override;
  std::optional<char> wait_for_key() override;
  bool key_waiting() override;

 private:
  // Reads what has been typed into `pending_`, waiting up to `timeout_ms` (-1: for a key).
  void read_keys(int timeout_ms);
  int fd_;
  bool terminal_;
  bool closed_ = false;
  std::deque<char> pending_;  // typed ahead, for the next pause
};

// The terminal's height in lines when standard input and output are both a
// terminal, else 0.
int terminal_page_length();
bool on_terminal();

}  // namespace nodehost
