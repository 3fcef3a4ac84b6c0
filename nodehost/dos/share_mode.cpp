#include "nodehost/dos/share_mode.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>

namespace nodehost {
namespace {

// Marker bytes, one per claim, far past any file the host serves.
constexpr off_t kMarkerBase = off_t{1} << 60;
enum Marker : off_t { kReads = 0, kWrites = 1, kDeniesRead = 2, kDeniesWrite = 3, kAppends = 4 };

struct flock marker_lock(short type, Marker marker) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = kMarkerBase + marker;
  lock.l_len = 1;
  return lock;
}

// Whether another open of the file holds this marker.
bool held_elsewhere(int fd, Marker marker) {
  struct flock probe = marker_lock(F_WRLCK, marker);
  return fcntl(fd, F_OFD_GETLK, &probe) != 0 || probe.l_type != F_UNLCK;
}

bool conflicts(int fd, const ShareMode& m) {
  return (m.read && held_elsewhere(fd, kDeniesRead)) ||
         (m.write && held_elsewhere(fd, kDeniesWrite)) ||
         (m.deny_read && held_elsewhere(fd, kReads)) ||
         (m.deny_write && held_elsewhere(fd, kWrites));
}

// A shared lock where the descriptor can read, else an exclusive one.
short claim_type(int fd) {
  return (fcntl(fd, F_GETFL) & O_ACCMODE) == O_WRONLY ? F_WRLCK : F_RDLCK;
}

bool claim(int fd, const ShareMode& m) {
  const std::array<std::pair<bool, Marker>, 4> claims{{{m.read, kReads},
                                                       {m.write, kWrites},
                                                       {m.deny_read, kDeniesRead},
                                                       {m.deny_write, kDeniesWrite}}};
  const short type = claim_type(fd);
  for (const auto& [wanted, marker] : claims) {
    struct flock lock = marker_lock(type, marker);
    if (wanted && fcntl(fd, F_OFD_SETLK, &lock) != 0) {
      return false;
    }
  }
  return true;
}

void give_back(int fd) {
  struct flock all = marker_lock(F_UNLCK, kReads);
  all.l_len = kDeniesWrite - kReads + 1;
  fcntl(fd, F_OFD_SETLK, &all);
}

}  // namespace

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
  struct flock lock = marker_lock(F_WRLCK, kAppends);
  return fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

void give_back_append(int fd) {
  struct flock lock = marker_lock(F_UNLCK, kAppends);
  fcntl(fd, F_OFD_SETLK, &lock);
}

ShareBackOff::ShareBackOff()
    : random_(static_cast<unsigned>(::getpid()) ^ static_cast<unsigned>(std::random_device{}())) {}

std::chrono::microseconds ShareBackOff::next() {
  const auto wait =
      std::uniform_int_distribution<int64_t>(ceiling_.count() / 2, ceiling_.count())(random_);
  ceiling_ = std::min(ceiling_ * 2, kShareBackOffMost);
  return std::chrono::microseconds(wait);
}

bool claim_share_mode(int fd, const ShareMode& mode) {
  if (claim(fd, mode) && !conflicts(fd, mode)) {
    return true;
  }
  give_back(fd);
  return false;
}

}  // namespace nodehost
