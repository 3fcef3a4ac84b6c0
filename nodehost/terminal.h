// The caller's keys from a terminal or a connection on a file descriptor. On
// a terminal, raw mode (no line editing, no echo, no signals from keys) is
// set only while the host reads a key, and the terminal's own settings come
// back after every read and on every way out, signals included.
#pragma once

#include <optional>

#include "nodehost/page_pause.h"

namespace nodehost {

class DescriptorKeys : public KeySource {
 public:
  explicit DescriptorKeys(int fd);
  ~DescriptorKeys() override;
  DescriptorKeys(const DescriptorKeys&) = delete;
  DescriptorKeys& operator=(const DescriptorKeys&) = delete;

  std::optional<char> key_pressed() override;
  std::optional<char> wait_for_key() override;

 private:
  std::optional<char> read_key(int timeout_ms);
  int fd_;
  bool terminal_;
  bool closed_ = false;
};

// The terminal's height in lines when standard input and output are both a
// terminal, else 0.
int terminal_page_length();
bool on_terminal();

}  // namespace nodehost
