#include "nodehost/dos/mapped_window.h"

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <mutex>

namespace nodehost {
namespace {

// One entry per live window. A window is published after it is mapped and
// withdrawn before it is unmapped (the end cleared first), so the handler
// never matches an address that is not a live window's.
struct GuardSlot {
  std::atomic<bool> taken{false};
  std::atomic<uintptr_t> begin{0};
  std::atomic<uintptr_t> end{0};
  std::atomic<bool> cut{false};
};

constexpr size_t kSlots = 256;  // more than the handles a host hands out
std::array<GuardSlot, kSlots> g_slots;
static_assert(std::atomic<uintptr_t>::is_always_lock_free &&
              std::atomic<bool>::is_always_lock_free);

struct sigaction g_previous {};
std::atomic<bool> g_installed{false};
uintptr_t g_page = 4096;

// Zero pages over the rest of the window from the faulting page; true when
// they are in place and the faulting read may go on.
bool patch_window(GuardSlot& slot, uintptr_t address) {
  const uintptr_t page = address & ~(g_page - 1);
  const uintptr_t end = slot.end.load(std::memory_order_acquire);
  void* patched = mmap(reinterpret_cast<void*>(page), end - page, PROT_READ,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
  if (patched == MAP_FAILED) return false;
  slot.cut.store(true, std::memory_order_relaxed);
  return true;
}

void pass_on(int signal_number, siginfo_t* info, void* context) {
  if (g_previous.sa_flags & SA_SIGINFO) {
    g_previous.sa_sigaction(signal_number, info, context);
    return;
  }
  if (g_previous.sa_handler != SIG_DFL && g_previous.sa_handler != SIG_IGN) {
    g_previous.sa_handler(signal_number);
    return;
  }
  // The default action: on the return the signal, blocked until then, ends the process.
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  sigaction(signal_number, &fallback, nullptr);
  raise(signal_number);
}

void on_bus_error(int signal_number, siginfo_t* info, void* context) {
  const auto address = reinterpret_cast<uintptr_t>(info->si_addr);
  for (GuardSlot& slot : g_slots) {
    if (address >= slot.begin.load(std::memory_order_acquire) &&
        address < slot.end.load(std::memory_order_acquire)) {
      if (patch_window(slot, address)) return;
      break;
    }
  }
  pass_on(signal_number, info, context);
}

void install() {
  g_page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  struct sigaction action {};
  action.sa_sigaction = on_bus_error;
  action.sa_flags = SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  g_installed.store(sigaction(SIGBUS, &action, &g_previous) == 0);
}

int claim_slot() {
  for (size_t i = 0; i < kSlots; ++i) {
    bool free = false;
    if (g_slots[i].taken.compare_exchange_strong(free, true)) return static_cast<int>(i);
  }
  return -1;
}

}  // namespace

bool install_mapped_window_guard() {
  static std::once_flag once;
  std::call_once(once, install);
  return g_installed.load();
}

bool MappedWindow::map(int fd, off_t start, size_t length, Heading heading) {
  drop();
  const size_t page = static_cast<size_t>(g_page);
  if (!g_installed.load() || length <= page || start % static_cast<off_t>(page) != 0) {
    return false;
  }
  const int slot = claim_slot();
  if (slot < 0) return false;
  void* base = mmap(nullptr, length, PROT_READ, MAP_SHARED, fd, start);
  if (base == MAP_FAILED) {
    g_slots[static_cast<size_t>(slot)].taken.store(false);
    return false;
  }
  GuardSlot& entry = g_slots[static_cast<size_t>(slot)];
  entry.cut.store(false);
  entry.begin.store(reinterpret_cast<uintptr_t>(base), std::memory_order_release);
  entry.end.store(reinterpret_cast<uintptr_t>(base) + length, std::memory_order_release);
  base_ = static_cast<const char*>(base);
  mapped_ = length;
  page_ = page;
  ahead_ = heading == Heading::Backwards ? -kAhead : kAhead;
  start_ = start;
  end_ = start + static_cast<off_t>((length - 1) & ~(page - 1));
  slot_ = slot;
  cut_mark_ = &entry.cut;
  return true;
}

void MappedWindow::drop() {
  if (slot_ < 0) return;
  GuardSlot& entry = g_slots[static_cast<size_t>(slot_)];
  entry.end.store(0, std::memory_order_release);
  entry.begin.store(0, std::memory_order_release);
  munmap(const_cast<char*>(base_), mapped_);
  entry.taken.store(false);
  slot_ = -1;
  cut_mark_ = nullptr;
  start_ = end_ = 0;
}

void MappedWindow::take(MappedWindow& other) noexcept {
  base_ = other.base_;
  mapped_ = other.mapped_;
  page_ = other.page_;
  ahead_ = other.ahead_;
  start_ = other.start_;
  end_ = other.end_;
  slot_ = other.slot_;
  cut_mark_ = other.cut_mark_;
  other.slot_ = -1;
  other.cut_mark_ = nullptr;
  other.start_ = other.end_ = 0;
}

}  // namespace nodehost
