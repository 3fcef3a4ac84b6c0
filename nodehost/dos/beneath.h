// Files opened for real beneath one folder, and only regular files.
//
// The folder is opened once; every path below it is resolved by the kernel
// from that descriptor with openat2's RESOLVE_BENEATH, so no "..", link or
// rename race reaches outside it (a relative link that stays inside is
// followed). Where the kernel has no openat2 the path is walked one name at a
// time with O_NOFOLLOW, following no link at all. Every open is non-blocking
// (a FIFO or a device never hangs the host), and anything that is not a
// regular file is refused; the descriptor handed back blocks as usual. A
// name whose handle went stale (the file was replaced on another machine that
// shares the folder), or that a create finds made a moment ago by another
// machine, is looked up once more before the open fails.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>

namespace nodehost {

// An open file, or why there is none (the system's error text, or the host's
// own: "not a regular file", "leads outside the system folder").
class Opened {
 public:
  explicit Opened(int fd) : fd_(fd) {}
  // `error` is the errno behind the failure, 0 for the host's own reasons.
  explicit Opened(std::string failure, int error = 0)
      : failure_(std::move(failure)), error_(error) {}
  ~Opened();
  Opened(Opened&& other) noexcept;
  Opened& operator=(Opened&&) = delete;
  Opened(const Opened&) = delete;

  bool ok() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  // Hands the descriptor over; the caller closes it.
  int release();
  const std::string& failure() const { return failure_; }
  int error() const { return error_; }
  // The opened file's status as its open found it (Folder::open, open_regular).
  const struct stat& status() const { return status_; }
  void set_status(const struct stat& st) { status_ = st; }

 private:
  int fd_ = -1;
  std::string failure_;
  int error_ = 0;
  struct stat status_ {};
};

class Folder {
 public:
  // Throws std::system_error when the folder cannot be opened.
  explicit Folder(const std::filesystem::path& path);
  ~Folder();
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  int fd() const { return fd_; }
  // Opens `relative` beneath the folder with open(2)'s `flags` (O_CREAT with
  // `mode`); a regular file or a failure.
  Opened open(const std::filesystem::path& relative, int flags, mode_t mode = 0) const;
  // An O_PATH descriptor of the directory entry `relative` beneath the
  // folder, of any kind (a folder, a FIFO, a device; a link itself, however
  // far it points), for a look without opening it; else why not (ENOENT:
  // nothing there).
  Opened find(const std::filesystem::path& relative) const;
  // The status of what `relative` names beneath the folder, links followed as
  // open follows them; the folder's own for an empty path. 0, else the errno.
  int status(const std::filesystem::path& relative, struct stat& st) const;

 private:
  std::filesystem::path path_;
  int fd_;
};

// Whether `path` is a folder (links followed): 0, else the errno. The folder
// stays open for the first Folder of the same path this process makes, so
// the folder checked is the folder used, and a network folder is looked up
// once.
int check_folder(const std::filesystem::path& path);

// The descriptor of a Folder of `path` alive in this process (the first
// made), -1 when there is none: for a look beneath it that needs no open.
int open_folder_fd(const std::filesystem::path& path);

// The walk Folder::open falls back on without openat2, for its own tests.
Opened open_by_walk(int folder_fd, const std::filesystem::path& relative, int flags, mode_t mode);

// A file the sysop named, opened as given (links followed), non-blocking and
// only when it is a regular file.
Opened open_regular(const std::filesystem::path& path, int flags, mode_t mode = 0);

// The whole of a small regular file the sysop named; nullopt with `failure`
// set when it cannot be read, is no regular file, or holds more than `most` bytes.
std::optional<std::string> read_small_file(const std::filesystem::path& path, size_t most,
                                           std::string& failure);

}  // namespace nodehost
