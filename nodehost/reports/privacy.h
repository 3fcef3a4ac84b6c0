// What a sysop keeps out of what the board shows of its calls: the calls of
// some callers (the sysop's own names and aliases, left out before anything is
// counted or drawn) and, where asked, every caller's location.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "calllog/call_record.h"

namespace nodehost {

class Privacy {
 public:
  // `name` is UTF-8 as typed on the command line; it matches a record's name
  // field case-insensitively, blanks at either end left out.
  void hide(std::string_view name);
  void hide_locations() { no_locations_ = true; }

  // Whether the record's call is left out of everything shown.
  bool hides(const calllog::CallRecord& record) const;
  // Whether a caller of this CP437 name (or alias) is left out.
  bool hides_name(std::string_view cp437) const;
  // The record as it may be shown: its location empty when locations are hidden.
  calllog::CallRecord shown(const calllog::CallRecord& record) const;

  bool hides_locations() const { return no_locations_; }
  bool hides_nobody() const { return hidden_.empty(); }

 private:
  std::vector<std::string> hidden_;  // CP437, trimmed, upper case
  bool no_locations_ = false;
};

}  // namespace nodehost
