// What a terminal of so many rows and columns shows of the bytes sent to it,
// as xterm and tmux show them: each UTF-8 character (or other byte) in one
// column; a character past the last column goes to the next line first (the
// cursor waits at the last column until one comes); CR, LF, which scrolls at
// the bottom, and the screen clear (ESC [ 2 J, ESC [ H); every other escape
// sequence (the colours) takes no room. Enough to tell which lines a caller
// sees, not a terminal's every feature.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace testing_support {

class Screen {
 public:
  Screen(int rows, int columns)
      : columns_(columns), cells_(static_cast<size_t>(rows), Row(static_cast<size_t>(columns))) {}

  void show(std::string_view bytes) {
    for (size_t at = 0; at < bytes.size();)
      at = show_one(bytes, at);
  }
  // Each row as its text, blanks at the end left out.
  std::vector<std::string> rows() const {
    std::vector<std::string> texts;
    for (const Row& row : cells_) {
      std::string text;
      for (const std::string& cell : row)
        text += cell.empty() ? " " : cell;
      texts.push_back(text.erase(text.find_last_not_of(' ') + 1));
    }
    return texts;
  }
  int cursor_row() const { return row_; }

 private:
  using Row = std::vector<std::string>;

  size_t show_one(std::string_view bytes, size_t at) {
    const auto byte = static_cast<unsigned char>(bytes[at]);
    if (byte == 0x1b) return escape(bytes, at);
    if (byte == '\r') {
      column_ = 0;
      wrap_due_ = false;
    } else if (byte == '\n') {
      line_feed();
    } else if (byte >= 0x20) {
      size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
      length = std::min(length, bytes.size() - at);
      put(bytes.substr(at, length));
      return at + length;
    }
    return at + 1;
  }
  size_t escape(std::string_view bytes, size_t at) {
    if (at + 1 >= bytes.size() || bytes[at + 1] != '[') return at + 2;
    size_t end = at + 2;
    while (end < bytes.size() && !(bytes[end] >= 0x40 && bytes[end] <= 0x7e))
      ++end;
    if (end >= bytes.size()) return end;
    const std::string_view parameters = bytes.substr(at + 2, end - at - 2);
    if (bytes[end] == 'J' && parameters == "2") {
      for (Row& row : cells_)
        row.assign(row.size(), "");
    } else if (bytes[end] == 'H' && parameters.empty()) {
      row_ = 0;
      column_ = 0;
      wrap_due_ = false;
    }
    return end + 1;
  }
  void put(std::string_view character) {
    if (wrap_due_) {
      column_ = 0;
      line_feed();
    }
    cells_[static_cast<size_t>(row_)][static_cast<size_t>(column_)] = std::string(character);
    if (column_ + 1 < columns_) {
      ++column_;
    } else {
      wrap_due_ = true;
    }
  }
  void line_feed() {
    wrap_due_ = false;
    if (row_ + 1 < static_cast<int>(cells_.size())) {
      ++row_;
      return;
    }
    cells_.erase(cells_.begin());
    cells_.emplace_back(static_cast<size_t>(columns_));
  }

  int columns_;
  std::vector<Row> cells_;
  int row_ = 0;
  int column_ = 0;
  bool wrap_due_ = false;
};

}  // namespace testing_support
