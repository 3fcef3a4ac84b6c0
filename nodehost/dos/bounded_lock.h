// A blocking lock with a bound on its wait. F_OFD_SETLKW waits in the lock's
// own queue: the kernel's, or on a network file system the lock server's,
// which grants waiters in the order they asked, whichever machine they are
// on. A one-shot timer interrupts the wait at its deadline by a signal sent
// to the waiting thread (a handler that does nothing, installed without
// SA_RESTART), then again every few milliseconds, in case the first came
// just before the wait began; so a lock that is never given back (a foreign
// lock, a holder cut off) ends the wait at the deadline, never later.
#pragma once

#include <fcntl.h>

#include <chrono>

namespace nodehost {

// Sets `lock` on the open description `fd`, waiting at most until
// `deadline`: 0 once it holds, ETIMEDOUT when the deadline came first, or
// the errno of the failure (ENOTCONN for a network folder's lost server).
int lock_by(int fd, struct flock& lock, std::chrono::steady_clock::time_point deadline);

}  // namespace nodehost
