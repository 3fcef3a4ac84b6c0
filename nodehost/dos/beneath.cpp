#include "nodehost/dos/beneath.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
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

// The regular file `opened` (with `flags`) is, blocking again; else why not.
// F_SETFL takes the open's own flags: it changes only the status flags among
// them (O_APPEND stays as asked, O_NONBLOCK goes).
Opened regular_only(Opened opened, int flags) {
  if (!opened.ok()) return opened;
  struct stat st;
  if (retry_interrupted([&] { return ::fstat(opened.fd(), &st); }) != 0) return failure_of(errno);
  if (!S_ISREG(st.st_mode)) return Opened("not a regular file");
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
// create without O_EXCL fail as if it were one. The name is looked up once more.
bool behind_another_machine(const Opened& opened, int flags) {
  return opened.error() == ESTALE ||
         (opened.error() == EEXIST && (flags & O_CREAT) && !(flags & O_EXCL));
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
    : fd_(other.release()), failure_(std::move(other.failure_)), error_(other.error_) {}

int Opened::release() {
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

Folder::Folder(const fs::path& path)
    : path_(path), fd_(::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)) {
  if (fd_ < 0) {
    throw std::system_error(errno, std::generic_category(),
                            "cannot open the folder " + echo(path.string()));
  }
}

Folder::~Folder() {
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
  return retry_interrupted([&] { return ::fstat(found.fd(), &st); }) == 0 ? 0 : errno;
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
