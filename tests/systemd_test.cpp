// The systemd units as installed: they name the installed host, systemd
// finds nothing wrong in them, the door unit's command serves a telnet caller
// on a socket handed over as systemd hands it, and the bulletin service
// replaces its files only with whole ones.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <thread>

#include "tests/process.h"
#include "tests/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using testing_support::Finished;
using testing_support::read_file;
using testing_support::read_until_closed;
using testing_support::run_process;
using testing_support::Running;
using testing_support::TempDir;

constexpr auto kDeadline = std::chrono::seconds(30);
const char* const kUnits[] = {"nodehost-door.socket", "nodehost-door@.service",
                              "nodehost-bulletin.service", "nodehost-bulletin.timer",
                              "nodehost-serve.service"};

// A unit's value as a command line gets it: $$ and %% made single, %i the
// instance, \r and \n the control characters.
std::string unescaped(const std::string& value, const std::string& instance) {
  std::string text;
  for (size_t i = 0; i < value.size(); ++i) {
    const char next = i + 1 < value.size() ? value[i + 1] : '\0';
    if (value[i] == '\\' && (next == 'r' || next == 'n')) {
      text += next == 'r' ? '\r' : '\n';
      ++i;
    } else if ((value[i] == '$' && next == '$') || (value[i] == '%' && next == '%')) {
      text += value[i++];
    } else if (value[i] == '%' && next == 'i') {
      text += instance;
      ++i;
    } else {
      text += value[i];
    }
  }
  return text;
}

// The values of `key` in the unit, in order.
std::vector<std::string> values_of(const fs::path& unit, const std::string& key,
                                   const std::string& instance = "") {
  std::istringstream lines(read_file(unit));
  std::vector<std::string> values;
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with(key + "="))
      values.push_back(unescaped(line.substr(key.size() + 1), instance));
  }
  return values;
}

class SystemdUnitsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const Finished installed = run_process(
        {CMAKE_COMMAND, "--install", BUILD_DIR, "--prefix", prefix().string()}, kDeadline);
    ASSERT_EQ(installed.exit_code, 0) << installed.err;
    fs::create_directory(board());
  }
  fs::path prefix() const { return dir / "prefix"; }
  fs::path board() const { return dir / "bbs"; }
  fs::path unit(const std::string& name) const { return prefix() / "lib/systemd/system" / name; }
  void call(const std::string& name) const {
    const Finished called = run_process({(prefix() / "bin/nodehost").string(), "call", "--sysdir",
                                         board().string(), "--baud", "9600", "--name", name},
                                        kDeadline);
    ASSERT_EQ(called.exit_code, 0) << called.err;
  }
  // The unit's environment, NODEHOST_SYSDIR made the test's board.
  std::vector<std::string> environment(const std::string& name) const {
    std::vector<std::string> settings;
    for (const std::string& value : values_of(unit(name), "Environment")) {
      settings.push_back(
          value.starts_with("NODEHOST_SYSDIR=") ? "NODEHOST_SYSDIR=" + board().string() : value);
    }
    return settings;
  }

  TempDir dir;
};

TEST_F(SystemdUnitsTest, TheInstalledUnitsNameTheInstalledHostAndVerify) {
  const std::string host = (prefix() / "bin/nodehost").string();
  std::vector<std::string> verify = {"/usr/bin/systemd-analyze", "verify", "--man=no"};
  for (const char* name : kUnits) {
    ASSERT_TRUE(fs::exists(unit(name))) << name;
    const std::string text = read_file(unit(name));
    EXPECT_EQ(text.find("/usr/bin/nodehost"), std::string::npos) << name;
    verify.push_back(unit(name).string());
  }
  for (const char* service : {"nodehost-door@.service", "nodehost-bulletin.service"}) {
    for (const std::string& command : values_of(unit(service), "ExecStart"))
      EXPECT_NE(command.find(host + " view "), std::string::npos) << command;
  }
  if (!fs::exists(verify[0])) GTEST_SKIP() << "systemd-analyze is not installed";
  const Finished verified = run_process(verify, kDeadline);
  EXPECT_EQ(verified.exit_code, 0) << verified.err;
  EXPECT_EQ(verified.out + verified.err, "");
}

// A loopback port free a moment ago.
int free_port() {
  const int probe = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  const bool bound =
      bind(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
      getsockname(probe, reinterpret_cast<sockaddr*>(&address), &size) == 0;
  close(probe);
  return bound ? ntohs(address.sin_port) : -1;
}

int connect_to_port(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// The door unit's command, run by systemd-socket-activate for a connection on
// 127.0.0.1 as systemd runs it for instance 5, the connection on standard
// input and output: a telnet caller gets the host's offer and the table, on
// node 6 of the unit's eight.
TEST_F(SystemdUnitsTest, TheDoorUnitServesATelnetCallerOnTheSocketItIsHanded) {
  constexpr char kActivate[] = "/usr/bin/systemd-socket-activate";
  if (!fs::exists(kActivate)) GTEST_SKIP() << "systemd-socket-activate is not installed";
  call("Ann Example");
  const int port = free_port();
  ASSERT_GT(port, 0);
  const std::string instance = "5-127.0.0.1:" + std::to_string(port) + "-127.0.0.1:40000";
  const auto commands = values_of(unit("nodehost-door@.service"), "ExecStart", instance);
  ASSERT_EQ(commands.size(), 1u);
  std::vector<std::string> argv = {kActivate, "--inetd", "--accept", "--listen",
                                   "127.0.0.1:" + std::to_string(port)};
  for (const std::string& setting : environment("nodehost-door@.service"))
    argv.insert(argv.end(), {"--setenv", setting});
  argv.insert(argv.end(), {"--setenv", "TMPDIR=" + dir.path().string()});  // its own /tmp
  argv.insert(argv.end(), {"/bin/sh", "-c", "exec " + commands[0]});
  Running activator(argv);
  ASSERT_NE(activator.read_err_line(kDeadline).find("Listening on"), std::string::npos);
  const int caller = connect_to_port(port);
  ASSERT_GE(caller, 0);
  send(caller, "\xff\xfd\x03", 3, MSG_NOSIGNAL);  // DO SUPPRESS-GO-AHEAD
  const std::string got = read_until_closed(caller, kDeadline);
  close(caller);
  EXPECT_NE(got.find("\xff\xfb\x01"), std::string::npos) << got;  // WILL ECHO
  EXPECT_NE(got.find("Ann Example"), std::string::npos) << got;
  EXPECT_NE(got.find("CALLERS"), std::string::npos) << got;
  EXPECT_TRUE(fs::exists(board() / "USERDOES.6"));
}

// The bulletin service's commands make the bulletin and the page; a run that
// could read no caller log leaves the last whole ones in place.
TEST_F(SystemdUnitsTest, TheBulletinServiceReplacesItsFilesOnlyWithWholeOnes) {
  const auto commands = values_of(unit("nodehost-bulletin.service"), "ExecStart");
  ASSERT_EQ(commands.size(), 2u);
  const auto run_all = [&] {
    std::vector<int> codes;
    for (const std::string& command : commands) {
      std::vector<std::string> argv = {"/usr/bin/env"};
      const auto settings = environment("nodehost-bulletin.service");
      argv.insert(argv.end(), settings.begin(), settings.end());
      argv.insert(argv.end(), {"/bin/sh", "-c", command});
      codes.push_back(run_process(argv, kDeadline).exit_code);
    }
    return codes;
  };
  testing_support::write_file(board() / "CALLERS.ANS", "the last whole bulletin");
  EXPECT_EQ(run_all(), (std::vector<int>{1, 1}));
  EXPECT_EQ(read_file(board() / "CALLERS.ANS"), "the last whole bulletin");
  EXPECT_FALSE(fs::exists(board() / "callers.html"));

  call("Ann Example");
  EXPECT_EQ(run_all(), (std::vector<int>{0, 0}));
  EXPECT_NE(read_file(board() / "CALLERS.ANS").find("SAUCE00"), std::string::npos);
  EXPECT_NE(read_file(board() / "callers.html").find("Ann Example"), std::string::npos);
  EXPECT_FALSE(fs::exists(board() / "CALLERS.NEW"));
  EXPECT_FALSE(fs::exists(board() / "callers.new"));
}

// The server's unit holds it in a sandbox that systemd's own measure of a
// service's exposure rates 1.2 of 10 at most (Debian 12's systemd gives it
// 1.1): a unit that loses its own user, its system-call filter, its devices
// or its capabilities fails here.
TEST_F(SystemdUnitsTest, TheServersSandboxLeavesItLittleExposure) {
  const std::string analyze = "/usr/bin/systemd-analyze";
  if (!fs::exists(analyze)) GTEST_SKIP() << "systemd-analyze is not installed";
  const Finished rated = run_process({analyze, "security", "--offline=yes", "--threshold=12",
                                      unit("nodehost-serve.service").string()},
                                     kDeadline);
  EXPECT_EQ(rated.exit_code, 0) << rated.out << rated.err;
  EXPECT_NE(rated.out.find("Overall exposure level"), std::string::npos) << rated.out;
  const auto starts = values_of(unit("nodehost-serve.service"), "ExecStart");
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_TRUE(starts[0].starts_with((prefix() / "bin/nodehost").string() + " serve ")) << starts[0];
}

}  // namespace
