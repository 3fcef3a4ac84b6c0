// A caller log as the inspecting commands (`log`, `stats`) read it: its whole
// records read a window at a time, from a place on or from the end back, so
// that no log costs memory by its length; what an incomplete tail holds; and
// each record's day and minutes on line.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include <sys/types.h>

#include "calllog/call_record.h"
#include "nodehost/dos/beneath.h"

namespace nodehost {

class CallerLog {
 public:
  using Visit = std::function<void(size_t index, const calllog::CallRecord&)>;
  using Keep = std::function<bool(const calllog::CallRecord&)>;

  // `file` is a name or a DOS path in the system folder `sysdir` (C:\BBS\ as
  // the plug-ins see it), matched as DOS matches it, or a path of this
  // machine's when it holds a '/'. The whole records are those there at the
  // open. Throws HostError, naming `file` as given, when it cannot be read.
  CallerLog(const std::filesystem::path& sysdir, const std::string& file);
  CallerLog(const CallerLog&) = delete;
  CallerLog& operator=(const CallerLog&) = delete;

  const std::string& file_named() const { return named_; }
  // Whether `other` was opened on the same file as this log, by whatever name.
  bool same_file(const CallerLog& other) const {
    return device_ == other.device_ && inode_ == other.inode_;
  }
  bool is_file(dev_t device, ino_t inode) const { return device_ == device && inode_ == inode; }
  // Whether the file still has a name anywhere: a log moved aside has its
  // generation's, one replaced by another file (a repair's) has none.
  bool linked() const;
  size_t record_count() const { return records_; }
  size_t tail_bytes() const { return tail_bytes_; }
  // The folder the file is in, and whether its file system may give sizes
  // another machine has made stale.
  const std::filesystem::path& folder() const { return folder_; }
  bool shared() const { return shared_; }

  // Whether another open of the file can write to it: a writer has it open.
  bool written_elsewhere() const;

  // Counts the whole records again, as the file holds them now: a log that
  // grew gives its new records. Throws HostError when its end is not known.
  void count_again();

  // Every record from place `first` (from 0) on, oldest first.
  void visit_from(size_t first, const Visit& visit) const;
  // The place of the first of the last `count` records that `keep` keeps,
  // read back from the end; 0 when it keeps no more than `count`.
  size_t first_of_last(size_t count, const Keep& keep) const;
  // Every record newest first, until `visit` answers false; false then.
  bool visit_back(const std::function<bool(size_t index, const calllog::CallRecord&)>& visit) const;

 private:
  // Records [first, first + count) into window_.
  void read_window(size_t first, size_t count) const;
  [[noreturn]] void fail(const std::string& why) const;

  std::string named_;  // the file's own name, "BINLOG.WYX"
  std::string shown_;  // the file as given, for the errors
  std::filesystem::path folder_;
  bool shared_ = false;
  Opened file_;
  size_t records_ = 0;
  size_t tail_bytes_ = 0;
  dev_t device_ = 0;
  ino_t inode_ = 0;
  mutable std::string window_;
};

// The folder the log `file` names is in (as CallerLog takes the name), and
// whether no directory entry has its name there.
std::filesystem::path caller_log_folder(const std::filesystem::path& sysdir,
                                        const std::string& file);
bool caller_log_missing(const std::filesystem::path& sysdir, const std::string& file);
// Where the log `file` (as CallerLog takes it) is on this machine; throws
// HostError when it is no name in the system folder.
std::filesystem::path caller_log_location(const std::filesystem::path& sysdir,
                                          const std::string& file);

// A check for CLI11: "" for a text that names a file in the system folder as
// a DOS path does, or a path of this machine's (with a '/'); else what is
// wrong with it.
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
