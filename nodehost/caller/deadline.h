// Deadlines on the steady clock. A sum of a time and a span that the clock
// cannot hold is the clock's last time, never a wrapped one: a caller's time
// left of two thousand million minutes waits for ever, it does not end at once.
#pragma once

#include <algorithm>
#include <chrono>
#include <climits>

namespace nodehost {

using SteadyTime = std::chrono::steady_clock::time_point;

inline constexpr SteadyTime kNoDeadline = SteadyTime::max();

// `from` + `span`, saturated at kNoDeadline; `from` for a span below zero.
template <class Rep, class Period>
constexpr SteadyTime deadline_after(SteadyTime from, std::chrono::duration<Rep, Period> span) {
  using Span = std::chrono::duration<Rep, Period>;
  if (span <= Span::zero()) return from;
  const auto room = kNoDeadline - from;
  if (span >= std::chrono::duration_cast<Span>(room)) return kNoDeadline;
  return from + std::chrono::duration_cast<SteadyTime::duration>(span);
}

// The same, where a span of zero stands for "no deadline".
template <class Rep, class Period>
constexpr SteadyTime deadline_unless_zero(SteadyTime from,
                                          std::chrono::duration<Rep, Period> span) {
  return span.count() == 0 ? kNoDeadline : deadline_after(from, span);
}

// Milliseconds to wait for `deadline` as poll() takes them: -1 for none, at
// most INT_MAX (the wait is made again), 0 once it has passed.
inline int poll_milliseconds_until(SteadyTime deadline, SteadyTime now) {
  if (deadline == kNoDeadline) return -1;
  if (deadline <= now) return 0;
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
  return static_cast<int>(std::min<decltype(left)>(left, INT_MAX));
}

}  // namespace nodehost
