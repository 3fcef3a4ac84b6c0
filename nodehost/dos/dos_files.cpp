#include "nodehost/dos/dos_files.h"
#include "host/abi/services.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <future>
#include <thread>

#include "nodehost/common/retry.h"
#include "nodehost/dos/true_end.h"

namespace nodehost {
namespace {

constexpr size_t kReadBufferSize = size_t{256} * 1024;
constexpr off_t kLeastMappedFile = off_t{1024} * 1024;
constexpr size_t kWindowSize = size_t{16} * 1024 * 1024;

int open_flags(const ShareMode& mode) {
  // A write-only open reads nothing through its handle, but its descriptor is
  // read-write where the file allows: its sharing claims are then shared locks.
  return mode.write ? O_RDWR : O_RDONLY;
}

constexpr char kHeldElsewhere[] = "held by another node";
constexpr char kMovedAside[] = "moved aside by a rotation at every open";
constexpr char kWouldBeTooLong[] =
    "would grow to 2 GiB, more than a DOS file length can say; move it aside and a new one starts";

// Writes all of `count` bytes at `at` as far as the disk lets it; the bytes
// written, and why it stopped short.
std::pair<int32_t, std::string> write_all(int fd, const void* buffer, uint16_t count, off_t at) {
  const auto* bytes = static_cast<const char*>(buffer);
  int32_t put = 0;
  while (put < count) {
    const ssize_t n = retry_interrupted(
        [&] { return ::pwrite(fd, bytes + put, static_cast<size_t>(count - put), at + put); });
    if (n <= 0) return {put, n < 0 ? error_text(errno) : "the disk took no more"};
    put += static_cast<int32_t>(n);
  }
  return {put, ""};
}

mode_t permission_bits(uint16_t permission) {
  return (permission & kCreateWritable) ? 0666 : 0444;
}

}  // namespace

constexpr char kMovedAsideMark[] = "user.nodehost.moved-aside";

// Longer than any shared folder keeps a name cached: a file moved back under
// the log's name later is the log again.
constexpr std::chrono::seconds kMovedAsideFor{60};

void mark_moved_aside(int fd, const std::string& now_named) {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  const std::string mark =
      std::to_string(std::chrono::duration_cast<std::chrono::seconds>(now).count()) + " " +
      now_named;
  ::fsetxattr(fd, kMovedAsideMark, mark.data(), mark.size(), 0);
}

bool moved_aside(int fd) {
  char mark[64] = {};
  if (::fgetxattr(fd, kMovedAsideMark, mark, sizeof mark - 1) <= 0) return false;
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(
      std::chrono::system_clock::now().time_since_epoch());
  const auto at = std::chrono::seconds(std::strtoll(mark, nullptr, 10));
  return now - at < kMovedAsideFor && at - now < kMovedAsideFor;
}

DosFiles::DosFiles(const DosMount& mount, std::chrono::milliseconds share_retry)
    : mount_(mount),
      folder_(mount.folder()),
      share_retry_(share_retry),
      shared_(sizes_may_be_stale(folder_.path(), folder_.fd())) {
  install_mapped_window_guard();
}

DosFiles::~DosFiles() {
  for (auto& file : handles_) {
    if (file) ::close(file->fd);
  }
}

int16_t DosFiles::exists(const char* path) {
  bool found_now = false;
  const auto name = mount_.relative(path, &found_now);
  if (fault() || !name) return -1;
  if (found_now) return 0;  // looked up this moment, in the folder itself
  // Any entry of the name is there, even one no open will take.
  const Opened found = folder_.find(*name);
  if (found.ok()) return 0;
  return found.error() == ENOENT ? -1 : failed(name->string(), found.failure());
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
  const auto name = mount_.relative(path);
  if (fault() || !share || !name || (refuse_writes_ && (create != Create::No || share->write))) {
    return -1;
  }
  struct stat st;
  // A create asks about the name first: a new file's folder must take it,
  // and a file the open makes is written whatever mode it is given.
  const int named = create == Create::No ? 0 : folder_.status(*name, st);
  const bool created = named == ENOENT;
  if (created && folder_read_only(*name)) {
    return failed(name->string(), std::strerror(EACCES), EACCES);
  }
  const auto deadline = std::chrono::steady_clock::now() + share_retry_;
  std::optional<Opened> file;
  ShareBackOff back_off;
  for (;;) {
    file.emplace(open_beneath(*name, *share, create, permission));
    if (!file->ok()) return failed(name->string(), file->failure(), file->error());
    st = file->status();
    if (share->write && !created && read_only(st)) {
      return failed(name->string(), std::strerror(EACCES), EACCES);
    }
    if (st.st_size > kMostFileLength) return failed(name->string(), kTooLongText);
    if (const int refused = claim_with_retry(file->fd(), *share, deadline)) {
      return failed(name->string(), refused == ETIMEDOUT ? kHeldElsewhere : std::strerror(refused),
                    refused);
    }
    if (!share->write || still_current(*name, st, file->fd())) break;
    // The name may give the old file a moment longer on a shared folder.
    if (std::chrono::steady_clock::now() >= deadline) return failed(name->string(), kMovedAside);
    std::this_thread::sleep_for(back_off.next());
  }
  if (create == Create::Truncate && ::ftruncate(file->fd(), 0) != 0) {
    return failed(name->string(), std::strerror(errno));
  }
  const int16_t handle = add_handle(
      OpenFile{.fd = file->fd(), .name = name->string(), .mode = *share, .created = created});
  if (handle == -1) return failed(name->string(), "too many files open");
  file->release();
  histories_[name->string()].opened = true;
  return handle;
}

// DOS's read-only attribute is a file mode with no write bit for anyone, and a
// folder with none takes no new file. The host refuses such a write or create
// itself, for every user, so root (whom the kernel lets through) meets the
// same board as anyone; what the kernel refuses besides is refused as well.
// A file is judged by the status its open found, so a network folder's
// server is not asked about the name once more.
bool DosFiles::read_only(const struct stat& st) {
  constexpr mode_t kAnyWrite = S_IWUSR | S_IWGRP | S_IWOTH;
  return S_ISREG(st.st_mode) && (st.st_mode & kAnyWrite) == 0;
}

bool DosFiles::folder_read_only(const std::filesystem::path& name) const {
  constexpr mode_t kAnyWrite = S_IWUSR | S_IWGRP | S_IWOTH;
  struct stat st;
  return folder_.status(name.parent_path(), st) == 0 && S_ISDIR(st.st_mode) &&
         (st.st_mode & kAnyWrite) == 0;
}

Opened DosFiles::open_beneath(const std::filesystem::path& name, const ShareMode& mode,
                              Create create, uint16_t permission) const {
  const int creates = create == Create::No ? 0 : O_CREAT;
  Opened file = folder_.open(name, open_flags(mode) | creates, permission_bits(permission));
  if (file.ok() || file.error() != EACCES || mode.read) return file;
  // A file the host may write but not read (mode 0200): a write-only descriptor.
  Opened write_only = folder_.open(name, O_WRONLY | creates, permission_bits(permission));
  if (write_only.ok()) return write_only;
  return file;
}

int16_t DosFiles::failed(const std::string& name, std::string why, int error) {
  FileHistory& history = histories_[name];
  history.failure = std::move(why);
  history.missing = error == ENOENT;
  return -1;
}

int DosFiles::claim_with_retry(int fd, const ShareMode& mode,
                               std::chrono::steady_clock::time_point deadline) const {
  return claim_share_mode_by(fd, mode, deadline);
}

// A file that was moved aside while its claim was waited for (the caller log
// rotated under its claim) is no longer the file the name gives: a writer
// opens the name again, as DOS's sharing retry opens the name each time.
bool DosFiles::still_named(const std::filesystem::path& name, const struct stat& opened) const {
  struct stat now;
  return folder_.status(name, now) == 0 && now.st_dev == opened.st_dev &&
         now.st_ino == opened.st_ino;
}

// Whether the name still gives the opened file and no rotation marked it as
// moved aside. On a shared folder both are asked of the server at once, in
// the time of one round trip.
bool DosFiles::still_current(const std::filesystem::path& name, const struct stat& opened,
                             int fd) const {
  if (!shared_) return still_named(name, opened) && !moved_aside(fd);
  auto named = std::async(std::launch::async, [&] { return still_named(name, opened); });
  const bool marked = moved_aside(fd);
  return named.get() && !marked;
}

int16_t DosFiles::add_handle(OpenFile file) {
  auto free_slot = std::find(handles_.begin(), handles_.end(), nullptr);
  if (free_slot == handles_.end()) {
    if (handles_.size() == kMostHandles) return -1;
    free_slot = handles_.insert(handles_.end(), nullptr);
  }
  *free_slot = std::make_unique<OpenFile>(std::move(file));
  return static_cast<int16_t>(kFirstHandle + (free_slot - handles_.begin()));
}

int32_t DosFiles::read_missed(OpenFile& file, char* out, uint16_t count) {
  if (file.mode.write) {
    const ssize_t got =
        retry_interrupted([&] { return ::pread(file.fd, out, count, file.position); });
    if (got < 0) return unread(file, error_text(errno));
    file.position += got;
    return static_cast<int32_t>(got);
  }
  const bool backwards = file.last_fetch >= 0 && file.position < file.last_fetch;
  file.last_fetch = file.position;
  if (file.window.cut()) {
    // The file was cut under the window: nothing held of it is trusted again.
    file.window.drop();
    file.mappable = false;
  } else if (map_window(file, count, backwards) && serve_held(file, out, count)) {
    return count;
  }
  return buffered_read(file, out, count, backwards);
}

// A window of a long file for a read it can hold: ending just past the read
// when the reads go backwards, starting at it otherwise, and within the
// file's length as it is now. The read buffer goes when a window comes. On a
// network folder none is mapped: there a fill that comes short of the true
// end is read again, which only the buffer does.
bool DosFiles::map_window(OpenFile& file, uint16_t count, bool backwards) {
  struct stat st;
  if (shared_ || !file.mappable || count == 0 || ::fstat(file.fd, &st) != 0 ||
      st.st_size < kLeastMappedFile) {
    return false;
  }
  const off_t page = ::sysconf(_SC_PAGESIZE);
  const off_t reach = static_cast<off_t>(kWindowSize);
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
  file.buffer.size = 0;  // a handle reads through one or the other, never a stale buffer
  return true;
}

int32_t DosFiles::buffered_read(OpenFile& file, char* out, uint16_t count, bool backwards) {
  ReadBuffer& b = file.buffer;
  if (!b.covers(file.position, count)) {
    const off_t reach = static_cast<off_t>(kReadBufferSize);
    b.start = backwards ? std::max<off_t>(0, file.position + count - reach) : file.position;
    if (!fill(file)) return -1;
    // Short of the end the server gave: the client served a page or a size
    // from before another machine's append. The end is found once more
    // (which drops the client's pages) and the range read again.
    if (short_of_known_end(file)) {
      if (true_length_of(file) < 0 || !fill(file)) return -1;
      if (short_of_known_end(file)) {
        unread(file, "it read " + std::to_string(b.start + static_cast<off_t>(b.size)) +
                         " of its " + std::to_string(file.known_end) + " bytes");
      }
    }
  }
  const off_t available = b.start + static_cast<off_t>(b.size) - file.position;
  const size_t served = static_cast<size_t>(std::clamp<off_t>(available, 0, count));
  std::memcpy(out, b.bytes.get() + (file.position - b.start), served);
  file.position += static_cast<off_t>(served);
  return static_cast<int32_t>(served);
}

bool DosFiles::fill(OpenFile& file) {
  ReadBuffer& b = file.buffer;
  if (!b.bytes) b.bytes = std::make_unique_for_overwrite<char[]>(kReadBufferSize);
  const ssize_t got =
      retry_interrupted([&] { return ::pread(file.fd, b.bytes.get(), kReadBufferSize, b.start); });
  b.size = got < 0 ? 0 : static_cast<size_t>(got);
  if (got < 0) unread(file, error_text(errno));
  return got >= 0;
}

bool DosFiles::short_of_known_end(const OpenFile& file) const {
  const ReadBuffer& b = file.buffer;
  return shared_ && b.start + static_cast<off_t>(b.size) <
                        std::min(file.known_end, b.start + static_cast<off_t>(kReadBufferSize));
}

void DosFiles::drop_read_buffers() {
  for (auto& file : handles_) {
    if (!file) continue;
    file->buffer.size = 0;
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
  note_write_start(*file);
  FileHistory& history = histories_[file->name];
  history.last_write = 0;
  history.settled = false;
  if (count == 0) {
    return ::ftruncate(file->fd, file->position) == 0 ? 0
                                                      : failed(file->name, std::strerror(errno));
  }
  if (file->position + count > kMostFileLength) {
    return failed(file->name, kWouldBeTooLong);
  }
  const uint16_t asked = count;
  if (kFaultSeam && ++faults_.writes == faults_.short_write_at) {
    count = std::min(count, faults_.short_write_bytes);
  }
  auto [put, why] = write_all(file->fd, buffer, count, file->position);
  file->position += put;
  file->wrote = true;
  history.last_write = put;
  if (put < asked) {
    history.failure =
        why.empty() ? "wrote " + std::to_string(put) + " of " + std::to_string(asked) + " bytes"
                    : why;
  }
  return put == 0 && !why.empty() ? -1 : put;
}

int32_t DosFiles::seek_elsewhere(int16_t handle, int32_t offset, uint16_t origin) {
  OpenFile* file = find(handle);
  if (fault() || file == nullptr || origin > 2) {
    return -1;
  }
  const off_t base = origin == 0 ? 0 : origin == 1 ? file->position : true_length_of(*file);
  if (base < 0) return -1;
  const off_t position = base + offset;
  if (position < 0 || position > INT32_MAX) {
    return -1;
  }
  file->position = position;
  return static_cast<int32_t>(position);
}

int32_t DosFiles::length(int16_t handle) {
  OpenFile* file = find(handle);
  if (fault() || file == nullptr) {
    return -1;
  }
  const off_t size = true_length_of(*file);
  return size < 0 || size > INT32_MAX ? -1 : static_cast<int32_t>(size);
}

off_t DosFiles::true_length_of(OpenFile& file) {
  std::string why;
  const LengthFor use = file.mode.read ? LengthFor::Reading : LengthFor::Writing;
  const std::optional<off_t> size = true_length(file.fd, shared_, use, why);
  if (size && file.mode.deny_write && !file.wrote) file.end_before_writes = *size;
  if (size && !file.mode.write) {
    file.known_end = *size;
    file.buffer.size = 0;  // a reader asking again reads the file as it is now
  }
  if (!size) {
    failed(file.name, why);
    if (!file.mode.write) unread(file, why);
  }
  return size.value_or(-1);
}

int32_t DosFiles::unread(const OpenFile& file, const std::string& why) {
  histories_[file.name].unread = why;
  return -1;
}

// The first write of a handle that appends starts at the file's end: what the
// handle writes from there on can be cut back to it. A write before it, or a
// first write inside the file, overwrites bytes a cut would not give back.
void DosFiles::note_write_start(OpenFile& file) {
  if (file.length_before < 0) {
    struct stat st {};
    const bool known = file.end_before_writes >= 0 ||
                       retry_interrupted([&] { return ::fstat(file.fd, &st); }) == 0;
    const off_t end = file.end_before_writes >= 0 ? file.end_before_writes : st.st_size;
    file.length_before = file.position;
    file.appends_only = known && file.position >= end;
  } else if (file.position < file.length_before) {
    file.appends_only = false;
  }
}

bool DosFiles::flush(int fd, std::string& failure) {
  const int number = ++faults_.flushes;
  if (faults_.fail_flush_at > 0 && number >= faults_.fail_flush_at &&
      number < faults_.fail_flush_at + faults_.failing_flushes) {
    failure = flush_failure_text(EIO);
    return false;
  }
  return settle_writes(fd, failure);
}

// What the handle wrote is on stable storage before anything says it is
// there; a flush that fails takes back out what the handle appended, so that
// it is known not to be there, and when even that fails the file may hold it.
bool DosFiles::settle(OpenFile& file) {
  FileHistory& history = histories_[file.name];
  std::string why;
  const auto folder = folder_.path() / std::filesystem::path(file.name).parent_path();
  if (flush(file.fd, why) && (!file.created || settle_folder(folder, why))) {
    history.settled = true;
    history.in_doubt = false;
    return true;
  }
  std::string again;
  const bool cut =
      file.appends_only &&
      retry_interrupted([&] { return ::ftruncate(file.fd, file.length_before); }) == 0 &&
      flush(file.fd, again);
  history.in_doubt = !cut;
  history.settled = cut;
  if (cut) history.last_write = 0;
  history.failure =
      why + (cut ? "; what it wrote was taken back out"
                 : "; it could not be taken back out, so the file may hold it or not");
  return false;
}

// What was written is settled before the descriptor, and with it the
// handle's sharing claims, goes: the next writer then finds it there. Once
// settled, a close that fails (a network file system reports a late error
// there) loses nothing more, and Linux lets go of the descriptor whatever
// it answers.
int16_t DosFiles::close(int16_t handle) {
  OpenFile* file = find(handle);
  if (fault() || file == nullptr) {
    return -1;
  }
  const bool flushed = !file->wrote || settle(*file);
  const int closed = ::close(file->fd);
  const int error = errno;
  const std::string name = file->name;
  handles_[handle - kFirstHandle].reset();
  if (!flushed) return -1;
  return closed != 0 && error != EINTR ? failed(name, error_text(error)) : 0;
}

size_t DosFiles::open_handles() const {
  return static_cast<size_t>(
      std::count_if(handles_.begin(), handles_.end(), [](const auto& f) { return f != nullptr; }));
}

}  // namespace nodehost

namespace nodehost {

const FileHistory* DosFiles::history(std::string_view dos_path) const {
  const auto name = mount_.relative_as_found(dos_path);
  const auto found = name ? histories_.find(name->string()) : histories_.end();
  return found == histories_.end() ? nullptr : &found->second;
}

std::string DosFiles::shown_name(std::string_view dos_path) const {
  const auto name = mount_.relative_as_found(dos_path);
  return name ? (mount_.folder() / *name).string() : std::string(dos_path);
}

}  // namespace nodehost
