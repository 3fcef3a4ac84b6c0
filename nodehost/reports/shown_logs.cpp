/*
 * Makes a temporary folder with filtered copies of a system folder's caller logs. The constructor
 * makes the folder, then reads each log it finds through CallerLog, applies the Privacy rules to
 * each record and writes what is kept in blocks. The folder lives as long as the object, and a
 * failure part way removes it before the error goes on.
 */
#include "nodehost/reports/shown_logs.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "nodehost/dos/beneath.h"
#include "nodehost/dos/dos_path.h"
#include "nodehost/reports/caller_log.h"
#include "nodehost/session/host_error.h"

namespace nodehost {
namespace {

constexpr const char* kLogNames[] = {"BINLOG.WYX", "BINLOG.PB"};
constexpr size_t kRecordsAWrite = 1024;

std::filesystem::path made_folder() {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern =
      (std::filesystem::path(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") / "nodehost-XXXXXX")
          .string();
  // mkdtemp replaces the X's in place, so pattern then holds the real folder's name.
  if (::mkdtemp(pattern.data()) == nullptr) {
    throw HostError("cannot make a folder for the shown logs: " + pattern + ": " +
                    std::strerror(errno));
  }
  return pattern;
}

// Whether the system folder has a file of the DOS name (in any letter case).
bool has_log(const std::filesystem::path& sysdir, const char* name) {
  const auto relative = DosMount("C:\\BBS\\", sysdir).relative(name);
  return relative && Folder(sysdir).find(*relative).ok();
}

void write_all(int fd, const std::string& bytes, const std::filesystem::path& file) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
    // An interrupted write is tried again, and a short one goes on from the first byte not yet
    // written.
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) throw HostError(file.string() + ": " + std::strerror(errno));
    done += static_cast<size_t>(wrote);
  }
}

void copy_shown(const CallerLog& log, const Privacy& privacy, const std::filesystem::path& copy) {
  // O_EXCL makes an existing file of that name an error instead of writing over it; 0600 leaves
  // the copy to its owner.
  const int fd = ::open(copy.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) throw HostError(copy.string() + ": " + std::strerror(errno));
  std::string kept;
  try {
    log.visit_from(0, [&](size_t, const calllog::CallRecord& r) {
      if (privacy.hides(r)) return;
      const calllog::CallRecord shown = privacy.shown(r);
      kept.append(reinterpret_cast<const char*>(&shown), sizeof shown);
      // Writing out at 1024 records bounds the buffer however long the log is.
      if (kept.size() < kRecordsAWrite * sizeof shown) return;
      write_all(fd, kept, copy);
      kept.clear();
    });
    // Writes the last, partly filled block. With no record kept there is nothing to write and the
    // copy stays an empty file.
    write_all(fd, kept, copy);
  } catch (...) {
    ::close(fd);
    throw;
  }
  ::close(fd);
}

}  // namespace

ShownLogs::ShownLogs(const std::filesystem::path& sysdir, const Privacy& privacy)
    : folder_(made_folder()) {
  try {
    for (const char* name : kLogNames) {
      if (!has_log(sysdir, name)) continue;
      const CallerLog log(sysdir, name);
      copy_shown(log, privacy, folder_ / log.file_named());
      // Also set when the privacy rules leave the copy empty.
      holds_a_log_ = true;
    }
  } catch (...) {
    // No destructor runs for an object whose constructor throws, so the folder has to be removed
    // here.
    std::error_code error;
    std::filesystem::remove_all(folder_, error);
    throw;
  }
}

ShownLogs::~ShownLogs() {
  // With an error code to fill, a failed removal does not throw out of the destructor.
  std::error_code error;
  std::filesystem::remove_all(folder_, error);
}

}  // namespace nodehost
