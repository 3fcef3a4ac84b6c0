// A read-only window onto a stretch of a long file, mapped shared, and the
// guard that keeps the host alive when another program cuts the file under it.
//
// Touching a mapped page that lies past the file's end raises SIGBUS. The
// guard is one process-wide handler that looks the faulting address up in a
// fixed table of live windows (lock-free, as a signal handler may not take a
// lock). A fault inside a window gets zero pages mapped over the rest of that
// window and the window marked cut; the instruction that faulted then goes on
// reading zeros, and the read that sees the mark drops the window and asks the
// file itself. A fault anywhere else goes to the handler that was there
// before, or to the default action, so a real bug still ends the process.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace nodehost {

// Installs the guard once per process; true when it is in place.
bool install_mapped_window_guard();

class MappedWindow {
 public:
  MappedWindow() = default;
  ~MappedWindow() { drop(); }
  MappedWindow(const MappedWindow&) = delete;
  MappedWindow& operator=(const MappedWindow&) = delete;
  MappedWindow(MappedWindow&& other) noexcept { take(other); }
  MappedWindow& operator=(MappedWindow&& other) noexcept {
    if (this != &other) {
      drop();
      take(other);
    }
    return *this;
  }

  enum class Heading { Forwards, Backwards };
  // Maps `length` bytes of `fd` from `start` (a multiple of the page size),
  // under the guard, for reads going the way `heading` says; false when
  // anything fails, leaving no window.
  bool map(int fd, off_t start, size_t length, Heading heading);
  void drop();

  // Whether `count` bytes (at least one) from `position` can be read here.
  bool covers(off_t position, size_t count) const {
    return count > 0 && position >= start_ && position + static_cast<off_t>(count) <= end_;
  }
  // Copies bytes the window covers; false when the file was found cut, and
  // what was copied is not to be trusted. A cut inside a page leaves that
  // page mapped with zeros past the new end, so the copy also touches the
  // page after its last byte, which a cut anywhere before it has taken away.
  // The bytes a read or so further on are asked for from memory meanwhile.
  bool copy(off_t position, char* out, size_t count) const {
    const size_t offset = static_cast<size_t>(position - start_);
    // An address, not a pointer into the window: the bytes ahead may lie past its ends.
    const uintptr_t ahead =
        reinterpret_cast<uintptr_t>(base_ + offset) + static_cast<uintptr_t>(ahead_);
    for (uintptr_t line = 0; line < kAheadLines; ++line)
      __builtin_prefetch(reinterpret_cast<const void*>(ahead + kCacheLine * line));
    std::memcpy(out, base_ + offset, count);
    const size_t next_page = ((offset + count - 1) | (page_ - 1)) + 1;
    static_cast<void>(*static_cast<const volatile char*>(base_ + next_page));
    return !cut();
  }
  // True once the guard found the file cut under this window.
  bool cut() const {
    std::atomic_signal_fence(std::memory_order_seq_cst);
    return cut_mark_ != nullptr && cut_mark_->load(std::memory_order_relaxed);
  }

 private:
  static constexpr ptrdiff_t kAhead = 1024;  // how far ahead of a read its successor is fetched
  static constexpr uintptr_t kCacheLine = 64;
  static constexpr uintptr_t kAheadLines = 4;  // a record of 200 bytes
  void take(MappedWindow& other) noexcept;

  const char* base_ = nullptr;
  size_t mapped_ = 0;
  size_t page_ = 1;
  ptrdiff_t ahead_ = 0;  // from a read to the bytes fetched for its successor
  off_t start_ = 0;
  off_t end_ = 0;  // reads end here at most, a page short of the mapping; start_ == end_ is none
  int slot_ = -1;  // the window's entry in the guard's table
  const std::atomic<bool>* cut_mark_ = nullptr;
};

}  // namespace nodehost
