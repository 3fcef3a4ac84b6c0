#include "nodehost/dos/dos_files.h"
#include "host/abi.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <thread>

namespace nodehost {
namespace {

constexpr size_t kMostHandles = 250;
constexpr auto kShareRetryStep = std::chrono::milliseconds(10);
constexpr size_t kReadBufferSize = 256 * 1024;
constexpr off_t kLeastMappedFile = 1024 * 1024;
constexpr size_t kWindowSize = 4 * 1024 * 1024;

int open_flags(const ShareMode& mode) {
  // A write-only open reads nothing through its handle, but its descriptor is
  // read-write: the sharing claims are read locks, which need a readable one.
  return (mode.write ? O_RDWR : O_RDONLY) | O_CLOEXEC;
}

mode_t permission_bits(uint16_t permission) {
  return (permission & kCreateWritable) ? 0666 : 0444;
}

}  // namespace

DosFiles::DosFiles(const DosMount& mount, std::chrono::milliseconds share_retry)
    : mount_(mount), share_retry_(share_retry) {
  install_mapped_window_guard();
}

DosFiles::~DosFiles() {
  for (auto& file : handles_) {
    if (file) ::close(file->fd);
  }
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
  const int16_t handle = usable ? add_handle(OpenFile{.fd = fd, .mode = *share}) : -1;
  if (handle == -1) {
    ::close(fd);
  }
  return handle;
}

bool DosFiles::claim_with_retry(int fd, const ShareMode& mode) const {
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
  auto free_slot = std::find(handles_.begin(), handles_.end(), std::nullopt);
  if (free_slot == handles_.end()) {
    if (handles_.size() >= kMostHandles) {
      return -1;
    }
    free_slot = handles_.insert(handles_.end(), std::nullopt);
  }
  *free_slot = std::move(file);
  return static_cast<int16_t>(kFirstHandle + (free_slot - handles_.begin()));
}

int32_t DosFiles::read_missed(OpenFile& file, char* out, uint16_t count) {
  if (file.mode.write) {
    const ssize_t got = ::pread(file.fd, out, count, file.position);
    if (got < 0) return -1;
    file.position += got;
    return static_cast<int32_t>(got);
  }
  if (file.window.cut()) {
    // The file was cut under the window: nothing held of it is trusted again.
    file.window.drop();
    file.mappable = false;
  } else if (map_window(file, count) && serve_held(file, out, count)) {
    return count;
  }
  return buffered_read(file, out, count);
}

// A window of a long file for a read it can hold: ending just past the read
// when the reads go backwards, starting at it otherwise, and within the
// file's length as it is now. The read buffer goes when a window comes.
bool DosFiles::map_window(OpenFile& file, uint16_t count) {
  struct stat st;
  if (!file.mappable || count == 0 || ::fstat(file.fd, &st) != 0 || st.st_size < kLeastMappedFile) {
    return false;
  }
  const off_t page = ::sysconf(_SC_PAGESIZE);
  const off_t reach = static_cast<off_t>(kWindowSize);
  const bool backwards = file.last_fetch >= 0 && file.position < file.last_fetch;
  file.last_fetch = file.position;
  const off_t read_end = file.position + count;
  const off_t from = backwards ? std::max<off_t>(0, read_end + 2 * page - reach) : file.position;
  const off_t start = from / page * page;
  const off_t stop = std::min<off_t>(start + reach, st.st_size);
  const auto heading =
      backwards ? MappedWindow::Heading::Backwards : MappedWindow::Heading::Forwards;
  if (stop <= start ||
      !file.window.map(file.fd, start, static_cast<size_t>(stop - start), heading) ||
      !file.window.covers(file.position, count)) {
    file.window.drop();
    return false;
  }
  file.buffer = ReadBuffer{};  // a handle reads through one or the other, never a stale buffer
  return true;
}

int32_t DosFiles::buffered_read(OpenFile& file, char* out, uint16_t count) {
  ReadBuffer& b = file.buffer;
  if (!b.covers(file.position, count)) {
    const bool backwards = file.last_fetch >= 0 && file.position < file.last_fetch;
    file.last_fetch = file.position;
    const off_t reach = static_cast<off_t>(kReadBufferSize);
    b.start = backwards ? std::max<off_t>(0, file.position + count - reach) : file.position;
    b.bytes.resize(kReadBufferSize);
    const ssize_t got = ::pread(file.fd, b.bytes.data(), b.bytes.size(), b.start);
    b.bytes.resize(got < 0 ? 0 : static_cast<size_t>(got));
    if (got < 0) return -1;
  }
  const off_t available = b.start + static_cast<off_t>(b.bytes.size()) - file.position;
  const size_t served = static_cast<size_t>(std::clamp<off_t>(available, 0, count));
  std::memcpy(out, b.bytes.data() + (file.position - b.start), served);
  file.position += static_cast<off_t>(served);
  return static_cast<int32_t>(served);
}

void DosFiles::drop_read_buffers() {
  for (auto& file : handles_) {
    if (!file) continue;
    file->buffer = ReadBuffer{};
    file->window.drop();
  }
}

// A write of 0 bytes sets the file's length to the current position, as DOS's does.
int32_t DosFiles::write(int16_t handle, const void* buffer, uint16_t count) {
  OpenFile* file = find(handle);
  if (fault() || file == nullptr || !file->mode.write) {
    return -1;
  }
  drop_read_buffers();
  if (count == 0) {
    return ::ftruncate(file->fd, file->position) == 0 ? 0 : -1;
  }
  if (++faults_.writes == faults_.short_write_at) {
    count = std::min(count, faults_.short_write_bytes);
  }
  const ssize_t put = ::pwrite(file->fd, buffer, count, file->position);
  if (put < 0) return -1;
  file->position += put;
  return static_cast<int32_t>(put);
}

int32_t DosFiles::seek_elsewhere(int16_t handle, int32_t offset, uint16_t origin) {
  OpenFile* file = find(handle);
  struct stat st;
  if (fault() || file == nullptr || origin > 2 || (origin == 2 && ::fstat(file->fd, &st) != 0)) {
    return -1;
  }
  const off_t base = origin == 0 ? 0 : origin == 1 ? file->position : st.st_size;
  const off_t position = base + offset;
  if (position < 0 || position > INT32_MAX) {
    return -1;
  }
  file->position = position;
  return static_cast<int32_t>(position);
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
  handles_[handle - kFirstHandle].reset();
  return 0;
}

size_t DosFiles::open_handles() const {
  return static_cast<size_t>(
      std::count_if(handles_.begin(), handles_.end(), [](const auto& f) { return f.has_value(); }));
}

}  // namespace nodehost
