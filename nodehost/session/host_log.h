// The host's log: a text file in UTF-8 that every node appends to, one line per
// entry, "2026-12-22 14:03:07 node 2  <text>". Each line goes out in one
// write at the file's true end (true_end.h) under an exclusive claim that
// every node takes to append, so lines of different nodes never mix, also
// between machines that share the folder. NODEHOST.LOG in the system
// folder is opened beneath it; a log the sysop names is taken as named. Either
// is opened without blocking and written only when it is a regular file whose
// mode lets someone write it. A line is flushed to stable storage before the
// host goes on, and cut back when it goes out short or cannot be flushed.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "nodehost/dos/beneath.h"
#include "nodehost/session/clock.h"

namespace nodehost {

inline constexpr char kHostLogFile[] = "NODEHOST.LOG";

class HostLog {
 public:
  // `file` empty: NODEHOST.LOG in `folder`.
  HostLog(const Folder& folder, std::filesystem::path file, uint16_t node);

  // Appends the CP437 text as one line stamped `when`; false, with why in
  // `failure`, when the file cannot be written.
  bool write(Clock when, std::string_view cp437_text, std::string& failure) const;
  // The file, as the sysop finds it.
  std::filesystem::path file() const;

 private:
  // Why the read-only rule refuses the log of `status` (0 or the errno that
  // asking gave) and status `log`; empty when it does not.
  std::string refusal(int status, const struct stat& log) const;
  // The log opened with `flags` (O_CREAT with mode 0666).
  Opened open_log(int flags) const;
  // The log's status, links followed: 0, else the errno.
  int status_of_log(struct stat& st) const;
  const Folder& folder_;
  std::filesystem::path file_;
  uint16_t node_;
  bool shared_;  // the log's file system may give stale sizes
};

}  // namespace nodehost
