/*
 * Connects a door program to its caller and finds out what the caller's screen can show. DoorLine
 * stacks output buffers over a socket or standard output, with a telnet layer in between where one
 * is needed, and reads keys from the same socket or from standard input. The keys share the telnet
 * session and the lowest buffer with the output side. Once the line stands, door_output_form
 * settles the character set, going from stated choices to the locale and then to asking the
 * terminal over that line.
 */
#include "nodehost/board/door.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstdlib>

#include "nodehost/caller/terminal_probe.h"

namespace nodehost {
namespace {

// How long the table waits for a telnet client's window size (or its refusal).
constexpr std::chrono::milliseconds kWindowDeadline{500};

// The number comes from a drop file and may name nothing open in this process, or an ordinary
// file, so it is used only when it proves to be a stream socket.
bool is_inherited_socket(int fd) {
  struct stat st;
  int type = 0;
  socklen_t size = sizeof type;
  return fd >= 0 && ::fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode) &&
         ::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &size) == 0 && type == SOCK_STREAM;
}

std::string goodbye(std::chrono::seconds idle) {
  return "\nNo key for " + std::to_string(idle.count()) + " seconds: goodbye.\n";
}

constexpr char kTimeUp[] = "\nYour time is up: goodbye.\n";

}  // namespace

DoorLine::DoorLine(const DropFile& drop, bool telnet, bool eight_bit, CallerDeadlines deadlines)
    : deadlines_(deadlines) {
  // A caller's pipe that closes (between the wait for it and the write) is
  // a failed write, as a socket's is: the caller hung up, and the run ends as
  // it does then.
  std::signal(SIGPIPE, SIG_IGN);
  // A number that fails the check is passed over, and the line runs on standard input and output
  // instead.
  const bool on_socket = drop.socket && is_inherited_socket(*drop.socket);
  on_terminal_ = !on_socket && !telnet && on_terminal();
  line_buf_ =
      std::make_unique<DescriptorOutBuf>(on_socket ? *drop.socket : STDOUT_FILENO, deadlines.idle);
  line_buf_->set_end_of_call(deadlines.end);
  line_out_ = std::make_unique<std::ostream>(line_buf_.get());
  std::ostream* table = line_out_.get();
  // A caller's socket gets the telnet layer even when the telnet flag is off. The chain is built
  // from the bottom up, since each layer is handed the one below it.
  if (on_socket || telnet) {
    telnet_ = std::make_unique<TelnetSession>(*line_out_, eight_bit);
    telnet_buf_ = std::make_unique<TelnetOutBuf>(*telnet_, *line_out_);
    telnet_out_ = std::make_unique<std::ostream>(telnet_buf_.get());
    table = telnet_out_.get();
  }
  crlf_buf_ = std::make_unique<CrlfOutBuf>(*table);
  out_ = std::make_unique<std::ostream>(crlf_buf_.get());
  // On a line without telnet the session pointer passed here is null.
  keys_ = std::make_unique<DescriptorKeys>(on_socket ? *drop.socket : STDIN_FILENO, telnet_.get(),
                                           line_buf_.get());
  // Both callbacks hold this, so the DoorLine must stay at its address for as long as keys_ can
  // call them.
  keys_->set_idle_deadline(deadlines.idle, [this] { say_goodbye(goodbye(deadlines_.idle)); });
  keys_->set_end_of_call(deadlines.end, [this] { say_goodbye(kTimeUp); });
}

DoorLine::~DoorLine() {
  // The destructor's body runs before the members are destroyed, so the whole chain still exists
  // for this flush.
  out_->flush();
}

void DoorLine::say_goodbye(const std::string& text) {
  *out_ << text << std::flush;
  // Hang up only after the flush above, or the goodbye could still be sitting in the upper
  // buffers.
  line_buf_->hang_up();
}

std::optional<WindowSize> DoorLine::window() {
  if (telnet_) return telnet_->window();
  if (on_terminal_) return terminal_window();
  return std::nullopt;
}

PageLength DoorLine::page_length(std::optional<int> lines, int otherwise) {
  // A telnet client reports its size by a reply among the keys, so input is read until that is
  // settled or 500 ms have passed.
  if (telnet_) keys_->read_until([this] { return telnet_->window_settled(); }, kWindowDeadline);
  // The size is worked out when the function is called, so a resized window counts from then on.
  // It holds this and must not outlive the DoorLine. A window of 25 rows gives pages of 24; 0
  // columns stand for an unknown width.
  return PageLength(std::function<PageSize()>([this, lines, otherwise] {
    const std::optional<WindowSize> now = window();
    const int columns = now ? now->columns : 0;
    if (lines) return PageSize{*lines, columns};
    return now ? PageSize{std::max(now->rows - 1, 0), columns} : PageSize{otherwise, 0};
  }));
}

std::string DoorLine::narrow_window_note() {
  const std::optional<WindowSize> now = window();
  // The qualified name is needed: inside the class, the member of the same name hides the free
  // function.
  return now ? nodehost::narrow_window_note(now->columns) : "";
}

std::string narrow_window_note(int columns) {
  if (columns <= 0 || columns >= kTableColumns) return "";
  return "This table is " + std::to_string(kTableColumns) + " columns wide; your window has " +
         std::to_string(columns) + ".";
}

CallerDeadlines caller_deadlines(uint32_t idle_seconds, const DropFile& drop, SteadyTime start) {
  CallerDeadlines deadlines{.idle = std::chrono::seconds(idle_seconds)};
  // With no minutes left in the drop file, 0 or below, no end is set here and only the idle limit
  // is filled in.
  if (drop.minutes_left > 0) {
    deadlines.end = deadline_after(start, std::chrono::minutes(drop.minutes_left));
  }
  return deadlines;
}

std::optional<OutputForm> door_form_without_asking(const std::optional<OutputForm>* output,
                                                   const DropFile& drop) {
  // A null pointer means nothing was chosen, and the drop file may decide. A pointer to an empty
  // optional returns empty at once, so the drop file's ASCII setting is passed over.
  if (output != nullptr) return *output;
  if (drop.ascii) return OutputForm::Ascii;
  return std::nullopt;
}

bool DoorLine::on_ssh_terminal() const {
  return on_terminal_ && std::getenv("SSH_CONNECTION") != nullptr;
}

std::optional<OutputForm> form_of_caller_locale(const char* lc_all, const char* lc_ctype,
                                                const char* lang) {
  // The first setting that is not empty decides alone, in the order POSIX gives them: LC_CTYPE "C"
  // yields Ascii even when LANG is "en_US.UTF-8".
  for (const char* setting : {lc_all, lc_ctype, lang}) {
    if (setting == nullptr || *setting == '\0') continue;
    std::string name(setting);
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const bool utf8 =
        name.find("utf-8") != std::string::npos || name.find("utf8") != std::string::npos;
    return utf8 ? OutputForm::Utf8 : OutputForm::Ascii;
  }
  return std::nullopt;
}

OutputForm door_output_form(const std::optional<OutputForm>* output, const DropFile& drop,
                            DoorLine& line, bool ask) {
  if (const std::optional<OutputForm> form = door_form_without_asking(output, drop)) return *form;
  if (line.on_ssh_terminal()) {
    const std::optional<OutputForm> form =
        form_of_caller_locale(std::getenv("LC_ALL"), std::getenv("LC_CTYPE"), std::getenv("LANG"));
    if (form) return *form;
  }
  // There are three outcomes: yes, no, and no answer. Only the last leads to the question, and
  // with ask off it falls back to Ansi.
  const std::optional<bool> utf8 = caller_shows_utf8(line.out(), line.keys());
  if (utf8) return *utf8 ? OutputForm::Utf8 : OutputForm::Ansi;
  return ask ? ask_character_set(line.out(), line.keys()) : OutputForm::Ansi;
}

}  // namespace nodehost
