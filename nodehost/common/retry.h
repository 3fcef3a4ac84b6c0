// System calls tried again when the kernel only says "not now": interrupted
// by a signal (EINTR) or short of a resource for a moment (EAGAIN). Any other
// error, or the same one too many times in a row, is the answer.
#pragma once

#include <cerrno>
#include <chrono>
#include <thread>

namespace nodehost {

inline constexpr int kMostRetries = 50;

// Calls `call` until it returns anything but -1 with EINTR or EAGAIN, at most
// kMostRetries times; an EAGAIN waits a millisecond before the next try.
template <class Call>
auto retry_interrupted(Call call) {
  for (int tries = 1;; ++tries) {
    const auto result = call();
    const bool again = result == -1 && (errno == EINTR || errno == EAGAIN);
    if (!again || tries == kMostRetries) return result;
    if (errno == EAGAIN) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

}  // namespace nodehost
