// The viewer as a board's door, with the caller on a real loopback socket
// that the test drives as a telnet client does: on the door's standard input
// and output (a board that hands over the connection, or socat), or on a
// socket the door inherited and DOOR32.SYS names on its line 2. The client
// negotiates, gives its window, answers the door's question about its
// terminal, or goes silent.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

#include "nodehost/board/node_status.h"
#include "tests/process.h"
#include "tests/temp_dir.h"
#include "tests/viewer_run.h"

extern char** environ;

namespace {

using testing_support::run_process;
using testing_support::TempDir;
using Deadline = std::chrono::steady_clock::time_point;

constexpr char kPrompt[] = "More? [Y]es, [N]o, [C]ontinuous";
constexpr char kFooter[] = "KB'S DLOAD";  // the last line of the totals
// WILL ECHO, WILL SUPPRESS-GO-AHEAD, DO NAWS, DO TTYPE.
constexpr char kHostOffer[] = "\xff\xfb\x01\xff\xfb\x03\xff\xfd\x1f\xff\xfd\x18";
constexpr int kInheritedFd = 7;
constexpr char kScreenClear[] = "\x1b[2J\x1b[H";

std::string bytes(std::initializer_list<int> values) {
  std::string text;
  for (int v : values)
    text += static_cast<char>(v);
  return text;
}

const std::string kWillBinary = bytes({255, 251, 0});
const std::string kDoBinary = bytes({255, 253, 0});

// WILL NAWS and the window, each 0xFF of it doubled.
std::string window_of(int columns, int rows) {
  std::string text = bytes({255, 251, 31, 255, 250, 31});
  for (int value : {columns >> 8, columns & 0xFF, rows >> 8, rows & 0xFF}) {
    text += static_cast<char>(value);
    if (value == 0xFF) text += static_cast<char>(value);
  }
  return text + bytes({255, 240});
}

size_t count_of(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
    ++count;
  return count;
}

Deadline in_seconds(int seconds) {
  return std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
}

int milliseconds_until(Deadline deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  return static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
}

// A connected pair of TCP sockets on 127.0.0.1: the door's end and the caller's.
std::pair<int, int> loopback_connection() {
  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  if (bind(listener, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
      listen(listener, 1) != 0 ||
      getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    throw std::runtime_error("cannot listen on 127.0.0.1");
  }
  const int caller = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (connect(caller, reinterpret_cast<sockaddr*>(&address), size) != 0) {
    throw std::runtime_error("cannot connect to 127.0.0.1");
  }
  const int door = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  close(listener);
  return {door, caller};
}

// How the caller's terminal answers a cursor position request.
enum class Terminal { Utf8, Cp437, Silent };

// How the door's end of the line is set: small buffers on both ends, so a
// caller who reads nothing soon holds the door's output up; and a socket in
// non-blocking mode, as a board may hand it over.
struct LineSetup {
  bool small_buffers = false;
  bool non_blocking = false;
};

void set_up_line(int door, int caller, LineSetup setup) {
  if (setup.small_buffers) {
    const int smallest = 1;  // the kernel makes it its least
    setsockopt(door, SOL_SOCKET, SO_SNDBUF, &smallest, sizeof smallest);
    setsockopt(caller, SOL_SOCKET, SO_RCVBUF, &smallest, sizeof smallest);
  }
  if (setup.non_blocking) fcntl(door, F_SETFL, fcntl(door, F_GETFL) | O_NONBLOCK);
}

// One door run with a caller on the socket.
class DoorCall {
 public:
  // `fds`: the descriptors of the door's connection in the door process.
  DoorCall(const std::vector<std::string>& argv, const std::vector<int>& fds,
           Terminal terminal = Terminal::Silent, LineSetup setup = {})
      : terminal_(terminal) {
    const auto [door, caller] = loopback_connection();
    caller_ = caller;
    set_up_line(door, caller, setup);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    for (int fd : fds)
      posix_spawn_file_actions_adddup2(&actions, door, fd);
    if (std::find(fds.begin(), fds.end(), 0) == fds.end()) {
      posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    }
    std::vector<char*> args;
    for (const std::string& arg : argv)
      args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(door);
  }
  ~DoorCall() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    close(caller_);
  }

  void send(const std::string& bytes) { ::send(caller_, bytes.data(), bytes.size(), MSG_NOSIGNAL); }

  // Reads until `text` has come (true), the door closes or the deadline passes.
  bool read_until(const std::string& text, Deadline deadline) {
    while (received_.find(text, searched_) == std::string::npos) {
      if (!read_some(deadline)) return false;
    }
    searched_ = received_.find(text, searched_) + text.size();
    return true;
  }
  // Reads to the door's end; its exit code, or -1 (killed at the deadline).
  int finish(Deadline deadline) {
    while (read_some(deadline)) {
    }
    return exit_code_by(deadline);
  }
  // Reads nothing; the door's exit code, or -1 when it is still running at
  // the deadline (then killed).
  int exit_code_by(Deadline deadline) {
    int status = 0;
    while (waitpid(pid_, &status, WNOHANG) == 0) {
      if (milliseconds_until(deadline) == 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
        return -1;
      }
      poll(nullptr, 0, 20);
    }
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  const std::string& received() const { return received_; }

 private:
  bool read_some(Deadline deadline) {
    pollfd ready{caller_, POLLIN, 0};
    if (poll(&ready, 1, milliseconds_until(deadline)) <= 0) return false;
    char buffer[4096];
    const ssize_t got = read(caller_, buffer, sizeof buffer);
    if (got <= 0) return false;
    received_.append(buffer, static_cast<size_t>(got));
    answer_cursor_request();
    return true;
  }
  // A UTF-8 terminal shows é in one column, a CP437 one in two.
  void answer_cursor_request() {
    const size_t request = received_.find("\x1b[6n", answered_);
    if (request == std::string::npos) return;
    answered_ = request + 4;
    if (terminal_ == Terminal::Utf8) send("\x1b[1;2R");
    if (terminal_ == Terminal::Cp437) send("\x1b[1;3R");
  }

  Terminal terminal_;
  pid_t pid_ = -1;
  int caller_ = -1;
  std::string received_;
  size_t searched_ = 0;
  size_t answered_ = 0;
};

class DoorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int i = 0; i < 12; ++i) {
      const std::string name = i == 0   ? "Ann\u00a0Example"
                               : i == 1 ? "J\u00fcrgen M\u00fcller"
                                        : "Caller " + std::to_string(i);
      const Finished call = run_process(
          {NODEHOST_PROGRAM, "call", "--sysdir", dir.path().string(), "--date", "2026-03-12",
           "--logon", "10:" + std::to_string(10 + i) + ":00", "--minutes", "5", "--baud", "28800",
           "--name", name, "--location", i == 1 ? "Stra\u00dfe" : "Town"});
      ASSERT_EQ(call.exit_code, 0) << call.err;
    }
  }
  using Finished = testing_support::Finished;

  // DOOR32.SYS for node 2: line 1 the connection, 2 its handle, 10 the emulation.
  std::string door32(int comm_type, int handle, int emulation) {
    const std::filesystem::path file = dir / "DOOR32.SYS";
    testing_support::write_file(file, std::to_string(comm_type) + "\r\n" + std::to_string(handle) +
                                          "\r\n33600\r\nTest BBS\r\n7\r\nAnn Example\r\nAnnie\r\n"
                                          "30\r\n55\r\n" +
                                          std::to_string(emulation) + "\r\n2\r\n");
    return file.string();
  }
  // The viewer with pages of 8 lines, unless `more` gives another length.
  std::vector<std::string> view(const std::string& drop_file, std::vector<std::string> more) {
    if (std::find(more.begin(), more.end(), "--page-length") == more.end()) {
      more.insert(more.end(), {"--page-length", "8"});
    }
    return view_as_the_window_says(drop_file, more);
  }
  std::vector<std::string> view_as_the_window_says(const std::string& drop_file,
                                                   const std::vector<std::string>& more) {
    std::vector<std::string> argv = {NODEHOST_PROGRAM,    "view",   "--sysdir",
                                     dir.path().string(), "--date", "2026-03-12",
                                     "--drop-file",       drop_file};
    argv.insert(argv.end(), more.begin(), more.end());
    argv.insert(argv.end(), {"--", "0"});
    return argv;
  }
  // A log of `count` calls of today in place of the fixture's.
  void write_calls(int count) {
    std::vector<calllog::CallRecord> records;
    for (int i = 0; i < count; ++i) {
      const std::string name = "Caller " + std::to_string(i);
      records.push_back(testing_support::call_on(12, static_cast<uint8_t>(i / 60),
                                                 static_cast<uint8_t>(i % 60), 5, 1, 9600,
                                                 name.c_str(), "Town"));
    }
    testing_support::write_log(dir / "BINLOG.WYX", records);
  }
  // The sleeps of a door run with `more`, as strace sees them; the run's
  // error in brackets when it failed.
  std::string sleeps_of(const std::vector<std::string>& more) {
    const std::filesystem::path trace = dir / "sleeps.txt";
    // The leak checker of a sanitizer build cannot run under a tracer.
    std::vector<std::string> argv = {
        "/usr/bin/env", "ASAN_OPTIONS=detect_leaks=0",     kStrace, "-f",
        "-e",           "trace=clock_nanosleep,nanosleep", "-o",    trace.string()};
    const std::vector<std::string> run = view(door32(0, 0, 1), more);
    argv.insert(argv.end(), run.begin(), run.end());
    const Finished traced = run_process(argv, std::chrono::seconds(30));
    return traced.exit_code == 0 ? testing_support::read_file(trace) : "(" + traced.err + ")";
  }
  static constexpr char kStrace[] = "/usr/bin/strace";

  TempDir dir;
};

// A telnet client's session: its own negotiation first, then the host's
// offer agreed, Enter as CR NUL at the first pause and C at the second.
void call_as_telnet_client(DoorCall& door) {
  door.send(std::string("\xff\xfd\x03\xff\xfb\x18\xff\xfb\x1f", 9));  // DO SGA, WILL TTYPE, NAWS
  ASSERT_TRUE(door.read_until(kHostOffer, in_seconds(10))) << door.received();
  door.send("\xff\xfd\x01\xff\xfd\x03");  // DO ECHO, DO SUPPRESS-GO-AHEAD
  ASSERT_TRUE(door.read_until(kPrompt, in_seconds(10))) << door.received();
  door.send(std::string("\r\0", 2));
  ASSERT_TRUE(door.read_until(kPrompt, in_seconds(10))) << door.received();
  door.send("c");
}

void expect_whole_table_with_ff_doubled(DoorCall& door) {
  EXPECT_EQ(door.finish(in_seconds(20)), 0);
  const std::string& got = door.received();
  EXPECT_NE(got.find(kFooter), std::string::npos) << testing::PrintToString(got);
  EXPECT_NE(got.find("Ann\xff\xff"
                     "Example"),
            std::string::npos);
  EXPECT_NE(got.find(bytes({255, 250, 24, 1, 255, 240})), std::string::npos);  // TTYPE SEND
  EXPECT_EQ(got.find(bytes({255, 254, 31})), std::string::npos);               // no DONT NAWS
  EXPECT_NE(got.find("\xbb\r\n"), std::string::npos);                          // CP437 with CRLF
}

TEST_F(DoorTest, TelnetOnStandardInputAndOutput) {
  DoorCall door(view(door32(2, -1, 1), {"--telnet"}), {0, 1});
  call_as_telnet_client(door);
  expect_whole_table_with_ff_doubled(door);
}

TEST_F(DoorTest, TheSocketDoor32SysNames) {
  DoorCall door(view(door32(2, kInheritedFd, 1), {}), {kInheritedFd});
  call_as_telnet_client(door);
  expect_whole_table_with_ff_doubled(door);
}

TEST_F(DoorTest, WithoutTelnetTheStreamIsTakenAsClean) {
  DoorCall door(view(door32(2, -1, 1), {"--page-length", "0"}), {0, 1});
  EXPECT_EQ(door.finish(in_seconds(20)), 0);
  EXPECT_EQ(door.received().find(kHostOffer), std::string::npos);
  EXPECT_NE(door.received().find("Ann\xff"
                                 "Example"),
            std::string::npos);
}

// By default, and with --output auto, an ANSI caller's terminal is asked
// whether it shows UTF-8; an ASCII caller is not asked.
TEST_F(DoorTest, TheDoorAsksTheCallersTerminalForItsCharacterSet) {
  struct Case {
    std::vector<std::string> output;
    int emulation;
    Terminal terminal;
    bool asked;
    bool utf8;
  };
  const Case cases[] = {
      {{}, 1, Terminal::Utf8, true, true},
      {{}, 1, Terminal::Cp437, true, false},
      {{}, 1, Terminal::Silent, true, false},
      {{"--output", "auto"}, 1, Terminal::Utf8, true, true},
      {{"--output", "auto"}, 1, Terminal::Silent, true, false},
      {{}, 0, Terminal::Utf8, false, false},
  };
  for (const Case& c : cases) {
    std::vector<std::string> more = c.output;
    more.insert(more.end(), {"--page-length", "0"});
    DoorCall door(view(door32(2, kInheritedFd, c.emulation), more), {kInheritedFd}, c.terminal);
    EXPECT_EQ(door.finish(in_seconds(20)), 0);
    const std::string& got = door.received();
    const size_t request = got.find("\r\xc3\xa9\x1b[6n");
    ASSERT_EQ(request != std::string::npos, c.asked) << c.emulation;
    if (c.asked) {
      EXPECT_EQ(got.find("\r  \r", request), request + 7);  // what the question wrote is erased
      EXPECT_EQ(got.find("\xbb\r\n") != std::string::npos, !c.utf8);  // CP437 with CRLF
    }
    EXPECT_EQ(got.find("\xe2\x95\x97\r\n") != std::string::npos, c.utf8);  // UTF-8 with CRLF
    EXPECT_NE(got.find(kFooter), std::string::npos);
  }
}

// The client's window size gives the page: its height less the prompt's
// line, whatever the drop file says. A window narrower than the table is
// told so in one line at the top, and its pages hold as many lines as fit
// wrapped.
// (The viewer counts five lines for the four of its head, so the first page
// shows one line less than the count.)
TEST_F(DoorTest, TheCallersWindowGivesThePage) {
  write_calls(90);
  struct Case {
    int columns, rows;
    int first_page, page;
    bool noted;
  };
  const Case cases[] = {
      {80, 10, 8, 9, false},
      {80, 25, 23, 24, false},
      {80, 40, 38, 39, false},
      // 0xFF in the width (IAC IAC), and a height of 'S', a stop key were it
      // taken as one, so a subnegotiation cut short would end the table.
      {255, 'S', 'S' - 2, 'S' - 1, false},
      // The note's line, and the table's lines wrapped in two: 12 to a page.
      {60, 25, 11, 12, true},
  };
  for (const Case& c : cases) {
    DoorCall door(view_as_the_window_says(door32(2, kInheritedFd, 1), {"--output", "ansi"}),
                  {kInheritedFd});
    door.send(window_of(c.columns, c.rows));
    for (int page = 0; page < 20 && door.read_until(kPrompt, in_seconds(10)); ++page)
      door.send("y");
    EXPECT_EQ(door.finish(in_seconds(20)), 0);
    const std::string& got = door.received();
    EXPECT_NE(got.find(kFooter), std::string::npos) << c.rows;
    const size_t clear = got.find(kScreenClear);
    size_t prompt = got.find(kPrompt);
    ASSERT_NE(prompt, std::string::npos);
    EXPECT_EQ(count_of(got.substr(clear, prompt - clear), "\r\n"), c.first_page) << c.rows;
    // Every page that a row ends; a pause that falls within the footer's
    // three lines comes before it (the viewer counts them first).
    for (size_t next = got.find(kPrompt, prompt + 1);
         next != std::string::npos && got.find("Caller ", next) != std::string::npos;
         prompt = next, next = got.find(kPrompt, next + 1)) {
      EXPECT_EQ(count_of(got.substr(prompt, next - prompt), "\r\n"), c.page) << c.rows;
    }
    const std::string note =
        "This table is 80 columns wide; your window has " + std::to_string(c.columns) + ".\r\n";
    EXPECT_EQ(got.find(kScreenClear + note) != std::string::npos, c.noted) << c.columns;
  }
}

// A window that changes during the table is taken at the next page.
TEST_F(DoorTest, AWindowThatChangesIsTakenAtTheNextPage) {
  write_calls(90);
  DoorCall door(view_as_the_window_says(door32(2, kInheritedFd, 1), {"--output", "ansi"}),
                {kInheritedFd});
  door.send(window_of(80, 10));
  ASSERT_TRUE(door.read_until(kPrompt, in_seconds(10))) << door.received();
  door.send(window_of(80, 20) + "y");
  ASSERT_TRUE(door.read_until(kPrompt, in_seconds(10)));
  const size_t second = door.received().size();
  door.send("y");
  ASSERT_TRUE(door.read_until(kPrompt, in_seconds(10)));
  door.send("n");
  EXPECT_EQ(door.finish(in_seconds(20)), 0);
  const std::string& got = door.received();
  const size_t first = got.find(kPrompt);
  const size_t third = got.rfind(kPrompt);
  EXPECT_EQ(count_of(got.substr(first, second - first), "\r\n"), 19);
  EXPECT_EQ(count_of(got.substr(second, third - second), "\r\n"), 19);
}

// The door negotiates as RFC 1143 has it: BINARY offered and taken both ways
// when the table has 8-bit bytes, refused for a 7-bit caller; an option in
// force that the client takes back acknowledged once; a client that refuses
// everything still gets the whole table, and nothing is asked twice.
TEST_F(DoorTest, TelnetOptionsAreNegotiatedOnce) {
  struct Case {
    const char* what;
    int emulation;
    std::string client;
    std::vector<std::pair<std::string, size_t>> sent;  // the door's bytes, how often
  };
  const std::string refuse_all =
      bytes({255, 254, 1, 255, 254, 3, 255, 252, 31, 255, 252, 24, 255, 254, 0, 255, 252, 0});
  const Case cases[] = {
      {"BINARY agreed",
       1,
       kDoBinary + bytes({255, 251, 0}),
       {{kWillBinary, 1}, {kDoBinary, 1}, {bytes({255, 252, 0}), 0}, {bytes({255, 254, 0}), 0}}},
      {"BINARY refused to a 7-bit caller",
       0,
       kDoBinary,
       {{kWillBinary, 0}, {bytes({255, 252, 0}), 1}}},
      {"DONT ECHO acknowledged once",
       1,
       bytes({255, 253, 1, 255, 254, 1, 255, 254, 1}),
       {{bytes({255, 252, 1}), 1}, {bytes({255, 251, 1}), 1}}},
      {"a client that refuses everything",
       1,
       refuse_all + refuse_all,
       {{bytes({255, 251, 1}), 1}, {bytes({255, 253, 31}), 1}, {kWillBinary, 1}, {kDoBinary, 1}}},
  };
  for (const Case& c : cases) {
    DoorCall door(view(door32(2, kInheritedFd, c.emulation), {"--page-length", "0"}),
                  {kInheritedFd});
    door.send(c.client);
    EXPECT_EQ(door.finish(in_seconds(20)), 0) << c.what;
    const std::string& got = door.received();
    EXPECT_NE(got.find(kFooter), std::string::npos) << c.what;
    for (const auto& [sent, times] : c.sent) {
      EXPECT_EQ(count_of(got, sent), times) << c.what << " " << testing::PrintToString(sent);
    }
  }
}

// A caller who never types is told goodbye at the idle deadline; one who
// reads nothing is taken as gone at the send deadline. Both runs end as a
// caller who hung up: the viewer's own end, exit 0.
TEST_F(DoorTest, NoCallerHoldsTheDoorPastItsDeadlines) {
  {
    DoorCall door(view(door32(2, kInheritedFd, 1), {"--output", "ansi", "--idle-timeout", "2"}),
                  {kInheritedFd});
    EXPECT_EQ(door.finish(in_seconds(10)), 0);
    EXPECT_TRUE(door.received().ends_with("No key for 2 seconds: goodbye.\r\n"))
        << "nothing after the goodbye";
  }
  write_calls(200);
  DoorCall door(view(door32(2, kInheritedFd, 1),
                     {"--output", "ansi", "--page-length", "0", "--idle-timeout", "2"}),
                {kInheritedFd}, Terminal::Silent, LineSetup{.small_buffers = true});
  EXPECT_EQ(door.exit_code_by(in_seconds(10)), 0);
}

// A caller on a pipe whose reading end closed has hung up: the run ends as
// it does then, not by SIGPIPE.
TEST_F(DoorTest, APipeThatClosedIsACallerWhoHungUp) {
  write_calls(200);
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  close(out[0]);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  std::vector<std::string> argv =
      view(door32(2, -1, 1), {"--output", "ansi", "--page-length", "0", "--idle-timeout", "2"});
  std::vector<char*> args;
  for (std::string& arg : argv)
    args.push_back(arg.data());
  args.push_back(nullptr);
  posix_spawnattr_t attributes;  // SIGPIPE as a board's door gets it, not as the test has it
  posix_spawnattr_init(&attributes);
  sigset_t pipe_signal;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &pipe_signal);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  pid_t pid = -1;
  ASSERT_EQ(posix_spawn(&pid, args[0], &actions, &attributes, args.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  close(out[1]);
  int status = 0;
  const Deadline deadline = in_seconds(10);
  pid_t ended = 0;
  while ((ended = waitpid(pid, &status, WNOHANG)) == 0 && milliseconds_until(deadline) > 0)
    poll(nullptr, 0, 20);
  if (ended == 0) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// A socket handed over in non-blocking mode gets the whole table however
// slowly the caller reads.
TEST_F(DoorTest, ANonBlockingSocketGetsTheWholeTable) {
  write_calls(200);
  DoorCall door(view(door32(2, kInheritedFd, 1), {"--output", "ansi", "--page-length", "0"}),
                {kInheritedFd}, Terminal::Silent,
                LineSetup{.small_buffers = true, .non_blocking = true});
  poll(nullptr, 0, 200);  // the door meets a full buffer
  EXPECT_EQ(door.finish(in_seconds(20)), 0);
  const std::string& got = door.received();
  for (int i = 0; i < 200; ++i) {
    ASSERT_NE(got.find("Caller " + std::to_string(i) + " "), std::string::npos) << i;
  }
  EXPECT_NE(got.find(kFooter), std::string::npos);
}

TEST_F(DoorTest, AnExplicitOutputWinsOverTheEmulation) {
  DoorCall door(view(door32(2, kInheritedFd, 0), {"--output", "utf8", "--page-length", "0"}),
                {kInheritedFd});
  EXPECT_EQ(door.finish(in_seconds(20)), 0);
  const std::string& got = door.received();
  EXPECT_NE(got.find("J\u00fcrgen"), std::string::npos);
  EXPECT_NE(got.find("\x1b[0;"), std::string::npos);
  for (size_t lf = got.find('\n'); lf != std::string::npos; lf = got.find('\n', lf + 1)) {
    ASSERT_EQ(got[lf - 1], '\r') << "a bare LF at " << lf;
  }
}

TEST_F(DoorTest, AnAsciiCallerGetsSevenBitBytesOnly) {
  DoorCall door(view(door32(2, kInheritedFd, 0), {"--page-length", "0"}), {kInheritedFd});
  EXPECT_EQ(door.finish(in_seconds(20)), 0);
  std::string table = door.received();
  table.erase(0, table.find(kHostOffer) + sizeof kHostOffer - 1);
  EXPECT_TRUE(std::all_of(table.begin(), table.end(),
                          [](char c) { return static_cast<unsigned char>(c) < 0x80; }));
  EXPECT_EQ(table.find('\x1b'), std::string::npos);
  EXPECT_NE(table.find("| Jurgen Muller "), std::string::npos) << table;
  EXPECT_NE(table.find("| Strasse "), std::string::npos);
  EXPECT_NE(table.find("| Ann Example "), std::string::npos);
  EXPECT_NE(table.find("+-----"), std::string::npos);
  EXPECT_NE(table.find("|===="), std::string::npos);
}

// The multitasker notice asks the host to pause for the sysop to read it; a
// door run shows no local screen, so the pause takes no time (no sleep at
// all, as strace sees it), unless --pause-unit-ms asks for one.
TEST_F(DoorTest, NoWaitThatNobodySees) {
  if (!std::filesystem::exists(kStrace)) GTEST_SKIP() << "strace is not installed";
  const std::string given = sleeps_of({"--multitasker", "windows", "--pause-unit-ms", "1"});
  if (given.find("ptrace") != std::string::npos) GTEST_SKIP() << "strace may not trace here";
  EXPECT_NE(given.find("tv_nsec=500000000"), std::string::npos) << given;
  const std::string door = sleeps_of({"--multitasker", "windows"});
  EXPECT_EQ(door.find("sleep("), std::string::npos) << door;
  EXPECT_NE(door.find("exited with 0"), std::string::npos) << door;
}

// With the local screen shown on the sysop's terminal the notice stays up
// for its pause, at the unit's default of 1 ms.
TEST_F(DoorTest, TheNoticeTakesItsTimeWhereTheSysopSeesIt) {
  if (!std::filesystem::exists(kStrace)) GTEST_SKIP() << "strace is not installed";
  const std::string shown = sleeps_of({"--multitasker", "windows", "--show-local"});
  if (shown.find("ptrace") != std::string::npos) GTEST_SKIP() << "strace may not trace here";
  EXPECT_NE(shown.find("tv_nsec=500000000"), std::string::npos) << shown;
}

// Another machine that shares the folder sees the door's caller on the node
// while the door runs, and nobody once it has ended, or was killed.
TEST_F(DoorTest, TheNodeShowsTheDoorsCallerWhileItRuns) {
  const auto status_file = dir / nodehost::node_status_file_name(2, nodehost::NodeWork::Door);
  {
    DoorCall door(view(door32(2, kInheritedFd, 1), {"--output", "ansi"}), {kInheritedFd});
    ASSERT_TRUE(door.read_until(kPrompt, in_seconds(10))) << door.received();
    const nodehost::NodeStatus status = nodehost::read_node_status(dir.path(), 2);
    EXPECT_TRUE(status.on_line);
    EXPECT_EQ(status.work, nodehost::NodeWork::Door);
    EXPECT_EQ(status.caller, (nodehost::NodeCaller{"Ann Example", "Annie", ""}));
    EXPECT_EQ(status.activity, "Is Using ZUK VARN!");
    door.send("c");
    EXPECT_EQ(door.finish(in_seconds(20)), 0);
  }
  EXPECT_FALSE(std::filesystem::exists(status_file));
  EXPECT_FALSE(nodehost::read_node_status(dir.path(), 2).on_line);
  {
    DoorCall killed(view(door32(2, kInheritedFd, 1), {"--output", "ansi"}), {kInheritedFd});
    ASSERT_TRUE(killed.read_until(kPrompt, in_seconds(10))) << killed.received();
    ASSERT_TRUE(nodehost::read_node_status(dir.path(), 2).on_line);
  }
  EXPECT_TRUE(std::filesystem::exists(status_file));
  EXPECT_FALSE(nodehost::read_node_status(dir.path(), 2).on_line);
}

// A door run that is to write nothing leaves no status either.
TEST_F(DoorTest, AReadOnlyDoorLeavesNoStatus) {
  DoorCall door(view(door32(2, kInheritedFd, 1), {"--output", "ansi", "--read-only"}),
                {kInheritedFd});
  ASSERT_TRUE(door.read_until(kPrompt, in_seconds(10))) << door.received();
  EXPECT_FALSE(nodehost::read_node_status(dir.path(), 2).on_line);
  door.send("c");
  EXPECT_EQ(door.finish(in_seconds(20)), 0);
}

}  // namespace
