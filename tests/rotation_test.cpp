// Rotation of the caller log racing the nodes' hang-ups and the readers: each
// record ends in exactly one file, whole, and a generation never grows once
// made; a reader going through a rotation sees each record once.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "calllog/call_record.h"
#include "nodehost/reports/generations.h"
#include "nodehost/session/connection_line.h"
#include "tests/held_open.h"
#include "tests/process.h"
#include "tests/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using testing_support::TempDir;

constexpr int kNodes = 32;
constexpr uint16_t kOpenWriteDenyWrite = 0x21;

std::vector<std::string> waiting_call(const TempDir& dir, int node) {
  return {NODEHOST_PROGRAM,   "call",
          "--sysdir",         dir.path().string(),
          "--node",           std::to_string(node),
          "--date",           "2026-03-12",
          "--logon",          "10:00:00",
          "--minutes",        "5",
          "--name",           "Caller " + std::to_string(node),
          "--share-retry-ms", "20000",
          "--wait-hangup"};
}

// Every file of the log: the log and its generations, each whole.
std::map<std::string, int> names_in_every_file(const TempDir& dir) {
  std::map<std::string, int> seen;
  std::vector<std::filesystem::path> files = {dir / "BINLOG.WYX"};
  for (const auto& g : nodehost::list_generations(dir.path(), "BINLOG.WYX")) {
    files.push_back(dir / g.name);
  }
  for (const auto& file : files) {
    const std::string bytes = testing_support::read_file(file);
    EXPECT_EQ(bytes.size() % calllog::kRecordSize, 0u) << file << " holds a torn record";
    for (const calllog::CallRecord& r : calllog::records_of(bytes)) {
      ++seen[std::string(calllog::get_text(r.name))];
    }
  }
  return seen;
}

struct RaceCase {
  const char* name;
  bool behind_a_holder;  // the hang-ups and the rotation queue behind another node's open
};

class RotationRace : public testing::TestWithParam<RaceCase> {};

// One race: 32 hang-ups and the rotations; every record in exactly one file
// and no generation grown. The generations it made.
size_t race_once(bool behind_a_holder) {
  TempDir dir;
  testing_support::write_file(dir / "BINLOG.WYX", "");
  std::vector<std::unique_ptr<testing_support::Running>> nodes;
  for (int node = 1; node <= kNodes; ++node) {
    nodes.push_back(std::make_unique<testing_support::Running>(waiting_call(dir, node)));
  }
  for (auto& node : nodes) {
    EXPECT_NE(node->read_err_line().find("on line"), std::string::npos);
  }
  auto holder = std::make_unique<testing_support::HeldOpen>(dir.path(), "C:\\BBS\\BINLOG.WYX",
                                                            kOpenWriteDenyWrite);
  if (!behind_a_holder) holder.reset();
  std::atomic<int> finished = 0;
  std::atomic<int> rounds = 0;
  std::map<std::string, uintmax_t> made;  // each generation's size once made
  std::thread rotations([&] {
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    for (int round = 0; round < 100'000 && std::chrono::steady_clock::now() < deadline; ++round) {
      const nodehost::Rotation r = nodehost::rotate_log(dir.path(), "BINLOG.WYX", {});
      if (!r.generation.empty())
        made[r.generation] = std::filesystem::file_size(dir / r.generation);
      if (r.generation.empty()) std::this_thread::sleep_for(200us);
      ++rounds;
      if (finished == kNodes) return;
    }
  });
  for (int wait = 0; wait < 1000 && rounds == 0; ++wait) {
    std::this_thread::sleep_for(1ms);
  }
  for (auto& node : nodes) {
    kill(node->pid(), SIGHUP);
  }
  std::this_thread::sleep_for(20ms);
  holder.reset();
  for (auto& node : nodes) {
    EXPECT_EQ(node->wait_within(60s), 0);
    ++finished;
  }
  rotations.join();
  const nodehost::Rotation last = nodehost::rotate_log(dir.path(), "BINLOG.WYX", {});
  if (!last.generation.empty())
    made[last.generation] = std::filesystem::file_size(dir / last.generation);

  for (const auto& [name, size] : made) {
    EXPECT_EQ(std::filesystem::file_size(dir / name), size) << name << " grew once made";
  }
  const std::map<std::string, int> seen = names_in_every_file(dir);
  EXPECT_EQ(seen.size(), size_t{kNodes});
  for (int node = 1; node <= kNodes; ++node) {
    const auto found = seen.find("Caller " + std::to_string(node));
    EXPECT_TRUE(found != seen.end() && found->second == 1) << "node " << node;
  }
  return made.size();
}

// A race on a loaded machine may let every hang-up in before a rotation
// meets one: up to three races, until one made two generations or more.
TEST_P(RotationRace, EachHangUpIsInExactlyOneFileAndNoGenerationGrows) {
  size_t generations = 0;
  for (int race = 0; race < 3 && generations < 2 && !HasFailure(); ++race) {
    generations = race_once(GetParam().behind_a_holder);
  }
  EXPECT_GE(generations, 2u) << "the rotations raced too few hang-ups";
}

INSTANTIATE_TEST_SUITE_P(, RotationRace,
                         testing::Values(RaceCase{"BackToBack", false},
                                         RaceCase{"BehindAHolder", true}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

calllog::RecordBytes numbered_record(int number) {
  calllog::CallRecord r = calllog::blank_record();
  calllog::put_text(r.name, std::to_string(number).c_str());
  r.year = 126;
  r.month = 3;
  r.day = 12;
  return calllog::to_bytes(r);
}

// A writer that appends numbered records and rotates after each, against
// readers of the log and its generations: each read holds every record from
// the first on, each once, however the rotations fall.
TEST(RotationReaders, AReadThroughRotationsSeesEachRecordOnce) {
  TempDir dir;
  testing_support::write_file(dir / "BINLOG.WYX", "");
  constexpr int kRecords = 300;
  std::atomic<bool> done = false;
  std::thread writer([&] {
    for (int n = 0; n < kRecords; ++n) {
      const calllog::RecordBytes bytes = numbered_record(n);
      std::ofstream(dir / "BINLOG.WYX", std::ios::binary | std::ios::app)
          .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
      nodehost::rotate_log(dir.path(), "BINLOG.WYX", {});
    }
    done = true;
  });
  int reads = 0;
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (!done && std::chrono::steady_clock::now() < deadline) {
    const nodehost::CallerHistory history(dir.path(), "BINLOG.WYX", {});
    std::vector<int> seen;
    history.visit_from(0, [&](size_t, const calllog::CallRecord& r) {
      seen.push_back(std::stoi(std::string(calllog::get_text(r.name))));
    });
    for (size_t i = 0; i < seen.size(); ++i) {
      ASSERT_EQ(seen[i], static_cast<int>(i)) << "read " << reads;
    }
    ++reads;
  }
  writer.join();
  EXPECT_TRUE(done);
  EXPECT_GT(reads, 10);
}

void append_numbered(const TempDir& dir, int number) {
  const calllog::RecordBytes bytes = numbered_record(number);
  std::ofstream(dir / "BINLOG.WYX", std::ios::binary | std::ios::app)
      .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

struct BetweenCase {
  const char* name;
  int appended;  // records appended after the log's open, each followed by a rotation
};

// A rotation between the log's open and the listing of its generations: the
// file opened as the log is listed as a generation too, and the generations
// made after it hold calls later than the read.
TEST(RotationReaders, ARotationBetweenTheOpenAndTheListingLeavesNoGapNorDouble) {
  const BetweenCase cases[] = {{"the log rotated as it was", 0},
                               {"calls appended and rotated after the open", 3}};
  for (const BetweenCase& c : cases) {
    TempDir dir;
    for (int n = 0; n < 4; ++n) {
      append_numbered(dir, n);
      if (n < 2) nodehost::rotate_log(dir.path(), "BINLOG.WYX", {});
    }
    int next = 4;
    const nodehost::CallerHistory history(dir.path(), "BINLOG.WYX", {}, [&] {
      nodehost::rotate_log(dir.path(), "BINLOG.WYX", {});
      for (int i = 0; i < c.appended; ++i) {
        append_numbered(dir, next++);
        nodehost::rotate_log(dir.path(), "BINLOG.WYX", {});
      }
    });
    std::vector<int> seen;
    history.visit_from(0, [&](size_t, const calllog::CallRecord& r) {
      seen.push_back(std::stoi(std::string(calllog::get_text(r.name))));
    });
    EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 3})) << c.name;
  }
}

// A follower's open log is rotated away once a rotation moved it aside, and
// the log opened anew is not.
TEST(RotationReaders, AFollowerSeesItsLogRotatedAway) {
  TempDir dir;
  append_numbered(dir, 0);
  const nodehost::CallerLog before(dir.path(), "BINLOG.WYX");
  EXPECT_FALSE(nodehost::rotated_away(dir.path(), "BINLOG.WYX", before));
  nodehost::rotate_log(dir.path(), "BINLOG.WYX", {});
  EXPECT_TRUE(nodehost::rotated_away(dir.path(), "BINLOG.WYX", before));
  const nodehost::CallerLog after(dir.path(), "BINLOG.WYX");
  EXPECT_FALSE(nodehost::rotated_away(dir.path(), "BINLOG.WYX", after));
}

struct PruneCase {
  const char* name;
  nodehost::RotateOptions options;
  std::vector<std::string> left;   // the generations left beside the log, newest first
  std::vector<std::string> moved;  // in the prune folder
};

nodehost::RotateOptions keeping(uint32_t keep, const std::filesystem::path& prune_to = {}) {
  nodehost::RotateOptions options;
  options.keep = keep;
  options.prune_to = prune_to;
  return options;
}

// Five rotations of one call each, the last with the case's options.
TEST(RotationPruning, KeepsTheNewestAndRemovesOrMovesTheRest) {
  TempDir archive;
  const PruneCase cases[] = {
      {"every generation kept",
       {},
       {"BINLOG.005", "BINLOG.004", "BINLOG.003", "BINLOG.002", "BINLOG.001"},
       {}},
      {"the newest two kept", keeping(2), {"BINLOG.005", "BINLOG.004"}, {}},
      {"none kept", keeping(0), {}, {}},
      {"the rest moved",
       keeping(3, archive.path()),
       {"BINLOG.005", "BINLOG.004", "BINLOG.003"},
       {"BINLOG.001", "BINLOG.002"}},
  };
  for (const PruneCase& c : cases) {
    TempDir dir;
    for (int n = 0; n < 5; ++n) {
      append_numbered(dir, n);
      nodehost::rotate_log(dir.path(), "BINLOG.WYX", n < 4 ? nodehost::RotateOptions{} : c.options);
    }
    std::vector<std::string> left;
    for (const auto& g : nodehost::list_generations(dir.path(), "BINLOG.WYX"))
      left.push_back(g.name);
    EXPECT_EQ(left, c.left) << c.name;
    for (const std::string& name : c.moved) {
      EXPECT_EQ(calllog::records_of(testing_support::read_file(archive / name)).size(), 1u)
          << c.name << " " << name;
    }
    EXPECT_TRUE(std::filesystem::exists(dir / "BINLOG.WYX")) << c.name;
  }
}

struct SizeCase {
  uint64_t larger_than;
  bool rotated;
};

// --if-larger-than rotates a log of more bytes only; an empty log never.
TEST(RotationPruning, OnlyALogLargerThanTheSizeIsRotated) {
  const SizeCase cases[] = {{0, true}, {399, true}, {400, false}, {1 << 20, false}};
  for (const SizeCase& c : cases) {
    TempDir dir;
    append_numbered(dir, 0);
    append_numbered(dir, 1);
    nodehost::RotateOptions options;
    options.if_larger_than = c.larger_than;
    const nodehost::Rotation r = nodehost::rotate_log(dir.path(), "BINLOG.WYX", options);
    EXPECT_EQ(!r.generation.empty(), c.rotated) << c.larger_than;
    EXPECT_EQ(std::filesystem::file_size(dir / "BINLOG.WYX"), c.rotated ? 0u : 400u)
        << c.larger_than;
  }
  TempDir empty;
  EXPECT_EQ(nodehost::rotate_log(empty.path(), "BINLOG.WYX", {}).not_rotated,
            "there is no log yet");
  EXPECT_FALSE(std::filesystem::exists(empty / "BINLOG.WYX"));
  testing_support::write_file(empty / "BINLOG.WYX", "");
  EXPECT_EQ(nodehost::rotate_log(empty.path(), "BINLOG.WYX", {}).generation, "");
  EXPECT_TRUE(nodehost::list_generations(empty.path(), "BINLOG.WYX").empty());
}

// The protocols of the calls `log --json` lists, in order; "none" for a
// call without its connection's line.
std::vector<std::string> protocols_listed(const std::vector<std::string>& options) {
  std::vector<std::string> argv = {NODEHOST_PROGRAM, "log", "--json"};
  argv.insert(argv.end(), options.begin(), options.end());
  const testing_support::Finished run = testing_support::run_process(argv);
  EXPECT_EQ(run.exit_code, 0) << run.err;
  std::vector<std::string> protocols;
  std::istringstream lines(run.out);
  for (std::string line; std::getline(lines, line);) {
    const size_t at = line.find("\"protocol\":\"");
    protocols.push_back(
        at == std::string::npos ? "none" : line.substr(at + 12, line.find('"', at + 12) - at - 12));
  }
  return protocols;
}

void call_by(const TempDir& dir, int number, const std::string& protocol) {
  const testing_support::Finished run = testing_support::run_process(
      {NODEHOST_PROGRAM, "call", "--sysdir", dir.path().string(), "--node", "1", "--date",
       "2026-03-12", "--logon", "10:0" + std::to_string(number) + ":00", "--name",
       "Caller " + std::to_string(number), "--protocol", protocol});
  ASSERT_EQ(run.exit_code, 0) << run.err;
}

// A rotation moves BINLOG.CON aside with its log, to the generation's own
// BINCON.NNN, and a pruned generation takes its lines along: each call keeps
// its connection, in the folder and in the archive.
TEST(RotationLines, EachGenerationKeepsItsCallsLinesAndTakesThemWhenPruned) {
  TempDir dir;
  const std::filesystem::path archive = dir / "archive";
  std::filesystem::create_directory(archive);
  call_by(dir, 0, "telnet");
  call_by(dir, 1, "telnet");
  EXPECT_EQ(nodehost::rotate_log(dir.path(), "BINLOG.WYX", {}).generation, "BINLOG.001");
  const std::string moved = testing_support::read_file(dir / "BINCON.001");
  EXPECT_EQ(std::count(moved.begin(), moved.end(), '\n'), 2) << moved;
  EXPECT_FALSE(std::filesystem::exists(dir / "BINLOG.CON"));
  call_by(dir, 2, "ssh");
  const std::vector<std::string> all = {"telnet", "telnet", "ssh"};
  EXPECT_EQ(protocols_listed({"--sysdir", dir.path().string()}), all);
  nodehost::RotateOptions keep_one;
  keep_one.keep = 1;
  keep_one.prune_to = archive;
  EXPECT_EQ(nodehost::rotate_log(dir.path(), "BINLOG.WYX", keep_one).pruned,
            std::vector<std::string>{"BINLOG.001"});
  EXPECT_FALSE(std::filesystem::exists(dir / "BINCON.001"));
  EXPECT_TRUE(std::filesystem::exists(dir / "BINCON.002"));
  EXPECT_EQ(protocols_listed({"--sysdir", dir.path().string()}), std::vector<std::string>{"ssh"});
  EXPECT_EQ(protocols_listed({"--sysdir", dir.path().string(), "--file",
                              (archive / "BINLOG.001").string(), "--generations", "0"}),
            (std::vector<std::string>{"telnet", "telnet"}));
}

std::string numbered_bytes(int number) {
  const calllog::RecordBytes bytes = numbered_record(number);
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

uint32_t sum_of(const std::string& record) {
  return nodehost::record_sum(
      {reinterpret_cast<const uint8_t*>(record.data()), calllog::kRecordSize});
}

// A repair moves the records of zero bytes and the incomplete tail out to
// BINLOG.BAD, appended after what it held; the log keeps its good records in
// order, its mode, and each connection line joins its record at its new place.
TEST(Repair, DamagedRecordsGoToTheSideFileAndEachLineFollowsItsRecord) {
  TempDir dir;
  const std::string zeros(calllog::kRecordSize, '\0');
  const std::string r0 = numbered_bytes(0), r1 = numbered_bytes(1), r3 = numbered_bytes(3),
                    r5 = numbered_bytes(5);
  testing_support::write_file(dir / "BINLOG.WYX", r0 + r1 + zeros + r3 + zeros + r5 + "xyz");
  std::filesystem::permissions(dir / "BINLOG.WYX", std::filesystem::perms(0640));
  testing_support::write_file(dir / "BINLOG.BAD", "earlier");
  const nodehost::Connection telnet{"telnet", "utf8", nodehost::Window{80, 25}, "xterm"};
  const nodehost::Connection ssh{"ssh", "cp437", std::nullopt, ""};
  const std::string elsewhere = nodehost::connection_line(3, 0x0badf00d, ssh);  // another file's
  testing_support::write_file(dir / "BINLOG.CON",
                              nodehost::connection_line(1, sum_of(r1), ssh) + elsewhere +
                                  nodehost::connection_line(3, sum_of(r3), telnet) +
                                  nodehost::connection_line(5, sum_of(r5), ssh) + "4 cut sh");

  const nodehost::Repair repair = nodehost::repair_log(dir.path(), "BINLOG.WYX", 1s);
  EXPECT_EQ(repair.side_file, "BINLOG.BAD");
  EXPECT_EQ(repair.zeros, (std::vector<size_t>{2, 4}));
  EXPECT_EQ(repair.tail_bytes, 3u);
  EXPECT_EQ(repair.records, 6u);
  EXPECT_EQ(testing_support::read_file(dir / "BINLOG.WYX"), r0 + r1 + r3 + r5);
  EXPECT_EQ(std::filesystem::status(dir / "BINLOG.WYX").permissions(),
            std::filesystem::perms(0640));
  EXPECT_EQ(testing_support::read_file(dir / "BINLOG.BAD"), "earlier" + zeros + zeros + "xyz");
  const nodehost::ConnectionLog lines(dir.path());
  ASSERT_NE(lines.find(1, sum_of(r1)), nullptr);
  EXPECT_EQ(*lines.find(1, sum_of(r1)), ssh);
  ASSERT_NE(lines.find(2, sum_of(r3)), nullptr);
  EXPECT_EQ(*lines.find(2, sum_of(r3)), telnet);
  ASSERT_NE(lines.find(3, sum_of(r5)), nullptr);
  EXPECT_EQ(*lines.find(3, sum_of(r5)), ssh);
  EXPECT_NE(lines.find(3, 0x0badf00d), nullptr) << "a line of another file's record moved";
  EXPECT_TRUE(testing_support::read_file(dir / "BINLOG.CON").ends_with("\n4 cut sh"));

  // A log without damage is left as it is, and so is the side file.
  const nodehost::Repair again = nodehost::repair_log(dir.path(), "BINLOG.WYX", 1s);
  EXPECT_FALSE(again.repaired());
  EXPECT_EQ(testing_support::read_file(dir / "BINLOG.BAD"), "earlier" + zeros + zeros + "xyz");
}

// Hang-ups racing repairs, and writers that leave a record of zero bytes
// under the same claims a hang-up takes: every call ends in the log once,
// every record of zero bytes in the side file, and the log holds none.
TEST(Repair, EachHangUpRacingRepairsIsInTheLogOnce) {
  TempDir dir;
  const std::string zeros(calllog::kRecordSize, '\0');
  testing_support::write_file(dir / "BINLOG.WYX", numbered_bytes(0) + zeros);
  std::vector<std::unique_ptr<testing_support::Running>> nodes;
  for (int node = 1; node <= kNodes; ++node) {
    nodes.push_back(std::make_unique<testing_support::Running>(waiting_call(dir, node)));
  }
  for (auto& node : nodes) {
    EXPECT_NE(node->read_err_line().find("on line"), std::string::npos);
  }
  std::atomic<int> finished = 0;
  size_t planted = 1;
  size_t moved = 0;
  std::thread repairs([&] {
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    for (int round = 0; round < 10'000 && std::chrono::steady_clock::now() < deadline; ++round) {
      moved += nodehost::repair_log(dir.path(), "BINLOG.WYX", 20s).zeros.size();
      if (finished == kNodes) return;
      const testing_support::HeldOpen writer(dir.path(), "C:\\BBS\\BINLOG.WYX", kOpenWriteDenyWrite,
                                             zeros);
      planted += writer.opened() ? 1 : 0;
    }
  });
  std::this_thread::sleep_for(20ms);
  for (auto& node : nodes) {
    kill(node->pid(), SIGHUP);
  }
  for (auto& node : nodes) {
    EXPECT_EQ(node->wait_within(60s), 0);
    ++finished;
  }
  repairs.join();
  moved += nodehost::repair_log(dir.path(), "BINLOG.WYX", 20s).zeros.size();

  EXPECT_EQ(moved, planted);
  EXPECT_EQ(testing_support::read_file(dir / "BINLOG.BAD"),
            std::string(planted * zeros.size(), '\0'));
  const std::string log = testing_support::read_file(dir / "BINLOG.WYX");
  ASSERT_EQ(log.size(), (kNodes + 1) * calllog::kRecordSize) << "a call lost, doubled or torn";
  std::map<std::string, int> seen;
  for (const calllog::CallRecord& r : calllog::records_of(log)) {
    ++seen[std::string(calllog::get_text(r.name))];
  }
  for (int node = 1; node <= kNodes; ++node) {
    EXPECT_EQ(seen["Caller " + std::to_string(node)], 1) << "node " << node;
  }
}

}  // namespace
