#include "nodehost/caller/terminal.h"

#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <csignal>

namespace nodehost {
namespace {

// The terminal's own settings while raw mode is on, for the signal handler.
struct termios g_saved;
volatile sig_atomic_t g_raw_fd = -1;

void restore_terminal() {
  if (g_raw_fd >= 0) {
    tcsetattr(g_raw_fd, TCSANOW, &g_saved);
    g_raw_fd = -1;
  }
}

void restore_and_reraise(int signal_number) {
  restore_terminal();
  std::signal(signal_number, SIG_DFL);
  raise(signal_number);
}

void install_signal_handlers() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    struct sigaction action {};
    action.sa_handler = restore_and_reraise;
    sigemptyset(&action.sa_mask);
    sigaction(s, &action, nullptr);
  }
}

// Raw mode for the length of one read.
class RawMode {
 public:
  explicit RawMode(int fd) {
    if (tcgetattr(fd, &g_saved) != 0) return;
    struct termios raw = g_saved;
    raw.c_lflag &= ~(ICANON | ECHO | ISIG | IEXTEN);
    raw.c_iflag &= ~(IXON | ICRNL);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    g_raw_fd = fd;
    tcsetattr(fd, TCSANOW, &raw);
  }
  ~RawMode() { restore_terminal(); }
  RawMode(const RawMode&) = delete;
  RawMode& operator=(const RawMode&) = delete;
};

}  // namespace

DescriptorKeys::DescriptorKeys(int fd, KeyFilter* filter)
    : fd_(fd), filter_(filter), terminal_(isatty(fd) != 0) {
  if (terminal_) install_signal_handlers();
}

DescriptorKeys::~DescriptorKeys() {
  restore_terminal();
}

void DescriptorKeys::read_keys(int timeout_ms) {
  if (closed_) return;
  std::optional<RawMode> raw;
  if (terminal_) raw.emplace(fd_);
  pollfd ready{fd_, POLLIN, 0};
  if (poll(&ready, 1, timeout_ms) <= 0) return;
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

std::optional<char> DescriptorKeys::wait_for_key() {
  while (pending_.empty() && !closed_)
    read_keys(-1);
  if (pending_.empty()) return std::nullopt;
  const char key = pending_.front();
  pending_.pop_front();
  return key;
}

namespace {

// Where ESC [ digits ; digits R begins in `keys`, and its length.
std::optional<std::pair<size_t, size_t>> find_cursor_report(const std::deque<char>& keys) {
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

std::optional<std::string> DescriptorKeys::take_cursor_report(std::chrono::milliseconds most) {
  const auto deadline = std::chrono::steady_clock::now() + most;
  for (;;) {
    if (const auto found = find_cursor_report(pending_)) {
      const auto first = pending_.begin() + static_cast<std::ptrdiff_t>(found->first);
      const auto last = first + static_cast<std::ptrdiff_t>(found->second);
      std::string report(first, last);
      pending_.erase(first, last);
      return report;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || closed_) return std::nullopt;
    read_keys(static_cast<int>(left.count()));
  }
}

bool on_terminal() {
  return isatty(STDIN_FILENO) && isatty(STDOUT_FILENO);
}

int terminal_page_length() {
  winsize size{};
  return on_terminal() && ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 ? size.ws_row : 0;
}

}  // namespace nodehost
