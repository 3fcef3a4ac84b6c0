#include "nodehost/board/door.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include "nodehost/caller/terminal_probe.h"

namespace nodehost {
namespace {

// How long the table waits for a telnet client's window size (or its refusal).
constexpr std::chrono::milliseconds kWindowDeadline{500};

bool is_inherited_socket(int fd) {
  struct stat st;
  int type = 0;
  socklen_t size = sizeof type;
  return fd >= 0 && ::fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode) &&
         ::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &size) == 0 && type == SOCK_STREAM;
}

// Where the first screen clear of `bytes` ends (ANSI's, or the 7-bit form's
// form feed), else 0.
size_t after_screen_clear(std::string_view bytes) {
  constexpr std::string_view kAnsiClear = "\x1b[2J\x1b[H";
  const size_t ansi = bytes.find(kAnsiClear);
  if (ansi != std::string_view::npos) return ansi + kAnsiClear.size();
  const size_t form_feed = bytes.find('\x0c');
  return form_feed == std::string_view::npos ? 0 : form_feed + 1;
}

std::string narrow_window_note(int columns) {
  return "This table is " + std::to_string(kTableColumns) + " columns wide; your window has " +
         std::to_string(columns) + ".\r\n";
}

std::string goodbye(std::chrono::seconds idle) {
  return "\nNo key for " + std::to_string(idle.count()) + " seconds: goodbye.\n";
}

constexpr char kTimeUp[] = "\nYour time is up: goodbye.\n";

}  // namespace

// Puts a note into the first bytes of the table, after its screen clear, so
// the clear does not take it away.
class DoorLine::NoteBuf : public std::streambuf {
 public:
  explicit NoteBuf(std::ostream& next) : next_(next) {}
  void give(std::string note) { note_ = std::move(note); }

 protected:
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    const char byte = traits_type::to_char_type(c);
    xsputn(&byte, 1);
    return c;
  }
  std::streamsize xsputn(const char* text, std::streamsize count) override {
    std::string_view bytes(text, static_cast<size_t>(count));
    if (!note_.empty()) {
      const size_t at = after_screen_clear(bytes);
      next_.write(bytes.data(), static_cast<std::streamsize>(at));
      next_ << note_;
      note_.clear();
      bytes.remove_prefix(at);
    }
    next_.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return count;
  }
  int sync() override {
    next_.flush();
    return 0;
  }

 private:
  std::ostream& next_;
  std::string note_;
};

DoorLine::DoorLine(const DropFile& drop, bool telnet, bool eight_bit, CallerDeadlines deadlines)
    : deadlines_(deadlines) {
  // A caller's pipe that closes (between the wait for it and the write) is
  // a failed write, as a socket's is: the caller hung up, and the run ends as
  // it does then.
  std::signal(SIGPIPE, SIG_IGN);
  const bool on_socket = drop.socket && is_inherited_socket(*drop.socket);
  line_buf_ =
      std::make_unique<DescriptorOutBuf>(on_socket ? *drop.socket : STDOUT_FILENO, deadlines.idle);
  line_buf_->set_end_of_call(deadlines.end);
  line_out_ = std::make_unique<std::ostream>(line_buf_.get());
  std::ostream* table = line_out_.get();
  if (on_socket || telnet) {
    telnet_ = std::make_unique<TelnetSession>(*line_out_, eight_bit);
    telnet_buf_ = std::make_unique<TelnetOutBuf>(*telnet_, *line_out_);
    telnet_out_ = std::make_unique<std::ostream>(telnet_buf_.get());
    table = telnet_out_.get();
  }
  note_buf_ = std::make_unique<NoteBuf>(*table);
  note_out_ = std::make_unique<std::ostream>(note_buf_.get());
  crlf_buf_ = std::make_unique<CrlfOutBuf>(*note_out_);
  out_ = std::make_unique<std::ostream>(crlf_buf_.get());
  keys_ = std::make_unique<DescriptorKeys>(on_socket ? *drop.socket : STDIN_FILENO, telnet_.get(),
                                           line_buf_.get());
  keys_->set_idle_deadline(deadlines.idle, [this] { say_goodbye(goodbye(deadlines_.idle)); });
  keys_->set_end_of_call(deadlines.end, [this] { say_goodbye(kTimeUp); });
}

DoorLine::~DoorLine() {
  out_->flush();
}

void DoorLine::say_goodbye(const std::string& text) {
  *out_ << text << std::flush;
  line_buf_->hang_up();
}

PageLength DoorLine::page_length(int otherwise) {
  if (telnet_) keys_->read_until([this] { return telnet_->window_settled(); }, kWindowDeadline);
  const std::optional<WindowSize> window = telnet_ ? telnet_->window() : std::nullopt;
  if (window && window->columns < kTableColumns) {
    note_buf_->give(narrow_window_note(window->columns));
    noted_ = true;
  }
  return PageLength([this, otherwise] { return lines_now(otherwise); });
}

// A window narrower than the table wraps each of its lines into two or more.
int DoorLine::lines_now(int otherwise) {
  const std::optional<WindowSize> window = telnet_ ? telnet_->window() : std::nullopt;
  int screen_lines = window ? window->rows - 1 : otherwise;
  if (first_page_ && noted_) --screen_lines;
  first_page_ = false;
  const int wrapped = window ? (kTableColumns + window->columns - 1) / window->columns : 1;
  return std::max(screen_lines / wrapped, 0);
}

CallerDeadlines caller_deadlines(uint32_t idle_seconds, const DropFile& drop, SteadyTime start) {
  CallerDeadlines deadlines{.idle = std::chrono::seconds(idle_seconds)};
  if (drop.minutes_left > 0) {
    deadlines.end = deadline_after(start, std::chrono::minutes(drop.minutes_left));
  }
  return deadlines;
}

std::optional<OutputForm> door_form_without_asking(const std::optional<OutputForm>* output,
                                                   const DropFile& drop) {
  if (output != nullptr) return *output;
  if (drop.ascii) return OutputForm::Ascii;
  return std::nullopt;
}

OutputForm door_output_form(const std::optional<OutputForm>* output, const DropFile& drop,
                            DoorLine& line) {
  if (const std::optional<OutputForm> form = door_form_without_asking(output, drop)) return *form;
  return caller_shows_utf8(line.out(), line.keys()) ? OutputForm::Utf8 : OutputForm::Ansi;
}

}  // namespace nodehost
