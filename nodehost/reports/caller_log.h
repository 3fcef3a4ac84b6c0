// A caller log as the inspecting commands (`log`, `stats`) read it: its whole
// records oldest first, what an incomplete tail holds, and each record's day
// and minutes on line.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "calllog/call_record.h"

namespace nodehost {

struct CallerLog {
  std::filesystem::path path;
  std::vector<calllog::CallRecord> records;  // oldest first
  size_t tail_bytes = 0;                     // bytes of an incomplete last record
};

// `file`, a name in the system folder `sysdir` (a folder that exists), matched
// as DOS matches it; throws HostError when it is no such file or cannot be read.
CallerLog read_caller_log(const std::filesystem::path& sysdir, const std::string& file);

// A check for CLI11: "" for a text that names a file in the system folder as
// a DOS path does; else what is wrong with it.
std::string caller_log_name_check(const std::string& file);

// "BINLOG.WYX ends in an incomplete record: 50 bytes after 2 whole records"
std::string incomplete_tail_text(const CallerLog& log);

// A day as the records hold it: the year 1900 + the year byte.
struct Day {
  int year = 0;
  unsigned month = 0;
  unsigned day = 0;
  auto operator<=>(const Day&) const = default;
};

Day day_of(const calllog::CallRecord& record);
std::string day_text(const Day& day);  // "2026-03-12"

// Minutes from the logon to the logout; a logout past midnight counts on.
int minutes_on_line(const calllog::CallRecord& record);

// The days from --from to --to, each end kept when given.
struct Period {
  std::optional<Day> from;
  std::optional<Day> to;
  bool holds(const Day& day) const;
};

}  // namespace nodehost
