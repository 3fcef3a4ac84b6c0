/*
 * Serves DOS-style file calls over POSIX descriptors: the mount turns a path into a real one, and
 * the opened descriptor is kept with its share mode in a slot of handles_, whose place gives the
 * handle number. The three ways of opening meet in open_file, while the calls on a handle look up
 * its slot first. Failures come back as -1 without a reason, and fault() counts calls so that a
 * chosen one can be made to fail.
 */
#include "nodehost/dos_files.h"
#include "host/abi.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

namespace nodehost {
namespace {

constexpr int16_t kFirstHandle = 5;  // 0 to 4 are DOS's standard handles
constexpr size_t kMostHandles = 250;
constexpr auto kShareRetryStep = std::chrono::milliseconds(10);

int open_flags(const ShareMode& mode) {
  // A write-only open reads nothing through its handle, but its descriptor is
  // read-write: the sharing claims are read locks, which need a readable one.
  return (mode.write ? O_RDWR : O_RDONLY) | O_CLOEXEC;
}

// The bits count only when the open creates the file, and the umask still narrows them; even with
// 0444 the creating descriptor can write.
mode_t permission_bits(uint16_t permission) {
  return (permission & kCreateWritable) ? 0666 : 0444;
}

}  // namespace

DosFiles::DosFiles(const DosMount& mount, std::chrono::milliseconds share_retry)
    : mount_(mount), share_retry_(share_retry) {}

DosFiles::~DosFiles() {
  for (auto& file : handles_) {
    if (file) ::close(file->fd);
  }
}

// Matches by equality, so one operation fails and those after it go on. It comes first in each
// caller's condition, so a call with a bad handle is counted too.
bool DosFiles::fault() {
  ++faults_.operations;
  return faults_.operations == faults_.fail_at;
}

int16_t DosFiles::exists(const char* path) {
  if (fault()) return -1;
  const auto real = mount_.resolve(path);
  struct stat st;
  return real && ::stat(real->c_str(), &st) == 0 && S_ISREG(st.st_mode) ? 0 : -1;
}

int16_t DosFiles::open(const char* path, uint16_t mode) {
  return open_file(path, mode, Create::No, 0);
}

int16_t DosFiles::create(const char* path, uint16_t permission) {
  return open_file(path, kCreateOpenMode, Create::Truncate, permission);
}

int16_t DosFiles::open_or_create(const char* path, uint16_t mode, uint16_t permission) {
  return open_file(path, mode, Create::KeepContent, permission);
}

// Opens (never with O_TRUNC), claims the sharing mode, and only then cuts a
// file that create asked to be empty: a file another node holds is never cut.
int16_t DosFiles::open_file(const char* path, uint16_t mode, Create create, uint16_t permission) {
  const auto share = decode_open_mode(mode);
  const auto real = mount_.resolve(path);
  if (fault() || !share || !real) {
    return -1;
  }
  const int flags = open_flags(*share) | (create == Create::No ? 0 : O_CREAT);
  const int fd = ::open(real->c_str(), flags, permission_bits(permission));
  if (fd < 0) {
    return -1;
  }
  struct stat st;
  const bool usable = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
                      claim_with_retry(fd, *share) &&
                      (create != Create::Truncate || ::ftruncate(fd, 0) == 0);
  const int16_t handle = usable ? add_handle(OpenFile{fd, *share}) : -1;
  if (handle == -1) {
    ::close(fd);
  }
  return handle;
}

bool DosFiles::claim_with_retry(int fd, const ShareMode& mode) const {
  // One claim is tried even with no retry time. With 25 ms the tries come at about 0, 10, 20 and
  // 30 ms, because the deadline is checked only after a claim has failed.
  const auto deadline = std::chrono::steady_clock::now() + share_retry_;
  while (!claim_share_mode(fd, mode)) {
    if (std::chrono::steady_clock::now() >= deadline) {
      return false;
    }
    std::this_thread::sleep_for(kShareRetryStep);
  }
  return true;
}

int16_t DosFiles::add_handle(OpenFile file) {
  // The lowest free slot is reused before the table grows: with 5, 6 and 7 open and 6 closed, the
  // next open gets 6.
  auto free_slot = std::find(handles_.begin(), handles_.end(), std::nullopt);
  if (free_slot == handles_.end()) {
    if (handles_.size() >= kMostHandles) {
      return -1;
    }
    free_slot = handles_.insert(handles_.end(), std::nullopt);
  }
  *free_slot = file;
  return static_cast<int16_t>(kFirstHandle + (free_slot - handles_.begin()));
}

// Handle 7 is slot 2; handles 0 to 4 give a negative index and find nothing, as does a closed
// slot.
DosFiles::OpenFile* DosFiles::find(int16_t handle) {
  const int index = handle - kFirstHandle;
  if (index < 0 || static_cast<size_t>(index) >= handles_.size() || !handles_[index]) {
    return nullptr;
  }
  return &*handles_[index];
}

int32_t DosFiles::read(int16_t handle, void* buffer, uint16_t count) {
  OpenFile* file = find(handle);
  // The descriptor of a write-only open is readable, so it is this check of the mode that refuses
  // the read.
  if (fault() || file == nullptr || !file->mode.read) {
    return -1;
  }
  const ssize_t got = ::read(file->fd, buffer, count);
  return got < 0 ? -1 : static_cast<int32_t>(got);
}

// A write of 0 bytes sets the file's length to the current position, as DOS's does.
int32_t DosFiles::write(int16_t handle, const void* buffer, uint16_t count) {
  OpenFile* file = find(handle);
  if (fault() || file == nullptr || !file->mode.write) {
    return -1;
  }
  // After a seek to 100 in a file of 600 bytes this leaves 100 bytes; from beyond the end it adds
  // zeros up to the position.
  if (count == 0) {
    const off_t position = ::lseek(file->fd, 0, SEEK_CUR);
    return position >= 0 && ::ftruncate(file->fd, position) == 0 ? 0 : -1;
  }
  // Writes of 0 bytes are not counted here. The chosen write is capped, and its count goes back as
  // a success.
  if (++faults_.writes == faults_.short_write_at) {
    count = std::min(count, faults_.short_write_bytes);
  }
  const ssize_t put = ::write(file->fd, buffer, count);
  return put < 0 ? -1 : static_cast<int32_t>(put);
}

int32_t DosFiles::seek(int16_t handle, int32_t offset, uint16_t origin) {
  OpenFile* file = find(handle);
  if (fault() || file == nullptr || origin > 2) {
    return -1;
  }
  const int whence = origin == 0 ? SEEK_SET : origin == 1 ? SEEK_CUR : SEEK_END;
  const off_t position = ::lseek(file->fd, offset, whence);
  return position < 0 || position > INT32_MAX ? -1 : static_cast<int32_t>(position);
}

int32_t DosFiles::length(int16_t handle) {
  OpenFile* file = find(handle);
  struct stat st;
  if (fault() || file == nullptr || ::fstat(file->fd, &st) != 0 || st.st_size > INT32_MAX) {
    return -1;
  }
  return static_cast<int32_t>(st.st_size);
}

int16_t DosFiles::close(int16_t handle) {
  OpenFile* file = find(handle);
  if (fault() || file == nullptr) {
    return -1;
  }
  ::close(file->fd);
  // The slot is emptied, not erased, so the other handles keep their numbers.
  handles_[handle - kFirstHandle].reset();
  return 0;
}

size_t DosFiles::open_handles() const {
  return static_cast<size_t>(
      std::count_if(handles_.begin(), handles_.end(), [](const auto& f) { return f.has_value(); }));
}

}  // namespace nodehost
