#include "nodehost/caller/terminal.h"

#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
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

DescriptorKeys::DescriptorKeys(int fd) : fd_(fd), terminal_(isatty(fd) != 0) {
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
  pending_.insert(pending_.end(), keys, keys + got);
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

bool DescriptorKeys::key_waiting() {
  read_keys(0);
  return std::any_of(pending_.begin(), pending_.end(), is_stop_key);
}

std::optional<char> DescriptorKeys::wait_for_key() {
  if (pending_.empty()) read_keys(-1);
  if (pending_.empty()) return std::nullopt;
  const char key = pending_.front();
  pending_.pop_front();
  return key;
}

bool on_terminal() {
  return isatty(STDIN_FILENO) && isatty(STDOUT_FILENO);
}

int terminal_page_length() {
  winsize size{};
  return on_terminal() && ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 ? size.ws_row : 0;
}

}  // namespace nodehost
