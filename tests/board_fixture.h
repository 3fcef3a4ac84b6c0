// The board of the tests of the call on line: each node's DOOR.SYS in a
// folder of its own, the logon event (a call that waits on line), the logoff
// event (hangup), and the records and the host's log they leave.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "calllog/call_record.h"
#include "tests/process.h"
#include "tests/temp_dir.h"

namespace testing_support {

inline constexpr auto kDeadline = std::chrono::seconds(20);

// The DOOR.SYS fixture with the node, the logon time and the kilobyte totals set.
inline std::string door_sys(int node, const std::string& logon, int up, int down) {
  std::istringstream fixture(
      testing_support::read_file(std::filesystem::path(DROP_FILES_DIR) / "DOOR.SYS"));
  std::string bytes;
  int number = 0;
  for (std::string line; std::getline(fixture, line);) {
    ++number;
    if (number == 4) line = std::to_string(node) + "\r";
    if (number == 44) line = logon + "\r";
    if (number == 48) line = std::to_string(up) + "\r";
    if (number == 49) line = std::to_string(down) + "\r";
    bytes += line + "\n";
  }
  return bytes;
}

// HH:MM of the local clock `minutes` ago.
inline std::string clock_minutes_ago(int minutes) {
  const std::time_t then = std::time(nullptr) - std::time_t{minutes} * 60;
  std::tm local{};
  localtime_r(&then, &local);
  char text[6];
  std::strftime(text, sizeof text, "%H:%M", &local);
  return text;
}

class BoardTest : public ::testing::Test {
 protected:
  std::vector<std::string> logon(int node) const {
    return {NODEHOST_PROGRAM,    "call",         "--sysdir", dir.path().string(), "--drop-file",
            drop(node).string(), "--wait-hangup"};
  }
  std::vector<std::string> hangup_command(int node) const {
    return {NODEHOST_PROGRAM,    "hangup", "--sysdir",
            dir.path().string(), "--node", std::to_string(node)};
  }
  Finished hangup(int node, std::vector<std::string> more = {}) const {
    std::vector<std::string> command = hangup_command(node);
    command.insert(command.end(), more.begin(), more.end());
    return run_process(command, kDeadline);
  }
  // Each node's drop file in a folder of its own, as boards keep them.
  std::filesystem::path drop(int node) const {
    return dir / ("NODE" + std::to_string(node)) / "DOOR.SYS";
  }
  void board_writes(int node, const std::string& logon_time, int up, int down) const {
    std::filesystem::create_directories(drop(node).parent_path());
    testing_support::write_file(drop(node), door_sys(node, logon_time, up, down));
  }
  std::unique_ptr<Running> on_line(int node) const {
    auto call = std::make_unique<Running>(logon(node));
    const std::string said = call->read_err_line(kDeadline);
    EXPECT_NE(said.find("on line"), std::string::npos) << said;
    return call;
  }
  std::vector<calllog::CallRecord> records() const {
    return calllog::records_of(testing_support::read_file(dir / "BINLOG.WYX"));
  }
  std::string host_log() const { return testing_support::read_file(dir / "NODEHOST.LOG"); }

  TempDir dir;
};

inline int minutes_of(const calllog::CallRecord& r) {
  return (r.logout_hour * 60 + r.logout_minute) - (r.login_hour * 60 + r.login_minute);
}

// The drop file's line `number` replaced by `text`.
inline std::string with_line(const std::string& bytes, int number, const std::string& text) {
  std::istringstream lines(bytes);
  std::string changed;
  int at = 0;
  for (std::string line; std::getline(lines, line);)
    changed += (++at == number ? text + "\r" : line) + "\n";
  return changed;
}

}  // namespace testing_support
