// What the nodes of one board share, with one nodehost process per node.
#include <gtest/gtest.h>
#include <signal.h>

#include <sys/resource.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>

#include "calllog/call_record.h"
#include "tests/count_of.h"
#include "tests/golden.h"
#include "tests/held_open.h"
#include "tests/process.h"
#include "tests/temp_dir.h"

namespace {

using testing_support::count_of;
using testing_support::Finished;
using testing_support::run_process;
using testing_support::TempDir;

// Counted in NODEHOST.LOG as the trace of a hang-up. It is expected once per call even where the
// binlog got no record, as when the log is held by another node or the disk is full.
constexpr char kLogLine[] = "Wyx's Binlog Patch #13 - Activated";

// The name carries the node number, so a record whose name and node disagree shows that two calls
// were mixed. The other values are fixed, and later checks lean on them: 10:00:00 plus 5 minutes
// gives logout minute 5, and 28800 is looked for in the tables. Every option is followed by its
// value, which with_options() needs to replace one in place.
std::vector<std::string> call_command(const TempDir& dir, int node) {
  return {NODEHOST_PROGRAM, "call",
          "--sysdir",       dir.path().string(),
          "--node",         std::to_string(node),
          "--date",         "2026-03-12",
          "--logon",        "10:00:00",
          "--minutes",      "5",
          "--baud",         "28800",
          "--name",         "Caller " + std::to_string(node)};
}

// The hang-ups are made to compete for one log: all nodes are started, all are seen on line, and
// then all are signalled before any is waited for.
TEST(NodesTest, EightNodesHangingUpAtOnceLeaveEightWholeRecords) {
  TempDir dir;
  constexpr int kNodes = 8;
  std::vector<std::unique_ptr<testing_support::Running>> nodes;
  for (int node = 1; node <= kNodes; ++node) {
    auto command = call_command(dir, node);
    command.push_back("--wait-hangup");
    nodes.push_back(std::make_unique<testing_support::Running>(command));
  }
  // This is the starting line. Reading from every node blocks until the last one has reported; a
  // SIGHUP sent sooner could end a process that is not yet waiting for it.
  for (auto& node : nodes) {
    ASSERT_NE(node->read_err_line().find("on line"), std::string::npos);
  }
  for (auto& node : nodes)
    kill(node->pid(), SIGHUP);
  for (auto& node : nodes)
    EXPECT_EQ(node->wait(), 0);

  const std::string log = testing_support::read_file(dir / "BINLOG.WYX");
  // Eight records of 200 bytes make 1600. A lost call would make the log shorter, and a torn or
  // doubled one would show in the size or in the records read below.
  ASSERT_EQ(log.size(), 200u * kNodes);
  // A node missing from the map counts as 0 when asked for, so the last loop tells a lost call (0)
  // from one recorded twice (2).
  std::map<int, int> calls_of_node;
  for (const calllog::CallRecord& r : calllog::records_of(log)) {
    const int node = r.node.get();
    EXPECT_EQ(calllog::get_text(r.name), "Caller " + std::to_string(node));
    EXPECT_EQ(r.baud.get(), 28800);
    EXPECT_EQ(r.name[35], 0);
    ++calls_of_node[node];
  }
  for (int node = 1; node <= kNodes; ++node) {
    EXPECT_EQ(calls_of_node[node], 1) << "node " << node;
  }
  EXPECT_EQ(count_of(testing_support::read_file(dir / "NODEHOST.LOG"), kLogLine), kNodes);
}

// Each node's caller came in its own way; every record, whichever node won
// the log first, is joined to the connection of its own call.
TEST(NodesTest, EachRecordIsJoinedToTheConnectionOfItsCall) {
  TempDir dir;
  constexpr int kNodes = 8;
  const auto terminal_of = [](int node) { return "term-" + std::to_string(node); };
  std::vector<std::unique_ptr<testing_support::Running>> nodes;
  for (int node = 1; node <= kNodes; ++node) {
    auto command = call_command(dir, node);
    // Protocol, window and terminal all follow from the node number. Node 3 comes by telnet with
    // 30x25 and term-3, node 4 by ssh with 40x25 and term-4, so a connection joined to the wrong
    // record shows in its columns and its terminal.
    command.insert(command.end(), {"--wait-hangup", "--protocol", node % 2 ? "telnet" : "ssh",
                                   "--charset", "utf8", "--terminal", terminal_of(node), "--window",
                                   std::to_string(node * 10) + "x25"});
    nodes.push_back(std::make_unique<testing_support::Running>(command));
  }
  for (auto& node : nodes) {
    ASSERT_NE(node->read_err_line().find("on line"), std::string::npos);
  }
  for (auto& node : nodes)
    kill(node->pid(), SIGHUP);
  for (auto& node : nodes)
    EXPECT_EQ(node->wait_within(std::chrono::seconds(30)), 0);
  // One line per call is expected here whatever order the nodes came in; which record a line
  // belongs to is checked through the viewer below.
  EXPECT_EQ(count_of(testing_support::read_file(dir / "BINLOG.CON"), "\n"), kNodes);

  const Finished json =
      run_process({NODEHOST_PROGRAM, "log", "--sysdir", dir.path().string(), "--json"});
  ASSERT_EQ(json.exit_code, 0) << json.err;
  std::istringstream in(json.out);
  std::string line;
  int records = 0;
  // The bound lets through at most nine records, one more than expected. That is enough to fail
  // the count after the loop without reading on through output that is far too long.
  while (std::getline(in, line) && records <= kNodes) {
    const auto record = nlohmann::json::parse(line);
    const int node = record["node"];
    const auto& connection = record["connection"];
    ASSERT_TRUE(connection.is_object()) << line;
    EXPECT_EQ(connection["protocol"], node % 2 ? "telnet" : "ssh") << line;
    EXPECT_EQ(connection["charset"], "utf8") << line;
    EXPECT_EQ(connection["columns"], node * 10) << line;
    EXPECT_EQ(connection["rows"], 25) << line;
    EXPECT_EQ(connection["terminal"], terminal_of(node)) << line;
    ++records;
  }
  EXPECT_EQ(records, kNodes);

  const Finished wide =
      run_process({NODEHOST_PROGRAM, "log", "--sysdir", dir.path().string(), "--wide"});
  ASSERT_EQ(wide.exit_code, 0) << wide.err;
  EXPECT_NE(wide.out.find("Connection"), std::string::npos);
  for (int node = 1; node <= kNodes; ++node) {
    // Node 2, for example, must appear as "ssh utf8 20x25 term-2" in exactly one row.
    const std::string shown = std::string(node % 2 ? "telnet" : "ssh") + " utf8 " +
                              std::to_string(node * 10) + "x25 " + terminal_of(node);
    EXPECT_EQ(count_of(wide.out, shown), 1) << shown << "\n" << wide.out;
  }

  // The table's speed column: the speed, or with --connection how each came in.
  const auto table = [&](std::vector<std::string> options) {
    options.insert(options.begin(), {NODEHOST_PROGRAM, "log", "--sysdir", dir.path().string()});
    const Finished run = run_process(options);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    return run.out;
  };
  const std::string speeds = table({});
  EXPECT_EQ(count_of(speeds, " 28800 "), kNodes) << speeds;
  const std::string ways = table({"--connection"});
  EXPECT_EQ(count_of(ways, " 28800 "), 0) << ways;
  for (int node = 1; node <= kNodes; ++node) {
    // The column is right-aligned to the same width for both ways in: node 1 gives "    1 Telnet
    // Caller 1" and node 2 gives "    2    SSH Caller 2". A change of the column's width breaks
    // these strings.
    const std::string row = "    " + std::to_string(node) + (node % 2 ? " Telnet" : "    SSH") +
                            " Caller " + std::to_string(node);
    EXPECT_EQ(count_of(ways, row), 1) << row << "\n" << ways;
  }
}

// The connection of a log moved aside joins none of the new log's records,
// a hand-edited line shows no control byte raw, and a connection that cannot
// be written leaves the call recorded and says so once.
TEST(NodesTest, ConnectionsJoinOnlyTheirOwnRecords) {
  TempDir dir;
  const auto call_by = [&](int node, const std::string& terminal) {
    auto command = call_command(dir, node);
    command.insert(command.end(), {"--protocol", "telnet", "--terminal", terminal});
    return run_process(command);
  };
  // The file can be chosen because a log that was renamed must still find its connections in
  // BINLOG.CON, which stays under its own name.
  const auto log_of = [&](const char* form, const char* file = "BINLOG.WYX") {
    const Finished run = run_process(
        {NODEHOST_PROGRAM, "log", "--sysdir", dir.path().string(), "--file", file, form});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    return run.out;
  };
  // Looks at the log's first record alone, by parsing the output up to its first line end. A
  // record that joins no connection gives a JSON null here.
  const auto first_connection = [&] {
    const std::string out = log_of("--json");
    return nlohmann::json::parse(out.substr(0, out.find('\n')))["connection"];
  };
  ASSERT_EQ(call_by(1, "old").exit_code, 0);
  // Only the log is renamed, so BINLOG.CON goes on to hold the lines of both logs. Each log now
  // has a record 0, and the index alone can no longer tell which line belongs to which.
  std::filesystem::rename(dir / "BINLOG.WYX", dir / "BINLOG.OLD");
  ASSERT_EQ(call_by(2, "second").exit_code, 0);
  EXPECT_EQ(first_connection()["terminal"], "second");
  const std::string moved = log_of("--json", "BINLOG.OLD");
  EXPECT_EQ(nlohmann::json::parse(moved)["connection"]["terminal"], "old") << moved;

  const std::string lines = testing_support::read_file(dir / "BINLOG.CON");
  const std::string old_line = lines.substr(0, lines.find('\n') + 1);
  // Skips the whole first line and the "0 " that opens the second, then takes the next eight
  // characters. They are what ties a line to one particular record, and the hand-made line below
  // needs them to be joined.
  const std::string sum = lines.substr(old_line.size() + 2, 8);
  // What remains is a line for index 0 with the other record's eight characters. The temporary
  // stream closes at the end of the statement, so the text is in the file before the viewer
  // starts.
  std::ofstream(dir / "BINLOG.CON", std::ios::trunc) << old_line;
  EXPECT_TRUE(first_connection().is_null()) << "the old line is another record's";

  // With the right index and the right eight characters even a hand-made line is joined. JSON
  // carries the control bytes escaped, so parsing gives them back as they were, while the wide
  // table must draw them as the visible signs for 0x1b and 0x07, an arrow and a bullet.
  std::ofstream(dir / "BINLOG.CON", std::ios::app) << "0 " + sum + " x\x1b[2J - - y\x07\n";
  EXPECT_EQ(first_connection()["protocol"], "x\x1b[2J");
  // A further call after the odd line shows that it hinders neither writing the next connection
  // nor joining it.
  ASSERT_EQ(call_by(3, "new").exit_code, 0);
  const std::string wide = log_of("--wide");
  EXPECT_NE(wide.find("x\u2190[2J - - y\u2022"), std::string::npos) << wide;
  EXPECT_NE(wide.find("telnet - - new"), std::string::npos) << wide;
  EXPECT_EQ(wide.find('\x1b'), std::string::npos);

  // A directory under the file's name makes opening it for writing fail for any user, root
  // included, which taking away permissions would not do.
  std::filesystem::remove(dir / "BINLOG.CON");
  std::filesystem::create_directory(dir / "BINLOG.CON");
  const Finished unwritten = call_by(4, "lost");
  EXPECT_EQ(unwritten.exit_code, 0) << unwritten.err;
  EXPECT_EQ(count_of(unwritten.err, "no connection line: "), 1) << unwritten.err;
  // These are the records of nodes 2, 3 and 4. Node 1's went away with the renamed log.
  EXPECT_EQ(testing_support::read_file(dir / "BINLOG.WYX").size(), 3 * calllog::kRecordSize);
}

// The other process keeps the log open for longer than the 50 ms this call is willing to retry.
// The call must then give up with exit code 1 and leave the log's bytes alone, yet still write its
// line to NODEHOST.LOG.
TEST(NodesTest, LogHeldForWritingPastTheRetryTimeGivesNoRecordButTheLogLine) {
  TempDir dir;
  testing_support::write_file(dir / "BINLOG.WYX", std::string(200, 'r'));
  testing_support::HeldOpen other_node(dir.path(), "C:\\BBS\\BINLOG.WYX", 0x21);
  ASSERT_TRUE(other_node.opened());
  auto command = call_command(dir, 2);
  command.insert(command.end(), {"--share-retry-ms", "50"});
  const Finished call = run_process(command);
  EXPECT_EQ(call.exit_code, 1) << call.err;
  // The whole of stderr is compared, so the message must name the node, the log's real path and
  // the reason, with nothing before or after.
  EXPECT_EQ(call.err, "nodehost: node 2: no call recorded: " + (dir / "BINLOG.WYX").string() +
                          ": held by another node\n");
  EXPECT_EQ(testing_support::read_file(dir / "BINLOG.WYX"), std::string(200, 'r'));
  EXPECT_EQ(count_of(testing_support::read_file(dir / "NODEHOST.LOG"), kLogLine), 1);
}

TEST(NodesTest, ACrashedNodesSharingClaimsAreGone) {
  TempDir dir;
  testing_support::write_file(dir / "BINLOG.WYX", "");
  testing_support::HeldOpen crashed(dir.path(), "C:\\BBS\\BINLOG.WYX", 0x21);
  ASSERT_TRUE(crashed.opened());
  crashed.crash();
  auto command = call_command(dir, 3);
  // With no time to retry, a claim that outlived the killed process would fail the call at once; a
  // longer time could hide one that fades late.
  command.insert(command.end(), {"--share-retry-ms", "0"});
  EXPECT_EQ(run_process(command).exit_code, 0);
  EXPECT_EQ(testing_support::read_file(dir / "BINLOG.WYX").size(), 200u);
}

TEST(NodesTest, JsonShowsTheUserRecordAfterTheHangUp) {
  TempDir dir;
  auto command = call_command(dir, 1);
  // The values show what the hang-up does to the user record. The guarded word is 5, becomes 9
  // during the call and must be 5 again after it. The download is added with its sign, 1000 - 10 =
  // 990, and the upload of 7 starts from no total given.
  command.insert(command.end(),
                 {"--alias", "Annie", "--guarded", "5", "--guarded-during", "9", "--kb-down-total",
                  "1000", "--download", "-10", "--upload", "7", "--user-flags", "0x800", "--json"});
  const Finished call = run_process(command);
  ASSERT_EQ(call.exit_code, 0) << call.err;
  const auto json = nlohmann::json::parse(call.out);
  EXPECT_EQ(json["name"], "Caller 1");
  EXPECT_EQ(json["alias"], "Annie");
  EXPECT_EQ(json["guarded_word"], 5);
  EXPECT_EQ(json["kb_down_total"], 990);
  EXPECT_EQ(json["kb_up_total"], 7);
  EXPECT_EQ(json["user_flags"], 0x800);
}

// The command with `options` in place of the same ones it has, the rest added.
std::vector<std::string> with_options(std::vector<std::string> command,
                                      const std::vector<std::string>& options) {
  // An option already in the command has the word after it overwritten, and its value is consumed
  // with it. Any other word is appended, so a new option and its value follow each other in two
  // rounds: --date is replaced in place, --location and its text go to the end, and --bogus goes
  // there alone. The search is made anew each round because push_back may move the elements.
  for (size_t i = 0; i < options.size(); ++i) {
    const auto given = std::find(command.begin(), command.end(), options[i]);
    if (given != command.end() && i + 1 < options.size()) {
      *(given + 1) = options[++i];
    } else {
      command.push_back(options[i]);
    }
  }
  return command;
}

TEST(NodesTest, BadUseOfTheCommandIsOneLineAndTouchesNothing) {
  TempDir dir;
  struct Case {
    std::vector<std::string> options;
    const char* names;  // what the line must name
  };
  // Several values are well formed and still wrong: 30 February, hour 24, and node 70000, which is
  // past the 65535 that 16 bits hold. In the name it is the check mark that is refused, as "Dieter
  // Müller" is accepted elsewhere in these tests. "C:\" with 68 letters and a backslash is 72
  // characters, over the 64 allowed.
  const Case cases[] = {
      {{"--date", "2026-02-30"}, "--date"},
      {{"--date", "12-03-2026"}, "--date"},
      {{"--logon", "24:00:00"}, "--logon"},
      {{"--node", "70000"}, "--node"},
      {{"--minutes", "-1"}, "--minutes"},
      {{"--user-flags", "0xZZ"}, "--user-flags"},
      {{"--name", "Jürgen ✓"}, "--name"},
      {{"--location", std::string(50, 'x')}, "--location"},
      {{"--sysdir", (dir / "missing").string()}, "--sysdir"},
      {{"--module", (dir / "missing.so").string()}, "missing.so"},
      {{"--module", NO_ENTRY_MODULE}, "pex_entry"},
      {{"--module", WRONG_VERSION_MODULE}, "version 3; this host serves versions 1 to 2"},
      {{"--module", VERSION_ZERO_MODULE}, "version 0; this host serves versions 1 to 2"},
      {{"--dos-dir", "BBS"}, "BBS"},
      {{"--dos-dir", "C:\\" + std::string(68, 'D') + "\\"}, "longer than 64 characters"},
      {{"--dos-dir", "C:\\" + std::string(65520, 'D') + "\\"}, "longer than 64 characters"},
      {{"--bogus"}, "--bogus"},
      // Hostile values: quoted, escaped and cut, so the error stays one short line.
      {{"--node", "7\n\x1b[2J\x1b]0;owned\x07"}, "--node: '7\\n\\x1b[2J\\x1b]0;owned\\x07'"},
      {{"--location", std::string(100000, 'x')}, "--location: 'xxxxxxxx"},
      {{"--minutes", std::string(100000, '9')}, "--minutes: '9999"},
      {{"--name", "\xff\xfe\x9b" + std::string(100000, 'y')}, "--name"},
      {{"--date", "\x1b[31m2026\n"}, "--date"},
      {{"--module", "\x1b[2J" + std::string(100000, 'm')}, "\\x1b[2Jmmm"},
      {{"--sysdir", "\x1b[2J" + std::string(100000, 's')}, "--sysdir: '\\x1b[2Jsss"},
      {{"--logon", "\x1b[2J" + std::string(100000, 'l')}, "--logon: '\\x1b[2Jlll"},
  };
  // All cases share one folder, which must stay without a log to the end. A case that let the call
  // go ahead would leave files there and fail the ones after it too.
  for (const Case& c : cases) {
    const Finished call = run_process(with_options(call_command(dir, 1), c.options));
    EXPECT_NE(call.exit_code, 0) << c.names;
    // A value with a line feed in it must come out escaped, or the error would run over several
    // lines.
    EXPECT_EQ(count_of(call.err, "\n"), 1) << call.err;
    EXPECT_NE(call.err.find(c.names), std::string::npos) << call.err;
    EXPECT_EQ(call.err.find('\x1b'), std::string::npos) << call.err;
    // The longest values are 100000 characters, so staying under 400 bytes proves that they were
    // cut before being printed.
    EXPECT_LT(call.err.size(), 400u) << c.names;
    EXPECT_FALSE(std::filesystem::exists(dir / "BINLOG.WYX")) << c.names;
    EXPECT_FALSE(std::filesystem::exists(dir / "NODEHOST.LOG")) << c.names;
  }
}

TEST(NodesTest, LogListsEveryRecordAndTheIncompleteTail) {
  TempDir dir;
  for (int node : {1, 2}) {
    ASSERT_EQ(run_process(call_command(dir, node)).exit_code, 0);
  }
  { std::ofstream(dir / "BINLOG.WYX", std::ios::app) << std::string(50, 'x'); }
  // The log now holds 450 bytes, two records of 200 and a tail of 50. The tail must be reported in
  // the table without being shown as a third call.
  const Finished table = run_process({NODEHOST_PROGRAM, "log", "--sysdir", dir.path().string()});
  ASSERT_EQ(table.exit_code, 0) << table.err;
  EXPECT_EQ(count_of(table.out, "\n"), 4);  // heading, two records, the tail
  EXPECT_NE(table.out.find("Caller 2"), std::string::npos);
  EXPECT_NE(table.out.find("50 bytes after 2 whole records"), std::string::npos);

  const Finished lines =
      run_process({NODEHOST_PROGRAM, "log", "--sysdir", dir.path().string(), "--json"});
  ASSERT_EQ(lines.exit_code, 0);
  std::istringstream in(lines.out);
  std::string line;
  int index = 0;
  // The tail is reported on stderr in this form, so that every line of stdout parses as a record.
  while (std::getline(in, line)) {
    const auto json = nlohmann::json::parse(line);
    // The calls were made one after the other by nodes 1 and 2, so index 0 is node 1 and index 1
    // is node 2.
    EXPECT_EQ(json["index"], index);
    EXPECT_EQ(json["node"], index + 1);
    EXPECT_EQ(json["logout_minute"], 5);
    EXPECT_EQ(json["spare_text"], std::string(35, ' '));
    ++index;
  }
  EXPECT_EQ(index, 2);
  EXPECT_NE(lines.err.find("incomplete record"), std::string::npos);
}

}  // namespace

namespace {

// A day on four nodes recorded by `nodehost call`, then shown by `nodehost view`.
class ViewCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The day covers cases the views must show: a call with an alias and user flags made with
    // --as, a call that leaves the speed to the command's default, names and places with umlauts,
    // and one that starts at 23:50:07 and lasts 20 minutes, past midnight. They run one at a time,
    // so the log keeps this order.
    const std::vector<std::vector<std::string>> calls = {
        {"--node", "1", "--logon", "08:02:11", "--minutes", "14", "--baud", "28800", "--name",
         "Ann Example", "--location", "Utrecht", "--download", "420", "--upload", "35"},
        {"--node",   "2",          "--logon",      "09:15:40",   "--minutes",
         "41",       "--baud",     "14400",        "--name",     "Bram van der Berg",
         "--alias",  "Ironside",   "--user-flags", "0x800",      "--as",
         "CALLREC5", "--location", "Amsterdam",    "--download", "1200"},
        {"--node", "3", "--logon", "11:30:05", "--minutes", "3", "--name", "Sysop", "--location",
         "Console"},
        {"--node", "4", "--logon", "23:50:07", "--minutes", "20", "--baud", "2400", "--name",
         "Dieter Müller", "--location", "Köln", "--download", "96"},
    };
    for (const auto& options : calls) {
      std::vector<std::string> command = {NODEHOST_PROGRAM,    "call",   "--sysdir",
                                          dir.path().string(), "--date", "2026-03-12"};
      command.insert(command.end(), options.begin(), options.end());
      ASSERT_EQ(run_process(command).exit_code, 0);
    }
  }
  Finished view(const std::vector<std::string>& options, const std::vector<std::string>& args) {
    // The date is fixed and pauses take no time, so the output is the same on any day. The
    // caller's options follow the fixture's own, and a test that passes --date or --sysdir gives
    // it a second time. What comes after "--" is the viewer's own arguments.
    std::vector<std::string> command = {NODEHOST_PROGRAM,    "view",   "--sysdir",
                                        dir.path().string(), "--date", "2026-03-12",
                                        "--pause-unit-ms",   "0"};
    command.insert(command.end(), options.begin(), options.end());
    command.push_back("--");
    command.insert(command.end(), args.begin(), args.end());
    return run_process(command);
  }
  TempDir dir;
};

TEST_F(ViewCommandTest, EveryOutputFormShowsTheSameTable) {
  for (const char* form : {"cells", "utf8", "ansi", "text", "html", "ascii"}) {
    const Finished shown = view({"--output", form}, {"0", "L"});
    ASSERT_EQ(shown.exit_code, 0) << shown.err;
    EXPECT_EQ(shown.err, "");
    // Every form has a golden file of its own, named by the form, so a difference in one output
    // does not hide behind another.
    testing_support::expect_golden(std::string("view_command.") + form, shown.out);
  }
}

TEST_F(ViewCommandTest, LocalScreenAtThePauseAndAtTheEnd) {
  const std::string file = (dir / "local.txt").string();
  const Finished shown =
      view({"--output", "text", "--local-screen", file, "--multitasker", "windows"}, {"0"});
  ASSERT_EQ(shown.exit_code, 0) << shown.err;
  const std::string screens = testing_support::read_file(file);
  const size_t pause = screens.find("--- pause\n");
  const size_t end = screens.find("--- end\n");
  // The file must open with the pause screen. The text up to the end marker is then taken as that
  // screen and the rest as the final one.
  ASSERT_EQ(pause, 0u);
  ASSERT_NE(end, std::string::npos);
  const std::string at_pause = screens.substr(0, end);
  const std::string at_end = screens.substr(end);
  // Each part is its marker line and the 25 rows of a screen, 26 line ends in all.
  EXPECT_EQ(count_of(at_pause, "\n"), 26);
  EXPECT_EQ(count_of(at_end, "\n"), 26);
  // The line ends on both sides make this a match of a whole row: the box stands 19 columns in,
  // with no blanks after it. It must be gone from the final screen.
  EXPECT_NE(at_pause.find("\n                   ║ Windows Multitasker detected ║\n"),
            std::string::npos);
  EXPECT_EQ(at_end.find("Multitasker"), std::string::npos);
  EXPECT_NE(at_end.find("node 1"), std::string::npos);  // the status line came through
}

TEST_F(ViewCommandTest, BadUseIsOneLine) {
  const std::vector<std::vector<std::string>> cases = {
      {"--output", "pdf"},
      {"--multitasker", "amiga"},
      {"--page-length", "-2"},
      {"--date", "2026-13-01"},
      {"--node", "x"},
      {"--sysdir", "/nonexistent/x"},
      {"--module", NO_ENTRY_MODULE},
      {"--output", "pdf\x1b[2J\n" + std::string(100000, 'p')},
      {"--door32", "\x1b[2J" + std::string(100000, 'd')}};
  for (const auto& options : cases) {
    const Finished shown = view(options, {"0"});
    EXPECT_NE(shown.exit_code, 0) << options[0];
    EXPECT_EQ(count_of(shown.err, "\n"), 1) << shown.err;
    // A module that cannot serve is reported by the entry point it lacks; the other errors name
    // the option they came from.
    EXPECT_NE(shown.err.find(options[0] == "--module" ? "pex_entry" : options[0]),
              std::string::npos)
        << shown.err;
    EXPECT_EQ(shown.out, "");
    EXPECT_EQ(shown.err.find('\x1b'), std::string::npos) << shown.err;
    EXPECT_LT(shown.err.size(), 400u) << options[0];
  }
}

}  // namespace

namespace {

// Door mode: a board starts the viewer with a DOOR32.SYS and the caller on
// standard input and output.
class DoorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int node : {1, 3})
      ASSERT_EQ(run_process(call_command(dir, node)).exit_code, 0);
  }
  // The caller's keys are scripted (none): standard input is closed, and a
  // caller whose line closed would stop the table at once.
  Finished door(const std::string& drop_file) {
    // The drop file is written anew on each call, so one test can open the door several times with
    // different contents.
    testing_support::write_file(dir / "DOOR32.SYS", drop_file);
    // Neither --node nor --output is given, so the node and the kind of output have to come from
    // the drop file.
    return run_process({NODEHOST_PROGRAM, "view", "--sysdir", dir.path().string(), "--date",
                        "2026-03-12", "--pause-unit-ms", "0", "--keys", "", "--door32",
                        (dir / "DOOR32.SYS").string(), "--", "0"});
  }
  TempDir dir;
};

TEST_F(DoorTest, TakesNodeAndEmulationFromTheDropFile) {
  const Finished ansi =
      door("2\r\n7\r\n33600\r\nTest BBS\r\n12\r\nAnn Example\r\nAnnie\r\n20\r\n55\r\n1\r\n3\r\n");
  ASSERT_EQ(ansi.exit_code, 0) << ansi.err;
  EXPECT_NE(ansi.out.find("\x1b[0;"), std::string::npos);    // ANSI colours
  EXPECT_NE(ansi.out.find("\xba\x1b"), std::string::npos);   // CP437 walls
  EXPECT_NE(ansi.out.find("\xbb\r\n"), std::string::npos);   // CRLF line ends
  EXPECT_EQ(ansi.out.find("\xe2\x95"), std::string::npos);   // no UTF-8
  EXPECT_TRUE(std::filesystem::exists(dir / "USERDOES.3"));  // node 3, from line 11

  const Finished ascii =
      door("0\n0\n0\nTest BBS\n1\nSysop\nSysop\n100\n60\n0\n2\n");  // ASCII emulation
  ASSERT_EQ(ascii.exit_code, 0) << ascii.err;
  EXPECT_EQ(ascii.out.find('\x1b'), std::string::npos);
  EXPECT_NE(ascii.out.find("Caller 3"), std::string::npos);
  EXPECT_TRUE(std::filesystem::exists(dir / "USERDOES.2"));
}

// A caller whose line has closed reads nothing more: the table stops after
// its head instead of going on to nobody.
TEST_F(DoorTest, ACallerWhoseLineClosedStopsTheTable) {
  testing_support::write_file(dir / "DOOR32.SYS",
                              "2\r\n7\r\n33600\r\nBBS\r\n12\r\nA\r\nB\r\n20\r\n55\r\n1\r\n3\r\n");
  // Unlike door(), this passes no --keys, so the viewer depends on its standard input, which is
  // closed. It must take that as the caller having left and still end with exit code 0.
  const Finished gone =
      run_process({NODEHOST_PROGRAM, "view", "--sysdir", dir.path().string(), "--date",
                   "2026-03-12", "--door32", (dir / "DOOR32.SYS").string(), "--", "0"});
  ASSERT_EQ(gone.exit_code, 0) << gone.err;
  EXPECT_NE(gone.out.find("Name"), std::string::npos);  // the head went out
  // The search minds case, so "Caller" stands for the rows of the table and "CALLERS" is looked
  // for apart.
  EXPECT_EQ(gone.out.find("Caller"), std::string::npos);
  EXPECT_EQ(gone.out.find("More?"), std::string::npos);
  EXPECT_EQ(gone.out.find("CALLERS"), std::string::npos);
}

TEST_F(DoorTest, ABrokenDropFileIsOneLineNamingFileAndLine) {
  struct Case {
    std::string drop_file;
    const char* line;
  };
  const Case cases[] = {
      {"2\n7\nfast\nBBS\n1\nA\nB\n1\n1\n1\n1\n", "line 3"},
      {"2\n7\n9600\nBBS\n1\nA\nB\n1\n1\n9\n1\n", "line 10"},
      {"2\n7\n9600\nBBS\n1\nA\nB\n1\n1\n1\n0\n", "line 11"},
      {"5\n7\n9600\nBBS\n1\nA\nB\n1\n1\n1\n1\n", "line 1"},
      {"2\n7\n9600\nBBS\n1\nA\nB\n", "line 10"},  // lines 8 and 9 go unread
  };
  for (const Case& c : cases) {
    const Finished shown = door(c.drop_file);
    EXPECT_NE(shown.exit_code, 0) << c.line;
    EXPECT_EQ(count_of(shown.err, "\n"), 1) << shown.err;
    EXPECT_NE(shown.err.find("DOOR32.SYS " + std::string(c.line) + ":"), std::string::npos)
        << shown.err;
    EXPECT_EQ(shown.out, "");
  }
}

TEST(DemoTest, TheSameSeedDateAndTimeBuildTheSameBoard) {
  TempDir dir;
  // Date, time and seed are all passed in, so nothing in the board may depend on the real clock.
  // Folders a and b get the same three, and c differs in its seed alone.
  const auto demo = [&](const std::string& folder, const std::string& seed) {
    return run_process({NODEHOST_PROGRAM, "demo", "--sysdir", (dir / folder).string(), "--date",
                        "2026-03-12", "--time", "21:00", "--seed", seed, "--output", "text"});
  };
  const Finished first = demo("a", "7");
  ASSERT_EQ(first.exit_code, 0) << first.err;
  ASSERT_EQ(demo("b", "7").exit_code, 0);
  ASSERT_EQ(demo("c", "8").exit_code, 0);
  const std::string log = testing_support::read_file(dir / "a" / "BINLOG.WYX");
  EXPECT_GE(log.size(), 30u * 200u);
  EXPECT_EQ(log.size() % 200, 0u);
  EXPECT_EQ(log, testing_support::read_file(dir / "b" / "BINLOG.WYX"));
  EXPECT_EQ(testing_support::read_file(dir / "a" / "BINLOG.PB"),
            testing_support::read_file(dir / "b" / "BINLOG.PB"));
  // Without this check a demo that ignored its seed would pass the comparisons above.
  EXPECT_NE(log, testing_support::read_file(dir / "c" / "BINLOG.WYX"));
  for (const char* shown : {"LOCAL", "ISDN", "Brussel-Hoof", "Kasia", "CALLERS"}) {
    EXPECT_NE(first.out.find(shown), std::string::npos) << shown;
  }
}

TEST(DemoTest, TodaysCallsEndBeforeTheDemosClock) {
  TempDir dir;
  // The early clock leaves little of the day to place calls in, the late one nearly all of it;
  // both must still show at least five.
  for (const char* time : {"09:30", "23:59"}) {
    const std::string sysdir = (dir / time).string();
    ASSERT_EQ(run_process({NODEHOST_PROGRAM, "demo", "--sysdir", sysdir, "--date", "2026-03-12",
                           "--time", time, "--output", "text"})
                  .exit_code,
              0);
    const Finished today = run_process(
        {NODEHOST_PROGRAM, "log", "--sysdir", sysdir, "--date", "2026-03-12", "--json"});
    // Turns the clock into minutes since midnight: "09:30" gives 9 * 60 + 30 = 570 and "23:59"
    // gives 1439. A logout in the same minute as the clock is allowed.
    const int clock = std::stoi(std::string(time, 2)) * 60 + std::stoi(std::string(time + 3, 2));
    std::istringstream in(today.out);
    int calls = 0;
    for (std::string line; std::getline(in, line); ++calls) {
      const auto call = nlohmann::json::parse(line);
      EXPECT_LE(call["logout_hour"].get<int>() * 60 + call["logout_minute"].get<int>(), clock)
          << time << ": " << line;
    }
    EXPECT_GE(calls, 5) << time;
  }
}

TEST(DemoTest, NeverBuildsOverSomethingElseOrSilentlyOverAnEarlierDemo) {
  TempDir dir;
  const auto demo = [&](std::vector<std::string> extra) {
    std::vector<std::string> command{NODEHOST_PROGRAM,    "demo",   "--sysdir",
                                     dir.path().string(), "--date", "2026-03-12",
                                     "--output",          "text"};
    command.insert(command.end(), extra.begin(), extra.end());
    return run_process(command);
  };
  // A file the demo did not make marks the folder as someone else's. The refusal must hold with
  // --fresh as well, since that option is for replacing an earlier demo.
  testing_support::write_file(dir / "MINE.TXT", "the sysop's own file");
  Finished refused = demo({});
  EXPECT_NE(refused.exit_code, 0);
  EXPECT_NE(refused.err.find("holds no demo board"), std::string::npos);
  EXPECT_NE(demo({"--fresh"}).exit_code, 0);
  EXPECT_EQ(testing_support::read_file(dir / "MINE.TXT"), "the sysop's own file");

  std::filesystem::remove(dir / "MINE.TXT");
  ASSERT_EQ(demo({}).exit_code, 0);
  // The folder now holds a demo board, so the second run is refused for another reason, and its
  // message must name the option that lets it through.
  refused = demo({});
  EXPECT_NE(refused.exit_code, 0);
  EXPECT_NE(refused.err.find("--fresh"), std::string::npos);
  const Finished again = demo({"--fresh"});
  EXPECT_EQ(again.exit_code, 0) << again.err;
}

}  // namespace

namespace {

// The reverse of calllog::records_of(), which reads records from bytes: this builds the bytes of a
// log with `count` blank records, told apart by their names "Earlier 0", "Earlier 1" and so on.
std::string records_of(int count) {
  std::string out;
  for (int i = 0; i < count; ++i) {
    calllog::CallRecord r = calllog::blank_record();
    calllog::put_text(r.name, ("Earlier " + std::to_string(i)).c_str());
    calllog::append_record(out, r);
  }
  return out;
}

TEST(CrashTest, ANodeKilledMidAppendLeavesAtWorstATailTheNextRecordAlignsPast) {
  TempDir dir;
  const std::string before = records_of(2);
  testing_support::write_file(dir / "BINLOG.WYX", before);
  // The last argument is what the other process writes into the log before it dies, so the two
  // records' 400 bytes grow to 520.
  testing_support::HeldOpen dying(dir.path(), "C:\\BBS\\BINLOG.WYX", 0x21, std::string(120, 'p'));
  ASSERT_TRUE(dying.opened());
  dying.crash();  // SIGKILL with 120 bytes of its record written
  EXPECT_EQ(testing_support::read_file(dir / "BINLOG.WYX").size(), 520u);
  auto command = call_command(dir, 5);
  command.insert(command.end(), {"--share-retry-ms", "0"});  // its claims must be gone at once
  ASSERT_EQ(run_process(command).exit_code, 0);
  const std::string after = testing_support::read_file(dir / "BINLOG.WYX");
  // 520 bytes hold two whole records, so the next one starts at 400 and covers the 120 stray
  // bytes, ending at 600. Appending at the file's end would give 720 and put every later record
  // out of step.
  ASSERT_EQ(after.size(), 600u);
  EXPECT_EQ(after.substr(0, 400), before);
  const calllog::CallRecord added = calllog::records_of(after)[2];
  EXPECT_EQ(calllog::get_text(added.name), "Caller 5");
}

TEST(CrashTest, ARealShortWriteOnAFullDiskIsCutBack) {
  TempDir dir;
  const std::string before = records_of(3);
  testing_support::write_file(dir / "BINLOG.WYX", before);
  // Built before the fork, since the child's argv points into these strings and they must live
  // until execv() has taken them.
  const auto command = call_command(dir, 2);
  const pid_t child = fork();
  if (child == 0) {
    // The disk is full 100 bytes past the log's end.
    const rlimit limit{before.size() + 100, before.size() + 100};
    // The limit survives execv() and holds for the nodehost process. The log is 600 bytes and may
    // grow to 700, so a record of 200 is written by half before the write falls short.
    // NODEHOST.LOG is under the same limit and has to fit in it.
    setrlimit(RLIMIT_FSIZE, &limit);
    std::vector<char*> argv;
    for (const auto& arg : command)
      argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    // Reached only if execv() fails. _exit() ends the child there, without running the rest of the
    // test or the parent's exit handlers a second time.
    _exit(127);
  }
  int status = 0;
  waitpid(child, &status, 0);
  // Going past a file size limit can also raise SIGXFSZ, which kills by default, so a normal exit
  // with 1 shows that the process lived to handle the short write.
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;  // no record: says so
  // The half record must be gone again, which leaves the 600 bytes the log began with.
  EXPECT_EQ(testing_support::read_file(dir / "BINLOG.WYX"), before);
  EXPECT_EQ(count_of(testing_support::read_file(dir / "NODEHOST.LOG"), kLogLine), 1);
}

// Many nodes hanging up at once, round after round, while viewers read.
class LoadTest : public ::testing::TestWithParam<int> {};

TEST_P(LoadTest, EveryCallIsRecordedOnceAndViewersNeverSeeATornRecord) {
  const int nodes = GetParam();
  constexpr int kRounds = 3;
  TempDir dir;
  std::vector<std::string> viewer_outputs;
  for (int round = 0; round < kRounds; ++round) {
    std::vector<std::unique_ptr<testing_support::Running>> calls;
    for (int node = 1; node <= nodes; ++node) {
      auto command = call_command(dir, node);
      // With up to 32 nodes after the same log, the last may wait for all the others. Twenty
      // seconds of retrying keep a slow machine from turning that queue into calls without a
      // record.
      command.insert(command.end(), {"--wait-hangup", "--share-retry-ms", "20000"});
      calls.push_back(std::make_unique<testing_support::Running>(command));
    }
    for (auto& call : calls)
      ASSERT_NE(call->read_err_line().find("on line"), std::string::npos);
    std::vector<std::unique_ptr<testing_support::Running>> viewers;
    for (auto& call : calls)
      kill(call->pid(), SIGHUP);
    // The viewers run between the signals and the waits, so they can read the log while nodes are
    // still appending to it. What they print is kept and judged after the last round.
    for (int v = 0; v < 2; ++v) {
      viewer_outputs.push_back(
          run_process({NODEHOST_PROGRAM, "view", "--sysdir", dir.path().string(), "--date",
                       "2026-03-12", "--pause-unit-ms", "0", "--output", "text", "--", "0", "327"})
              .out);
    }
    // All nodes have to be done before the next round starts, because it uses the same node
    // numbers again.
    for (auto& call : calls)
      ASSERT_EQ(call->wait(), 0);
  }
  const std::string log = testing_support::read_file(dir / "BINLOG.WYX");
  // With 8 nodes this is 200 * 8 * 3 = 4800 bytes, with 32 nodes 19200.
  ASSERT_EQ(log.size(), 200u * nodes * kRounds);
  std::map<int, int> calls_of_node;
  for (const calllog::CallRecord& r : calllog::records_of(log)) {
    EXPECT_EQ(calllog::get_text(r.name), "Caller " + std::to_string(r.node.get()));
    ++calls_of_node[r.node.get()];
  }
  for (int node = 1; node <= nodes; ++node)
    EXPECT_EQ(calls_of_node[node], kRounds) << node;
  EXPECT_EQ(count_of(testing_support::read_file(dir / "NODEHOST.LOG"), kLogLine), nodes * kRounds);
  // One whole row as an undamaged record gives it. The first group is the number in the name and
  // the second the node column, two digits wide, so "Caller 7" pairs with "07"; both read as 7.
  const std::regex row("║ Caller (\\d+) +║ +║ 12 Mar║ 10:00║   5║   0║   0║ (\\d\\d)║ 28800║");
  for (const std::string& shown : viewer_outputs) {
    std::istringstream in(shown);
    for (std::string line; std::getline(in, line);) {
      if (line.find("Caller") == std::string::npos) continue;
      std::smatch m;
      // How many rows a viewer saw depends on timing and is not checked. Any row with a caller in
      // it must match from end to end, so a record read half written would fail here.
      ASSERT_TRUE(std::regex_match(line, m, row)) << line;
      EXPECT_EQ(std::stoi(m[1]), std::stoi(m[2])) << line;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Nodes, LoadTest, ::testing::Values(8, 32));

}  // namespace
