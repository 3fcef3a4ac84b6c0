// The caller logs of a system folder as a sysop's privacy lets them be shown,
// for the viewer to read in their place: a folder of this process's own in
// the temporary folder ($TMPDIR, else /tmp), with a copy of each of
// BINLOG.WYX and BINLOG.PB the system folder holds (under the name it has
// there), the hidden callers' records left out and the locations empty where
// asked. The copy holds the whole records only, read a window at a time; it
// costs what the kept records take in the temporary folder, for as long as
// the object lives. Nothing of the system folder is written.
#pragma once

#include <filesystem>

#include "nodehost/reports/privacy.h"

namespace nodehost {

class ShownLogs {
 public:
  // Throws HostError when a log that is there cannot be read, or the copy
  // cannot be made.
  ShownLogs(const std::filesystem::path& sysdir, const Privacy& privacy);
  ~ShownLogs();
  ShownLogs(const ShownLogs&) = delete;
  ShownLogs& operator=(const ShownLogs&) = delete;

  const std::filesystem::path& folder() const { return folder_; }
  // Whether the system folder had a log to copy.
  bool holds_a_log() const { return holds_a_log_; }

 private:
  std::filesystem::path folder_;
  bool holds_a_log_ = false;
};

}  // namespace nodehost
