// The call table of `nodehost log`: one call a line in at most 100 columns,
// every field of each record as it is stored (wide), one JSON object a record,
// or CSV as RFC 4180 writes it. The table and wide forms show a control byte
// of a record's text as the glyph a CP437 screen gives it (or '?' in 7-bit
// ASCII); JSON and CSV keep the text exact, escaped or quoted, and a CSV text
// that a spreadsheet would take for a formula goes behind a "'". CSV on a
// terminal shows a control byte as the table does, for no terminal to obey.
#pragma once

#include <cstdint>
#include <ostream>

#include "calllog/call_record.h"
#include "nodehost/session/connection_line.h"

namespace nodehost {

enum class LogForm { Table, Wide, Json, Csv };

// How the table and wide forms are shown.
struct LogStyle {
  bool seven_bit = false;  // 7-bit ASCII, not UTF-8
  size_t width = 100;      // the table's most columns: the columns that do not fit are left out
  bool terminal = false;   // shown on a terminal, which would obey a control byte
  // The table's speed column shows how the call came in ("Telnet", "SSH",
  // "Local", "Stdio") where that is known, and a serial call's speed.
  bool connection_for_speed = false;
};
inline constexpr size_t kFullTableWidth = 100;

struct NumberedRecord {
  int32_t index;  // the record's place in the file, from 0
  calllog::CallRecord record;
  const Connection* connection = nullptr;  // how the call came in, when known
};

// The heading line of the form, if it has one.
void print_log_heading(LogForm form, const LogStyle& style, std::ostream& out);

void print_log_record(LogForm form, const LogStyle& style, std::ostream& out,
                      const NumberedRecord& n);

// A line of the host's own (a word on the log) cut to the table's width.
std::string fitted_line(const std::string& text, const LogStyle& style);

}  // namespace nodehost
