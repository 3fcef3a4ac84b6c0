/*
 * Reads a log of fixed-size records through one descriptor, held open for the life of a CallerLog.
 * A file text with a '/' is a path of this machine; any other is a DOS name resolved beneath the
 * system folder, and the free functions here make the same distinction. count_again() sets how
 * many whole records there are, and the visits, forward or backward, read up to that count in
 * windows that share one buffer. Failures to open or read the log end in fail(), which throws
 * HostError. The last functions work out days and minutes from a record.
 */
#include "nodehost/reports/caller_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "nodehost/caller/cp437.h"
#include "nodehost/common/echo_text.h"
#include "nodehost/dos/beneath.h"
#include "nodehost/dos/dos_files.h"
#include "nodehost/dos/dos_path.h"
#include "nodehost/dos/share_mode.h"
#include "nodehost/dos/true_end.h"
#include "nodehost/session/host_error.h"

namespace nodehost {
namespace {

constexpr int kFirstYear = 1900;
constexpr int kMinutesPerDay = 24 * 60;
constexpr size_t kWindowRecords = 4096;  // 800 KB read at a time

// Gives the path relative to the system folder, or nothing when the text does not convert to CP437
// or the mount does not take it as a name of its own.
std::optional<std::filesystem::path> name_beneath(const std::filesystem::path& sysdir,
                                                  const std::string& file) {
  const DosMount mount("C:\\BBS\\", sysdir);
  const auto name = utf8_to_cp437(file, nullptr);
  return name ? mount.relative(*name) : std::nullopt;
}

std::string not_a_log_name(const std::string& file) {
  return echo(file) + " is not a file name in the system folder";
}

std::filesystem::path log_path(const std::filesystem::path& sysdir, const std::string& file) {
  const auto path = name_beneath(sysdir, file);
  if (!path) throw HostError("--file: " + not_a_log_name(file));
  return *path;
}

// The log, opened beneath the system folder as the plug-ins' files are, or
// as given when it is a path of this machine's.
Opened open_log(const std::filesystem::path& sysdir, const std::string& file) {
  if (file.find('/') != std::string::npos) return open_regular(file, O_RDONLY);
  return Folder(sysdir).open(log_path(sysdir, file), O_RDONLY);
}

std::string file_name_of(const std::filesystem::path& sysdir, const std::string& file) {
  if (file.find('/') != std::string::npos) return std::filesystem::path(file).filename().string();
  return log_path(sysdir, file).filename().string();
}

}  // namespace

// The folder's file system says whether the log's size can be stale.
std::filesystem::path caller_log_folder(const std::filesystem::path& sysdir,
                                        const std::string& file) {
  if (file.find('/') == std::string::npos) return sysdir;
  const std::filesystem::path parent = std::filesystem::path(file).parent_path();
  return parent.empty() ? "." : parent;
}

// True only when the file does not exist. Any other trouble, a bad name included, gives false and
// is left for opening the log to report. lstat does not follow links, so a link that leads nowhere
// counts as present.
bool caller_log_missing(const std::filesystem::path& sysdir, const std::string& file) {
  if (file.find('/') != std::string::npos) {
    struct stat st;
    return ::lstat(file.c_str(), &st) != 0 && errno == ENOENT;
  }
  const auto name = name_beneath(sysdir, file);
  if (!name) return false;
  const Opened found = Folder(sysdir).find(*name);
  return !found.ok() && found.error() == ENOENT;
}

// shared_ is worked out from folder_, so the class must declare folder_ first: members are
// initialized in the order of their declaration, not of this list.
CallerLog::CallerLog(const std::filesystem::path& sysdir, const std::string& file)
    : named_(file_name_of(sysdir, file)),
      shown_(printable(file)),
      folder_(caller_log_folder(sysdir, file)),
      shared_(sizes_may_be_stale(folder_)),
      file_(open_log(sysdir, file)) {
  if (!file_.ok()) fail(file_.failure());
  count_again();
}

bool CallerLog::written_elsewhere() const {
  // Qualified because the member of the same name would otherwise hide the function.
  return nodehost::written_elsewhere(file_.fd());
}

// Measures the file again through the same descriptor, so that later visits take in records added
// since. A length of three records and 5 bytes gives 3 records and a tail of 5. The members are
// set only after every check, so a failure leaves the earlier count standing.
void CallerLog::count_again() {
  std::string why;
  const std::optional<off_t> size = true_length(file_.fd(), shared_, LengthFor::Reading, why);
  if (!size) fail(why);
  if (*size > kMostFileLength) fail(kTooLongText);
  struct stat st;
  if (::fstat(file_.fd(), &st) != 0) fail(std::strerror(errno));
  device_ = st.st_dev;
  inode_ = st.st_ino;
  const auto length = static_cast<size_t>(*size);
  records_ = length / calllog::kRecordSize;
  tail_bytes_ = length % calllog::kRecordSize;
}

// False once the file's last name is removed, though the descriptor can still read it. A renamed
// file still counts as linked.
bool CallerLog::linked() const {
  struct stat st;
  return ::fstat(file_.fd(), &st) == 0 && st.st_nlink > 0;
}

void CallerLog::fail(const std::string& why) const {
  throw HostError("cannot read caller log " + shown_ + ": " + why);
}

// Fills the window with exactly these records, replacing what it held. A visitor must therefore
// not start another visit of the same log, which would overwrite the records still to be shown.
void CallerLog::read_window(size_t first, size_t count) const {
  window_.resize(count * calllog::kRecordSize);
  size_t done = 0;
  while (done < window_.size()) {
    const ssize_t got = ::pread(file_.fd(), window_.data() + done, window_.size() - done,
                                static_cast<off_t>(first * calllog::kRecordSize + done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) fail(std::strerror(errno));
    // The range lies within the counted records, so an end of file here means the log was cut
    // after it was counted.
    if (got == 0) fail("it grew shorter while it was read");
    done += static_cast<size_t>(got);
  }
}

// From 0, a log of 10000 records is read as windows of 4096, 4096 and 1808. A first at or past the
// count visits nothing.
void CallerLog::visit_from(size_t first, const Visit& visit) const {
  for (size_t at = first; at < records_; at += kWindowRecords) {
    const size_t count = std::min(kWindowRecords, records_ - at);
    read_window(at, count);
    for (size_t i = 0; i < count; ++i) {
      const auto* bytes = reinterpret_cast<const uint8_t*>(window_.data());
      visit(at + i, calllog::from_bytes(bytes + i * calllog::kRecordSize));
    }
  }
}

// Finds where visit_from() must start to pass the last `count` records that keep accepts. If it
// accepts records 2, 5 and 8 of ten, a count of 2 gives 5, and a count of 4 gives 0 as there are
// too few. A count of 0 gives the end, from which nothing is visited.
size_t CallerLog::first_of_last(size_t count, const Keep& keep) const {
  if (count == 0) return records_;
  size_t kept = 0;
  // Windows are laid from the end: 10000 records are read from 5904, then 1808, then 0, so a
  // search that ends early reads only the log's last part.
  for (size_t end = records_; end > 0;) {
    const size_t at = end > kWindowRecords ? end - kWindowRecords : 0;
    read_window(at, end - at);
    // i stays one above the record's place, since an unsigned index counted down past 0 would
    // wrap.
    for (size_t i = end - at; i > 0; --i) {
      const auto* bytes = reinterpret_cast<const uint8_t*>(window_.data());
      if (keep(calllog::from_bytes(bytes + (i - 1) * calllog::kRecordSize)) && ++kept == count) {
        return at + i - 1;
      }
    }
    end = at;
  }
  return 0;
}

// Goes from the newest record to the oldest until visit returns false, and then returns false
// itself. True means that every record was seen, as it also does for an empty log.
bool CallerLog::visit_back(
    const std::function<bool(size_t index, const calllog::CallRecord&)>& visit) const {
  for (size_t end = records_; end > 0;) {
    const size_t at = end > kWindowRecords ? end - kWindowRecords : 0;
    read_window(at, end - at);
    for (size_t i = end - at; i > 0; --i) {
      const auto* bytes = reinterpret_cast<const uint8_t*>(window_.data());
      if (!visit(at + i - 1, calllog::from_bytes(bytes + (i - 1) * calllog::kRecordSize))) {
        return false;
      }
    }
    end = at;
  }
  return true;
}

// Throws HostError for a text that is neither a path nor a name in the system folder, as opening
// the log does.
std::filesystem::path caller_log_location(const std::filesystem::path& sysdir,
                                          const std::string& file) {
  if (file.find('/') != std::string::npos) return file;
  return sysdir / log_path(sysdir, file);
}

// Returns the complaint instead of throwing it, or "" for a good name.
std::string caller_log_name_check(const std::string& file) {
  if (file.find('/') != std::string::npos) return "";    // a path of this machine's
  const std::filesystem::path nowhere = "/nonexistent";  // names only; no folder is looked in
  return name_beneath(nowhere, file) ? "" : not_a_log_name(file);
}

// Meant for a log whose tail is not empty; the numbers are those of the last count.
std::string incomplete_tail_text(const CallerLog& log) {
  return printable(log.file_named()) +
         " ends in an incomplete record: " + std::to_string(log.tail_bytes()) + " bytes after " +
         std::to_string(log.record_count()) + " whole records";
}

Day day_of(const calllog::CallRecord& record) {
  // The record's year counts from 1900, so 125 is 2025.
  return {kFirstYear + record.year, record.month, record.day};
}

std::string day_text(const Day& day) {
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u", day.year, day.month, day.day);
  return text;
}

int minutes_on_line(const calllog::CallRecord& r) {
  const int logon = r.login_hour * 60 + r.login_minute;
  const int logout = r.logout_hour * 60 + r.logout_minute;
  // A logout earlier on the clock than the logon is taken as the next day's: 23:50 to 00:10 is 10
  // + 1440 - 1430 = 20 minutes. Equal times give 0, and whole days cannot be told from the
  // record's times.
  return logout >= logon ? logout - logon : logout + kMinutesPerDay - logon;
}

bool Period::holds(const Day& day) const {
  // Both ends belong to the period, and an end that is not set does not limit it.
  return (!from || *from <= day) && (!to || day <= *to);
}

}  // namespace nodehost
