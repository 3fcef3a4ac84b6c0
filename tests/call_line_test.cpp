// The call on line as a board's event runners, its sysop and another user
// meet it: it lets go of the runner, every way it ends keeps the call once,
// and what `call` and `hangup` say is what happened.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <future>
#include <thread>

#include "tests/board_fixture.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using testing_support::BoardTest;
using testing_support::Finished;
using testing_support::kDeadline;
using testing_support::read_until_closed;
using testing_support::run_process;
using testing_support::Running;
using testing_support::TempDir;

constexpr uid_t kNobody = 65534;

std::vector<std::string> joined(std::vector<std::string> head,
                                const std::vector<std::string>& tail) {
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

// The command as nobody, the host run from a copy nobody can reach.
std::vector<std::string> as_nobody(std::vector<std::string> command) {
  static const TempDir programs;
  static const std::string host = [] {
    fs::permissions(programs.path(), fs::perms(0755));
    return testing_support::copy_for_another_user(
        programs.path().string(), {NODEHOST_PROGRAM, CALLREC_MODULE, CALLVIEW_MODULE});
  }();
  if (command.front() == NODEHOST_PROGRAM) command.front() = host;
  return joined({"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"},
                command);
}

// The exit code of a child, or -1 when it did not end within the deadline
// (it is killed then).
int exit_code_within(pid_t pid, std::chrono::seconds most) {
  const auto deadline = std::chrono::steady_clock::now() + most;
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Starts `argv` with its standard output and error on a pipe whose reader has gone.
pid_t start_on_a_closed_pipe(const std::vector<std::string>& argv) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return -1;
  close(fds[0]);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
  std::vector<char*> args;
  for (const std::string& arg : argv)
    args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  const int error = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  return error == 0 ? pid : -1;
}

// A connection to the node's socket, as any client of the same user makes it.
int connect_to(const fs::path& socket_file) {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, socket_file.c_str(), sizeof address.sun_path - 1);
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// What the peer sends until `text` has come, it closes, or the deadline passes.
std::string read_until_closed_or(int fd, const std::string& text, std::chrono::seconds most) {
  const auto deadline = std::chrono::steady_clock::now() + most;
  std::string got;
  while (got.size() < text.size()) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd ready{fd, POLLIN, 0};
    if (left.count() <= 0 || poll(&ready, 1, static_cast<int>(left.count())) <= 0) return got;
    char byte = 0;
    if (read(fd, &byte, 1) != 1) return got;
    got += byte;
  }
  return got;
}

std::string wall_clock_now() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[20];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

std::string last_line(const std::string& text) {
  const size_t end = text.find_last_not_of('\n');
  if (end == std::string::npos) return "";
  const size_t start = text.rfind('\n', end);
  return text.substr(start == std::string::npos ? 0 : start + 1, end + 1 - (start + 1));
}

// The logon event under the runners boards use: each returns once the call
// is on line, as the call holds none of the streams the runner reads.
TEST_F(BoardTest, TheLogonEventReturnsAtOnceUnderARunnerThatReadsItsOutput) {
  struct Runner {
    const char* name;
    std::string script;  // "$@" is the logon event
  };
  const Runner runners[] = {
      {"a shell whose output is captured", "\"$@\" &"},
      {"a logging pipe", "{ \"$@\" & } 2>&1 | cat"},
      {"Python's subprocess.run",
       "exec python3 -c 'import subprocess, sys; r = subprocess.run("
       "sys.argv[1:], capture_output=True); "
       "sys.stderr.buffer.write(r.stderr)' sh -c '\"$@\" &' sh \"$@\""},
  };
  int node = 0;
  for (const Runner& r : runners) {
    board_writes(++node, "10:00", 0, 0);
    const Finished event =
        run_process(joined({"/bin/sh", "-c", r.script, "sh"}, logon(node)), kDeadline);
    EXPECT_EQ(event.exit_code, 0) << r.name << ": " << event.err;
    EXPECT_NE((event.out + event.err).find("node " + std::to_string(node) + " on line"),
              std::string::npos)
        << r.name << ": " << event.out << event.err;
    const Finished done = hangup(node);
    EXPECT_EQ(done.exit_code, 0) << r.name << ": " << done.err;
    EXPECT_EQ(records().size(), static_cast<size_t>(node)) << r.name;
  }
}

TEST_F(BoardTest, ACallStartedOnAClosedPipeStaysOnLine) {
  board_writes(2, "10:00", 0, 0);
  const pid_t call = start_on_a_closed_pipe(logon(2));
  ASSERT_GT(call, 0);
  Finished done;
  for (int tries = 0; tries < 100; ++tries) {
    done = hangup(2);
    if (done.err.find("has no call on line") == std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(done.exit_code, 0) << done.err;
  EXPECT_EQ(exit_code_within(call, kDeadline), 0);
  EXPECT_EQ(records().size(), 1u);
}

// Every signal whose default would end the call, the real-time ones and the
// ones a fault raises (sent by another process) among them.
TEST_F(BoardTest, EveryTerminatingSignalHangsUpOnce) {
  const int signals[] = {SIGHUP,  SIGINT,  SIGQUIT,  SIGTERM,      SIGUSR1,  SIGUSR2,   SIGALRM,
                         SIGPIPE, SIGXCPU, SIGXFSZ,  SIGIO,        SIGSYS,   SIGSTKFLT, SIGSEGV,
                         SIGBUS,  SIGABRT, SIGRTMIN, SIGRTMIN + 5, SIGRTMAX, SIGPWR,    SIGVTALRM};
  board_writes(2, "10:00", 0, 0);
  size_t recorded = 0;
  for (int s : signals) {
    auto call = on_line(2);
    kill(call->pid(), s);
    EXPECT_EQ(call->wait_within(kDeadline), 0) << strsignal(s);
    EXPECT_EQ(records().size(), ++recorded) << strsignal(s);
  }
  EXPECT_NE(hangup(2).err.find("node 2 has no call on line"), std::string::npos);
}

// A logoff drop file the call cannot use: the call hangs up with the totals
// of its logon (nothing moved), `hangup` says which file and line, and the
// node is free for its next caller.
TEST_F(BoardTest, ALogoffDropFileTheCallCannotUseStillHangsUpOnce) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> spoil;
    std::string says;  // after the file's name
  };
  const auto write = [](const fs::path& file, const std::string& bytes) {
    testing_support::write_file(file, bytes);
  };
  const Case cases[] = {
      {"gone", [](const fs::path& f) { fs::remove(f); }, ""},
      {"unreadable",
       [](const fs::path& f) {
         fs::remove(f);
         fs::create_directory(f);
       },
       ""},
      {"cut short", [&](const fs::path& f) { write(f, "COM1:\r\n"); }, " line 2"},
      {"a malformed number",
       [&](const fs::path& f) {
         write(f, testing_support::with_line(testing_support::read_file(f), 48, "12x"));
       },
       " line 48"},
  };
  size_t recorded = 0;
  for (const Case& c : cases) {
    board_writes(2, "10:00", 1200, 34567);
    auto call = on_line(2);
    c.spoil(drop(2));
    const Finished done = hangup(2);
    EXPECT_EQ(done.exit_code, 0) << c.name << ": " << done.err;
    EXPECT_NE(done.err.find(drop(2).string() + c.says), std::string::npos) << c.name << done.err;
    EXPECT_NE(done.err.find("hangs up with the kilobyte totals of its logon"), std::string::npos)
        << c.name;
    EXPECT_EQ(call->wait_within(kDeadline), 0) << c.name;
    ASSERT_EQ(records().size(), ++recorded) << c.name;
    EXPECT_EQ(records().back().kb_up.get(), 0) << c.name;
    EXPECT_EQ(records().back().kb_down.get(), 0) << c.name;
    fs::remove_all(drop(2));
  }
  board_writes(2, "10:00", 0, 0);
  auto next = on_line(2);
  EXPECT_EQ(hangup(2).exit_code, 0);
  EXPECT_EQ(next->wait_within(kDeadline), 0);
  EXPECT_EQ(records().size(), recorded + 1);
}

// A logoff drop file whose name says no type is of the logon's type.
TEST_F(BoardTest, ALogoffDropFileOfAnyNameIsOfTheLogonsType) {
  board_writes(3, "10:00", 0, 0);
  auto call = on_line(3);
  const fs::path at_logoff = dir / "DOOR.NEW";
  testing_support::write_file(at_logoff, testing_support::door_sys(3, "10:00", 7, 9));
  const Finished done = hangup(3, {"--drop-file", at_logoff.string()});
  ASSERT_EQ(done.exit_code, 0) << done.err;
  EXPECT_EQ(done.err, "");
  EXPECT_EQ(call->wait_within(kDeadline), 0);
  ASSERT_EQ(records().size(), 1u);
  EXPECT_EQ(records()[0].kb_up.get(), 7);
  EXPECT_EQ(records()[0].kb_down.get(), 9);
}

// Control bytes a board left in a name or a location are dropped; the call
// is recorded with the rest.
TEST_F(BoardTest, ControlBytesInADropFilesTextsAreDropped) {
  struct Case {
    int line;
    std::string text;
    std::string name;
    std::string location;
  };
  const Case cases[] = {
      {10, std::string("Ann\0Example", 11), "AnnExample", "Utrecht, NL"},
      {10, "Ann\x1b[1mExample", "Ann[1mExample", "Utrecht, NL"},
      {11, "Utrecht\x01\x1f\x7f NL", "Ann Example", "Utrecht NL"},
  };
  for (const Case& c : cases) {
    fs::remove(dir / "BINLOG.WYX");
    board_writes(2, "10:00", 0, 0);
    testing_support::write_file(
        drop(2), testing_support::with_line(testing_support::read_file(drop(2)), c.line, c.text));
    const Finished call = run_process({NODEHOST_PROGRAM, "call", "--sysdir", dir.path().string(),
                                       "--drop-file", drop(2).string()},
                                      kDeadline);
    ASSERT_EQ(call.exit_code, 0) << call.err;
    ASSERT_EQ(records().size(), 1u);
    EXPECT_EQ(calllog::get_text(records()[0].name), c.name) << c.line;
    EXPECT_EQ(calllog::get_text(records()[0].location), c.location) << c.line;
  }
}

TEST_F(BoardTest, AHangUpReachesACallWhoseSocketFileWasRemoved) {
  board_writes(2, "10:00", 0, 0);
  auto call = on_line(2);
  fs::remove(dir / ".nodehost-node2.sock");
  const Finished second = run_process(logon(2), kDeadline);
  EXPECT_EQ(second.err, "nodehost: node 2 already has a call on line\n");
  const Finished done = hangup(2);
  EXPECT_EQ(done.exit_code, 0) << done.err;
  EXPECT_EQ(call->wait_within(kDeadline), 0);
  EXPECT_EQ(records().size(), 1u);
}

// A stopped call does not answer, and the hang-up `hangup` gave up on is not
// done when the call goes on: the next hang-up finds it on line and records
// the call once.
TEST_F(BoardTest, AStoppedCallIsSaidAndRecordsOnlyTheHangUpItAnswered) {
  board_writes(2, "10:00", 0, 0);
  auto call = on_line(2);
  kill(call->pid(), SIGSTOP);
  const Finished refused = hangup(2);
  kill(call->pid(), SIGCONT);
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_EQ(refused.err, "nodehost: the call on node 2 does not answer\n");
  const Finished done = hangup(2);
  EXPECT_EQ(done.exit_code, 0) << done.err;
  EXPECT_EQ(call->wait_within(kDeadline), 0);
  EXPECT_EQ(records().size(), 1u);
}

// A stand-in for a call on line that takes the hang-up ("ready", then "go")
// and then gives no answer: it goes silent, or it ends. `hangup` waits no
// longer than its timeout and says the record may be there or not (3).
TEST_F(BoardTest, AHangUpTheCallTookAndNeverAnsweredIsNotKnown) {
  for (const bool ends : {false, true}) {
    SCOPED_TRACE(ends ? "the call ends" : "the call goes silent");
    const int lock =
        open((dir / ".nodehost-node2.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    struct flock whole {};
    whole.l_type = F_WRLCK;
    ASSERT_EQ(fcntl(lock, F_OFD_SETLK, &whole), 0);
    const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socket_file = (dir / ".nodehost-node2.sock").string();
    std::strncpy(address.sun_path, socket_file.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener, 4), 0);
    auto call = std::async(std::launch::async, [&] {
      pollfd ready{listener, POLLIN, 0};
      if (poll(&ready, 1, 5000) != 1) return std::string("no hang-up came");
      const int asker = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
      std::string heard = read_until_closed_or(asker, "hangup\n\n", std::chrono::seconds(5));
      if (write(asker, "ready\n", 6) != 6) return std::string("cannot answer");
      heard += read_until_closed_or(asker, "go\n", std::chrono::seconds(5));
      if (!ends) std::this_thread::sleep_for(std::chrono::seconds(3));
      close(asker);
      return heard;
    });
    const auto started = std::chrono::steady_clock::now();
    const Finished done = hangup(2, {"--timeout", "1"});
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(call.get(), "hangup\n\ngo\n");
    EXPECT_EQ(done.exit_code, 3) << done.err;
    EXPECT_NE(done.err.find("took the hang-up and gave no answer"), std::string::npos) << done.err;
    EXPECT_NE(done.err.find("its record may be in the caller log or not"), std::string::npos)
        << done.err;
    EXPECT_LT(took, std::chrono::milliseconds(2500));
    close(listener);
    close(lock);
    fs::remove(socket_file);
  }
}

// A socket file replaced by a folder while the call is on line is said as
// such, not as a call that does not answer.
TEST_F(BoardTest, ASocketReplacedByAFolderIsSaid) {
  board_writes(2, "10:00", 0, 0);
  auto call = on_line(2);
  kill(call->pid(), SIGSTOP);  // so that it does not make its socket again meanwhile
  fs::remove(dir / ".nodehost-node2.sock");
  fs::create_directory(dir / ".nodehost-node2.sock");
  const Finished refused = hangup(2);
  fs::remove(dir / ".nodehost-node2.sock");
  kill(call->pid(), SIGCONT);
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_NE(refused.err.find(".nodehost-node2.sock is not the call's socket but a folder"),
            std::string::npos)
      << refused.err;
  const Finished done = hangup(2);
  EXPECT_EQ(done.exit_code, 0) << done.err;
  EXPECT_EQ(call->wait_within(kDeadline), 0);
  EXPECT_EQ(records().size(), 1u);
}

// Hang-ups that lose the race to another are told the call has hung up, with
// the hang-up's status, each once the call is gone: one that asked, one that
// said nothing, and one still waiting to be taken.
TEST_F(BoardTest, HangUpsThatLoseTheRaceAreToldTheCallHungUp) {
  board_writes(2, "10:00", 0, 0);
  auto call = on_line(2);
  const fs::path socket_file = dir / ".nodehost-node2.sock";
  const int asked = connect_to(socket_file);
  ASSERT_GE(asked, 0);
  ASSERT_EQ(write(asked, "hangup\n\n", 8), 8);
  EXPECT_EQ(read_until_closed_or(asked, "ready\n", std::chrono::seconds(5)), "ready\n");
  const int silent = connect_to(socket_file);
  const Finished done = hangup(2);
  EXPECT_EQ(done.exit_code, 0) << done.err;
  EXPECT_EQ(call->wait_within(kDeadline), 0);
  const std::string told = "0\nthe call on node 2 has hung up already\n";
  EXPECT_EQ(read_until_closed(asked, std::chrono::seconds(5)), told);
  EXPECT_EQ(read_until_closed(silent, std::chrono::seconds(5)), told);
  close(asked);
  close(silent);
  EXPECT_EQ(records().size(), 1u);
}

// Hang-ups started together: one hangs the call up, and each other one says
// the call has hung up, with its status (or, come later, that none is on
// line), never that the call did not answer. Round after round, so the ways a loser meets the end
// of the call (before its "ready", between "ready" and "go", after "go") all
// come up.
TEST_F(BoardTest, HangUpsStartedTogetherHangUpOnceAndTheOthersSaySo) {
  for (int round = 0; round < 4; ++round) {
    board_writes(2, "10:00", 0, 0);
    auto call = on_line(2);
    std::vector<std::future<Finished>> hangups;
    for (int i = 0; i < 6; ++i)
      hangups.push_back(std::async(std::launch::async, [this] { return hangup(2); }));
    int done = 0;
    for (auto& h : hangups) {
      const Finished run = h.get();
      const bool hung_up = run.exit_code == 0 && run.err.empty();
      done += hung_up ? 1 : 0;
      if (hung_up) continue;
      const bool late =
          run.exit_code == 0 && run.err == "nodehost: the call on node 2 has hung up already\n";
      const bool after = run.exit_code == 1 && run.err == "nodehost: node 2 has no call on line\n";
      EXPECT_TRUE(late || after) << round << ": " << run.exit_code << " " << run.err;
    }
    EXPECT_EQ(done, 1) << round;
    EXPECT_EQ(call->wait_within(kDeadline), 0);
    EXPECT_EQ(records().size(), static_cast<size_t>(round + 1));
  }
}

// A call hung up by a signal answers the hang-ups it had not yet taken, whose
// requests it never read.
TEST_F(BoardTest, ACallEndedByASignalAnswersTheHangUpsWaitingForIt) {
  board_writes(2, "10:00", 0, 0);
  auto call = on_line(2);
  kill(call->pid(), SIGSTOP);
  const int late = connect_to(dir / ".nodehost-node2.sock");
  ASSERT_GE(late, 0);
  ASSERT_EQ(write(late, "hangup\n\n", 8), 8);
  kill(call->pid(), SIGTERM);
  kill(call->pid(), SIGCONT);
  EXPECT_EQ(call->wait_within(kDeadline), 0);
  EXPECT_EQ(read_until_closed(late, std::chrono::seconds(5)),
            "0\nthe call on node 2 has hung up already\n");
  close(late);
  EXPECT_EQ(records().size(), 1u);
}

// Whether the peer closes the connection within `most`, sending nothing.
bool closed_within(int fd, std::chrono::seconds most) {
  pollfd ready{fd, POLLIN, 0};
  char byte = 0;
  return poll(&ready, 1, static_cast<int>(std::chrono::milliseconds(most).count())) == 1 &&
         read(fd, &byte, 1) == 0;
}

// Idle connections are heard beside the hang-up, not before it: one at a time
// they would outlast the hang-up's wait for the call's answer. As many as the
// call hears at once, all silent, are let go after their deadline, so they
// keep no hang-up out for good.
TEST_F(BoardTest, IdleConnectionsCostAHangUpNothing) {
  struct Case {
    int idle;
    bool let_go_first;  // the hang-up once the call has closed them
  };
  for (const Case& c : {Case{5, false}, Case{64, true}}) {
    SCOPED_TRACE(c.idle);
    board_writes(2, "10:00", 0, 0);
    auto call = on_line(2);
    std::vector<int> idle;
    for (int i = 0; i < c.idle; ++i) {
      idle.push_back(connect_to(dir / ".nodehost-node2.sock"));
      EXPECT_GE(idle.back(), 0);
    }
    if (c.let_go_first) {
      EXPECT_TRUE(std::all_of(idle.begin(), idle.end(),
                              [](int fd) { return closed_within(fd, std::chrono::seconds(10)); }));
    }
    const Finished done = hangup(2);
    for (int fd : idle)
      close(fd);
    EXPECT_EQ(done.exit_code, 0) << done.err;
    EXPECT_EQ(call->wait_within(kDeadline), 0);
  }
  EXPECT_EQ(records().size(), 2u);
}

// Only the call's own user hangs it up: `hangup` of another user says whose
// the call is, and a request sent straight to the socket is refused by the
// call itself.
TEST_F(BoardTest, AnotherUsersHangUpIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  board_writes(2, "10:00", 0, 0);
  fs::permissions(dir.path(), fs::perms(0755));
  {
    auto call = on_line(2);
    const Finished refused = run_process(as_nobody(hangup_command(2)), kDeadline);
    EXPECT_EQ(refused.exit_code, 1);
    EXPECT_EQ(refused.err, "nodehost: the call on node 2 belongs to another user\n");
    EXPECT_TRUE(records().empty());
    EXPECT_EQ(hangup(2).exit_code, 0);
    EXPECT_EQ(call->wait_within(kDeadline), 0);
  }
  for (const auto& entry : fs::recursive_directory_iterator(dir.path()))
    lchown(entry.path().c_str(), kNobody, kNobody);
  chown(dir.path().c_str(), kNobody, kNobody);
  Running call(as_nobody(logon(2)));
  ASSERT_NE(call.read_err_line(kDeadline).find("on line"), std::string::npos);
  const int straight = connect_to(dir / ".nodehost-node2.sock");
  ASSERT_GE(straight, 0);
  send(straight, "hangup\n\n", 8, MSG_NOSIGNAL);
  const std::string first = read_until_closed(straight, std::chrono::seconds(1));
  send(straight, "go\n", 3, MSG_NOSIGNAL);
  const std::string answer = first + read_until_closed(straight, std::chrono::seconds(5));
  close(straight);
  EXPECT_EQ(answer, "2\nthe call on node 2 belongs to another user\n");
  const Finished by_root = hangup(2);
  EXPECT_EQ(by_root.err, "nodehost: the call on node 2 belongs to another user\n");
  EXPECT_EQ(records().size(), 1u);
  const Finished by_nobody = run_process(as_nobody(hangup_command(2)), kDeadline);
  EXPECT_EQ(by_nobody.exit_code, 0) << by_nobody.err;
  EXPECT_EQ(call.wait_within(kDeadline), 0);
  EXPECT_EQ(records().size(), 2u);
}

// The on-line line's command hangs up from any folder, the system folder
// given relative or not.
TEST_F(BoardTest, TheOnLineLineGivesTheWholeHangUpCommand) {
  board_writes(2, "10:00", 0, 0);
  fs::create_directory(dir / "my board");
  fs::rename(drop(2).parent_path(), dir / "my board" / "NODE2");
  const char* const on_line_from_folder =
      "cd \"$1\" && exec \"$0\" call --sysdir 'my board' --drop-file 'my "
      "board/NODE2/DOOR.SYS' --wait-hangup";
  Running call({"/bin/sh", "-c", on_line_from_folder, NODEHOST_PROGRAM, dir.path().string()});
  const std::string said = call.read_err_line(kDeadline);
  const size_t start = said.find('`');
  const size_t end = said.rfind('`');
  ASSERT_LT(start, end) << said;
  const std::string command = said.substr(start + 1, end - start - 1);
  EXPECT_EQ(command, "nodehost hangup --sysdir '" + (dir / "my board").string() + "' --node 2");
  const Finished done = run_process({"/bin/sh", "-c", "cd / && PATH=\"$0:$PATH\" && " + command,
                                     fs::path(NODEHOST_PROGRAM).parent_path().string()},
                                    kDeadline);
  EXPECT_EQ(done.exit_code, 0) << done.err;
  EXPECT_EQ(call.wait_within(kDeadline), 0);
  EXPECT_EQ(calllog::records_of(testing_support::read_file(dir / "my board" / "BINLOG.WYX")).size(),
            1u);
}

// The host's log of a call on line is stamped when written, by the wall
// clock, even with the minutes given at the hang-up; a call whose clock the
// command line gives keeps to that clock.
TEST_F(BoardTest, TheHostLogOfACallOnLineIsStampedByItsClock) {
  board_writes(2, testing_support::clock_minutes_ago(3), 0, 0);
  {
    auto call = on_line(2);
    const std::string before = wall_clock_now();
    ASSERT_EQ(hangup(2, {"--minutes", "17"}).exit_code, 0);
    const std::string after = wall_clock_now();
    EXPECT_EQ(call->wait_within(kDeadline), 0);
    const std::string stamp = last_line(host_log()).substr(0, 19);
    EXPECT_LE(before, stamp) << host_log();
    EXPECT_LE(stamp, after) << host_log();
  }
  Running call(joined(logon(2), {"--date", "2026-03-12", "--logon", "10:00:00"}));
  ASSERT_NE(call.read_err_line(kDeadline).find("on line"), std::string::npos);
  ASSERT_EQ(hangup(2, {"--minutes", "17"}).exit_code, 0);
  EXPECT_EQ(call.wait_within(kDeadline), 0);
  EXPECT_EQ(last_line(host_log()).substr(0, 19), "2026-03-12 10:17:00") << host_log();
}

TEST_F(BoardTest, MinutesBeyondWhatARecordHoldsAreAUsageError) {
  const std::vector<std::string> call = {NODEHOST_PROGRAM, "call", "--sysdir", dir.path().string()};
  const std::vector<std::string> cases[] = {
      joined(call, {"--minutes", "1440"}),
      joined(call, {"--minutes", "65535"}),
      joined(hangup_command(2), {"--minutes", "1440"}),
  };
  for (const auto& command : cases) {
    const Finished refused = run_process(command, kDeadline);
    EXPECT_EQ(refused.exit_code, 2) << command[1];
    EXPECT_NE(refused.err.find("is more than 1439, the most minutes a record holds"),
              std::string::npos)
        << refused.err;
  }
  EXPECT_FALSE(fs::exists(dir / "BINLOG.WYX"));
  // The most a record holds is taken, given to the call or by the hang-up.
  EXPECT_EQ(run_process(joined(call, {"--minutes", "1439"}), kDeadline).exit_code, 0);
  board_writes(2, testing_support::clock_minutes_ago(5), 10, 20);
  const std::unique_ptr<Running> call_on_line = on_line(2);
  const Finished hung_up = hangup(2, {"--minutes", "1439"});
  EXPECT_EQ(hung_up.exit_code, 0) << hung_up.err;
  EXPECT_EQ(call_on_line->wait_within(kDeadline), 0);
  ASSERT_EQ(records().size(), 2u);
  for (const calllog::CallRecord& record : records()) {
    EXPECT_EQ(testing_support::minutes_of(record), 1439);
  }
}

// NODEHOST_SYSDIR is the system folder of every subcommand that is given no
// --sysdir; --sysdir wins over it.
TEST(SystemFolderTest, NodehostSysdirIsTheFolderOfEverySubcommand) {
  TempDir dir;
  const fs::path board = dir / "bbs";
  fs::create_directory(board);
  const auto with_sysdir = [](const fs::path& folder, const std::vector<std::string>& args) {
    return joined({"/usr/bin/env", "NODEHOST_SYSDIR=" + folder.string(), NODEHOST_PROGRAM}, args);
  };
  const std::vector<std::string> day = {"--date", "2026-03-12"};
  const Finished called = run_process(
      with_sysdir(
          board,
          joined({"call", "--name", "Env Caller", "--baud", "9600", "--logon", "10:00:00"}, day)),
      kDeadline);
  ASSERT_EQ(called.exit_code, 0) << called.err;
  struct Shown {
    std::vector<std::string> args;
    std::string holds;
  };
  const Shown shown[] = {
      {{"log"}, "Env Caller"},
      {joined({"view", "--output", "text"}, joined(day, {"--", "0"})), "Env Caller"},
      {{"stats", "--all", "--output", "text"}, "Env Caller"},
  };
  for (const Shown& s : shown) {
    const Finished run = run_process(with_sysdir(board, s.args), kDeadline);
    EXPECT_EQ(run.exit_code, 0) << s.args[0] << ": " << run.err;
    EXPECT_NE(run.out.find(s.holds), std::string::npos) << s.args[0];
  }
  Running on_line(
      with_sysdir(board, {"call", "--name", "On Line", "--node", "3", "--wait-hangup"}));
  ASSERT_NE(on_line.read_err_line(kDeadline).find("on line"), std::string::npos);
  EXPECT_EQ(run_process(with_sysdir(board, {"hangup", "--node", "3"}), kDeadline).exit_code, 0);
  EXPECT_EQ(on_line.wait_within(kDeadline), 0);
  EXPECT_EQ(calllog::records_of(testing_support::read_file(board / "BINLOG.WYX")).size(), 2u);
  const Finished demo =
      run_process(with_sysdir(dir / "demo", joined({"demo", "--output", "text"}, day)), kDeadline);
  EXPECT_EQ(demo.exit_code, 0) << demo.err;
  EXPECT_TRUE(fs::exists(dir / "demo" / "BINLOG.WYX"));
  const Finished given =
      run_process(with_sysdir(dir / "none", {"log", "--sysdir", board.string()}), kDeadline);
  EXPECT_EQ(given.exit_code, 0) << given.err;
  EXPECT_NE(given.out.find("Env Caller"), std::string::npos);
}

// Each line on standard error leaves in one write, so that the lines of many
// nodes started together never mix.
TEST(ErrorLinesTest, EachLineOnStandardErrorIsOneWrite) {
  constexpr char kStrace[] = "/usr/bin/strace";
  if (!fs::exists(kStrace)) GTEST_SKIP() << "strace is not installed";
  TempDir dir;
  const fs::path trace = dir / "writes.txt";
  const Finished traced =
      run_process({"/usr/bin/env", "ASAN_OPTIONS=detect_leaks=0", kStrace, "-s", "256", "-e",
                   "trace=write", "-e", "signal=none", "-o", trace.string(), NODEHOST_PROGRAM,
                   "call", "--sysdir", (dir / "none").string()},
                  kDeadline);
  if (traced.err.find("ptrace") != std::string::npos) GTEST_SKIP() << "strace may not trace here";
  EXPECT_EQ(traced.exit_code, 1) << traced.err;
  const std::string writes = testing_support::read_file(trace);
  std::istringstream lines(writes);
  int to_error = 0;
  for (std::string line; std::getline(lines, line);) {
    if (!line.starts_with("write(2, ")) continue;
    ++to_error;
    EXPECT_NE(line.find("is not a folder\\n\""), std::string::npos) << line;
  }
  EXPECT_EQ(to_error, 1) << writes;
}

}  // namespace
