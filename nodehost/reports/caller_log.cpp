#include "nodehost/reports/caller_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "nodehost/caller/cp437.h"
#include "nodehost/common/echo_text.h"
#include "nodehost/dos/beneath.h"
#include "nodehost/dos/dos_files.h"
#include "nodehost/dos/dos_path.h"
#include "nodehost/session/clock.h"
#include "nodehost/session/host_error.h"

namespace nodehost {
namespace {

constexpr int kFirstYear = 1900;
constexpr int kMinutesPerDay = 24 * 60;

std::optional<std::filesystem::path> name_beneath(const std::filesystem::path& sysdir,
                                                  const std::string& file) {
  const DosMount mount("C:\\", sysdir);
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

// The whole log, opened beneath the system folder as the plug-ins' files are,
// and refused unread at a length no DOS file has.
std::string log_bytes(const std::filesystem::path& sysdir, const std::filesystem::path& path) {
  const Folder folder(sysdir);
  const Opened file = folder.open(path, O_RDONLY);
  const std::string shown = printable((sysdir / path).string());
  if (!file.ok()) throw HostError("cannot read caller log " + shown + ": " + file.failure());
  struct stat st {};
  if (::fstat(file.fd(), &st) != 0) {
    throw HostError("cannot read caller log " + shown + ": " + std::strerror(errno));
  }
  if (st.st_size > kMostFileLength) {
    throw HostError("cannot read caller log " + shown + ": " + kTooLongText);
  }
  std::string bytes;
  char buffer[1 << 16];
  ssize_t got = 0;
  while ((got = ::read(file.fd(), buffer, sizeof buffer)) > 0)
    bytes.append(buffer, static_cast<size_t>(got));
  if (got < 0) throw HostError("cannot read caller log " + shown + ": " + std::strerror(errno));
  return bytes;
}

}  // namespace

CallerLog read_caller_log(const std::filesystem::path& sysdir, const std::string& file) {
  CallerLog log;
  const std::filesystem::path path = log_path(sysdir, file);
  log.path = sysdir / path;
  const std::string bytes = log_bytes(sysdir, path);
  log.records = calllog::records_of(bytes);
  log.tail_bytes = bytes.size() % calllog::kRecordSize;
  return log;
}

std::string caller_log_name_check(const std::string& file) {
  const std::filesystem::path nowhere = "/nonexistent";  // names only; no folder is looked in
  return name_beneath(nowhere, file) ? "" : not_a_log_name(file);
}

std::string incomplete_tail_text(const CallerLog& log) {
  return log.path.filename().string() +
         " ends in an incomplete record: " + std::to_string(log.tail_bytes) + " bytes after " +
         std::to_string(log.records.size()) + " whole records";
}

Day day_of(const calllog::CallRecord& record) {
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
  return logout >= logon ? logout - logon : logout + kMinutesPerDay - logon;
}

bool Period::holds(const Day& day) const {
  return (!from || *from <= day) && (!to || day <= *to);
}

}  // namespace nodehost
