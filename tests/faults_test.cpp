// Faults a sysop or an attacker brings about, each for real: links out of the
// system folder, FIFOs and devices where files should be, foreign locks held
// by another process, a full disk and a file size limit with SIGXFSZ at its
// default, logs at 2 GiB, files the host may not read or write, and a demo
// folder that holds more than a demo. Each row checks what a user relies on:
// nothing outside the folder changed, the command ended (a hang is killed at
// the deadline and fails the row), the exit status says whether the call was
// recorded, standard error says what happened in one line per fault, and the
// caller log is whole (a multiple of 200 bytes, the old records unchanged).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <memory>

#include "calllog/call_record.h"
#include "tests/process.h"
#include "tests/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using testing_support::Finished;
using testing_support::read_file;
using testing_support::run_process;
using testing_support::TempDir;
using testing_support::write_file;

constexpr auto kDeadline = std::chrono::seconds(10);
constexpr uid_t kNobody = 65534;

std::string records(int count) {
  std::string out;
  for (int i = 0; i < count; ++i) {
    calllog::CallRecord r = calllog::blank_record();
    calllog::put_text(r.name, ("Earlier " + std::to_string(i)).c_str());
    r.day = 12;
    r.month = 3;
    r.year = 126;
    const auto bytes = calllog::to_bytes(r);
    out.append(bytes.begin(), bytes.end());
  }
  return out;
}

// A system folder `bbs` with a caller log of two records, and beside it a
// folder of the sysop's own that no command may change.
struct Board {
  Board() {
    fs::create_directory(bbs);
    fs::create_directory(elsewhere);
    write_file(elsewhere / "victim.txt", "the sysop's own");
    write_file(bbs / "BINLOG.WYX", records(2));
  }
  TempDir root;
  fs::path bbs = root / "bbs";
  fs::path elsewhere = root / "elsewhere";
  std::vector<std::shared_ptr<void>> held;  // what a row keeps alive while it runs
};

// Every file below `folder` with its bytes, links as their targets.
std::map<std::string, std::string> snapshot(const fs::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    const std::string name = entry.path().lexically_relative(folder).string();
    files[name] = entry.is_symlink()        ? "-> " + fs::read_symlink(entry.path()).string()
                  : entry.is_regular_file() ? read_file(entry.path())
                                            : "(folder)";
  }
  return files;
}

// Another process holding a lock on a file until the row ends.
class ForeignLock {
 public:
  enum Kind { Flock, WholeFileRecordLock };
  ForeignLock(const fs::path& file, Kind kind) {
    int ready[2];
    if (pipe(ready) != 0) throw std::runtime_error("pipe failed");
    pid_ = fork();
    if (pid_ == 0) {
      const int fd = open(file.c_str(), O_RDWR);
      struct flock whole {};
      whole.l_type = F_WRLCK;
      whole.l_whence = SEEK_SET;
      const bool locked = kind == Flock ? flock(fd, LOCK_EX) == 0 : fcntl(fd, F_SETLK, &whole) == 0;
      if (!locked || write(ready[1], "y", 1) != 1) _exit(1);
      pause();
      _exit(0);
    }
    close(ready[1]);
    char byte = 'n';
    locked_ = read(ready[0], &byte, 1) == 1 && byte == 'y';
    close(ready[0]);
  }
  ~ForeignLock() {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  bool locked() const { return locked_; }

 private:
  pid_t pid_ = -1;
  bool locked_ = false;
};

// A tmpfs of 64 KiB mounted on the system folder, filled up.
class FullDisk {
 public:
  explicit FullDisk(const fs::path& folder) : folder_(folder) {
    mounted_ = mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=64k") == 0;
  }
  ~FullDisk() {
    if (mounted_) umount(folder_.c_str());
  }
  bool mounted() const { return mounted_; }

 private:
  fs::path folder_;
  bool mounted_ = false;
};

void fill_up(const fs::path& file) {
  const int fd = open(file.c_str(), O_WRONLY | O_CREAT, 0644);
  const std::string block(512, 'f');
  while (write(fd, block.data(), block.size()) > 0) {
  }
  close(fd);
}

std::vector<std::string> call(const Board& b, std::vector<std::string> extra = {}) {
  std::vector<std::string> command = {NODEHOST_PROGRAM,   "call",     "--sysdir", b.bbs.string(),
                                      "--node",           "2",        "--date",   "2026-03-12",
                                      "--logon",          "10:00:00", "--name",   "Ann",
                                      "--share-retry-ms", "100"};
  command.insert(command.end(), extra.begin(), extra.end());
  return command;
}

std::vector<std::string> view(const Board& b, std::vector<std::string> extra = {}) {
  std::vector<std::string> command = {NODEHOST_PROGRAM,  "view",       "--sysdir", b.bbs.string(),
                                      "--date",          "2026-03-12", "--output", "text",
                                      "--pause-unit-ms", "0"};
  command.insert(command.end(), extra.begin(), extra.end());
  command.insert(command.end(), {"--", "0", "L"});
  return command;
}

// A door takes its form from the drop file: the text form is for files.
std::vector<std::string> door(const Board& b, const std::string& drop_file) {
  return {NODEHOST_PROGRAM,
          "view",
          "--sysdir",
          b.bbs.string(),
          "--date",
          "2026-03-12",
          "--pause-unit-ms",
          "0",
          "--door32",
          drop_file,
          "--",
          "0",
          "L"};
}

std::vector<std::string> list_log(const Board& b, const std::string& name) {
  return {NODEHOST_PROGRAM, "log", "--sysdir", b.bbs.string(), "--file", name};
}

std::vector<std::string> demo_over_elsewhere(const Board& b) {
  return {NODEHOST_PROGRAM, "demo",     "--sysdir", b.elsewhere.string(), "--fresh", "--date",
          "2026-03-12",     "--output", "text"};
}

// The command with a file size limit; SIGXFSZ stays at its default.
std::vector<std::string> with_file_size_limit(std::vector<std::string> command, size_t bytes) {
  command.insert(command.begin(), {"/usr/bin/prlimit", "--fsize=" + std::to_string(bytes)});
  return command;
}

// The host and its modules copied to where nobody can run them: the build
// folder may lie where only its owner reaches (a clone in root's home).
fs::path host_for_nobody(const Board& b) {
  return testing_support::copy_for_another_user(
      (b.root / "programs").string(), {NODEHOST_PROGRAM, CALLREC_MODULE, CALLVIEW_MODULE});
}

// The command as a user the file modes hold for: as root, nobody, with the
// board handed to nobody and the host run from a copy nobody can reach.
std::vector<std::string> as_user(const Board& b, std::vector<std::string> command) {
  if (geteuid() != 0) return command;
  command.front() = host_for_nobody(b).string();
  fs::permissions(b.root.path(), fs::perms(0755));
  for (const auto& entry : fs::recursive_directory_iterator(b.root.path())) {
    lchown(entry.path().c_str(), kNobody, kNobody);
  }
  chown(b.root.path().c_str(), kNobody, kNobody);
  command.insert(command.begin(),
                 {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"});
  return command;
}

enum class Shown { Anything, Nothing, Table };

struct Fault {
  const char* name;
  std::function<void(Board&)> inject;
  std::function<std::vector<std::string>(Board&)> command;
  int exit_code;
  std::string says;  // what standard error holds, with BBS for the system folder; "": nothing
  Shown shown = Shown::Anything;
  bool needs_root = false;  // a device node, a tmpfs
};

std::string with_folder(std::string text, const Board& b) {
  for (size_t at = text.find("BBS/"); at != std::string::npos; at = text.find("BBS/", at)) {
    text.replace(at, 3, b.bbs.string());
  }
  return text;
}

// Whether the log grew by one record (a recorded call) or stayed as it was,
// and is whole either way.
void expect_log_whole(const fs::path& log, const std::string& before, bool recorded) {
  const std::string after = read_file(log);
  EXPECT_EQ(after.size() % calllog::kRecordSize, 0u) << after.size();
  EXPECT_EQ(after.substr(0, before.size()), before);
  EXPECT_EQ(after.size(), before.size() + (recorded ? calllog::kRecordSize : 0));
}

void run_row(const Fault& f) {
  Board b;
  f.inject(b);
  const auto outside = snapshot(b.elsewhere);
  const fs::path log = b.bbs / "BINLOG.WYX";
  std::error_code error;
  const bool log_readable = fs::is_regular_file(log, error) && fs::file_size(log) < (1 << 20);
  const uintmax_t log_size = fs::is_regular_file(log, error) ? fs::file_size(log) : 0;
  const std::string before = log_readable ? read_file(log) : "";
  const std::vector<std::string> command = f.command(b);
  const bool is_call = std::find(command.begin(), command.end(), "call") != command.end();

  const Finished run = run_process(command, kDeadline);
  EXPECT_EQ(run.exit_code, f.exit_code) << run.err;
  if (f.says.empty()) {
    EXPECT_EQ(run.err, "");
  } else {
    EXPECT_NE(run.err.find(with_folder(f.says, b)), std::string::npos) << run.err;
    EXPECT_EQ(run.err.back(), '\n');
  }
  EXPECT_EQ(run.err.find('\x1b'), std::string::npos);
  EXPECT_LT(run.err.size(), 400u);
  if (f.shown == Shown::Nothing) {
    EXPECT_EQ(run.out, "");
  }
  if (f.shown == Shown::Table) {
    EXPECT_NE(run.out.find("CALLERS"), std::string::npos);
  }
  EXPECT_EQ(snapshot(b.elsewhere), outside);
  if (log_readable) {
    expect_log_whole(log, before, is_call && run.exit_code == 0);
  } else if (fs::is_regular_file(log, error)) {
    EXPECT_EQ(fs::file_size(log), log_size);  // a sparse log of 2 GiB: not read whole
  }
  b.held.clear();
}

void link_outside(Board& b, const char* name, const char* target) {
  fs::remove(b.bbs / name);
  fs::create_symlink(b.elsewhere / target, b.bbs / name);
}

void fifo(const fs::path& path) {
  fs::remove(path);
  mkfifo(path.c_str(), 0644);
}

void sparse(const fs::path& path, off_t size) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  EXPECT_EQ(ftruncate(fd, size), 0);
  close(fd);
}

void hold(Board& b, ForeignLock::Kind kind) {
  auto lock = std::make_shared<ForeignLock>(b.bbs / "BINLOG.WYX", kind);
  ASSERT_TRUE(lock->locked());
  b.held.push_back(lock);
}

const std::string kNoRecord = "nodehost: node 2: no call recorded: BBS/BINLOG.WYX: ";
const std::string kNoLog = "nodehost: node 1: no caller log opened, the caller saw nothing: ";

TEST(FaultsTest, EachFaultIsSaidAndLosesNothing) {
  const auto none = [](Board&) {};
  const Fault faults[] = {
      // Links out of the folder.
      {"the activity file links outside",
       [](Board& b) { link_outside(b, "USERDOES.1", "victim.txt"); },
       [](Board& b) { return view(b); }, 0,
       "node 1: the activity file was not written: BBS/USERDOES.1: leads outside the system "
       "folder",
       Shown::Table},
      {"the caller log is a dangling link outside",
       [](Board& b) { link_outside(b, "BINLOG.WYX", "created"); }, [](Board& b) { return call(b); },
       1, kNoRecord + "leads outside the system folder"},
      {"the host's log is a dangling link outside",
       [](Board& b) { link_outside(b, "NODEHOST.LOG", "hostlog"); },
       [](Board& b) { return call(b); }, 0,
       "cannot write the host's log BBS/NODEHOST.LOG: leads outside the system folder"},
      {"log --file names a link outside",
       [](Board& b) { link_outside(b, "LINK.WYX", "victim.txt"); },
       [](Board& b) { return list_log(b, "LINK.WYX"); }, 1, "leads outside the system folder"},
      {"the caller log links to a device",
       [](Board& b) {
         fs::remove(b.bbs / "BINLOG.WYX");
         fs::create_symlink("/dev/zero", b.bbs / "BINLOG.WYX");
       },
       [](Board& b) { return call(b); }, 1, kNoRecord + "leads outside the system folder"},
      {"a link that stays inside is followed",
       [](Board& b) {
         fs::rename(b.bbs / "BINLOG.WYX", b.bbs / "REAL.WYX");
         fs::create_symlink("REAL.WYX", b.bbs / "BINLOG.WYX");
       },
       [](Board& b) { return call(b); }, 0, ""},
      // Foreign locks.
      {"a foreign flock on the log", [](Board& b) { hold(b, ForeignLock::Flock); },
       [](Board& b) { return call(b); }, 0, ""},
      {"a foreign flock while the viewer reads", [](Board& b) { hold(b, ForeignLock::Flock); },
       [](Board& b) { return view(b); }, 0, "", Shown::Table},
      {"a foreign record lock on the whole log",
       [](Board& b) { hold(b, ForeignLock::WholeFileRecordLock); },
       [](Board& b) { return call(b); }, 1, kNoRecord + "held by another node"},
      // No regular file where the log should be.
      {"the caller log is a folder",
       [](Board& b) {
         fs::remove(b.bbs / "BINLOG.WYX");
         fs::create_directory(b.bbs / "BINLOG.WYX");
       },
       [](Board& b) { return call(b); }, 1, kNoRecord + "Is a directory"},
      {"the caller log is a FIFO", [](Board& b) { fifo(b.bbs / "BINLOG.WYX"); },
       [](Board& b) { return call(b); }, 1, kNoRecord + "not a regular file"},
      {"the caller log is a device node",
       [](Board& b) {
         fs::remove(b.bbs / "BINLOG.WYX");
         mknod((b.bbs / "BINLOG.WYX").c_str(), S_IFCHR | 0666, makedev(1, 5));
       },
       [](Board& b) { return call(b); }, 1, kNoRecord + "not a regular file", Shown::Anything,
       true},
      {"the host's caller log is a FIFO and there is no other",
       [](Board& b) {
         fs::remove(b.bbs / "BINLOG.WYX");
         fifo(b.bbs / "BINLOG.PB");
       },
       [](Board& b) { return view(b); }, 0, kNoLog + "BBS/BINLOG.PB: not a regular file",
       Shown::Nothing},
      {"the caller log is a folder and the host's log is there",
       [](Board& b) {
         fs::rename(b.bbs / "BINLOG.WYX", b.bbs / "BINLOG.PB");
         fs::create_directory(b.bbs / "BINLOG.WYX");
       },
       [](Board& b) { return view(b); }, 0, kNoLog + "BBS/BINLOG.WYX: not a regular file",
       Shown::Nothing},
      {"the caller log links outside and the host's log is there",
       [](Board& b) {
         fs::copy_file(b.bbs / "BINLOG.WYX", b.bbs / "BINLOG.PB");
         link_outside(b, "BINLOG.WYX", "created");
       },
       [](Board& b) { return view(b); }, 0,
       kNoLog + "BBS/BINLOG.WYX: leads outside the system folder", Shown::Nothing},
      {"the caller log is a FIFO and there is no other",
       [](Board& b) { fifo(b.bbs / "BINLOG.WYX"); }, [](Board& b) { return view(b); }, 0,
       kNoLog + "BBS/BINLOG.WYX: not a regular file", Shown::Nothing},
      {"there is no caller log", [](Board& b) { fs::remove(b.bbs / "BINLOG.WYX"); },
       [](Board& b) { return view(b); }, 0,
       kNoLog + "neither BBS/BINLOG.WYX nor BBS/BINLOG.PB exists", Shown::Nothing},
      {"the host's log is a FIFO", [](Board& b) { fifo(b.bbs / "NODEHOST.LOG"); },
       [](Board& b) { return call(b); }, 0,
       "cannot write the host's log BBS/NODEHOST.LOG: not a regular file"},
      {"the local screen's file is a FIFO", [](Board& b) { fifo(b.elsewhere / "SCREEN"); },
       [](Board& b) {
         return view(b, {"--local-screen", (b.elsewhere / "SCREEN").string()});
       },
       0, "cannot write the local screen to ", Shown::Table},
      {"log --file names a FIFO", [](Board& b) { fifo(b.bbs / "PIPE.WYX"); },
       [](Board& b) { return list_log(b, "PIPE.WYX"); }, 1, "not a regular file"},
      // Drop files.
      {"the drop file is a FIFO", [](Board& b) { fifo(b.elsewhere / "DOOR32.SYS"); },
       [](Board& b) { return door(b, (b.elsewhere / "DOOR32.SYS").string()); }, 1,
       "cannot read the drop file: not a regular file"},
      {"the drop file is /dev/zero", none, [](Board& b) { return door(b, "/dev/zero"); }, 1,
       "--door32: /dev/zero: cannot read the drop file: not a regular file"},
      {"the drop file is one line of 10 MB",
       [](Board& b) { write_file(b.elsewhere / "DOOR32.SYS", std::string(10'000'000, '7')); },
       [](Board& b) { return door(b, (b.elsewhere / "DOOR32.SYS").string()); }, 1,
       "longer than 8192 bytes"},
      {"the drop file's speed holds escape sequences and binary bytes",
       [](Board& b) {
         write_file(b.elsewhere / "DOOR32.SYS", "2\n7\n\x1b[2J\x1b]0;owned\x07\xff\xfe fast" +
                                                    std::string(200, 'f') +
                                                    "\nBBS\n1\nA\nB\n1\n1\n1\n1\n");
       },
       [](Board& b) { return door(b, (b.elsewhere / "DOOR32.SYS").string()); }, 1,
       "line 3: '\\x1b[2J\\x1b]0;owned\\x07\\xff\\xfe fast" + std::string(19, 'f') + "'... is not"},
      // A full disk, a file size limit.
      {"the file size limit is the log's end, SIGXFSZ at its default",
       [](Board& b) { write_file(b.bbs / "BINLOG.WYX", records(128)); },  // 25,600 bytes
       [](Board& b) { return with_file_size_limit(call(b), 25'600); }, 1,
       kNoRecord + "File too large"},
      {"no file may grow at all while the viewer writes its activity file", none,
       [](Board& b) { return with_file_size_limit(view(b), 0); }, 0,
       "node 1: the activity file was not written: BBS/USERDOES.1: File too large", Shown::Table},
      {"the disk is full",
       [](Board& b) {
         auto disk = std::make_shared<FullDisk>(b.bbs);
         ASSERT_TRUE(disk->mounted());
         b.held.push_back(disk);
         write_file(b.bbs / "BINLOG.WYX", records(20));  // 4,000 bytes, one page
         fill_up(b.bbs / "FILLER");
       },
       [](Board& b) { return call(b); }, 1, kNoRecord + "No space left on device", Shown::Anything,
       true},
      // Logs at 2 GiB.
      {"a record would take the log to 2 GiB",
       [](Board& b) { sparse(b.bbs / "BINLOG.WYX", 2'147'483'600); },
       [](Board& b) { return call(b); }, 1, kNoRecord + "would grow to 2 GiB"},
      {"the log is 2 GiB", [](Board& b) { sparse(b.bbs / "BINLOG.WYX", 2'147'483'800); },
       [](Board& b) { return call(b); }, 1, kNoRecord + "2 GiB or more"},
      {"the viewer's log is 2 GiB", [](Board& b) { sparse(b.bbs / "BINLOG.WYX", 2'147'483'800); },
       [](Board& b) { return view(b); }, 0, kNoLog + "BBS/BINLOG.WYX: 2 GiB or more",
       Shown::Nothing},
      // What the host may not read or write.
      {"the log's mode is 0000",
       [](Board& b) { fs::permissions(b.bbs / "BINLOG.WYX", fs::perms::none); },
       [](Board& b) { return as_user(b, call(b)); }, 1, kNoRecord + "Permission denied"},
      {"the log is read-only",
       [](Board& b) { fs::permissions(b.bbs / "BINLOG.WYX", fs::perms(0444)); },
       [](Board& b) { return as_user(b, call(b)); }, 1, kNoRecord + "Permission denied"},
      {"the log is write-only",
       [](Board& b) { fs::permissions(b.bbs / "BINLOG.WYX", fs::perms(0200)); },
       [](Board& b) { return as_user(b, call(b)); }, 0, ""},
      {"the folder is read-only and holds no log",
       [](Board& b) {
         fs::remove(b.bbs / "BINLOG.WYX");
         fs::permissions(b.bbs, fs::perms(0555));
       },
       [](Board& b) { return as_user(b, call(b)); }, 1, kNoRecord + "Permission denied"},
      // A demo over what no demo made.
      {"demo --fresh over a DEMO.TXT of the sysop's own",
       [](Board& b) {
         write_file(b.elsewhere / "DEMO.TXT", "my demo notes");
         fs::create_directory(b.elsewhere / "sub");
         write_file(b.elsewhere / "sub" / "thesis.tex", "\\documentclass{article}");
       },
       demo_over_elsewhere, 1, "holds no demo board"},
      {"demo --fresh over a demo board the sysop added to",
       [](Board& b) {
         fs::remove(b.elsewhere / "victim.txt");
         ASSERT_EQ(run_process(demo_over_elsewhere(b)).exit_code, 0);
         write_file(b.elsewhere / "precious.doc", "the sysop's own");
       },
       demo_over_elsewhere, 1, "holds 'precious.doc', which no demo made; nothing removed"},
  };
  for (const Fault& f : faults) {
    SCOPED_TRACE(f.name);
    if (f.needs_root && geteuid() != 0) {
      std::cout << "skipped, needs root: " << f.name << "\n";
      continue;
    }
    run_row(f);
  }
}

// DOS's read-only attribute is the mode's lack of any write bit, for a file
// and for a folder, and holds for whoever runs the host: this runs as the
// user the tests run as, root on a board's machine, whom the kernel would let
// write.
TEST(FaultsTest, WhatIsReadOnlyStaysAsItWasForEveryUser) {
  struct Case {
    const char* name;
    std::function<void(Board&)> inject;
    bool call;          // the recorder's call, else the viewer's run
    const char* file;   // in the system folder, afterwards
    int records;        // the file's records afterwards; -1: the file is not there
    std::string bytes;  // the file's bytes afterwards, when it holds no records
    int exit_code;
  };
  const std::string activity = "the activity file of the last run";
  const Case cases[] = {
      {"a read-only log takes no record",
       [](Board& b) { fs::permissions(b.bbs / "BINLOG.WYX", fs::perms(0444)); }, true, "BINLOG.WYX",
       2, "", 1},
      {"a read-only log is still read",
       [](Board& b) { fs::permissions(b.bbs / "BINLOG.WYX", fs::perms(0444)); }, false,
       "BINLOG.WYX", 2, "", 0},
      {"a read-only activity file is not cut",
       [&](Board& b) {
         write_file(b.bbs / "USERDOES.1", activity);
         fs::permissions(b.bbs / "USERDOES.1", fs::perms(0444));
       },
       false, "USERDOES.1", 0, activity, 0},
      {"a read-only folder takes no log",
       [](Board& b) {
         fs::remove(b.bbs / "BINLOG.WYX");
         fs::permissions(b.bbs, fs::perms(0555));
       },
       true, "BINLOG.WYX", -1, "", 1},
      {"a read-only folder takes no activity file",
       [](Board& b) { fs::permissions(b.bbs, fs::perms(0555)); }, false, "USERDOES.1", -1, "", 0},
      {"a read-only host's log takes no line",
       [](Board& b) {
         write_file(b.bbs / "NODEHOST.LOG", "the sysop's kept log\n");
         fs::permissions(b.bbs / "NODEHOST.LOG", fs::perms(0444));
       },
       true, "NODEHOST.LOG", 0, "the sysop's kept log\n", 0},
      {"a read-only folder takes no host's log",
       [](Board& b) {
         fs::remove(b.bbs / "NODEHOST.LOG");
         fs::permissions(b.bbs, fs::perms(0555));
       },
       true, "NODEHOST.LOG", -1, "", 0},
      {"a log with a write bit for others only takes its record",
       [](Board& b) { fs::permissions(b.bbs / "BINLOG.WYX", fs::perms(0446)); }, true, "BINLOG.WYX",
       3, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Board b;
    c.inject(b);
    const Finished run = run_process(c.call ? call(b) : view(b), kDeadline);
    fs::permissions(b.bbs, fs::perms(0755));
    EXPECT_EQ(run.exit_code, c.exit_code) << run.err;
    // The viewer's run goes on without its activity file, and says so.
    const bool activity_left = !c.call && std::string(c.file) == "USERDOES.1";
    EXPECT_EQ(run.err.find("Permission denied") != std::string::npos,
              c.exit_code != 0 || activity_left)
        << run.err;
    const fs::path file = b.bbs / c.file;
    EXPECT_EQ(fs::exists(file), c.records >= 0);
    if (c.records < 0) continue;
    const std::string bytes = read_file(file);
    if (c.records > 0) {
      EXPECT_EQ(bytes.size(), c.records * calllog::kRecordSize);
      EXPECT_EQ(bytes.substr(0, size_t{2} * calllog::kRecordSize), records(2));
    } else {
      EXPECT_EQ(bytes, c.bytes);
    }
  }
}

}  // namespace

namespace {

// A host-log line that goes out short (a file size limit at the log's end)
// is cut back: the log keeps its lines whole, the next line starts a line of
// its own, and the call, whose record went in, is kept.
TEST(FaultsTest, AHostLogLineThatGoesOutShortIsCutBack) {
  Board b;
  const std::string kept = std::string(999, 'h') + "\n";
  write_file(b.bbs / "NODEHOST.LOG", kept);
  const std::string before = read_file(b.bbs / "BINLOG.WYX");
  const Finished run = run_process(with_file_size_limit(call(b), kept.size() + 10), kDeadline);
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_NE(run.err.find("the line went out short; the line was taken back out"), std::string::npos)
      << run.err;
  EXPECT_EQ(read_file(b.bbs / "NODEHOST.LOG"), kept);
  expect_log_whole(b.bbs / "BINLOG.WYX", before, true);
  const Finished next = run_process(call(b), kDeadline);
  EXPECT_EQ(next.exit_code, 0) << next.err;
  const std::string log = read_file(b.bbs / "NODEHOST.LOG");
  ASSERT_GT(log.size(), kept.size());
  EXPECT_EQ(log.substr(0, kept.size()), kept);
  EXPECT_EQ(log.substr(kept.size(), 20), "2026-03-12 10:00:00 ");
}

}  // namespace
