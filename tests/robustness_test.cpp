// Bad input and failures everywhere: logs of every length, impossible field
// values, huge arguments, every file operation and memory request failing in
// turn. Under the sanitizers nothing may crash or overflow, no partial record
// may show, and every block and handle taken is given back.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <sstream>

#include "nodehost/dos/dos_path.h"
#include "tests/temp_dir.h"
#include "tests/viewer_run.h"

namespace {

using calllog::CallRecord;
using testing_support::call_on;
using testing_support::run_viewer;
using testing_support::TempDir;
using testing_support::ViewerRun;
using testing_support::write_log;

// Records are joined back to back with no header or separator, so cutting the string at any byte
// gives the log a broken write could leave.
std::string bytes_of(const std::vector<CallRecord>& records) {
  std::string out;
  for (const auto& r : records) {
    calllog::append_record(out, r);
  }
  return out;
}

// The names in the rows of a cells transcript.
std::vector<std::string> shown_names(const std::string& cells) {
  std::vector<std::string> names;
  std::istringstream in(cells);
  int index = 0;
  for (std::string line; std::getline(in, line); ++index) {
    // Counting lines from 0, rows can stand at 8, 10, 12 and so on; the odd lines between them and
    // the heading above are passed over. The length test also keeps the substr below inside the
    // line.
    const bool row = index % 2 == 0 && line.rfind("║ ", 0) == 0 && line.find("║ CALLERS") != 0 &&
                     line.size() > 30 && index >= 8;
    if (row) {
      // strlen counts bytes, and the box character takes three in UTF-8, so the name starts at
      // byte 4 and fills 20 columns.
      std::string name = line.substr(std::strlen("║ "), 20);
      // For a blank name find_last_not_of gives npos, and npos + 1 is 0, so the whole string is
      // erased. The empty name is still pushed and the row still counts.
      name.erase(name.find_last_not_of(' ') + 1);
      names.push_back(name);
    }
  }
  return names;
}

TEST(RobustnessTest, LogsOfEveryLengthUpTo600Bytes) {
  TempDir dir;
  const std::string whole = bytes_of({call_on(12, 9, 0, 5, 1, 9600, "One", "A"),
                                      call_on(12, 9, 1, 5, 2, 9600, "Two", "B"),
                                      call_on(12, 9, 2, 5, 3, 9600, "Three", "C")});
  for (size_t length = 0; length <= 600; ++length) {
    testing_support::write_file(dir / "BINLOG.WYX", whole.substr(0, length));
    ViewerRun run;
    run.args = {"0"};
    const auto result = run_viewer(dir.path(), run);
    // The division drops an incomplete tail: 399 bytes must show one row, 400 two, and 0 none.
    const size_t records = length / 200;
    ASSERT_EQ(shown_names(result.screen).size(), records) << length << " bytes";
    EXPECT_EQ(result.blocks_left, 0u);
    EXPECT_EQ(result.handles_left, 0u);
  }
}

TEST(RobustnessTest, ImpossibleFieldValuesAndHostDates) {
  TempDir dir;
  std::vector<CallRecord> records;
  for (const uint8_t month : std::initializer_list<uint8_t>{0, 13, 255}) {
    CallRecord r = call_on(12, 9, 0, 5, 1, 9600, "Odd Month", "");
    // The month is set afterwards because call_on takes none.
    r.month = month;
    records.push_back(r);
  }
  for (const uint8_t day : std::initializer_list<uint8_t>{0, 255})
    records.push_back(call_on(day, 9, 0, 5, 1, 9600, "Odd Day", ""));
  for (int32_t baud : {-1, INT32_MAX, INT32_MIN}) {
    records.push_back(call_on(12, 9, 0, 5, 1, baud, "Odd Speed", ""));
  }
  for (const uint16_t node : std::initializer_list<uint16_t>{0, 65535})
    records.push_back(call_on(12, 9, 0, 5, node, 9600, "Odd Node", ""));
  CallRecord full = call_on(12, 255, 255, 0, 7, 9600, "", "");
  std::memset(full.name, '\xdb', sizeof full.name);  // no NUL anywhere in the texts
  std::memset(full.location, '\xb1', sizeof full.location);
  // The logout at 0:255 falls before the logon at 255:255, so a length worked out from the two is
  // negative. The kilobyte counts below sit at opposite ends of int32_t, where a subtraction
  // overflows.
  full.logout_hour = 0;
  full.logout_minute = 255;
  full.kb_up.set(INT32_MIN);
  full.kb_down.set(INT32_MAX);
  records.push_back(full);
  write_log(dir / "BINLOG.WYX", records);
  // Day, month, and year less 1900: the first is 12 March 2026, the rest hold zeros, 255s, month
  // 13 and month 0.
  const std::array<uint8_t, 3> dates[] = {
      {12, 3, 126}, {0, 0, 0}, {255, 255, 255}, {12, 13, 0}, {1, 0, 0}};
  for (const auto& date : dates) {
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"0", "L"}, {"0", "THREE", "327", "L"}, {"65535", "/N=-1"}, {"-1", "/N:0"}}) {
      ViewerRun run;
      run.args = args;
      run.date_bytes = date;
      const auto result = run_viewer(dir.path(), run);
      EXPECT_EQ(result.blocks_left, 0u);
      // The odd rows have no right look to compare with, so it is enough that the table's heading
      // came out in each of the 20 runs.
      EXPECT_NE(result.screen.find("CALLERS"), std::string::npos);
    }
  }
}

TEST(RobustnessTest, HugeArgumentsAndSystemDirectories) {
  TempDir dir;
  write_log(dir / "BINLOG.WYX", {call_on(12, 9, 0, 5, 1, 9600, "Only", "")});
  // Ten thousand nines overflow every integer type, and the text is far longer than a DOS command
  // line can hold.
  const std::string huge(10000, '9');
  const std::vector<std::vector<std::string>> argument_sets = {{huge},
                                                               {"0", huge},
                                                               {"0", "/N=" + huge},
                                                               {"0", std::string(10000, 'L')},
                                                               {"0", std::string(10000, 'O')},
                                                               {std::string(10000, '/')}};
  for (const auto& args : argument_sets) {
    ViewerRun run;
    run.args = args;
    const auto result = run_viewer(dir.path(), run);
    EXPECT_EQ(result.blocks_left, 0u);
  }
  for (size_t length : {5, 60, 64, 65, 69, 70, 79, 89, 98, 99, 100, 300, 2000, 65524}) {
    ViewerRun run;
    run.args = {"0"};
    // The drive prefix takes 3 characters and the last backslash 1, so the whole path has exactly
    // `length`: 5 gives one D, the shortest folder name.
    run.dos_dir = "C:\\" + std::string(length - 4, 'D') + "\\";
    // Removed before each run so that finding it afterwards proves this run wrote it.
    std::filesystem::remove(dir / "USERDOES.1");
    if (length > nodehost::kMostDosDir) {
      EXPECT_THROW(run_viewer(dir.path(), run), std::invalid_argument) << length;
      continue;
    }
    const auto result = run_viewer(dir.path(), run);
    EXPECT_EQ(result.blocks_left, 0u) << length;
    EXPECT_NE(result.screen.find("Only"), std::string::npos) << length;
    EXPECT_TRUE(std::filesystem::exists(dir / "USERDOES.1")) << length;
  }
}

TEST(RobustnessTest, AViewerRunWithAnyFileOperationFailing) {
  if (!nodehost::kFaultSeam)
    GTEST_SKIP() << "the file layer's fault seam is left out of optimised builds";

  TempDir dir;
  // The names differ from each other because the check for a call shown twice compares the rows
  // with a set of them.
  const std::set<std::string> names = {"One", "Two", "Three", "Four"};
  std::vector<CallRecord> records;
  for (const auto& name : names)
    records.push_back(call_on(12, 9, 0, 5, 1, 9600, name.c_str(), ""));
  write_log(dir / "BINLOG.WYX", records);
  bool ran_clean = false;
  int failing = 1;
  // Each round fails one later operation, until a run ends before reaching the chosen one. If a
  // whole run takes 20 operations, round 21 is the first without a failure and ends the loop.
  for (; !ran_clean; ++failing) {
    // Stops the loop should the number of operations keep growing with the rounds.
    ASSERT_LT(failing, 100);
    ViewerRun run;
    run.args = {"0"};
    run.faults.fail_at = failing;
    const auto result = run_viewer(dir.path(), run);
    for (const auto& name : shown_names(result.screen)) {
      EXPECT_TRUE(names.count(name)) << "operation " << failing << " showed '" << name << "'";
    }
    EXPECT_EQ(result.blocks_left, 0u) << "operation " << failing;
    const auto shown = shown_names(result.screen);
    // Rows may be missing after a failure, but a repeated one makes the set smaller than the list.
    EXPECT_EQ(std::set<std::string>(shown.begin(), shown.end()).size(), shown.size())
        << "operation " << failing << " showed a call twice";
    ran_clean = result.file_operations < failing;
    if (ran_clean) {
      // The run without a failure must show all four calls; otherwise the checks above could pass
      // on empty screens.
      EXPECT_EQ(shown.size(), names.size());
    }
    // Each round must start from the same folder, or the same number could mean a different
    // operation.
    std::filesystem::remove(dir / "USERDOES.1");
  }
  // The loop steps once more after the clean round, so `failing` ends at the operation count plus
  // 2, and passing needs at least 11 operations.
  EXPECT_GT(failing, 4 + 2 * 4);  // open, length, a seek and a read for each record, ...
}

TEST(RobustnessTest, AViewerRunWithEachMemoryRequestRefused) {
  TempDir dir;
  write_log(dir / "BINLOG.WYX", {call_on(12, 9, 0, 5, 1, 9600, "Only", "")});
  for (int refused = 1; refused <= 3; ++refused) {
    // A fresh log ties the error message looked for below to this run.
    std::filesystem::remove(dir / "NODEHOST.LOG");
    ViewerRun run;
    run.args = {"0"};
    run.refuse_memory_request = refused;
    const auto result = run_viewer(dir.path(), run);
    EXPECT_EQ(result.blocks_left, 0u) << refused;
    EXPECT_EQ(result.handles_left, 0u) << refused;
    const bool box = result.local_screen.find("Multitasker detected") != std::string::npos;
    EXPECT_EQ(box, refused != 1) << refused;  // the first request is the box's
    const bool table = result.screen.find("CALLERS") != std::string::npos;
    EXPECT_EQ(table, refused != 2) << refused;  // the second, the record buffer
    // Losing the box must not log this error, and with 3 refused both the box and the table must
    // still appear.
    EXPECT_EQ(
        result.host_log.find("joepie memory allokasie error bij zed-yoo-kay") != std::string::npos,
        refused == 2);
  }
}

}  // namespace
