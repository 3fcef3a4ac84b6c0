#include "nodehost/dos/share_mode.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <thread>

#include "nodehost/dos/bounded_lock.h"

namespace nodehost {
namespace {

// Marker bytes, one per claim, far past any file the host serves. Their order
// puts what a writer claims (writes, denies write) side by side, and what it
// checks, so that the recorder's open takes one lock and makes one check: on
// a network file system each is a round trip to the server.
constexpr off_t kMarkerBase = off_t{1} << 60;
enum Marker : off_t { kReads = 0, kDeniesRead = 1, kWrites = 2, kDeniesWrite = 3, kAppends = 4 };
constexpr off_t kShareMarkers = 4;  // the markers of the DOS sharing claims
using Markers = std::array<bool, kShareMarkers>;

struct flock marker_lock(short type, off_t first, off_t count) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = kMarkerBase + first;
  lock.l_len = count;
  return lock;
}

// Calls `each(first, count)` for every run of markers side by side that are
// set, until it answers false; false then.
template <class Each>
bool each_run(const Markers& markers, Each each) {
  for (off_t first = 0; first < kShareMarkers; ++first) {
    if (!markers[first]) continue;
    off_t end = first + 1;
    while (end < kShareMarkers && markers[end])
      ++end;
    if (!each(first, end - first)) return false;
    first = end;
  }
  return true;
}

// Whether another open of the file holds any of these markers.
bool held_elsewhere(int fd, const Markers& markers) {
  return !each_run(markers, [fd](off_t first, off_t count) {
    struct flock probe = marker_lock(F_WRLCK, first, count);
    return fcntl(fd, F_OFD_GETLK, &probe) == 0 && probe.l_type == F_UNLCK;
  });
}

// The claims an open makes, and the claims of others that conflict with it.
Markers claims_of(const ShareMode& m) {
  return {m.read, m.deny_read, m.write, m.deny_write};
}
Markers conflicts_of(const ShareMode& m) {
  return {m.deny_read, m.read, m.deny_write, m.write};
}

// A shared lock where the descriptor can read, else an exclusive one.
short claim_type(int fd) {
  return (fcntl(fd, F_GETFL) & O_ACCMODE) == O_WRONLY ? F_WRLCK : F_RDLCK;
}

bool claim(int fd, const ShareMode& m) {
  const short type = claim_type(fd);
  return each_run(claims_of(m), [fd, type](off_t first, off_t count) {
    struct flock lock = marker_lock(type, first, count);
    return fcntl(fd, F_OFD_SETLK, &lock) == 0;
  });
}

void give_back(int fd) {
  struct flock all = marker_lock(F_UNLCK, 0, kShareMarkers);
  fcntl(fd, F_OFD_SETLK, &all);
}

// Waits in the lock's queue until no other open holds a marker whose holder
// conflicts with `mode`, holding them then; 0, or why not.
int wait_for_conflicts_to_go(int fd, const ShareMode& mode,
                             std::chrono::steady_clock::time_point deadline) {
  int error = 0;
  each_run(conflicts_of(mode), [&](off_t first, off_t count) {
    struct flock lock = marker_lock(F_WRLCK, first, count);
    error = lock_by(fd, lock, deadline);
    return error == 0;
  });
  return error;
}

// Turns the markers a granted wait holds into the claims of `mode`: those
// it claims change type in place, the rest are let go.
bool take_turn(int fd, const ShareMode& mode) {
  if (!claim(fd, mode)) return false;
  const Markers claims = claims_of(mode);
  const Markers conflicts = conflicts_of(mode);
  Markers unclaimed{};
  for (size_t i = 0; i < unclaimed.size(); ++i)
    unclaimed[i] = conflicts[i] && !claims[i];
  return each_run(unclaimed, [fd](off_t first, off_t count) {
    struct flock lock = marker_lock(F_UNLCK, first, count);
    return fcntl(fd, F_OFD_SETLK, &lock) == 0;
  });
}

int wait_in_queue(int fd, const ShareMode& mode, std::chrono::steady_clock::time_point deadline) {
  ShareBackOff back_off;  // for a claim another waiter's granted turn refused
  for (;;) {              // each pass waits in the queue, and ends at the deadline at the latest
    const int error = wait_for_conflicts_to_go(fd, mode, deadline);
    if (error == 0 && take_turn(fd, mode) && !held_elsewhere(fd, conflicts_of(mode))) return 0;
    give_back(fd);
    if (error != 0) return error;
    if (std::chrono::steady_clock::now() >= deadline) return ETIMEDOUT;
    std::this_thread::sleep_for(back_off.next());
  }
}

int try_again_and_again(int fd, const ShareMode& mode,
                        std::chrono::steady_clock::time_point deadline) {
  ShareBackOff back_off;
  while (!claim_share_mode(fd, mode)) {
    do {
      if (std::chrono::steady_clock::now() >= deadline) return ETIMEDOUT;
      std::this_thread::sleep_for(back_off.next());
    } while (held_elsewhere(fd, conflicts_of(mode)));
  }
  return 0;
}

}  // namespace

bool written_elsewhere(int fd) {
  return held_elsewhere(fd, Markers{false, false, true, false});
}

std::optional<ShareMode> decode_open_mode(uint16_t mode) {
  const unsigned access = mode & 0x07;
  const unsigned sharing = (mode >> 4) & 0x07;
  if (access > 2 || sharing > 4 || (mode & 0xFF08) != 0) {
    return std::nullopt;
  }
  ShareMode m;
  m.read = access != 1;
  m.write = access != 0;
  m.deny_read = sharing == 0 || sharing == 1 || sharing == 3;
  m.deny_write = sharing == 0 || sharing == 1 || sharing == 2;
  return m;
}

bool claim_append(int fd) {
  struct flock lock = marker_lock(F_WRLCK, kAppends, 1);
  return fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

int claim_append_by(int fd, std::chrono::steady_clock::time_point deadline) {
  struct flock lock = marker_lock(F_WRLCK, kAppends, 1);
  return lock_by(fd, lock, deadline);
}

void give_back_append(int fd) {
  struct flock lock = marker_lock(F_UNLCK, kAppends, 1);
  fcntl(fd, F_OFD_SETLK, &lock);
}

std::chrono::microseconds ShareBackOff::next() {
  if (!random_) {
    random_.emplace(static_cast<unsigned>(::getpid()) ^
                    static_cast<unsigned>(std::random_device{}()));
  }
  const auto wait =
      std::uniform_int_distribution<int64_t>(ceiling_.count() / 2, ceiling_.count())(*random_);
  ceiling_ = std::min(ceiling_ * 2, kShareBackOffMost);
  return std::chrono::microseconds(wait);
}

bool claim_share_mode(int fd, const ShareMode& mode) {
  if (claim(fd, mode) && !held_elsewhere(fd, conflicts_of(mode))) {
    return true;
  }
  give_back(fd);
  return false;
}

int claim_share_mode_by(int fd, const ShareMode& mode,
                        std::chrono::steady_clock::time_point deadline) {
  if (claim_share_mode(fd, mode)) return 0;
  const bool can_write = (fcntl(fd, F_GETFL) & O_ACCMODE) != O_RDONLY;
  return can_write ? wait_in_queue(fd, mode, deadline) : try_again_and_again(fd, mode, deadline);
}

}  // namespace nodehost
