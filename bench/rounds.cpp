// Side-by-side timing: runs each command once per round, in turn, so that a
// change in the machine's load falls on all of them alike, and prints one
// line per command: the median and the minimum wall time in milliseconds and
// the largest peak memory in KB.
//
//   rounds [--first-byte] [--ratios] ROUNDS -- COMMAND ... [--- COMMAND ...]...
//
// Each command's standard input and output are /dev/null; with --first-byte
// they are one end of a socket pair, as a door's caller is, and the time is
// that to the first byte the command sends (the caller then hangs up its
// sending side and reads to the end). Three warm-up rounds go first and are
// not counted. With --ratios (at least 15 rounds) the lines of the commands
// are followed by one line for each pair, "ratio B A MEDIAN MINIMUM": command
// B's time over command A's (numbered from 1) within each round, its median
// and minimum over the rounds; and last "load START END", the one-minute
// load average before the first round and after the last.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr int kWarmUpRounds = 3;
constexpr int kFewestRatioRounds = 15;

struct Command {
  std::vector<char*> argv;
  std::vector<double> ms;
  long peak_kb = 0;
};

void start_child(Command& command, int caller) {
  dup2(caller, STDIN_FILENO);
  dup2(caller, STDOUT_FILENO);
  execv(command.argv[0], command.argv.data());
  _exit(127);
}

// Reads the first byte, hangs up the sending side, reads to the end; the
// time of the first byte.
std::chrono::steady_clock::time_point read_as_caller(int line) {
  char bytes[65536];
  ssize_t got = read(line, bytes, 1);
  const auto first = std::chrono::steady_clock::now();
  shutdown(line, SHUT_WR);
  while (got > 0)
    got = read(line, bytes, sizeof bytes);
  return first;
}

// Runs the command to its end; its wall time (or its time to the first byte)
// in milliseconds, or a negative number when it did not exit with 0.
double run_once(Command& command, bool first_byte) {
  int line[2] = {-1, -1};
  if (first_byte ? socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, line) != 0
                 : (line[1] = open("/dev/null", O_RDWR | O_CLOEXEC)) < 0) {
    return -1;
  }
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) start_child(command, line[1]);
  close(line[1]);
  auto end = first_byte ? read_as_caller(line[0]) : start;
  if (line[0] >= 0) close(line[0]);
  int status = 0;
  rusage usage{};
  if (pid < 0 || wait4(pid, &status, 0, &usage) != pid) return -1;
  if (!first_byte) end = std::chrono::steady_clock::now();
  command.peak_kb = std::max(command.peak_kb, usage.ru_maxrss);
  const std::chrono::duration<double, std::milli> took = end - start;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? took.count() : -1;
}

std::vector<Command> commands_of(int first, int argc, char** argv) {
  std::vector<Command> commands;
  for (int i = first; i < argc; ++i) {
    const std::string word = argv[i];
    if ((i == first && word == "--") || word == "---") {
      commands.emplace_back();
    } else if (!commands.empty()) {
      commands.back().argv.push_back(argv[i]);
    }
  }
  for (Command& c : commands)
    c.argv.push_back(nullptr);
  return commands;
}

// The one-minute load average now.
double load_average() {
  double load[1] = {0};
  return getloadavg(load, 1) == 1 ? load[0] : -1;
}

double median_of(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Each later command's time over each earlier one's, round by round.
void print_ratios(const std::vector<Command>& commands) {
  for (size_t b = 1; b < commands.size(); ++b) {
    for (size_t a = 0; a < b; ++a) {
      std::vector<double> ratios;
      for (size_t round = 0; round < commands[a].ms.size(); ++round)
        ratios.push_back(commands[b].ms[round] / commands[a].ms[round]);
      std::printf("ratio %zu %zu %.3f %.3f\n", b + 1, a + 1, median_of(ratios),
                  *std::min_element(ratios.begin(), ratios.end()));
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  int rounds_at = 1;
  bool first_byte = false;
  bool ratios = false;
  for (; rounds_at < argc && argv[rounds_at][0] == '-' && argv[rounds_at][1] == '-'; ++rounds_at) {
    const std::string flag = argv[rounds_at];
    if (flag != "--first-byte" && flag != "--ratios") break;
    (flag == "--ratios" ? ratios : first_byte) = true;
  }
  const int rounds = rounds_at < argc ? std::atoi(argv[rounds_at]) : 0;
  if (argc < rounds_at + 3 || rounds < 1 || (ratios && rounds < kFewestRatioRounds)) {
    std::fprintf(stderr,
                 "usage: rounds [--first-byte] [--ratios] ROUNDS -- COMMAND ... [--- COMMAND "
                 "...]...\n(at least %d rounds with --ratios)\n",
                 kFewestRatioRounds);
    return 2;
  }
  std::vector<Command> commands = commands_of(rounds_at + 1, argc, argv);
  const double load_at_start = load_average();
  for (int round = -kWarmUpRounds; round < rounds; ++round) {
    for (Command& c : commands) {
      const double ms = run_once(c, first_byte);
      if (ms < 0) {
        std::fprintf(stderr, "rounds: %s failed\n", c.argv[0]);
        return 1;
      }
      if (round >= 0) c.ms.push_back(ms);
    }
  }
  for (const Command& c : commands)
    std::printf("%.2f %.2f %ld\n", median_of(c.ms), *std::min_element(c.ms.begin(), c.ms.end()),
                c.peak_kb);
  if (ratios) {
    print_ratios(commands);
    std::printf("load %.2f %.2f\n", load_at_start, load_average());
  }
  return 0;
}
