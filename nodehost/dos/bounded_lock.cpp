#include "nodehost/dos/bounded_lock.h"

#include <pthread.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

namespace nodehost {
namespace {

// How soon the timer signals again after the deadline, should its first
// signal have come before the wait began.
constexpr long kAgainNanoseconds = 5'000'000;

int wake_signal() {
  return SIGRTMIN + 3;
}

void on_wake(int /*signal*/) {}

void install_wake_handler() {
  static std::once_flag installed;
  std::call_once(installed, [] {
    struct sigaction action {};
    action.sa_handler = on_wake;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: the wait returns EINTR
    sigaction(wake_signal(), &action, nullptr);
  });
}

// The timer that wakes this thread at the deadline, and the signal let
// through while it lives.
class WakeAt {
 public:
  explicit WakeAt(std::chrono::steady_clock::time_point deadline) {
    install_wake_handler();
    struct sigevent event {};
    event.sigev_notify = SIGEV_THREAD_ID;
    event.sigev_signo = wake_signal();
    event._sigev_un._tid = ::gettid();
    if (timer_create(CLOCK_MONOTONIC, &event, &timer_) != 0) {
      error_ = errno;
      return;
    }
    const auto since = deadline.time_since_epoch();  // steady_clock is CLOCK_MONOTONIC
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since);
    struct itimerspec when {};
    when.it_value.tv_sec = seconds.count();
    when.it_value.tv_nsec = std::chrono::nanoseconds(since - seconds).count();
    when.it_interval.tv_nsec = kAgainNanoseconds;
    timer_settime(timer_, TIMER_ABSTIME, &when, nullptr);
    sigset_t wake;
    sigemptyset(&wake);
    sigaddset(&wake, wake_signal());
    pthread_sigmask(SIG_UNBLOCK, &wake, &before_);
  }
  ~WakeAt() {
    if (error_ != 0) return;
    timer_delete(timer_);
    pthread_sigmask(SIG_SETMASK, &before_, nullptr);
  }
  WakeAt(const WakeAt&) = delete;
  WakeAt& operator=(const WakeAt&) = delete;
  int error() const { return error_; }

 private:
  timer_t timer_{};
  sigset_t before_{};
  int error_ = 0;  // why no timer could be made
};

}  // namespace

int lock_by(int fd, struct flock& lock, std::chrono::steady_clock::time_point deadline) {
  if (::fcntl(fd, F_OFD_SETLK, &lock) == 0) return 0;
  if (errno != EAGAIN && errno != EACCES) return errno;
  if (std::chrono::steady_clock::now() >= deadline) return ETIMEDOUT;
  const WakeAt wake(deadline);
  if (wake.error() != 0) return wake.error();
  // Each pass ends in the lock or a signal; past the deadline every signal
  // ends the loop, and the timer sends one every few milliseconds.
  for (;;) {
    if (::fcntl(fd, F_OFD_SETLKW, &lock) == 0) return 0;
    if (errno != EINTR) return errno;
    if (std::chrono::steady_clock::now() >= deadline) return ETIMEDOUT;
  }
}

}  // namespace nodehost
