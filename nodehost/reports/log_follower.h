// A caller log followed as it grows, as `tail -F` follows a file: each
// record once, in the order it landed, from the records there at the start
// on (from its first, for a log that is not there yet). A log moved aside (its name given to a new
// file) is read to its end, then the new file from its first record; a log cut shorter is read
// again from its first record. A wait for new records is woken by inotify on a folder of this
// machine's, and polls the true end of the file on a folder other machines share (their appends
// reach no watch here).
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "nodehost/reports/caller_log.h"

namespace nodehost {

class LogFollower {
 public:
  // How often a shared folder's log is looked at again, and the longest
  // wait on a watched one (a watch that missed something costs no more).
  static constexpr std::chrono::milliseconds kSharedPoll{250};
  static constexpr std::chrono::milliseconds kWatchedPoll{2000};

  // Opens the log as CallerLog does, unless it is not there yet; throws
  // HostError as CallerLog does for a log that is there.
  LogFollower(const std::filesystem::path& sysdir, const std::string& file);
  ~LogFollower();
  LogFollower(const LogFollower&) = delete;
  LogFollower& operator=(const LogFollower&) = delete;

  // The log as it was opened, for what is shown of it before the follow;
  // null when it was not there.
  const CallerLog* log() const { return log_.get(); }
  // Whether the log's folder may give sizes another machine has made stale.
  bool shared() const { return shared_; }

  // Returns once the log may have changed (its folder did, or the poll's
  // time has come), or after `most`, whichever is first.
  void wait(std::chrono::milliseconds most);
  // Visits each whole record that landed since the last visit (since the
  // open, the first time), with its place in its file. Throws HostError
  // when the log can no longer be read.
  void visit_new(const CallerLog::Visit& visit);

 private:
  // The log the name gives now, when it gives a readable one.
  std::unique_ptr<CallerLog> named_now() const;
  void visit_grown(const CallerLog::Visit& visit);

  std::filesystem::path sysdir_;
  std::string file_;
  bool shared_ = false;
  std::unique_ptr<CallerLog> log_;
  size_t next_ = 0;
  int watch_ = -1;  // inotify, on a folder of this machine's
};

}  // namespace nodehost
