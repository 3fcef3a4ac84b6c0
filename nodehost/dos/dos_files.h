// The host's file services over a DosMount: DOS handles, DOS open modes with
// sharing across processes (share_mode.h), DOS create semantics, and a fault
// seam that makes a chosen operation fail or a chosen write come up short, so
// that tests can walk every failure.
//
// A handle opened for reading only is served from a read buffer of its own,
// as a disk cache would: a seek costs nothing, and a read that misses fills
// the buffer with the stretch of the file the reads are heading into (behind
// the position when they go backwards). A long file on a local folder is
// served instead from a mapped window (mapped_window.h) placed the same way,
// which saves the copy into the buffer; its last page, a read past its end or
// a window the guard found cut go to the buffer. On a network folder a fill
// that comes short of the end the server last gave is read again once. Any
// write through this host empties every buffer and window; bytes another
// process writes into a stretch already buffered are seen at the next fill
// (caller logs only grow at their end).
//
// A file whose mode gives no one write permission is DOS's read-only file,
// and a folder whose mode gives no one write permission takes no new file:
// the host refuses those writes and creates itself, for every user, root too.
// A file exists when any directory entry has its name, whatever it is.
//
// Every file is opened beneath the mounted folder (beneath.h), and only a
// regular file below 2 GiB, the most a DOS length can say; no write takes a
// file to 2 GiB. The host remembers what its services did with each file (the
// last write, the last failure and why), so that it can tell the sysop what
// the plug-ins keep silent.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "nodehost/dos/beneath.h"
#include "nodehost/dos/dos_path.h"
#include "nodehost/dos/mapped_window.h"
#include "nodehost/dos/share_mode.h"

namespace nodehost {

// The fault seam, for the tests: in a build that is not optimised, every
// file operation (exists, open, create, read, write, truncate, seek, length,
// close) is counted from 1, and the one numbered `fail_at` fails; writes of
// data are also counted on their own, and the one numbered `short_write_at`
// writes only `short_write_bytes`; flushes to the disk too, and
// `failing_flushes` of them fail from the one numbered `fail_flush_at` on, as
// a disk that lost the pages does. 0 is none. An optimised build has no seam:
// it counts nothing and fails nothing.
#ifndef NODEHOST_FAULT_SEAM
#define NODEHOST_FAULT_SEAM 0
#endif
inline constexpr bool kFaultSeam = NODEHOST_FAULT_SEAM != 0;

struct FileFaults {
  int fail_at = 0;
  int short_write_at = 0;
  uint16_t short_write_bytes = 0;
  int fail_flush_at = 0;
  int failing_flushes = 1;
  int operations = 0;
  int writes = 0;
  int flushes = 0;
};

// What this host's services did with one file. A handle that wrote flushes
// what it wrote to stable storage at its close; when the flush fails, what
// it appended is cut back and flushed again, and when that fails too, the
// file may hold it or not.
struct FileHistory {
  bool opened = false;
  std::optional<int32_t> last_write;  // bytes the last write put there; 0 for a cut
  bool settled = false;   // the last write is on stable storage (its handle closed well)
  bool in_doubt = false;  // what the last handle wrote may be in the file, or not
  std::string failure;    // why the last operation that failed did
  bool missing = false;   // that failure was that there is no such file
  std::string unread;     // why a read of the file failed: the reader saw less than it holds
};

// The most bytes a file may hold: a DOS length is a signed 32-bit number.
inline constexpr int64_t kMostFileLength = INT32_MAX;
inline constexpr char kTooLongText[] =
    "2 GiB or more, more than a DOS file length can say; move it aside and a new one starts";

// A file moved aside by the caller log's rotation carries a mark (an
// extended attribute with the time), set under the rotation's claim: for a
// minute, a writer that claimed it through a name another machine's cache
// still gave it, or the next rotation, sees that it is no longer the log.
// File systems without extended attributes go by the name alone.
void mark_moved_aside(int fd, const std::string& now_named);
bool moved_aside(int fd);

class DosFiles {
 public:
  // An open that meets a sharing conflict is tried again until `share_retry`
  // has passed, as DOS's sharing retry count does.
  // Throws std::system_error when the mounted folder cannot be opened.
  DosFiles(const DosMount& mount, std::chrono::milliseconds share_retry);
  ~DosFiles();
  DosFiles(const DosFiles&) = delete;
  DosFiles& operator=(const DosFiles&) = delete;

  int16_t exists(const char* path);  // 0 when there, -1 otherwise
  int16_t open(const char* path, uint16_t mode);
  int16_t create(const char* path, uint16_t permission);
  int16_t open_or_create(const char* path, uint16_t mode, uint16_t permission);
  // A read the handle's window or buffer holds, and a seek from the start,
  // are served here; the rest out of line.
  int32_t read(int16_t handle, void* buffer, uint16_t count) {
    OpenFile* file = find(handle);
    if (file == nullptr || !file->mode.read) return -1;
    if (fault()) return unread(*file, "the fault seam failed it");
    char* out = static_cast<char*>(buffer);
    if (serve_held(*file, out, count)) return count;
    return read_missed(*file, out, count);
  }
  int32_t write(int16_t handle, const void* buffer, uint16_t count);
  int32_t seek(int16_t handle, int32_t offset, uint16_t origin) {
    OpenFile* file = find(handle);
    if (origin != 0 || offset < 0 || file == nullptr) return seek_elsewhere(handle, offset, origin);
    if (fault()) return -1;
    file->position = offset;
    return offset;
  }
  int32_t length(int16_t handle);
  int16_t close(int16_t handle);

  // From now on every create and every open for writing fails, as in a
  // folder where nothing can be created or changed.
  void refuse_writes() { refuse_writes_ = true; }

  size_t open_handles() const;
  // The file a handle has open (its name beneath the folder), where its next
  // byte goes and whether it denies others writing; nullopt for no handle.
  struct HandlePlace {
    std::string name;
    int64_t position = 0;
    bool denies_write = false;
  };
  std::optional<HandlePlace> place_of(int16_t handle) {
    const OpenFile* file = find(handle);
    if (file == nullptr) return std::nullopt;
    return HandlePlace{file->name, file->position, file->mode.deny_write};
  }
  FileFaults& faults() { return faults_; }
  const Folder& folder() const { return folder_; }
  // Whether the folder may be shared with other machines (a network file system).
  bool shared() const { return shared_; }

  // What was done with the file a DOS path names; null when nothing was.
  const FileHistory* history(std::string_view dos_path) const;
  // The file a DOS path names, as the sysop finds it ("bbs/BINLOG.WYX").
  std::string shown_name(std::string_view dos_path) const;

 private:
  // Taken at the first fill and kept for the handle's life; never zero-filled,
  // as every fill writes what it holds.
  struct ReadBuffer {
    std::unique_ptr<char[]> bytes;
    size_t size = 0;  // the bytes it holds
    off_t start = 0;  // the file offset of bytes[0]
    bool covers(off_t position, size_t count) const {
      return position >= start &&
             position + static_cast<off_t>(count) <= start + static_cast<off_t>(size);
    }
  };
  struct OpenFile {
    int fd;
    std::string name;  // beneath the folder, the key of its history
    ShareMode mode;
    off_t position = 0;
    off_t last_fetch = -1;  // where the previous read that missed began, for the direction
    ReadBuffer buffer{};
    MappedWindow window{};
    bool mappable = true;  // false once a window of this handle was found cut
    bool wrote = false;    // a write went through this handle
    // The file's length before the handle's first write, and whether every
    // write since went at or past it: then what the handle wrote can be cut back.
    off_t length_before = -1;
    bool appends_only = true;
    // The true end found before the first write, where no other handle may
    // write meanwhile (this one denies writing): the end that write starts from.
    off_t end_before_writes = -1;
    bool created = false;  // the open made the file: its folder is flushed too
    // The true end last found through this handle, on a shared folder: a
    // read that comes short of it met a page or size the client cached stale.
    off_t known_end = -1;
  };
  enum class Create { No, KeepContent, Truncate };

  int16_t open_file(const char* path, uint16_t mode, Create create, uint16_t permission);
  // DOS's read-only rule (dos_files.cpp): a file no one may write, a folder
  // that takes no new file.
  static bool read_only(const struct stat& st);
  bool folder_read_only(const std::filesystem::path& name) const;
  Opened open_beneath(const std::filesystem::path& name, const ShareMode& mode, Create create,
                      uint16_t permission) const;
  // Notes why an operation on `name` failed (`error`, the errno behind it); -1.
  int16_t failed(const std::string& name, std::string why, int error = 0);
  // 0 once claimed, ETIMEDOUT when the conflict outlasted `deadline`, or the
  // errno of the failure.
  int claim_with_retry(int fd, const ShareMode& mode,
                       std::chrono::steady_clock::time_point deadline) const;
  bool still_named(const std::filesystem::path& name, const struct stat& opened) const;
  bool still_current(const std::filesystem::path& name, const struct stat& opened, int fd) const;
  int16_t add_handle(OpenFile file);
  OpenFile* find(int16_t handle) {
    const auto index = static_cast<size_t>(handle - kFirstHandle);
    if (index >= handles_.size()) return nullptr;
    return handles_[index].get();
  }
  static constexpr int16_t kFirstHandle = 5;  // 0 to 4 are DOS's standard handles
  // Counts one operation; true when it is to fail.
  bool fault() {
    if constexpr (kFaultSeam) return ++faults_.operations == faults_.fail_at;
    return false;
  }
  static bool serve_held(OpenFile& file, char* out, uint16_t count) {
    if (file.window.covers(file.position, count)) {
      if (!file.window.copy(file.position, out, count)) return false;
    } else if (file.buffer.covers(file.position, count)) {
      std::memcpy(out, file.buffer.bytes.get() + (file.position - file.buffer.start), count);
    } else {
      return false;
    }
    file.position += count;
    return true;
  }
  // The slow paths stay out of line, so the fast ones stay small.
  [[gnu::noinline]] int32_t read_missed(OpenFile& file, char* out, uint16_t count);
  // `backwards`: the reads go towards the file's start.
  bool map_window(OpenFile& file, uint16_t count, bool backwards);
  int32_t buffered_read(OpenFile& file, char* out, uint16_t count, bool backwards);
  bool fill(OpenFile& file);
  bool short_of_known_end(const OpenFile& file) const;
  [[gnu::noinline]] int32_t seek_elsewhere(int16_t handle, int32_t offset, uint16_t origin);
  // The file's length as the server holds it on a shared folder; -1, noted
  // in its history, when it cannot be known.
  off_t true_length_of(OpenFile& file);
  void drop_read_buffers();
  // Notes where a write at the handle's position starts, against the length before.
  void note_write_start(OpenFile& file);
  // Flushes what the handle wrote; when that fails, cuts back what it
  // appended and answers false.
  bool settle(OpenFile& file);
  bool flush(int fd, std::string& failure);
  // Notes why a read of `file` failed; -1.
  int32_t unread(const OpenFile& file, const std::string& why);

  const DosMount& mount_;
  Folder folder_;
  std::chrono::milliseconds share_retry_;
  bool shared_;  // the folder's file system may give stale sizes
  std::map<std::string, FileHistory> histories_;
  static constexpr size_t kMostHandles = 250;
  // Grown as files are opened, each file where it stays; an empty slot is a closed handle.
  std::vector<std::unique_ptr<OpenFile>> handles_;
  FileFaults faults_;
  bool refuse_writes_ = false;
};

}  // namespace nodehost
