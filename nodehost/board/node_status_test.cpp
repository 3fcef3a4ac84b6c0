/*
 * Exercises the status files through real files, locks and processes in a temporary folder.
 * Writers are NodeStatusFile objects whose scope stands for the time on line, a forked child that
 * exits without cleanup, or hand-written files locked by the test itself. The results are then
 * read back through read_node_status and read_node_statuses. Reader and writer often share one
 * process, which works because an open-file-description lock belongs to the open file and not to
 * the process.
 */
#include "nodehost/board/node_status.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "nodehost/session/host_error.h"
#include "tests/temp_dir.h"

namespace nodehost {
namespace {

using testing_support::TempDir;
using testing_support::write_file;

const NodeCaller kCaller{"JOHN DOE", "JD", "Amsterdam"};

// A writer that dies without a word: the process ends, its lock with it, the
// file stays.
void leave_and_die(const TempDir& dir, uint16_t node, NodeWork work) {
  // The writer needs a process of its own: _exit runs no destructors, so the file is not removed,
  // while the kernel closes the descriptors and so drops the lock.
  const pid_t child = ::fork();
  if (child == 0) {
    std::optional<NodeStatusFile> status;
    status.emplace(dir.path(), node, work, kCaller);
    ::_exit(status->left() ? 0 : 1);
  }
  int exit = 0;
  ASSERT_EQ(::waitpid(child, &exit, 0), child);
  ASSERT_TRUE(WIFEXITED(exit) && WEXITSTATUS(exit) == 0);
  ASSERT_TRUE(std::filesystem::exists(dir / node_status_file_name(node, work)));
}

// The inner block is the time on line: leaving it destroys the writer, and the checks after it
// expect both the file and the fields to be gone.
TEST(NodeStatus, ReadsTheCallerBackWhileOnLineAndNothingAfter) {
  const TempDir dir;
  const auto before = std::chrono::system_clock::now();
  {
    const NodeStatusFile file(dir.path(), 3, NodeWork::Call, kCaller);
    ASSERT_TRUE(file.left()) << file.failure();
    const NodeStatus status = read_node_status(dir.path(), 3);
    EXPECT_TRUE(status.on_line);
    EXPECT_EQ(status.node, 3);
    EXPECT_EQ(status.work, NodeWork::Call);
    EXPECT_EQ(status.caller, kCaller);
    ASSERT_TRUE(status.since);
    // The file keeps whole seconds, so the lower bound is rounded down too: a start at 10.7 s is
    // stored as 10, which is below 10.7 but not below 10.
    EXPECT_GE(*status.since, std::chrono::floor<std::chrono::seconds>(before));
    EXPECT_LE(*status.since, std::chrono::system_clock::now());
    EXPECT_FALSE(read_node_status(dir.path(), 4).on_line);
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
      names.push_back(entry.path().filename().string());
    // Exactly one name also proves that no draft was left behind by the rename.
    EXPECT_EQ(names, std::vector<std::string>{node_status_file_name(3, NodeWork::Call)});
  }
  EXPECT_FALSE(std::filesystem::exists(dir / node_status_file_name(3, NodeWork::Call)));
  const NodeStatus after = read_node_status(dir.path(), 3);
  EXPECT_FALSE(after.on_line);
  EXPECT_FALSE(after.work);
  EXPECT_FALSE(after.since);
  EXPECT_EQ(after.caller, NodeCaller{});
}

// The longest case has 33 escaped bytes (31 below 0x20, 0x7F and '%') in each full text, so 255
// bytes grow to 321, and two of them stay well under the reader's 4096.
TEST(NodeStatus, CarriesEveryByteOfTheTexts) {
  std::string every_byte;
  for (int c = 1; c < 256; ++c)
    every_byte += static_cast<char>(c);
  // These texts would change if written raw: "%41" would come back as "A", and the embedded line
  // feed would start a false location line.
  const std::vector<NodeCaller> callers = {
      {"", "", ""},
      {"100% SYSOP", "%41", "a\nlocation 2\nb"},
      {"\r\n", "\x7f", "\xff\xe1"},
      {every_byte, "", every_byte},
  };
  const TempDir dir;
  for (const NodeCaller& caller : callers) {
    // Each writer is destroyed at the end of its turn, which frees node 1 for the next caller;
    // otherwise the second one would meet a live status.
    const NodeStatusFile file(dir.path(), 1, NodeWork::Door, caller);
    ASSERT_TRUE(file.left()) << file.failure();
    EXPECT_EQ(read_node_status(dir.path(), 1).caller, caller) << caller.name;
  }
}

TEST(NodeStatus, AKilledWritersFileIsOffLineAndReplacedByTheNext) {
  const TempDir dir;
  leave_and_die(dir, 2, NodeWork::Call);
  EXPECT_FALSE(read_node_status(dir.path(), 2).on_line);
  const NodeCaller next{"NEXT CALLER", "", ""};
  {
    // The dead writer's file still has the name but no lock, so the constructor does not see it as
    // live and its rename replaces it.
    const NodeStatusFile file(dir.path(), 2, NodeWork::Call, next);
    ASSERT_TRUE(file.left()) << file.failure();
    EXPECT_EQ(read_node_status(dir.path(), 2).caller, next);
  }
  EXPECT_FALSE(std::filesystem::exists(dir / node_status_file_name(2, NodeWork::Call)));
}

TEST(NodeStatus, ALiveStatusIsNotTakenOverAndTheCallComesBeforeTheDoor) {
  const TempDir dir;
  const NodeStatusFile door(dir.path(), 5, NodeWork::Door, {"IN THE DOOR", "", ""});
  ASSERT_TRUE(door.left());
  {
    const NodeStatusFile second(dir.path(), 5, NodeWork::Door, {"SECOND DOOR", "", ""});
    EXPECT_FALSE(second.left());
    EXPECT_NE(second.failure().find("live status"), std::string::npos) << second.failure();
  }
  // The refused writer has already been destroyed here. Since it never held a descriptor, its
  // destructor must have left the first door's file alone.
  EXPECT_EQ(read_node_status(dir.path(), 5).caller.name, "IN THE DOOR");
  {
    const NodeStatusFile call(dir.path(), 5, NodeWork::Call, kCaller);
    ASSERT_TRUE(call.left());
    const NodeStatus both = read_node_status(dir.path(), 5);
    EXPECT_EQ(both.work, NodeWork::Call);
    EXPECT_EQ(both.caller, kCaller);
  }
  // With the call gone its file is removed, and the reader falls through to the door's status,
  // which was live all along.
  const NodeStatus door_only = read_node_status(dir.path(), 5);
  EXPECT_EQ(door_only.work, NodeWork::Door);
  EXPECT_EQ(door_only.caller.name, "IN THE DOOR");
}

// A file under a status's name that its writer did not leave, held by a lock
// as a live writer holds it: none of it is trusted.
TEST(NodeStatus, AHeldFileThatIsNoStatusOfItsNodeIsOffLine) {
  const std::string good = "nodehost node status\nnode 7\nsince 100\nname A\nalias B\nlocation C\n";
  // Each text breaks one rule: empty, wrong node, negative time, missing field, swapped fields,
  // cut-off escape, bad hex digit, raw control byte, extra line, and more than 4096 bytes.
  const std::vector<std::string> bad = {
      "",
      "nodehost node status\nnode 8\nsince 100\nname A\nalias B\nlocation C\n",
      "nodehost node status\nnode 7\nsince -1\nname A\nalias B\nlocation C\n",
      "nodehost node status\nnode 7\nsince 100\nname A\nalias B\n",
      "nodehost node status\nnode 7\nsince 100\nname A\nlocation C\nalias B\n",
      "nodehost node status\nnode 7\nsince 100\nname A%4\nalias B\nlocation C\n",
      "nodehost node status\nnode 7\nsince 100\nname A%4g\nalias B\nlocation C\n",
      "nodehost node status\nnode 7\nsince 100\nname A\tB\nalias B\nlocation C\n",
      good + "more\n",
      good + std::string(4096, 'x'),
  };
  const TempDir dir;
  const auto path = dir / node_status_file_name(7, NodeWork::Call);
  // The good text goes through the same loop, which shows that the lock set up here is enough and
  // that the others fail for their content.
  std::vector<std::string> texts = {good};
  texts.insert(texts.end(), bad.begin(), bad.end());
  for (const std::string& text : texts) {
    write_file(path, text);
    // A write lock needs a descriptor open for writing, hence O_RDWR although nothing is written
    // through it.
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    struct flock whole {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    ASSERT_EQ(::fcntl(fd, F_OFD_SETLK, &whole), 0);
    EXPECT_EQ(read_node_status(dir.path(), 7).on_line, text == good) << text;
    ::close(fd);
    // Closing the descriptor drops the lock, and then even the good text must read as off line.
    EXPECT_FALSE(read_node_status(dir.path(), 7).on_line) << "unlocked: " << text;
  }
}

TEST(NodeStatus, ListsEveryNodeTheFolderNamesWithItsActivityLine) {
  const TempDir dir;
  write_file(dir / "USERDOES.2", "Is Using ZUK VARN!\r\nsecond line\r\n");
  // The length 13 keeps the NUL after the twelve characters; a plain literal would lose it and
  // leave the cut at NUL untested.
  write_file(dir / "userdoes.10", std::string("Reading mail\0", 13));
  write_file(dir / "USERDOES.X", "not a node");
  write_file(dir / "USERDOES.", "no node");
  write_file(dir / ".nodehost-node07.call", "a node written with a zero in front");
  // The name fits an activity file, but a folder is not a regular file, so node 11 must not
  // appear.
  std::filesystem::create_directory(dir / "USERDOES.11");
  leave_and_die(dir, 4, NodeWork::Door);
  const NodeStatusFile on_line(dir.path(), 9, NodeWork::Call, kCaller);

  const std::vector<NodeStatus> statuses = read_node_statuses(dir.path(), 3);
  std::vector<uint16_t> nodes;
  for (const NodeStatus& status : statuses)
    nodes.push_back(status.node);
  // The argument 3 brings in nodes 1 to 3; 4 comes from the dead door's file, 9 from the live call
  // and 10 from the lower-case activity file. The indexes used below depend on this order.
  EXPECT_EQ(nodes, (std::vector<uint16_t>{1, 2, 3, 4, 9, 10}));
  for (const NodeStatus& status : statuses) {
    EXPECT_EQ(status.on_line, status.node == 9) << status.node;
  }
  EXPECT_EQ(statuses[1].activity, "Is Using ZUK VARN!");
  EXPECT_EQ(statuses[5].activity, "Reading mail");
  EXPECT_EQ(statuses[0].activity, "");
  EXPECT_EQ(read_node_status(dir.path(), 10).activity, "Reading mail");
}

// The readers throw for a missing folder, whereas the writer's constructor returns normally and
// keeps the reason in failure().
TEST(NodeStatus, ANoFolderIsAnErrorAndAStatusThatCannotBeLeftIsSaid) {
  const TempDir dir;
  EXPECT_THROW(read_node_status(dir / "missing", 1), HostError);
  EXPECT_THROW(read_node_statuses(dir / "missing"), HostError);
  const NodeStatusFile nowhere(dir / "missing", 1, NodeWork::Call, kCaller);
  EXPECT_FALSE(nowhere.left());
  EXPECT_NE(nowhere.failure().find("missing"), std::string::npos) << nowhere.failure();
}

}  // namespace
}  // namespace nodehost
