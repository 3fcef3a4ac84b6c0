/*
 * Reads a caller's keys from a descriptor and queues them until a prompt or a stop check takes
 * them, and tells the size of the host's own terminal. read_keys polls, reads, filters and notices
 * a hang-up; the methods that wait repeat it through read_keys_until up to a deadline. On a
 * terminal, raw mode lasts for one such read. Its settings are file-wide because the signal
 * handlers need them, so one descriptor at a time can be in raw mode.
 */
#include "nodehost/caller/terminal.h"

#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <vector>

namespace nodehost {
namespace {

// The terminal's own settings and raw mode's while raw mode is on, for the
// signal handlers.
struct termios g_saved;
struct termios g_raw;
volatile sig_atomic_t g_raw_fd = -1;
volatile sig_atomic_t g_stopped = 0;  // the terminal was given back for a stop

void restore_terminal() {
  if (g_raw_fd >= 0) {
    // The descriptor is forgotten only once the settings are back: a signal between the two steps
    // restores them twice, while the other order could end the process in raw mode.
    tcsetattr(g_raw_fd, TCSANOW, &g_saved);
    g_raw_fd = -1;
  }
}

void restore_and_reraise(int signal_number) {
  restore_terminal();
  std::signal(signal_number, SIG_DFL);
  // The signal is blocked while its handler runs, so this one is delivered on return and ends the
  // process by the default action.
  raise(signal_number);
}

void install(int signal_number, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  sigaction(signal_number, &action, nullptr);
}

// A stop (Ctrl-Z in a shell, kill -TSTP): the terminal's own settings back,
// then the stop itself.
void restore_and_stop(int signal_number) {
  // g_raw_fd stays set, unlike in restore_terminal, so that take_raw_mode_back knows which
  // terminal to switch.
  if (g_raw_fd >= 0) {
    tcsetattr(g_raw_fd, TCSANOW, &g_saved);
    g_stopped = 1;
  }
  std::signal(signal_number, SIG_DFL);
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, signal_number);
  // Unblocked so that the process stops inside raise, before the handler is put back. Left
  // blocked, the signal would arrive after that and run the handler again, without end.
  sigprocmask(SIG_UNBLOCK, &stop, nullptr);
  raise(signal_number);
  install(signal_number, restore_and_stop);
}

// Going on after a stop: raw mode again over what the terminal's settings are
// now (the sysop may have changed them meanwhile).
void take_raw_mode_back(int) {
  if (g_raw_fd < 0) return;
  // After a stop that ran no handler (SIGSTOP) the terminal may still be in raw mode, and reading
  // its settings would save those as its own.
  if (g_stopped) tcgetattr(g_raw_fd, &g_saved);
  g_stopped = 0;
  tcsetattr(g_raw_fd, TCSANOW, &g_raw);
}

// Every signal whose default ends the process, and that is not ignored (the
// host ignores SIGXFSZ; a sanitizer catches the faults itself).
void install_signal_handlers() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  std::vector<int> fatal = {SIGHUP,  SIGINT,  SIGQUIT,   SIGILL,  SIGTRAP, SIGABRT,
                            SIGBUS,  SIGFPE,  SIGUSR1,   SIGSEGV, SIGUSR2, SIGPIPE,
                            SIGALRM, SIGTERM, SIGSTKFLT, SIGXCPU, SIGXFSZ, SIGVTALRM,
                            SIGPROF, SIGPOLL, SIGPWR,    SIGSYS};
  for (int s = SIGRTMIN; s <= SIGRTMAX; ++s)
    fatal.push_back(s);
  for (int s : fatal) {
    struct sigaction current {};
    if (sigaction(s, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) {
      install(s, restore_and_reraise);
    }
  }
  install(SIGTSTP, restore_and_stop);
  install(SIGCONT, take_raw_mode_back);
}

// Raw mode for the length of one read.
class RawMode {
 public:
  explicit RawMode(int fd) {
    if (tcgetattr(fd, &g_saved) != 0) return;
    g_raw = g_saved;
    // Without ISIG and IXON, Ctrl-C, Ctrl-Z, Ctrl-S and Ctrl-Q come as bytes; without ICRNL, Enter
    // stays CR.
    g_raw.c_lflag &= ~(ICANON | ECHO | ISIG | IEXTEN);
    g_raw.c_iflag &= ~(IXON | ICRNL);
    g_raw.c_cc[VMIN] = 1;
    g_raw.c_cc[VTIME] = 0;
    // Set before raw mode goes on, so a signal in between still restores the terminal. TCSANOW
    // keeps keys typed since the last read, which TCSAFLUSH would discard.
    g_raw_fd = fd;
    tcsetattr(fd, TCSANOW, &g_raw);
  }
  ~RawMode() { restore_terminal(); }
  RawMode(const RawMode&) = delete;
  RawMode& operator=(const RawMode&) = delete;
};

}  // namespace

DescriptorKeys::DescriptorKeys(int fd, KeyFilter* filter, const DescriptorOutBuf* output)
    : fd_(fd), filter_(filter), output_(output), terminal_(isatty(fd) != 0) {
  if (terminal_) install_signal_handlers();
}

DescriptorKeys::~DescriptorKeys() {
  restore_terminal();
}

void DescriptorKeys::set_idle_deadline(std::chrono::seconds most, std::function<void()> goodbye) {
  idle_deadline_ = most;
  goodbye_ = std::move(goodbye);
}

void DescriptorKeys::set_end_of_call(SteadyTime end, std::function<void()> time_up) {
  end_of_call_ = end;
  time_up_ = std::move(time_up);
}

void DescriptorKeys::read_keys(int timeout_ms) {
  if (line_closed()) return;
  std::optional<RawMode> raw;
  if (terminal_) raw.emplace(fd_);
  pollfd ready{fd_, POLLIN, 0};
  int polled = 0;
  do {
    polled = poll(&ready, 1, timeout_ms);  // a stop and a continue come back here
  } while (polled < 0 && errno == EINTR);
  if (polled <= 0) return;
  char keys[64];
  const ssize_t got = read(fd_, keys, sizeof keys);
  if (got <= 0) {
    closed_ = true;  // the caller hung up: no key will come
    return;
  }
  const std::string clean = filter_
                                ? filter_->keys_of(std::string_view(keys, static_cast<size_t>(got)))
                                : std::string(keys, static_cast<size_t>(got));
  pending_.insert(pending_.end(), clean.begin(), clean.end());
}

// A stop key anywhere in what was typed stops the output; what came before it
// goes with it.
std::optional<char> DescriptorKeys::take_stop_key() {
  read_keys(0);
  const auto stop = std::find_if(pending_.begin(), pending_.end(), is_stop_key);
  if (stop == pending_.end()) return std::nullopt;
  const char key = *stop;
  pending_.erase(pending_.begin(), stop + 1);
  return key;
}

// Leaves the queue as it is. Typed keys that are no stop keys do not count, but a closed line
// does, since no key can come from it.
bool DescriptorKeys::key_waiting() {
  read_keys(0);
  return line_closed() || std::any_of(pending_.begin(), pending_.end(), is_stop_key);
}

std::optional<char> DescriptorKeys::wait_for_key() {
  // The idle limit runs from answer_begun_, not from this call, so asking for the next key does
  // not by itself extend it.
  const SteadyTime idle_end = deadline_unless_zero(answer_begun_, idle_deadline_);
  read_keys_until([this] { return !pending_.empty(); }, std::min(idle_end, end_of_call_));
  if (pending_.empty() && !line_closed()) {
    // The earlier limit ended the wait: with the idle limit at 12:05 and the end of the call at
    // 12:03, the clock has reached end_of_call_ and time_up_ speaks. A hang-up skips both
    // messages.
    const std::function<void()>& goodbye =
        std::chrono::steady_clock::now() >= end_of_call_ ? time_up_ : goodbye_;
    if (goodbye) goodbye();
    closed_ = true;
  }
  if (pending_.empty()) return std::nullopt;
  const char key = pending_.front();
  pending_.pop_front();
  return key;
}

void DescriptorKeys::read_keys_until(const std::function<bool()>& done, SteadyTime deadline) {
  // Queued keys are tried before the clock, so they count even past the deadline. Each round works
  // out its wait from the same deadline, so unwanted keys cannot push it back.
  while (!done() && !line_closed()) {
    const int wait_ms = poll_milliseconds_until(deadline, std::chrono::steady_clock::now());
    if (wait_ms == 0) return;
    read_keys(wait_ms);
  }
}

namespace {

// Where ESC [ digits ; digits R begins in `keys`, and its length.
std::optional<std::pair<size_t, size_t>> find_cursor_report(const std::deque<char>& keys) {
  // With a, b, ESC [ 24;80R in the queue this gives start 2 and length 8. A second semicolon ends
  // the scan on itself, so ESC [ 1;2;3R is no report; one still lacking its R is not found until
  // the rest arrives.
  for (size_t start = 0; start + 1 < keys.size(); ++start) {
    if (keys[start] != '\x1b' || keys[start + 1] != '[') continue;
    size_t at = start + 2;
    int semicolons = 0;
    while (at < keys.size() && (std::isdigit(static_cast<unsigned char>(keys[at])) ||
                                (keys[at] == ';' && ++semicolons == 1)))
      ++at;
    if (at < keys.size() && keys[at] == 'R' && semicolons == 1) {
      return std::pair{start, at + 1 - start};
    }
  }
  return std::nullopt;
}

}  // namespace

void DescriptorKeys::drop_line_ends() {
  read_keys(0);
  while (!pending_.empty() &&
         (pending_.front() == '\r' || pending_.front() == '\n' || pending_.front() == '\0'))
    pending_.pop_front();
}

void DescriptorKeys::read_until(const std::function<bool()>& done, std::chrono::milliseconds most) {
  const SteadyTime deadline = deadline_after(std::chrono::steady_clock::now(), most);
  read_keys_until(done, std::min(deadline, end_of_call_));
}

std::optional<std::string> DescriptorKeys::take_cursor_report(std::chrono::milliseconds most) {
  read_until([this] { return find_cursor_report(pending_).has_value(); }, most);
  // Searched again because read_until does not tell whether the report came or the time ran out.
  // Only the report is cut out: keys typed around it stay queued in their order.
  const auto found = find_cursor_report(pending_);
  if (!found) return std::nullopt;
  const auto first = pending_.begin() + static_cast<std::ptrdiff_t>(found->first);
  const auto last = first + static_cast<std::ptrdiff_t>(found->second);
  std::string report(first, last);
  pending_.erase(first, last);
  return report;
}

bool on_terminal() {
  return isatty(STDIN_FILENO) && isatty(STDOUT_FILENO);
}

std::optional<WindowSize> terminal_window() {
  winsize size{};
  if (!on_terminal() || ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_row == 0) {
    return std::nullopt;
  }
  return WindowSize{.columns = size.ws_col, .rows = size.ws_row};
}

PageSize terminal_page_size() {
  const std::optional<WindowSize> window = terminal_window();
  // A window of 24 rows gives a page of 23 lines; without a window PageSize's defaults hold.
  return window ? PageSize{std::max(window->rows - 1, 0), window->columns} : PageSize{};
}

int terminal_page_length() {
  return terminal_page_size().lines;
}

}  // namespace nodehost
