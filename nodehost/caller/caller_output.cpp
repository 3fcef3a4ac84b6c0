#include "nodehost/caller/caller_output.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "nodehost/caller/cp437.h"
#include "nodehost/caller/palette.h"
#include "nodehost/caller/seven_bit.h"
#include "nodehost/common/control_byte.h"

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

// The SGR sequence of a PC colour: "ESC [ 0 ; (1 ;) 3x m".
void append_sgr(OutputBuffer& out, uint8_t pc) {
  char sequence[16] = "\x1b[0;";
  char* end = sequence + 4;
  if (pc & 8) {
    *end++ = '1';
    *end++ = ';';
  }
  end = std::to_chars(end, sequence + sizeof sequence, kAnsiOfPc[pc & 7]).ptr;
  *end++ = 'm';
  out.append(std::string_view(sequence, static_cast<size_t>(end - sequence)));
}

std::string_view html_escaped(std::string_view glyph) {
  if (glyph == "<") return "&lt;";
  if (glyph == ">") return "&gt;";
  if (glyph == "&") return "&amp;";
  return glyph;
}

// The host's control bytes: 0x01-0x07, 0x09, 0x0A, 0x0C and 0x17.
constexpr uint32_t kCodes = 0xFEu | 1u << 0x09 | 1u << 0x0A | 1u << 0x0C | 1u << 0x17;

bool is_code(unsigned char byte) {
  return byte < 0x20 && (kCodes >> byte & 1u) != 0;
}

// A byte as `form` shows it in a text: its glyph, or in ansi the byte itself,
// '?' for one a terminal would act on (an escape in a caller's name). The
// 7-bit form holds its line's CP437 bytes until the line ends (seven_bit.h).
std::string_view shown_in(OutputForm form, const char& c) {
  const auto byte = static_cast<unsigned char>(c);
  switch (form) {
    case OutputForm::Ansi:
      return is_control_byte(byte) ? "?" : std::string_view(&c, 1);
    case OutputForm::Html:
      return html_escaped(cp437_glyph(byte));
    default:
      return cp437_glyph(byte);
  }
}

}  // namespace

CallerOutput::CallerOutput(OutputForm form, std::ostream& out, std::string_view title)
    : form_(form), out_(out), passthrough_buffer_(*this), passthrough_(&passthrough_buffer_) {
  for (size_t byte = 0; byte < shown_.size(); ++byte) {
    const char c = static_cast<char>(byte);
    const std::string_view bytes = shown_in(form_, c);
    std::copy(bytes.begin(), bytes.end(), shown_[byte].bytes.begin());
    shown_[byte].size = static_cast<uint8_t>(bytes.size());
  }
  pending_.reserve(kSendAt);
  if (form_ == OutputForm::Html) {
    pending_ += kHtmlHead;
    pending_ += "<title>";
    for (const char& c : title)
      pending_ += html_escaped(std::string_view(&c, 1));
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
  show(cp437);
  send_when_full();
}

void CallerOutput::write_text(std::string_view cp437) {
  show_text(cp437);
  send_when_full();
}

void CallerOutput::show(std::string_view cp437) {
  if (finished_) return;
  drawn_ = drawn_ || !cp437.empty();
  while (!cp437.empty()) {
    size_t characters = 0;
    while (characters < cp437.size() && !is_code(static_cast<unsigned char>(cp437[characters])))
      ++characters;
    put_characters(cp437.substr(0, characters));
    if (characters == cp437.size()) return;
    act_on_code(static_cast<unsigned char>(cp437[characters]));
    cp437.remove_prefix(characters + 1);
  }
}

void CallerOutput::show_text(std::string_view cp437) {
  if (finished_) return;
  drawn_ = drawn_ || !cp437.empty();
  put_characters(cp437);
}

void CallerOutput::act_on_code(unsigned char code) {
  if (code >= 0x01 && code <= 0x07) {
    colour_ = code;
  } else if (code == 0x0A) {
    end_line();
  } else if (code == 0x0C) {
    clear_screen();
  } else if (code == 0x09) {
    end_listing();
  }
}

void CallerOutput::write_cut_mark() {
  if (finished_) return;
  line_open_ = true;
  ++column_;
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

// Characters, each in one column, all in the colour of the moment.
void CallerOutput::put_characters(std::string_view cp437) {
  if (cp437.empty()) return;
  line_open_ = true;
  column_ += static_cast<int>(cp437.size());
  if (form_ == OutputForm::Ascii) {
    seven_bit_held_.append(cp437);
    return;
  }
  if (form_ == OutputForm::Cells) {
    line_colours_.append(cp437.size(), "0123456789abcdef"[colour_ & 0x0F]);
    append_shown(line_, cp437);
    return;
  }
  if (is_colour_terminal() || form_ == OutputForm::Html) emit_colour();
  append_shown(pending_, cp437);
}

// Each character's bytes, copied whole into room made for the most they take.
void CallerOutput::append_shown(OutputBuffer& out, std::string_view cp437) const {
  char* end = out.room(cp437.size() * sizeof(Shown::bytes));
  for (const char c : cp437) {
    const Shown& shown = shown_[static_cast<unsigned char>(c)];
    std::memcpy(end, shown.bytes.data(), sizeof shown.bytes);
    end += shown.size;
  }
  out.keep(end);
}

void CallerOutput::emit_colour() {
  const uint8_t pc = pc_colour(colour_);
  if (shown_colour_ == pc) return;
  if (form_ == OutputForm::Html) {
    close_span();
    pending_ += "<span class=\"c";
    char number[4];
    const char* end = std::to_chars(number, number + sizeof number, pc).ptr;
    pending_ += std::string_view(number, static_cast<size_t>(end - number));
    pending_ += "\">";
  } else {
    append_sgr(pending_, pc);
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
      pending_ += line_.view();
      pending_ += '\n';
      pending_ += line_colours_;
      pending_ += '\n';
      line_.clear();
      line_colours_.clear();
      break;
    default:
      pending_ += "\n";
  }
  line_open_ = false;
  count_shown_line();
}

void CallerOutput::count_shown_line() {
  const int height =
      window_columns_ > 0 ? std::max((column_ + window_columns_ - 1) / window_columns_, 1) : 1;
  ++shown_lines_.lines;
  shown_lines_.screen_lines += height;
  shown_lines_.last_height = height;
  column_ = 0;
}

ShownLines CallerOutput::take_shown_lines() {
  const ShownLines taken = shown_lines_;
  shown_lines_ = ShownLines{.last_height = taken.last_height};
  return taken;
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
  shown_lines_ = ShownLines{.cleared = true, .last_height = shown_lines_.last_height};
  column_ = 0;
  if (!note_.empty() && is_terminal_form()) {
    pending_ += note_;
    column_ = static_cast<int>(note_.size());
    end_line();
  }
  note_.clear();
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
  pending_ += '\r';
  pending_.append(prompt_length_, ' ');
  pending_ += '\r';
  prompt_length_ = 0;
}

}  // namespace nodehost
