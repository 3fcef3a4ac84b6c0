#include "nodehost/caller/caller_output.h"

#include "nodehost/caller/cp437.h"
#include "nodehost/caller/palette.h"
#include "nodehost/caller/seven_bit.h"

namespace nodehost {
namespace {

constexpr char kHtmlHead[] =
    "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
    "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n";
constexpr char kHtmlStyle[] =
    "<style>\nbody { background: #000000; margin: 1em; }\n"
    "pre { font-family: \"DejaVu Sans Mono\", \"Courier New\", monospace; font-size: 16px; "
    "line-height: 1.15; color: #aaaaaa; overflow-x: auto; }\n";
constexpr char kHtmlBody[] = "</style>\n</head>\n<body>\n<pre>";
constexpr char kHtmlTail[] = "</pre>\n</body>\n</html>\n";

std::string sgr(uint8_t pc) {
  return "\x1b[0;" + std::string(pc & 8 ? "1;" : "") + std::to_string(kAnsiOfPc[pc & 7]) + "m";
}

std::string html_escaped(const std::string& glyph) {
  if (glyph == "<") return "&lt;";
  if (glyph == ">") return "&gt;";
  if (glyph == "&") return "&amp;";
  return glyph;
}

bool is_control(unsigned char byte) {
  return byte < 0x20 || byte == 0x7F;
}

}  // namespace

CallerOutput::CallerOutput(OutputForm form, std::ostream& out, std::string_view title)
    : form_(form), out_(out), passthrough_buffer_(*this), passthrough_(&passthrough_buffer_) {
  pending_.reserve(kSendAt);
  if (form_ == OutputForm::Html) {
    pending_ += kHtmlHead;
    pending_ += "<title>";
    for (const char c : title)
      pending_ += html_escaped(std::string(1, c));
    pending_ += "</title>\n";
    pending_ += kHtmlStyle;
    for (int pc = 0; pc < 16; ++pc) {
      pending_ += ".c" + std::to_string(pc) + " { color: " + kCssOfPc[pc] + "; }\n";
    }
    pending_ += kHtmlBody;
  }
}

CallerOutput::~CallerOutput() {
  finish();
}

void CallerOutput::write(std::string_view cp437) {
  if (finished_) return;
  drawn_ = drawn_ || !cp437.empty();
  for (unsigned char byte : cp437) {
    if (byte >= 0x01 && byte <= 0x07) {
      colour_ = byte;
    } else if (byte == 0x0A) {
      end_line();
    } else if (byte == 0x0C) {
      clear_screen();
    } else if (byte == 0x09) {
      end_listing();
    } else if (byte != 0x17) {
      put_character(byte);
    }
  }
  if (pending_.size() >= kSendAt) send_pending();
}

void CallerOutput::write_text(std::string_view cp437) {
  if (finished_) return;
  drawn_ = drawn_ || !cp437.empty();
  for (unsigned char byte : cp437)
    put_character(byte);
  if (pending_.size() >= kSendAt) send_pending();
}

void CallerOutput::write_cut_mark() {
  if (finished_) return;
  line_open_ = true;
  constexpr char kEllipsis[] = "\xe2\x80\xa6";
  switch (form_) {
    case OutputForm::Ansi:
      emit_colour();
      pending_ += '~';
      return;
    case OutputForm::Ascii:
      seven_bit_held_ += '~';
      return;
    case OutputForm::Utf8:
    case OutputForm::Html:
      emit_colour();
      pending_ += kEllipsis;
      return;
    case OutputForm::Text:
    case OutputForm::Mono:
      pending_ += kEllipsis;
      return;
    case OutputForm::Cells:
      line_ += kEllipsis;
      line_colours_ += "0123456789abcdef"[colour_ & 0x0F];
      return;
  }
}

void CallerOutput::flush() {
  send_seven_bit_line();
  send_pending();
}

void CallerOutput::send_pending() {
  if (pending_.empty()) return;
  out_.write(pending_.data(), static_cast<std::streamsize>(pending_.size()));
  out_.flush();
  pending_.clear();
}

void CallerOutput::set_colour(uint8_t colour) {
  colour_ = colour;
}

void CallerOutput::put_character(unsigned char byte) {
  line_open_ = true;
  switch (form_) {
    case OutputForm::Ansi:
      emit_colour();
      // A byte a terminal would act on (an escape in a caller's name) shows as '?'.
      pending_ += (is_control(byte) ? '?' : static_cast<char>(byte));
      return;
    case OutputForm::Utf8:
      emit_colour();
      pending_ += cp437_glyph(byte);
      return;
    case OutputForm::Ascii:
      seven_bit_held_ += static_cast<char>(byte);
      return;
    case OutputForm::Text:
    case OutputForm::Mono:
      pending_ += cp437_glyph(byte);
      return;
    case OutputForm::Cells:
      line_ += cp437_glyph(byte);
      line_colours_ += "0123456789abcdef"[colour_ & 0x0F];
      return;
    case OutputForm::Html:
      emit_colour();
      pending_ += html_escaped(cp437_glyph(byte));
      return;
  }
}

void CallerOutput::emit_colour() {
  const uint8_t pc = pc_colour(colour_);
  if (shown_colour_ == pc) return;
  if (form_ == OutputForm::Html) {
    close_span();
    pending_ += "<span class=\"c" + std::to_string(pc) + "\">";
  } else {
    pending_ += sgr(pc);
  }
  shown_colour_ = pc;
}

void CallerOutput::close_span() {
  if (form_ == OutputForm::Html && shown_colour_) pending_ += "</span>";
}

// The 7-bit form holds a line until it ends, so that a long form can take
// the blanks that follow it (seven_bit.h).
void CallerOutput::send_seven_bit_line() {
  if (seven_bit_held_.empty()) return;
  pending_ += seven_bit_line(seven_bit_held_);
  seven_bit_held_.clear();
}

void CallerOutput::end_line() {
  send_seven_bit_line();
  switch (form_) {
    case OutputForm::Ansi:
    case OutputForm::Ascii:
      pending_ += "\r\n";
      break;
    case OutputForm::Cells:
      pending_ += line_ + "\n" + line_colours_ + "\n";
      line_.clear();
      line_colours_.clear();
      break;
    default:
      pending_ += "\n";
  }
  line_open_ = false;
}

// The end of a listing gives a terminal back its own colours.
void CallerOutput::end_listing() {
  if (is_colour_terminal() && shown_colour_) {
    pending_ += "\x1b[0m";
    shown_colour_.reset();
  }
}

void CallerOutput::clear_screen() {
  send_seven_bit_line();
  if (is_colour_terminal() || form_ == OutputForm::Mono) pending_ += "\x1b[2J\x1b[H";
  if (form_ == OutputForm::Ascii) pending_ += '\x0c';
}

void CallerOutput::finish() {
  if (finished_) return;
  if (line_open_) end_line();
  end_listing();
  if (form_ == OutputForm::Html) {
    close_span();
    pending_ += kHtmlTail;
  }
  flush();
  finished_ = true;
}

void CallerOutput::show_prompt(std::string_view text) {
  if (!is_terminal_form() || finished_) return;
  send_seven_bit_line();
  if (is_colour_terminal()) pending_ += "\x1b[0m";
  pending_ += text;
  shown_colour_.reset();
  prompt_length_ = text.size();
}

void CallerOutput::erase_prompt() {
  if (!is_terminal_form() || prompt_length_ == 0) return;
  pending_ += "\r" + std::string(prompt_length_, ' ') + "\r";
  prompt_length_ = 0;
}

}  // namespace nodehost
