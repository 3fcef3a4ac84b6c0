// `nodehost view` as a board's door: the connection to the caller and the
// form its screen takes. The caller is on the socket DOOR32.SYS names (line 1
// telnet, line 2 a socket descriptor this process inherited), else on
// standard input and output. Telnet is spoken on the socket always, on
// standard input and output with --telnet only (a board that speaks telnet
// itself hands over a clean stream). Every line the caller gets ends in CRLF.
//
// The page is the caller's window less the prompt's line: the size telnet's
// window size gave, or the terminal's on standard input and output (an SSH
// session's pty), when the page begins; else the drop file's screen length
// less one, else 24 lines. Lines wider than the window wrap, and a page holds
// as many as fit wrapped. A window narrower than the table gets a one-line
// note at the top of the table's screen.
//
// The caller's deadlines: a caller who types no answer for the idle deadline
// from a question's start (keys that are not answers do not move it) is told
// goodbye and taken as having hung up; one who takes none of the output for
// as long is taken as gone. The caller's time left, where the drop file gives
// it, is a deadline for the whole door: no wait goes past it.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include "nodehost/board/drop_file.h"
#include "nodehost/caller/caller_stream.h"
#include "nodehost/caller/deadline.h"
#include "nodehost/caller/output_form.h"
#include "nodehost/caller/page_pause.h"
#include "nodehost/caller/telnet.h"
#include "nodehost/caller/terminal.h"

namespace nodehost {

inline constexpr int kTableColumns = 80;

struct CallerDeadlines {
  std::chrono::seconds idle{0};  // the idle and send deadline, zero for none
  SteadyTime end = kNoDeadline;  // the end of the caller's time left
};

// `idle_seconds` (0 for none), and the end of the time left where the drop
// file gives it, counted from `start`.
CallerDeadlines caller_deadlines(uint32_t idle_seconds, const DropFile& drop, SteadyTime start);

class DoorLine {
 public:
  // `eight_bit`: the caller may be sent bytes above 0x7F.
  DoorLine(const DropFile& drop, bool telnet, bool eight_bit, CallerDeadlines deadlines);
  ~DoorLine();
  DoorLine(const DoorLine&) = delete;
  DoorLine& operator=(const DoorLine&) = delete;

  std::ostream& out() { return *out_; }
  DescriptorKeys& keys() { return *keys_; }
  // Pages as the caller's window is at each page's start, `otherwise` lines
  // when the window is not known; `lines` where given, wrapped at the
  // window's width.
  PageLength page_length(std::optional<int> lines, int otherwise);
  // The note for a window narrower than the table, as the table begins; empty
  // for a window as wide or one not known.
  std::string narrow_window_note();
  // Whether the caller is on an SSH session's terminal of standard input and output.
  bool on_ssh_terminal() const;

 private:
  std::optional<WindowSize> window();
  // Tells the caller `text` and takes the caller as gone.
  void say_goodbye(const std::string& text);

  std::unique_ptr<DescriptorOutBuf> line_buf_;
  std::unique_ptr<std::ostream> line_out_;
  std::unique_ptr<TelnetSession> telnet_;
  std::unique_ptr<TelnetOutBuf> telnet_buf_;
  std::unique_ptr<std::ostream> telnet_out_;
  std::unique_ptr<CrlfOutBuf> crlf_buf_;
  std::unique_ptr<std::ostream> out_;
  std::unique_ptr<DescriptorKeys> keys_;
  CallerDeadlines deadlines_;
  bool on_terminal_ = false;  // the caller on a terminal of standard input and output
};

// The note for a window `columns` wide, narrower than the table; else empty.
std::string narrow_window_note(int columns);

// The caller's form when no question to the terminal is needed: the `output`
// given (empty for auto, which asks), else 7-bit ASCII for a drop file that
// says ASCII; nullopt when the terminal is to be asked.
std::optional<OutputForm> door_form_without_asking(const std::optional<OutputForm>* output,
                                                   const DropFile& drop);
// The form a caller's locale names, as an SSH client passes it (SendEnv LANG
// LC_*): LC_ALL, else LC_CTYPE, else LANG, the first that is set and not
// empty; UTF-8 where it names UTF-8 ("C.UTF-8", "de_DE.utf8"), else 7-bit
// ASCII ("C", "POSIX", "en_US.ISO-8859-1"); nullopt where none is set.
std::optional<OutputForm> form_of_caller_locale(const char* lc_all, const char* lc_ctype,
                                                const char* lang);

// The caller's form: as above, else on an SSH session's terminal as the
// caller's locale names, else UTF-8 or CP437 with ANSI colours as the
// caller's terminal shows; a terminal that does not say is asked for by the
// caller's choice when `ask`, else CP437 with ANSI colours (terminal_probe.h).
OutputForm door_output_form(const std::optional<OutputForm>* output, const DropFile& drop,
                            DoorLine& line, bool ask);

}  // namespace nodehost
