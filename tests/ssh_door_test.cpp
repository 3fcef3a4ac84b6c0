// The viewer as a door behind OpenSSH: an sshd of the test's own on a free
// port of 127.0.0.1, with its own host key and configuration in the test's
// folder, whose Match block's ForceCommand runs the door on the session's
// pty; a real ssh client logs in with a key. The caller's locale, passed
// with SendEnv, gives the character set; the pty gives the window, and a
// window resized during the table counts from the next page. The machine's
// own sshd and /etc/ssh are left alone: as root the test's sshd runs in a
// mount namespace of its own, where an empty /run holds the privilege
// separation directory it needs.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "tests/process.h"
#include "tests/pty_process.h"
#include "tests/screen.h"
#include "tests/temp_dir.h"
#include "tests/viewer_run.h"

namespace {

namespace fs = std::filesystem;
using testing_support::PtyProcess;
using testing_support::Screen;

// A fixture writes a caller log, a drop file, two keys and an sshd configuration into a temporary
// folder, starts sshd on them and waits until it listens. A missing program or a refused mount
// namespace skips the test instead of failing it. The forced command comes from the
// documentation's own Match block with paths and user replaced, so the published recipe is what
// runs. The test then logs in on a pty, answers the prompts and replays the output on a Screen to
// collect the rows shown, while later checks read the raw output.
constexpr char kSshd[] = "/usr/sbin/sshd";
constexpr char kSsh[] = "/usr/bin/ssh";
constexpr char kKeygen[] = "/usr/bin/ssh-keygen";
constexpr char kUnshare[] = "/usr/bin/unshare";
constexpr char kPrompt[] = "More? [Y]es, [N]o, [C]ontinuous";
constexpr int kCalls = 50;

// Binding to port 0 lets the kernel choose, and getsockname reads the choice back. The probe
// socket is closed before returning so that sshd can bind the port.
int free_port() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  const bool bound = bind(fd, reinterpret_cast<sockaddr*>(&address), size) == 0 &&
                     getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0;
  close(fd);
  return bound ? ntohs(address.sin_port) : -1;
}

// The same name goes into the Match line and the login, because an sshd started without root can
// only open sessions for the user it runs as.
std::string user_name() {
  const passwd* user = getpwuid(geteuid());
  return user ? user->pw_name : "";
}

// The board's Match block for sshd, as docs/boards.md gives it.
std::string readme_match_block() {
  // The marker must come first, so fences of earlier examples are passed over; the next fence
  // opens the block and the one after ends the reading. A missing file or marker gives an empty
  // block, which SetUp catches by looking for ForceCommand.
  std::ifstream readme(BOARDS_FILE);
  std::string block;
  bool found = false;
  bool inside = false;
  for (std::string line; std::getline(readme, line);) {
    if (line == "<!-- recipe: ssh -->") {
      found = true;
    } else if (found && line.starts_with("```")) {
      if (inside) break;
      inside = true;
    } else if (inside) {
      block += line + "\n";
    }
  }
  return block;
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
  // The search resumes behind the inserted text, so a replacement that itself contains the text
  // sought, as a program path followed by " view" may, is not replaced again without end. `from`
  // must not be empty.
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

class SshDoorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* program : {kSshd, kSsh, kKeygen}) {
      if (!fs::exists(program)) GTEST_SKIP() << program << " is not installed (openssh)";
    }
    if (geteuid() == 0 && !fs::exists(kUnshare)) GTEST_SKIP() << "unshare is not installed";
    std::vector<calllog::CallRecord> records;
    for (int i = 0; i < kCalls; ++i) {
      // \x81 is ü in code page 437. The other names carry their numbers, 1 to 49, by which
      // note_rows_shown tells the rows apart.
      const std::string name = i == 0 ? "J\x81rgen" : "Caller " + std::to_string(i);
      records.push_back(testing_support::call_on(12, static_cast<uint8_t>(8 + i / 60),
                                                 static_cast<uint8_t>(i % 60), 5, 1, 9600,
                                                 name.c_str(), "Town"));
    }
    testing_support::write_log(dir / "BINLOG.WYX", records);
    fs::create_directories(dir / "node1");
    testing_support::write_file(
        dir / "node1" / "DOOR32.SYS",
        "2\r\n-1\r\n33600\r\nBBS\r\n7\r\nAnn\r\nAnn\r\n30\r\n55\r\n1\r\n2\r\n");
    for (const char* key : {"host_key", "client_key"}) {
      const auto made = testing_support::run_process(
          {kKeygen, "-q", "-t", "ed25519", "-N", "", "-f", (dir / key).string()});
      ASSERT_EQ(made.exit_code, 0) << made.err;
    }
    fs::copy_file(dir / "client_key.pub", dir / "authorized_keys");
    port_ = free_port();
    ASSERT_GT(port_, 0);
    std::string match = replaced(readme_match_block(), "/srv/bbs", dir.path().string());
    match = replaced(match, "Match User bbs", "Match User " + user_name());
    match =
        replaced(match, "nodehost view", std::string(NODEHOST_PROGRAM) + " view --date 2026-03-12");
    ASSERT_NE(match.find("ForceCommand"), std::string::npos) << "no ssh recipe in docs/boards.md";
    // The Match block goes last because it reaches to the next Match or the end of the file, and
    // would swallow global options written after it. StrictModes is off since sshd would otherwise
    // refuse an authorized_keys file below a folder that others can write to.
    testing_support::write_file(
        dir / "sshd_config",
        "Port " + std::to_string(port_) + "\nListenAddress 127.0.0.1\nHostKey " +
            (dir / "host_key").string() + "\nPidFile " + (dir / "sshd.pid").string() +
            "\nAuthorizedKeysFile " + (dir / "authorized_keys").string() +
            "\nPasswordAuthentication no\nKbdInteractiveAuthentication no\n"
            "PermitRootLogin prohibit-password\nStrictModes no\nUsePAM no\nPrintMotd no\n"
            "PrintLastLog no\n" +
            match);
    // -D keeps sshd in the foreground and -e sends its log to standard error, where SetUp reads
    // it. sshd needs its absolute path because it executes itself again.
    const std::string sshd = std::string(kSshd) + " -D -e -f " + (dir / "sshd_config").string();
    std::vector<std::string> argv = {"/bin/sh", "-c", "exec " + sshd};
    if (geteuid() == 0) {
      // Private propagation keeps the tmpfs over /run out of the machine's view. If the mount
      // fails, the && chain stops before sshd, and mount's message is the line read below.
      argv = {kUnshare,
              "--mount",
              "--propagation",
              "private",
              "/bin/sh",
              "-c",
              "mount -t tmpfs -o mode=0755 tmpfs /run && mkdir -m 0755 /run/sshd && exec " + sshd};
    }
    sshd_ = std::make_unique<testing_support::Running>(argv);
    // Waiting for this line also makes sure the port is open before a client connects. A complaint
    // from sshd itself, such as a bad option, fails the test, with the line shown.
    const std::string said = sshd_->read_err_line(std::chrono::seconds(10));
    if (said.starts_with("unshare:") || said.starts_with("mount:")) {
      GTEST_SKIP() << "no mount namespace of its own here for the test's sshd: " << said;
    }
    ASSERT_NE(said.find("Server listening"), std::string::npos) << said;
  }

  // A real ssh client on a terminal of `rows` by `columns`, in the locale `lang`.
  std::unique_ptr<PtyProcess> log_in(const std::string& lang, int rows, int columns) const {
    // LC_ALL and LC_CTYPE outrank LANG, so both are removed to let `lang` decide. The /dev/null
    // files keep the user's and machine's ssh settings out. LogLevel=ERROR suppresses the notice
    // about the newly added host key, which would otherwise land on the pty among the rows
    // checked.
    return std::make_unique<PtyProcess>(std::vector<std::string>{"/usr/bin/env",
                                                                 "-u",
                                                                 "LC_ALL",
                                                                 "-u",
                                                                 "LC_CTYPE",
                                                                 "LANG=" + lang,
                                                                 "TERM=xterm",
                                                                 kSsh,
                                                                 "-tt",
                                                                 "-F",
                                                                 "/dev/null",
                                                                 "-i",
                                                                 (dir / "client_key").string(),
                                                                 "-p",
                                                                 std::to_string(port_),
                                                                 "-o",
                                                                 "IdentitiesOnly=yes",
                                                                 "-o",
                                                                 "BatchMode=yes",
                                                                 "-o",
                                                                 "StrictHostKeyChecking=no",
                                                                 "-o",
                                                                 "UserKnownHostsFile=/dev/null",
                                                                 "-o",
                                                                 "GlobalKnownHostsFile=/dev/null",
                                                                 "-o",
                                                                 "SendEnv=LANG LC_*",
                                                                 "-o",
                                                                 "LogLevel=ERROR",
                                                                 user_name() + "@127.0.0.1"},
                                        rows, columns);
  }

  testing_support::TempDir dir;
  int port_ = -1;
  // Declared after dir, so it is destroyed first, while the folder with its configuration and keys
  // still exists.
  std::unique_ptr<testing_support::Running> sshd_;
};

// A set, so a row still on the screen at the next look counts once. The blank that ends the
// pattern makes sure the whole number has been read.
void note_rows_shown(const Screen& screen, std::set<int>& seen) {
  static const std::regex row("Caller ([0-9]+) ");
  for (const std::string& text : screen.rows()) {
    for (auto match = std::sregex_iterator(text.begin(), text.end(), row);
         match != std::sregex_iterator(); ++match)
      seen.insert(std::stoi((*match)[1]));
  }
}

TEST_F(SshDoorTest, ACallerOverSshGetsTheTableInTheLocalesCharacterSetAndWindow) {
  struct Case {
    std::string lang;
    int resized_columns;  // at the first pause; 0: not resized
    std::vector<std::string> shown, not_shown;
  };
  const Case cases[] = {
      {"C.UTF-8", 0, {"J\u00fcrgen", "\u2550\u2550\u2550"}, {"+-----", "\xcd\xcd"}},
      {"C", 0, {"Jurgen", "+-----"}, {"\u2550", "\xcd\xcd", "\x1b[0;"}},
      {"C.UTF-8", 60, {"\u2550\u2550\u2550"}, {}},
  };
  for (const Case& c : cases) {
    const std::string what = c.lang + " " + std::to_string(c.resized_columns);
    auto client = log_in(c.lang, 25, 80);
    auto screen = std::make_unique<Screen>(25, 80);
    std::set<int> seen;
    size_t shown = 0;
    // Only bytes that came since the last look are drawn. The offset outlives a change of Screen,
    // so the new one starts with what follows the resize.
    const auto look = [&] {
      screen->show(std::string_view(client->output()).substr(shown));
      shown = client->output().size();
      note_rows_shown(*screen, seen);
    };
    int pauses = 0;
    // Each search starts one character past the start of the last prompt, so the same prompt
    // cannot satisfy two waits. The limit of 20 ends a door that would prompt forever.
    for (size_t searched = 0;
         pauses < 20 && client->wait_for(kPrompt, std::chrono::seconds(15), searched); ++pauses) {
      look();
      EXPECT_EQ(screen->cursor_row(), 24) << what << ": the prompt at the foot, pause " << pauses;
      searched = client->output().find(kPrompt, searched) + 1;
      // The window changes while the door waits at its prompt, before the key that asks for the
      // next page is sent.
      if (pauses == 0 && c.resized_columns > 0) {
        client->resize(25, c.resized_columns);
        screen = std::make_unique<Screen>(25, c.resized_columns);
      }
      client->type("y");
    }
    // ssh passes on the remote command's exit status and gives 255 for an error of its own, so 0
    // speaks for both.
    EXPECT_EQ(client->wait(std::chrono::seconds(15)), 0) << what << client->output();
    look();
    EXPECT_GE(pauses, 2) << what;
    EXPECT_EQ(seen.size(), static_cast<size_t>(kCalls - 1)) << what;  // and Jürgen
    for (const std::string& text : c.shown)
      EXPECT_NE(client->output().find(text), std::string::npos) << what << ": " << text;
    for (const std::string& text : c.not_shown)
      EXPECT_EQ(client->output().find(text), std::string::npos) << what << ": " << text;
    if (c.resized_columns > 0) {
      // The pages after the resize hold twelve rows, each wrapped in two.
      const std::string& out = client->output();
      // The page measured lies between the second and third prompts, so it was both begun after
      // the resize and filled. Twelve calls of two lines make 24, leaving the 25th for the prompt.
      const size_t second = out.find(kPrompt, out.find(kPrompt) + 1);
      const size_t third = out.find(kPrompt, second + 1);
      ASSERT_NE(third, std::string::npos) << what;
      std::string page = out.substr(second, third - second);
      size_t rows = 0;
      for (size_t at = page.find("Caller "); at != std::string::npos;
           at = page.find("Caller ", at + 1))
        ++rows;
      EXPECT_EQ(rows, 12u) << what;
    }
  }
}

}  // namespace
