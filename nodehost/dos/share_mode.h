// DOS file sharing across processes. Every open carries an access (read,
// write or both) and a sharing mode (what it denies others). A new open
// conflicts with an existing one when its access hits the other's deny, or the
// other's access hits its deny. Compatibility mode is taken as deny-all.
//
// Each open's claims are held as open-file-description locks on marker bytes
// far past the end of the file, so they belong to that one open (closing
// another descriptor of the file leaves them), vanish with a crashed process,
// and a conflict is an answer within a bound, never an endless wait. An open claims first and
// checks after, and gives its claims back when the check finds a conflict: of two conflicting opens
// at the same moment, the one that checks last always sees the other, so both never pass (both may
// fail and try again). No lock is waited for past a bound, so a foreign record lock on the file is
// at most a conflict; so is a foreign flock on a network file system that takes it as a whole-file
// lock (GlusterFS does), while locally a flock meets no claim. The claims are shared locks on a
// descriptor that can read, and exclusive ones on a write-only descriptor (which cannot take shared
// ones); two write-only opens then refuse each other even where DOS would let them share, never the
// other way round.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <random>

namespace nodehost {

struct ShareMode {
  bool read = false;
  bool write = false;
  bool deny_read = false;
  bool deny_write = false;
};

// The access and sharing of a DOS open-mode byte (bits 0-2 access, 4-6
// sharing); nullopt for a value DOS refuses.
std::optional<ShareMode> decode_open_mode(uint16_t mode);

// The mode DOS's create gives: read and write in compatibility mode.
inline constexpr uint16_t kCreateOpenMode = 0x02;

// Claims `mode` on the open description `fd`; false (and nothing claimed) when
// another open of the same file conflicts or a foreign lock is in the way.
bool claim_share_mode(int fd, const ShareMode& mode);

// Claims `mode` on `fd`, and while another open conflicts, waits for it to
// go until `deadline`. A descriptor that can write waits in the lock's own
// queue (bounded_lock.h) with an exclusive lock on the markers whose holders
// conflict with it, so that waiters are let in in the order they asked, a
// far machine's too; a waiting lock keeps no one out until it is granted,
// and once granted it turns into the claim without letting go. A read-only
// descriptor, which can take no exclusive lock, tries again after the
// back-offs below. 0 once claimed (nothing claimed otherwise), ETIMEDOUT when
// the conflict outlasted the deadline, else the errno of the failure.
int claim_share_mode_by(int fd, const ShareMode& mode,
                        std::chrono::steady_clock::time_point deadline);

// Whether another open of the file behind `fd` can write to it: a writer
// still has it open. One lock query, which needs no write access.
bool written_elsewhere(int fd);
// The claim of an appender of a text log that every node appends to (the
// host's log): exclusive, one appender at a time, on its own marker, so it
// meets none of the DOS sharing claims. False when another appender holds it.
bool claim_append(int fd);
// The same, waiting for the appenders before it in the lock's queue until
// `deadline`; 0, ETIMEDOUT, or the errno of the failure.
int claim_append_by(int fd, std::chrono::steady_clock::time_point deadline);
void give_back_append(int fd);

// The waits between tries of a conflicting open: the first kShareBackOffFirst,
// each next one twice as long up to kShareBackOffMost, each drawn at random
// from its upper half so that two nodes that met once do not meet again at
// every try. A claim on a network file system is a round trip to the server
// (a fraction of a millisecond): the first tries come soon after the holder
// is likely done, and many nodes waiting keep the server little occupied.
inline constexpr std::chrono::microseconds kShareBackOffFirst{100};
inline constexpr std::chrono::microseconds kShareBackOffMost{20'000};

class ShareBackOff {
 public:
  std::chrono::microseconds next();

 private:
  std::optional<std::minstd_rand> random_;  // seeded at the first wait: most claims need none
  std::chrono::microseconds ceiling_ = kShareBackOffFirst;
};

}  // namespace nodehost
