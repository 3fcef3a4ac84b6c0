// The caller's screen: the bytes a plug-in prints, after formatting, turned
// into one of the output forms. A small state machine follows the host's
// control bytes: 0x01-0x07 (and set_colour) set the colour number, 0x0A ends
// the line, 0x0C clears the screen, 0x17 takes no column, 0x09 ends a listing;
// every other byte is one CP437 character in one column.
//
// The forms are named in output_form.h; the terminal forms are utf8, ansi,
// ascii and mono, which show the page pause's prompt.
// In the text, cells and html forms the form feed, 0x17 and 0x09 add nothing;
// in the ascii form the form feed goes out as it is.
// A colour sequence goes out only when the colour changes.
//
// What is shown is kept and sent in large pieces: when the host is to wait
// (flush), at the end, and whenever 16 KB have gathered, so that a table goes
// out in a few writes, not one per print.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "nodehost/caller/output_buffer.h"
#include "nodehost/caller/output_form.h"
#include "nodehost/common/forwarding_buf.h"

namespace nodehost {

// The lines a terminal form ended since they were last taken, as the
// caller's screen shows them, for the page pause (page_pause.h).
struct ShownLines {
  bool cleared = false;  // the screen was cleared: the lines count from its top
  int lines = 0;         // lines ended since the clear, or since they were last taken
  int screen_lines = 0;  // the same wrapped at the window's width
  int last_height = 1;   // the screen lines the last of them took
};

class CallerOutput {
 public:
  // `title` names the html form's page.
  CallerOutput(OutputForm form, std::ostream& out, std::string_view title = "Last callers");
  ~CallerOutput();
  CallerOutput(const CallerOutput&) = delete;
  CallerOutput& operator=(const CallerOutput&) = delete;

  void write(std::string_view cp437);
  // A text of a record's, which holds no codes: every byte is one character in
  // one column, a control byte drawn as the glyph a CP437 screen shows for it
  // (LF as ◙, BEL as •, ESC as ←), never acted on; '?' in the forms that send
  // bytes a terminal would act on as they are (ansi) or lack glyphs (ascii).
  void write_text(std::string_view cp437);
  // The same, kept without the check for 16 KB, so that several pieces make
  // one write: send_when_full after the last.
  void show(std::string_view cp437);
  void show_text(std::string_view cp437);
  void send_when_full() {
    if (pending_.size() >= kSendAt) send_pending();
  }
  // The mark of a text cut to fit, in one column: "…" where the form shows
  // UTF-8, '~' in the CP437 and 7-bit forms, which have no ellipsis.
  void write_cut_mark();
  // Whether a plug-in printed anything at all.
  bool drawn() const { return drawn_; }
  void set_colour(uint8_t colour);
  // Sends what is kept: before the host waits, and whenever the caller
  // should see what went before.
  void flush();
  // Bytes that go to the caller's screen as they are, in order with the rest
  // (the local screen's mirror); its flush sends them.
  std::ostream& passthrough() { return passthrough_; }
  // Ends a line left open and closes the page; later writes are dropped.
  void finish();

  // A prompt of the host's own on the caller's screen (the page pause), and
  // its removal once answered; shown only by the terminal forms, and sent at
  // the flush that goes before the wait.
  void show_prompt(std::string_view text);
  void erase_prompt();

  // The lines ended since the last call, each counted as the screen lines it
  // takes in a window `columns` wide (0: as one line, unwrapped).
  ShownLines take_shown_lines();
  void set_window_columns(int columns) { window_columns_ = columns; }
  // A line of plain ASCII shown in the terminal forms just after the first
  // screen clear, so that the clear does not take it away (a note on a
  // narrow window); it counts as a line of the page.
  void note_after_clear(std::string text) { note_ = std::move(text); }

  // The forms a caller reads live, with the prompt of the page pause.
  bool is_terminal_form() const { return nodehost::is_terminal_form(form_); }
  bool is_colour_terminal() const { return form_ == OutputForm::Utf8 || form_ == OutputForm::Ansi; }

 private:
  class PassthroughBuffer : public ForwardingBuf {
   public:
    explicit PassthroughBuffer(CallerOutput& output) : output_(output) {}

   protected:
    std::streamsize xsputn(const char* bytes, std::streamsize count) override {
      output_.pending_.append(std::string_view(bytes, static_cast<size_t>(count)));
      return count;
    }
    int sync() override {
      output_.flush();
      return 0;
    }

   private:
    CallerOutput& output_;
  };
  static constexpr size_t kSendAt = size_t{16} * 1024;
  // A character as this form shows it: at most five bytes ("&amp;"), kept in
  // seven so that each is copied whole.
  struct Shown {
    std::array<char, 7> bytes{};
    uint8_t size = 0;
  };

  void send_pending();
  void send_seven_bit_line();
  void put_characters(std::string_view cp437);
  void append_shown(OutputBuffer& out, std::string_view cp437) const;
  void act_on_code(unsigned char code);
  void end_line();
  void count_shown_line();
  void clear_screen();
  void end_listing();
  void emit_colour();
  void close_span();

  OutputForm form_;
  std::ostream& out_;
  uint8_t colour_ = 0;
  std::optional<uint8_t> shown_colour_;  // the colour the terminal or page has now
  OutputBuffer line_;                    // cells form: the open line's text and colours
  std::string line_colours_;
  std::string seven_bit_held_;  // ascii form: the open line, CP437
  bool line_open_ = false;
  bool finished_ = false;
  bool drawn_ = false;
  size_t prompt_length_ = 0;
  int column_ = 0;  // of the open line, in characters
  int window_columns_ = 0;
  ShownLines shown_lines_;
  std::string note_;
  OutputBuffer pending_;          // shown, not yet sent
  std::array<Shown, 256> shown_;  // each byte as this form shows it
  PassthroughBuffer passthrough_buffer_;
  std::ostream passthrough_;
};

}  // namespace nodehost
