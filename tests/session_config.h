// The session configuration the tests start from: the system folder, the
// host's log NODEHOST.LOG in it, the logon at midnight at the start of `day`
// March 2026, and pauses that take no time.
#pragma once

#include <chrono>
#include <filesystem>

#include "nodehost/session/session.h"

namespace testing_support {

inline nodehost::SessionConfig session_config(const std::filesystem::path& sysdir,
                                              unsigned day = 12) {
  nodehost::SessionConfig config;
  config.sysdir = sysdir;
  config.host_log = sysdir / "NODEHOST.LOG";
  config.logon = std::chrono::sys_days{std::chrono::year{2026} / 3 / std::chrono::day{day}};
  config.pause_unit = std::chrono::milliseconds(0);
  return config;
}

}  // namespace testing_support
