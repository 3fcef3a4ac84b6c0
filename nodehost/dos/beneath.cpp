#include "nodehost/dos/beneath.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <system_error>
#include <vector>

#include "nodehost/common/echo_text.h"
#include "nodehost/common/retry.h"

namespace nodehost {
namespace {

namespace fs = std::filesystem;

// On every open: never wait for a FIFO's other end, never take a terminal.
constexpr int kEveryOpen = O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

std::string failure_text(int error) {
  switch (error) {
    case EXDEV:
      return "leads outside the system folder";
    case ENXIO:  // a FIFO nobody reads, a device without its unit
      return "not a regular file";
    default:
      return std::strerror(error);
  }
}

Opened failure_of(int error) {
  return Opened(failure_text(error), error);
}

// The status the kernel holds of `fd`, without asking a network file
// system's server again: right after a look-up or an open of the name it is
// what the server answered to it. 0, else the errno.
int status_held(int fd, struct stat& st) {
  struct statx x;
  const int flags = AT_EMPTY_PATH | AT_STATX_DONT_SYNC;
  if (retry_interrupted([&] { return ::statx(fd, "", flags, STATX_BASIC_STATS, &x); }) != 0) {
    return errno;
  }
  st = {};
  st.st_dev = makedev(x.stx_dev_major, x.stx_dev_minor);
  st.st_ino = x.stx_ino;
  st.st_mode = x.stx_mode;
  st.st_nlink = x.stx_nlink;
  st.st_uid = x.stx_uid;
  st.st_gid = x.stx_gid;
  st.st_rdev = makedev(x.stx_rdev_major, x.stx_rdev_minor);
  st.st_size = static_cast<off_t>(x.stx_size);
  st.st_blksize = x.stx_blksize;
  st.st_blocks = static_cast<blkcnt_t>(x.stx_blocks);
  st.st_atim = {x.stx_atime.tv_sec, x.stx_atime.tv_nsec};
  st.st_mtim = {x.stx_mtime.tv_sec, x.stx_mtime.tv_nsec};
  st.st_ctim = {x.stx_ctime.tv_sec, x.stx_ctime.tv_nsec};
  return 0;
}

// The regular file `opened` (with `flags`) is, blocking again; else why not.
// F_SETFL takes the open's own flags: it changes only the status flags among
// them (O_APPEND stays as asked, O_NONBLOCK goes).
Opened regular_only(Opened opened, int flags) {
  if (!opened.ok()) return opened;
  struct stat st;
  if (const int error = status_held(opened.fd(), st)) return failure_of(error);
  if (!S_ISREG(st.st_mode)) return Opened("not a regular file");
  opened.set_status(st);
  if (retry_interrupted([&] { return ::fcntl(opened.fd(), F_SETFL, flags & ~O_NONBLOCK); }) != 0) {
    return failure_of(errno);
  }
  return opened;
}

Opened opened_or_failure(int fd) {
  return fd >= 0 ? Opened(fd) : failure_of(errno);
}

// On a folder another machine shares, this client's memory of a name may be
// behind: a file replaced there leaves a handle gone stale, and a file
// created there a moment ago, where this client still knew none, makes a
// create without O_EXCL fail as if it were one, or as if the name were not
// there (GlusterFS, two machines making NODEHOST.LOG at once). The name is
// looked up once more.
bool behind_another_machine(const Opened& opened, int flags) {
  const bool creates = (flags & O_CREAT) && !(flags & O_EXCL);
  return opened.error() == ESTALE ||
         ((opened.error() == EEXIST || opened.error() == ENOENT) && creates);
}

template <class OpenOnce>
Opened again_if_behind(int flags, OpenOnce open_once) {
  Opened first = open_once();
  if (first.ok() || !behind_another_machine(first, flags)) return first;
  return open_once();
}

bool g_no_openat2 = false;  // the kernel answered ENOSYS once

Opened open_beneath(int folder_fd, const fs::path& relative, int flags, mode_t mode) {
  if (!g_no_openat2) {
    open_how how{};
    how.flags = static_cast<uint64_t>(flags);
    how.mode = (flags & O_CREAT) ? mode : 0;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    const long fd = retry_interrupted(
        [&] { return ::syscall(SYS_openat2, folder_fd, relative.c_str(), &how, sizeof how); });
    if (fd >= 0 || errno != ENOSYS) return opened_or_failure(static_cast<int>(fd));
    g_no_openat2 = true;
  }
  return open_by_walk(folder_fd, relative, flags, mode);
}

}  // namespace

Opened::~Opened() {
  if (fd_ >= 0) ::close(fd_);
}

Opened::Opened(Opened&& other) noexcept
    : fd_(other.release()),
      failure_(std::move(other.failure_)),
      error_(other.error_),
      status_(other.status_) {}

int Opened::release() {
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

namespace {

std::mutex g_checked_guard;
std::map<fs::path, int> g_checked;  // each folder check_folder opened, until a Folder takes it
std::map<fs::path, int> g_open;     // the folder of each Folder alive, by its path

int open_folder(const fs::path& path) {
  {
    const std::lock_guard<std::mutex> hold(g_checked_guard);
    if (const auto found = g_checked.find(path); found != g_checked.end()) {
      const int fd = found->second;
      g_checked.erase(found);
      return fd;
    }
  }
  return ::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
}

}  // namespace

int check_folder(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  const std::lock_guard<std::mutex> hold(g_checked_guard);
  if (const auto [found, added] = g_checked.try_emplace(path, fd); !added) {
    ::close(found->second);
    found->second = fd;
  }
  return 0;
}

int open_folder_fd(const fs::path& path) {
  const std::lock_guard<std::mutex> hold(g_checked_guard);
  const auto found = g_open.find(path);
  return found == g_open.end() ? -1 : found->second;
}

Folder::Folder(const fs::path& path) : path_(path), fd_(open_folder(path)) {
  if (fd_ < 0) {
    throw std::system_error(errno, std::generic_category(),
                            "cannot open the folder " + echo(path.string()));
  }
  const std::lock_guard<std::mutex> hold(g_checked_guard);
  g_open.try_emplace(path_, fd_);
}

Folder::~Folder() {
  {
    const std::lock_guard<std::mutex> hold(g_checked_guard);
    if (const auto found = g_open.find(path_); found != g_open.end() && found->second == fd_) {
      g_open.erase(found);
    }
  }
  ::close(fd_);
}

Opened Folder::open(const fs::path& relative, int flags, mode_t mode) const {
  return again_if_behind(flags, [&] {
    return regular_only(open_beneath(fd_, relative, flags | kEveryOpen, mode), flags);
  });
}

Opened Folder::find(const fs::path& relative) const {
  return again_if_behind(
      0, [&] { return open_beneath(fd_, relative, O_PATH | O_NOFOLLOW | O_CLOEXEC, 0); });
}

int Folder::status(const fs::path& relative, struct stat& st) const {
  if (relative.empty())
    return retry_interrupted([&] { return ::fstat(fd_, &st); }) == 0 ? 0 : errno;
  const Opened found =
      again_if_behind(0, [&] { return open_beneath(fd_, relative, O_PATH | O_CLOEXEC, 0); });
  if (!found.ok()) return found.error();
  return status_held(found.fd(), st);
}

Opened open_by_walk(int folder_fd, const fs::path& relative, int flags, mode_t mode) {
  std::vector<std::string> names;
  for (const fs::path& name : relative) {
    if (name == "..") return failure_of(EXDEV);
    if (name != "." && !name.empty()) names.push_back(name.string());
  }
  if (relative.is_absolute() || names.empty()) return failure_of(EXDEV);
  int dir = ::dup(folder_fd);
  for (size_t i = 0; i + 1 < names.size() && dir >= 0; ++i) {
    const int inner =
        ::openat(dir, names[i].c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    const int error = errno;
    ::close(dir);
    dir = inner;
    errno = error;
  }
  if (dir < 0) return failure_of(errno);
  Opened opened = opened_or_failure(retry_interrupted(
      [&] { return ::openat(dir, names.back().c_str(), flags | O_NOFOLLOW, mode); }));
  ::close(dir);
  return opened;
}

Opened open_regular(const fs::path& path, int flags, mode_t mode) {
  return again_if_behind(flags, [&] {
    return regular_only(opened_or_failure(retry_interrupted(
                            [&] { return ::open(path.c_str(), flags | kEveryOpen, mode); })),
                        flags);
  });
}

std::optional<std::string> read_small_file(const fs::path& path, size_t most,
                                           std::string& failure) {
  const Opened file = open_regular(path, O_RDONLY);
  if (!file.ok()) {
    failure = file.failure();
    return std::nullopt;
  }
  std::string bytes(most + 1, '\0');
  size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = ::read(file.fd(), bytes.data() + got, bytes.size() - got);
    if (n < 0) {
      failure = std::strerror(errno);
      return std::nullopt;
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  if (got > most) {
    failure = "longer than " + std::to_string(most) + " bytes";
    return std::nullopt;
  }
  bytes.resize(got);
  return bytes;
}

}  // namespace nodehost
