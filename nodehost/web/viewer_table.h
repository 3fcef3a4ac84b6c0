// The table the last-callers viewer draws of one day, in its html form, for
// the board's page. The viewer plug-in draws it itself, over a copy of the
// log's last four days that the privacy filter has passed, in a folder of the
// server's own: the plug-in never sees the board's folder, so whatever it
// tries to write (its activity file) lands nowhere near the board, and a
// read-only session refuses it anyway.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>

#include "nodehost/web/board_state.h"

namespace nodehost {

struct DrawnTable {
  std::string pre;    // <pre>...</pre>: the table, its texts escaped
  std::string style;  // the style rules of its colours
};

class ViewerTable {
 public:
  // `module`: the viewer plug-in. Throws HostError when no private folder can be made.
  ViewerTable(std::filesystem::path module, const BoardState& state);
  ~ViewerTable();
  ViewerTable(const ViewerTable&) = delete;
  ViewerTable& operator=(const ViewerTable&) = delete;

  // The calls of `back` days before today (0 to 3), drawn again only when
  // the log or the day has changed since.
  DrawnTable draw(unsigned back);

 private:
  DrawnTable draw_anew(unsigned back);
  void copy_last_days();

  std::filesystem::path module_;
  const BoardState& state_;
  std::filesystem::path folder_;
  std::mutex mutex_;
  struct Drawn {
    uint64_t version = 0;
    std::string today;
    DrawnTable table;
  };
  std::map<unsigned, Drawn> drawn_;
  uint64_t copied_version_ = 0;
  std::string copied_today_;
};

inline constexpr unsigned kDaysBack = 3;

}  // namespace nodehost
