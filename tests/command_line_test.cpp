// nodehost's command line as a user meets it: what each command line prints
// and the status it ends with, the help beside the README, and the output
// form `auto` picks on a terminal, in a pipe, with NO_COLOR and in a locale
// without UTF-8.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <thread>
#include <utility>

#include "tests/process.h"
#include "tests/pty_process.h"
#include "tests/temp_dir.h"
#include "tests/viewer_run.h"

namespace {

using testing_support::Finished;
using testing_support::PtyProcess;
using testing_support::run_process;
using testing_support::TempDir;

Finished nodehost(std::vector<std::string> args) {
  args.insert(args.begin(), std::string(NODEHOST_PROGRAM));
  return run_process(args);
}

bool holds(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST(CommandLineTest, EachCommandLinePrintsAndEndsAsItShould) {
  TempDir dir;
  const std::string missing = (dir / "missing").string();
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;  // what standard error's one line must hold; empty: nothing at all
    std::string out;  // what standard output must hold
  };
  const std::string version = "nodehost " NODEHOST_VERSION "\n";
  // Misuse is found before anything runs: these would fail on the missing folder.
  const std::vector<std::string> nowhere = {"--sysdir", missing};
  const auto with = [](std::vector<std::string> args, const std::vector<std::string>& more) {
    args.insert(args.begin() + 1, more.begin(), more.end());
    return args;
  };
  const Case cases[] = {
      {{"veiw"}, 2, "nodehost: unknown subcommand 'veiw'; did you mean 'view'?", ""},
      {{"stat", "--sysdir", "x"}, 2, "did you mean 'stats'?", ""},
      {{"xyzzy"}, 2, "unknown subcommand 'xyzzy' (see 'nodehost --help')", ""},
      {{"--verison"}, 2, "unknown option '--verison'; did you mean '--version'?", ""},
      {{"view", "--outptu", "utf8"},
       2,
       "nodehost view: unknown option '--outptu'; did you mean '--output'? "
       "(see 'nodehost view --help')",
       ""},
      {{"log", "--jsno"}, 2, "did you mean '--json'? (see 'nodehost log --help')", ""},
      {{"stats", "--days", "0"},
       2,
       "nodehost stats: --days: '0' is not a number of days from 1 to 100000 (see",
       ""},
      {{"stats", "--days", "-3"}, 2, "--days: '-3' is not a number of days from 1 to 100000", ""},
      {{"call", "--node=7x"}, 2, "--node", ""},
      {{"view", "--output", "pdf"}, 2, "(see 'nodehost view --help')", ""},
      {{"log", "extra"}, 2, "unexpected argument 'extra'", ""},
      {{"view", "--sauce", "--", "0"}, 2, "--sauce: goes with --output ansi", ""},
      {{"stats", "--output", "utf8", "--sauce"}, 2, "--sauce: goes with --output ansi", ""},
      {{"log", "--from", "2026-03-12", "--to", "2026-03-01"},
       2,
       "nodehost log: --from: '2026-03-12' is after --to '2026-03-01'",
       ""},
      {{"stats", "--to", "2026-03-11", "--from", "2026-03-12"}, 2, "is after --to", ""},
      {with({"view", "--telnet"}, nowhere), 2,
       "nodehost view: --telnet: goes with --drop-file or --door32 (see 'nodehost view --help')",
       ""},
      {with({"view", "--door32", "A", "--drop-file", "DOOR.SYS"}, nowhere), 2,
       "nodehost view: --door32 excludes --drop-file (see", ""},
      {with({"view", "--drop-type", "doorsys"}, nowhere), 2, "--drop-type requires --drop-file",
       ""},
      {with({"call", "--drop-type", "doorsys"}, nowhere), 2, "--drop-type requires --drop-file",
       ""},
      {with({"call", "--drop-charset", "utf8"}, nowhere), 2, "--drop-charset requires --drop-file",
       ""},
      {with({"view", "--drop-charset", "cp437"}, nowhere), 2,
       "nodehost view: --drop-charset: goes with --drop-file or --door32", ""},
      {with({"view", "--drop-file", "DOOR.SYS", "--drop-charset", "latin1"}, nowhere), 2,
       "--drop-charset: 'latin1' is none of", ""},
      {with({"call", "--drop-file", "DROP.TXT"}, nowhere), 2,
       "nodehost call: --drop-file: its name gives no drop file type; give --drop-type", ""},
      {with({"call", "--name", "Ann \xf0\x9f\x98\x80"}, nowhere), 2,
       "nodehost call: --name: '\xf0\x9f\x98\x80' has no CP437 character (see 'nodehost call "
       "--help')",
       ""},
      {with({"call", "--location", std::string(50, 'L')}, nowhere), 2, "is longer than 49", ""},
      {with({"call", "--as", "CALL\x01"}, nowhere), 2, "--as: control characters", ""},
      {with({"call", "--name", "Ann\x7f"}, nowhere), 2, "--name: control characters", ""},
      {with({"view", "--", "0", "L\x7f\x01"}, nowhere), 2, "control characters", ""},
      {with({"hangup", "--drop-file", "DOOR\n32.SYS"}, nowhere), 2,
       "--drop-file: a path with a line break", ""},
      {{"log", "--wide", "--json"}, 2, "nodehost log: --wide excludes --json (see", ""},
      {with({"log", "--file", "..\\BINLOG.WYX"}, nowhere), 2,
       "nodehost log: --file: '..\\BINLOG.WYX' is not a file name in the system folder (see", ""},
      {with({"stats", "--file", "C:\\..\\X"}, nowhere), 2, "is not a file name in the system", ""},
      {{"help", "vew"}, 2, "unknown subcommand 'vew'; did you mean 'view'?", ""},
      {{"help", "view"}, 0, "", "Usage: nodehost view [OPTIONS]"},
      {{"help", "log", "--json"}, 2, "nodehost help: ", ""},
      {{"help"}, 0, "", "Subcommands:"},
      {{"-V"}, 0, "", version},
      {{"stats", "-V"}, 0, "", version},
      {{"--version"}, 0, "", version},
      {{"call", "--version"}, 0, "", version},
      {{"view", "--version"}, 0, "", version},
      {{"log", "--version"}, 0, "", version},
      {{"demo", "--version"}, 0, "", version},
      {{"stats", "--version"}, 0, "", version},
      {{"hangup", "--version"}, 0, "", version},
      {{"view", "--help"}, 0, "", "The viewer's own arguments follow --:"},
      {{"call", "--help"}, 0, "", "3, 6, 9  the alias"},
      {{"log", "--sysdir", missing},
       1,
       "nodehost: --sysdir: '" + missing + "' is not a folder",
       ""},
      {{"view", "--sysdir", dir.path().string(), "--module", missing, "--", "0"}, 1, missing, ""},
  };
  for (const Case& c : cases) {
    const Finished run = nodehost(c.args);
    const std::string line = c.args.empty() ? "(none)" : c.args.front();
    EXPECT_EQ(run.exit_code, c.status) << line << ": " << run.err;
    if (c.err.empty()) {
      EXPECT_EQ(run.err, "") << line;
    } else {
      EXPECT_TRUE(holds(run.err, c.err)) << line << ": " << run.err;
      EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    }
    EXPECT_TRUE(c.out.empty() ? run.out.empty() : holds(run.out, c.out)) << line << ": " << run.out;
  }
}

// A bare nodehost is a usage error that shows the usage: each subcommand
// with its line.
TEST(CommandLineTest, ABareNodehostPrintsTheUsage) {
  const Finished bare = nodehost({});
  EXPECT_EQ(bare.exit_code, 2);
  EXPECT_EQ(bare.out, "");
  EXPECT_EQ(bare.err, nodehost({"--help"}).out);
  for (const char* line : {"\n  call ", "\n  view ", "\n  log ", "\n  stats ", "\n  help "}) {
    EXPECT_TRUE(holds(bare.err, line)) << line;
  }
}

// The help fits a terminal of 80 columns: every line of the usage, of each
// subcommand's help and of help's own help is at most 79 columns wide.
TEST(CommandLineTest, EveryHelpLineFitsIn79Columns) {
  const std::vector<std::vector<std::string>> helps = {
      {"--help"},         {"call", "--help"},   {"log", "--help"},   {"view", "--help"},
      {"demo", "--help"}, {"hangup", "--help"}, {"stats", "--help"}, {"help", "--help"}};
  for (const std::vector<std::string>& args : helps) {
    const Finished run = nodehost(args);
    ASSERT_EQ(run.exit_code, 0) << args[0];
    ASSERT_GT(run.out.size(), 200u) << args[0];
    std::istringstream lines(run.out);
    for (std::string line; std::getline(lines, line);)
      EXPECT_LE(line.size(), 79u) << args[0] << ": " << line;
  }
}

TEST(CommandLineTest, AFarTypoNamesNoNearestName) {
  const Finished run = nodehost({"view", "--zzzzzz"});
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_TRUE(holds(run.err, "unknown option '--zzzzzz' (see")) << run.err;
}

// A date, a time or a DOS directory that cannot be one is a usage error,
// said before anything runs, as every other malformed value is.
TEST(CommandLineTest, AMalformedDateTimeOrDosDirectoryIsAUsageError) {
  TempDir dir;
  const std::string sysdir = dir.path().string();
  const std::string long_dir = "C:\\" + std::string(62, 'D') + "\\";
  const std::vector<std::vector<std::string>> lines = {
      {"call", "--date", "2026-13-01"}, {"call", "--logon", "25:00:00"},
      {"call", "--dos-dir", long_dir},  {"call", "--dos-dir", "BBS"},
      {"view", "--date", "2026-02-30"}, {"view", "--dos-dir", long_dir},
      {"demo", "--date", "12-03-2026"}, {"demo", "--time", "21:60"},
      {"demo", "--time", "21:00:00"},   {"call", "--logon", "23:50:07:00"},
  };
  for (std::vector<std::string> args : lines) {
    const std::string option = args[1];
    const std::string see = "(see 'nodehost " + args[0] + " --help')";
    args.insert(args.begin() + 1, {"--sysdir", sysdir});
    const Finished run = nodehost(args);
    EXPECT_EQ(run.exit_code, 2) << option << ": " << run.err;
    EXPECT_TRUE(holds(run.err, option + ": ")) << run.err;
    EXPECT_TRUE(holds(run.err, see)) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  }
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

// A bulletin or a listing that did not all reach its file fails the command,
// so that `... > NEW && mv NEW OLD` from cron keeps the whole old one.
TEST(CommandLineTest, OutputCutShortByAFileSizeLimitFailsTheCommand) {
  TempDir dir;
  const std::string sysdir = (dir / "bbs").string();
  const std::string out = (dir / "OUT").string();
  ASSERT_EQ(
      nodehost({"demo", "--sysdir", sysdir, "--date", "2026-03-12", "--time", "21:00"}).exit_code,
      0);
  const std::vector<std::vector<std::string>> lines = {
      {"view", "--sysdir", sysdir, "--date", "2026-03-12", "--output", "ansi", "--sauce", "--", "0",
       "L"},
      {"log", "--sysdir", sysdir, "--csv"},
      {"stats", "--sysdir", sysdir, "--output", "html"},
  };
  for (const std::vector<std::string>& args : lines) {
    std::vector<std::string> command = {"/bin/sh", "-c",
                                        "exec /usr/bin/prlimit --fsize=1024 \"$@\" > '" + out + "'",
                                        "sh", NODEHOST_PROGRAM};
    command.insert(command.end(), args.begin(), args.end());
    const Finished run = run_process(command);
    EXPECT_EQ(run.exit_code, 1) << args[0] << ": " << run.err;
    EXPECT_TRUE(holds(run.err, "nodehost: cannot write the output: ")) << args[0];
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_EQ(std::filesystem::file_size(out), 1024u) << args[0];
  }
}

// Runs `argv` with its standard output a pipe whose reader has gone, SIGPIPE
// ignored or not as `ignored` says (a board's event runner may ignore it);
// how it ended (waitpid's status, -1 when it outlived its deadline and was
// killed) and what it said on standard error.
std::pair<int, std::string> run_into_closed_pipe(const std::vector<std::string>& argv,
                                                 bool ignored) {
  int out[2];
  int err[2];
  if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) return {-1, "no pipe"};
  close(out[0]);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t pipe_signal;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &pipe_signal);
  posix_spawnattr_setflags(&attributes, ignored ? 0 : POSIX_SPAWN_SETSIGDEF);
  const auto previous = signal(SIGPIPE, ignored ? SIG_IGN : SIG_DFL);
  std::vector<char*> args;
  for (const std::string& arg : argv)
    args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, args[0], &actions, &attributes, args.data(), environ);
  signal(SIGPIPE, previous);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  close(out[1]);
  close(err[1]);
  if (spawned != 0) return {-1, "not started"};
  const std::string said = testing_support::read_until_closed(err[0], std::chrono::seconds(30));
  close(err[0]);
  int status = 0;
  for (int tries = 0; tries < 300 && waitpid(pid, &status, WNOHANG) == 0; ++tries)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  if (waitpid(pid, &status, WNOHANG) == 0) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return {-1, said};
  }
  return {status, said};
}

// A reader that went away ends every command the same quiet way, that of a
// program the kernel stops for writing to it: by SIGPIPE, nothing said;
// also the commands that ignore SIGPIPE to outlive a caller's line, and when
// the board ignored it for them.
TEST(CommandLineTest, AClosedPipeEndsEveryCommandQuietly) {
  TempDir dir;
  const std::string sysdir = (dir / "bbs").string();
  ASSERT_EQ(
      nodehost({"demo", "--sysdir", sysdir, "--date", "2026-03-12", "--time", "21:00"}).exit_code,
      0);
  const std::vector<std::vector<std::string>> lines = {
      {"demo", "--sysdir", (dir / "demo").string(), "--date", "2026-03-12", "--time", "21:00"},
      {"view", "--sysdir", sysdir, "--date", "2026-03-12", "--", "0", "L"},
      {"log", "--sysdir", sysdir},
      {"log", "--sysdir", sysdir, "--json"},
      {"stats", "--sysdir", sysdir, "--all"},
      {"call", "--sysdir", sysdir, "--json"},
      {"call", "--help"},
  };
  for (const bool ignored : {false, true}) {
    for (std::vector<std::string> args : lines) {
      if (args[0] == "demo") std::filesystem::remove_all(dir / "demo");
      args.insert(args.begin(), NODEHOST_PROGRAM);
      const auto [status, said] = run_into_closed_pipe(args, ignored);
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGPIPE)
          << args[1] << (ignored ? " (SIGPIPE ignored)" : "") << ": status " << status;
      EXPECT_EQ(said, "") << args[1];
    }
  }
}

// The commands' page quotes the help's own texts word for word.
TEST(CommandLineTest, TheCommandsPageSaysWhatTheHelpSays) {
  std::ifstream in(COMMANDS_FILE);
  const std::string readme(std::istreambuf_iterator<char>(in), {});
  for (const char* command : {"view", "call"}) {
    std::string help = nodehost({command, "--help"}).out;
    help.erase(help.find_last_not_of('\n') + 1);
    const std::string footer = help.substr(help.rfind("\n\n") + 2);
    ASSERT_GT(footer.size(), 100u) << command;
    EXPECT_TRUE(holds(readme, footer)) << command << " --help ends in:\n" << footer;
  }
}

std::string file_text(const char* path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Every match of the pattern's first group in the text.
std::vector<std::string> matches(const std::string& text, const std::string& pattern) {
  std::vector<std::string> found;
  const std::regex re(pattern);
  for (std::sregex_iterator at(text.begin(), text.end(), re), end; at != end; ++at) {
    found.push_back((*at)[1]);
  }
  return found;
}

// Every subcommand the help lists has its section in the manual, and the
// section names each option the subcommand's help lists.
TEST(CommandLineTest, TheManualCoversEverySubcommandAndOption) {
  const std::string manual = file_text(MAN_PAGE_FILE);
  const std::string subcommands = nodehost({"--help"}).out;
  const std::vector<std::string> names =
      matches(subcommands.substr(subcommands.find("Subcommands:")), "\n  ([a-z]+) ");
  ASSERT_GE(names.size(), 6u);
  for (const std::string& name : names) {
    const size_t start = manual.find(".SS \"nodehost " + name + "\"");
    ASSERT_NE(start, std::string::npos) << name;
    const std::string section = manual.substr(start, manual.find("\n.S", start + 1) - start);
    for (const std::string& option :
         matches(nodehost({name, "--help"}).out, "\n  --([a-z0-9-]+)")) {
      if (option == "help" || option == "version") continue;
      // The option in roff, not as the start of a longer one (--log of --logon).
      const std::regex roff("\\\\-\\\\-" + std::regex_replace(option, std::regex("-"), "\\\\-") +
                            "(?![a-z0-9]|\\\\-)");
      EXPECT_TRUE(std::regex_search(section, roff)) << name << " --" << option;
    }
  }
}

// Every help, the nested `log rotate`'s too, says the same of what they
// share: a --sysdir takes NODEHOST_SYSDIR, and a positional is named once.
TEST(CommandLineTest, EveryHelpNamesTheSysdirVariableAndEachPositionalOnce) {
  const std::string top = nodehost({"--help"}).out;
  std::vector<std::vector<std::string>> commands = {{"log", "rotate"}};
  for (const std::string& name : matches(top.substr(top.find("Subcommands:")), "\n  ([a-z]+) ")) {
    commands.push_back({name});
  }
  ASSERT_GE(commands.size(), 7u);
  const std::regex named_twice("\n  ([A-Za-z.]+) \\1 ");
  for (std::vector<std::string> command : commands) {
    const std::string shown = command.back();
    command.push_back("--help");
    const std::string help = nodehost(command).out;
    const size_t sysdir = help.find("\n  --sysdir DIR=");
    if (help.find("  --sysdir") != std::string::npos) {
      ASSERT_NE(sysdir, std::string::npos) << shown;
      const std::string entry = help.substr(sysdir, help.find("\n  -", sysdir + 1) - sysdir);
      EXPECT_NE(entry.find("NODEHOST_SYSDIR"), std::string::npos) << shown << entry;
    }
    std::smatch twice;
    EXPECT_FALSE(std::regex_search(help, twice, named_twice)) << shown << ": " << twice.str();
  }
}

// The bash completion reads nodehost's own help for its words: the
// subcommands, their options, the values an option's help lists, and folders
// or files for an option that takes one.
TEST(CommandLineTest, BashCompletesSubcommandsOptionsAndValues) {
  TempDir dir;
  std::filesystem::create_directories(dir / "boards" / "bbs");
  testing_support::write_file(dir / "bulletin.ans", "");
  testing_support::write_file(dir / "DOOR32.SYS", "");
  testing_support::write_file(dir / "DOOR.SYS", "");
  const std::string at = dir.path().string() + "/";
  struct Case {
    std::string words;  // after the program; a last space: the word to complete is empty
    std::string offered;
  };
  const Case cases[] = {
      {"view --output u", "utf8"},
      {"stats --output a", "auto ansi ascii"},
      {"view --output h", "html"},
      {"view --multitasker d", "desqview doubledos"},
      {"view --multitasker wi", "windows"},
      {"call --drop-type ", "door32 doorsys dorinfo"},
      {"view --drop-type doo", "door32 doorsys"},
      {"call --drop-charset ", "auto cp437 utf8"},
      {"view --sysdir " + at + "b", at + "boards"},
      {"log --sysdir " + at + "boards/", at + "boards/bbs"},
      {"call --drop-file " + at + "DOOR.", at + "DOOR.SYS"},
      {"view --door32 " + at + "DOOR3", at + "DOOR32.SYS"},
      {"view --module " + at + "bu", at + "bulletin.ans"},
      {"view --node ", ""},
      {"help v", "view"},
      {"help ", "call log view demo hangup stats last serve help"},
      {"se", "serve"},
      {"serve --li", "--listen"},
      {"serve --most-", "--most-connections --most-per-address --most-subscribers"},
      {"vi", "view"},
      {"st", "stats"},
      {"--ver", "--version"},
      {"view --ou", "--output"},
      {"log --cs", "--csv"},
      {"log ro", "rotate"},
      {"log rotate --ke", "--keep"},
      {"log rotate --prune-to " + at + "b", at + "boards"},
      {"last --sh", "--show-local"},
      {"demo --ti", "--time"},
      {"ha", "hangup"},
      {"hangup --mi", "--minutes"},
      {"stats --lo", "--local"},
      {"view --dr", "--drop-charset --drop-file --drop-type"},
  };
  const char* const complete =
      "source \"$1\"; COMP_WORDS=(\"$2\" $3); [ \"${3: -1}\" = ' ' ] && COMP_WORDS+=(''); "
      "COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); _nodehost; echo \"${COMPREPLY[*]}\"";
  for (const Case& c : cases) {
    const Finished run = run_process(
        {"/bin/bash", "-c", complete, "bash", COMPLETION_FILE, NODEHOST_PROGRAM, c.words});
    EXPECT_EQ(run.out, c.offered + "\n") << c.words << ": " << run.err;
  }
}

class OutputChoiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing_support::write_log(dir / "BINLOG.WYX",
                               {testing_support::call_on(12, 8, 5, 14, 1, 9600, "J\x81rgen", "K")});
  }
  std::vector<std::string> view(const std::vector<std::string>& environment,
                                const std::vector<std::string>& options = {}) {
    std::vector<std::string> argv = {"/usr/bin/env", "-u", "NO_COLOR", "-u", "LANG"};
    argv.insert(argv.end(), environment.begin(), environment.end());
    argv.insert(argv.end(), {NODEHOST_PROGRAM, "view", "--sysdir", dir.path().string(), "--date",
                             "2026-03-12", "--page-length", "0"});
    argv.insert(argv.end(), options.begin(), options.end());
    argv.insert(argv.end(), {"--", "0"});
    return argv;
  }
  static std::string on_terminal(const std::vector<std::string>& argv) {
    PtyProcess p(argv, 25, 100);
    EXPECT_EQ(p.wait(), 0);
    return p.output();
  }
  TempDir dir;
};

bool coloured(const std::string& out) {
  return holds(out, "\x1b[0;1;");
}
bool seven_bit(const std::string& out) {
  return std::all_of(out.begin(), out.end(), [](char c) { return (c & 0x80) == 0; });
}

TEST_F(OutputChoiceTest, AutoFollowsTheTerminalTheColourWishAndTheLocale) {
  struct Case {
    const char* what;
    std::vector<std::string> environment;
    std::vector<std::string> options;
    bool colour;
    bool escapes;
    const char* frame;  // the frame's corner as it arrives
    const char* name;
  };
  const Case cases[] = {
      {"a terminal", {"LC_ALL=C.UTF-8", "TERM=xterm"}, {}, true, true, "╗", "Jürgen"},
      {"NO_COLOR set",
       {"LC_ALL=C.UTF-8", "TERM=xterm", "NO_COLOR="},
       {},
       false,
       true,
       "╗",
       "Jürgen"},
      {"a 7-bit locale", {"LC_ALL=C", "TERM=xterm"}, {}, false, false, "=+", "Jurgen"},
      {"TERM dumb", {"LC_ALL=C.UTF-8", "TERM=dumb"}, {}, false, false, "╗", "Jürgen"},
      {"TERM unset", {"-u", "TERM", "LC_ALL=C.UTF-8"}, {}, false, false, "╗", "Jürgen"},
      {"an explicit form",
       {"LC_ALL=C", "TERM=dumb", "NO_COLOR=1"},
       {"--output", "utf8"},
       true,
       true,
       "╗",
       "Jürgen"},
  };
  for (const Case& c : cases) {
    const std::string out = on_terminal(view(c.environment, c.options));
    EXPECT_EQ(coloured(out), c.colour) << c.what;
    EXPECT_EQ(holds(out, "\x1b"), c.escapes) << c.what;  // colour, or the screen clear
    EXPECT_TRUE(holds(out, c.frame)) << c.what;
    EXPECT_TRUE(holds(out, c.name)) << c.what;
    EXPECT_EQ(seven_bit(out), std::string(c.frame) == "=+") << c.what;
  }
}

// The text form a dumb terminal gets shows no prompt, so it takes no pause
// unasked: the whole table goes out with no key typed.
TEST_F(OutputChoiceTest, ADumbTerminalGetsTheWholeTableUnpaused) {
  PtyProcess p({"/usr/bin/env", "TERM=dumb", "LC_ALL=C.UTF-8", NODEHOST_PROGRAM, "view", "--sysdir",
                dir.path().string(), "--date", "2026-03-12", "--", "0"},
               6, 100);
  EXPECT_EQ(p.wait(std::chrono::seconds(20)), 0);
  EXPECT_TRUE(holds(p.output(), "CALLERS")) << p.output();
}

TEST_F(OutputChoiceTest, AutoInAPipeIsPlainText) {
  const Finished piped = run_process(view({"LC_ALL=C.UTF-8"}));
  ASSERT_EQ(piped.exit_code, 0) << piped.err;
  EXPECT_FALSE(holds(piped.out, "\x1b"));  // no colour and no screen clear
  EXPECT_TRUE(holds(piped.out, "║ Jürgen"));
  EXPECT_EQ(piped.out, run_process(view({"LC_ALL=C.UTF-8"}, {"--output", "text"})).out);
}

}  // namespace
