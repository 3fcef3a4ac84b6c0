// Who is on each node as another machine that shares the folder reads it:
// the caller of a call on line from the logon to the hang-up, and nobody
// once the call has ended, however it ended.
#include <signal.h>

#include "nodehost/board/node_status.h"
#include "tests/board_fixture.h"

namespace {

namespace fs = std::filesystem;
using nodehost::NodeCaller;
using nodehost::NodeStatus;
using nodehost::NodeWork;
using nodehost::read_node_status;
using testing_support::BoardTest;
using testing_support::kDeadline;

const NodeCaller kDropFilesCaller{"Ann Example", "Annie", "Utrecht, NL"};

TEST_F(BoardTest, TheNodeShowsItsCallerFromTheLogonToTheHangUp) {
  board_writes(2, testing_support::clock_minutes_ago(1), 0, 0);
  const auto logon = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
  const auto call = on_line(2);
  const NodeStatus status = read_node_status(dir.path(), 2);
  EXPECT_TRUE(status.on_line);
  EXPECT_EQ(status.work, NodeWork::Call);
  EXPECT_EQ(status.caller, kDropFilesCaller);
  ASSERT_TRUE(status.since);
  EXPECT_GE(*status.since, logon);
  EXPECT_FALSE(read_node_status(dir.path(), 3).on_line);
  EXPECT_EQ(hangup(2).exit_code, 0);
  EXPECT_EQ(call->wait_within(kDeadline), 0);
  EXPECT_FALSE(read_node_status(dir.path(), 2).on_line);
  EXPECT_FALSE(fs::exists(dir / nodehost::node_status_file_name(2, NodeWork::Call)));
}

TEST_F(BoardTest, ACallKilledOnLineLeavesNobodyOnTheNode) {
  board_writes(3, testing_support::clock_minutes_ago(1), 0, 0);
  const auto call = on_line(3);
  ASSERT_TRUE(read_node_status(dir.path(), 3).on_line);
  kill(call->pid(), SIGKILL);
  EXPECT_EQ(call->wait_within(kDeadline), -1);
  EXPECT_TRUE(fs::exists(dir / nodehost::node_status_file_name(3, NodeWork::Call)));
  EXPECT_FALSE(read_node_status(dir.path(), 3).on_line);
  const auto next = on_line(3);
  EXPECT_EQ(read_node_status(dir.path(), 3).caller, kDropFilesCaller);
}

}  // namespace
