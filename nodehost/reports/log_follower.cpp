#include "nodehost/reports/log_follower.h"

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <thread>

#include "nodehost/dos/true_end.h"
#include "nodehost/session/host_error.h"

namespace nodehost {
namespace {

// What a writer, a rotation or a sysop does to the log's folder.
constexpr uint32_t kFolderChanges =
    IN_MODIFY | IN_CLOSE_WRITE | IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB;

int watch_folder(const std::filesystem::path& folder, bool shared) {
  if (shared) return -1;
  const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (watch < 0) return -1;
  if (::inotify_add_watch(watch, folder.c_str(), kFolderChanges) < 0) {
    ::close(watch);
    return -1;
  }
  return watch;
}

void drain(int watch) {
  alignas(inotify_event) std::array<char, 4096> events;
  while (::read(watch, events.data(), events.size()) > 0) {
  }
}

}  // namespace

LogFollower::LogFollower(const std::filesystem::path& sysdir, const std::string& file)
    : sysdir_(sysdir), file_(file) {
  const std::filesystem::path folder = caller_log_folder(sysdir, file);
  shared_ = sizes_may_be_stale(folder);
  if (!caller_log_missing(sysdir, file)) log_ = std::make_unique<CallerLog>(sysdir, file);
  next_ = log_ ? log_->record_count() : 0;
  watch_ = watch_folder(folder, shared_);
}

LogFollower::~LogFollower() {
  if (watch_ >= 0) ::close(watch_);
}

void LogFollower::wait(std::chrono::milliseconds most) {
  if (watch_ < 0) {
    std::this_thread::sleep_for(std::min(most, kSharedPoll));
    return;
  }
  pollfd ready{watch_, POLLIN, 0};
  const auto wait = std::min(most, kWatchedPoll);
  if (::poll(&ready, 1, static_cast<int>(wait.count())) > 0) drain(watch_);
}

std::unique_ptr<CallerLog> LogFollower::named_now() const {
  try {
    return std::make_unique<CallerLog>(sysdir_, file_);
  } catch (const HostError&) {
    return nullptr;  // moved aside, its new file not made yet
  }
}

// The name is looked up before the file is read to its end: when it gives a
// new file already, the old one was moved aside before that end was taken,
// and nothing lands in it after the move.
void LogFollower::visit_new(const CallerLog::Visit& visit) {
  std::unique_ptr<CallerLog> named = named_now();
  if (log_) visit_grown(visit);
  if (named && (!log_ || !named->same_file(*log_))) {
    log_ = std::move(named);
    next_ = 0;
    visit_grown(visit);
  }
}

void LogFollower::visit_grown(const CallerLog::Visit& visit) {
  log_->count_again();
  if (log_->record_count() < next_) next_ = 0;
  log_->visit_from(next_, visit);
  next_ = log_->record_count();
}

}  // namespace nodehost
