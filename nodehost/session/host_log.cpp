#include "nodehost/session/host_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>

#include "nodehost/caller/cp437.h"
#include "nodehost/common/retry.h"
#include "nodehost/dos/share_mode.h"
#include "nodehost/dos/true_end.h"

namespace nodehost {
namespace {

// How long a line waits for the nodes appending before it.
constexpr std::chrono::seconds kMostAppendWait{10};

// Cuts the file back to `end`, where a line that went out short or was
// never flushed began, and flushes the cut.
void cut_back(int fd, off_t end, std::string& failure) {
  std::string flushed;
  const bool cut =
      retry_interrupted([&] { return ::ftruncate(fd, end); }) == 0 && settle_writes(fd, flushed);
  failure +=
      cut ? "; the line was taken back out" : "; what went out of it could not be taken back";
}

// Writes the line at the file's true end under the append claim, and makes
// it reach stable storage before the claim goes; a line that cannot is cut back.
bool append_line(int fd, bool shared, const std::string& line, std::string& failure) {
  if (const int refused = claim_append_by(fd, std::chrono::steady_clock::now() + kMostAppendWait)) {
    failure = refused == ETIMEDOUT ? "held by another node" : std::strerror(refused);
    return false;
  }
  const std::optional<off_t> end = true_length(fd, shared, LengthFor::Writing, failure);
  const ssize_t put =
      end ? retry_interrupted([&] { return ::pwrite(fd, line.data(), line.size(), *end); }) : -1;
  const bool whole = put == static_cast<ssize_t>(line.size());
  if (end && !whole) failure = put < 0 ? error_text(errno) : "the line went out short";
  const bool settled = whole && settle_writes(fd, failure);
  if (end && !settled && put != 0) cut_back(fd, *end, failure);
  give_back_append(fd);
  return settled;
}

// One text is one line: a line end, an escape or any other control byte a
// plug-in's text holds is shown as the glyph a CP437 screen gives it, so
// that a reader of the log (tail -f on a terminal) never obeys it.
std::string one_line(std::string_view cp437_text) {
  std::string utf8;
  for (const char c : cp437_text)
    utf8 += cp437_glyph(static_cast<unsigned char>(c));
  return utf8;
}

constexpr mode_t kAnyWrite = S_IWUSR | S_IWGRP | S_IWOTH;

// The read-only rule of the board's files: a log whose mode gives no one
// write permission is not written, and a folder with none takes no new log,
// for every user, root too. Empty when the log may be written, else why not.
std::string read_only_refusal(int status, const struct stat& log, int folder_status,
                              const struct stat& folder) {
  if (status == 0) {
    return S_ISREG(log.st_mode) && (log.st_mode & kAnyWrite) == 0
               ? "read-only: its mode gives no one write permission"
               : "";
  }
  if (status == ENOENT && folder_status == 0 && (folder.st_mode & kAnyWrite) == 0) {
    return "its folder is read-only: its mode gives no one write permission";
  }
  return "";
}

}  // namespace

HostLog::HostLog(const Folder& folder, std::filesystem::path file, uint16_t node)
    : folder_(folder),
      file_(std::move(file)),
      node_(node),
      shared_(file_.empty()
                  ? sizes_may_be_stale(folder_.path(), folder_.fd())
                  : sizes_may_be_stale(file_.has_parent_path() ? file_.parent_path() : ".")) {}

std::string HostLog::refusal(int status, const struct stat& log) const {
  struct stat folder {};
  if (file_.empty()) {
    return read_only_refusal(status, log, status == ENOENT ? folder_.status("", folder) : -1,
                             folder);
  }
  const std::filesystem::path parent = file_.has_parent_path() ? file_.parent_path() : ".";
  const int folder_status = status == ENOENT && ::stat(parent.c_str(), &folder) == 0 ? 0 : -1;
  return read_only_refusal(status, log, folder_status, folder);
}

// A log that is there is opened as it is and judged by the status its open
// found, so a network folder's server is not asked about the name first;
// a log that could not be opened is asked why, and one that is not there is
// made.
bool HostLog::write(Clock when, std::string_view cp437_text, std::string& failure) const {
  const std::string line = format_timestamp(when) + " node " + std::to_string(node_) + "  " +
                           one_line(cp437_text) + "\n";
  std::optional<Opened> log(open_log(O_WRONLY));
  struct stat st = log->status();
  const int before = log->ok() ? 0 : status_of_log(st);
  if (std::string refused = refusal(before, st); !refused.empty()) {
    failure = std::move(refused);
    return false;
  }
  if (before == ENOENT) log.emplace(open_log(O_WRONLY | O_CREAT));
  if (!log->ok()) {
    failure = log->failure();
    return false;
  }
  // Flushed already: a close that fails loses nothing more. A log this line
  // made has its folder's entry flushed too.
  const std::filesystem::path folder = file_.empty()             ? folder_.path()
                                       : file_.has_parent_path() ? file_.parent_path()
                                                                 : ".";
  return append_line(log->fd(), shared_, line, failure) &&
         (before != ENOENT || settle_folder(folder, failure));
}

Opened HostLog::open_log(int flags) const {
  return file_.empty() ? folder_.open(kHostLogFile, flags, 0666) : open_regular(file_, flags, 0666);
}

int HostLog::status_of_log(struct stat& st) const {
  if (file_.empty()) return folder_.status(kHostLogFile, st);
  return ::stat(file_.c_str(), &st) == 0 ? 0 : errno;
}

std::filesystem::path HostLog::file() const {
  return file_.empty() ? folder_.path() / kHostLogFile : file_;
}

}  // namespace nodehost
