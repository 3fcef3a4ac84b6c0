/*
 * Formats a print by walking the format from left to right: plain stretches are copied, and each
 * "%" is parsed into a Conversion, matched with the next argument and rendered. All output passes
 * through PrintBytes, a small stack buffer that tags its contents as format bytes or text bytes
 * and hands them to a sink whenever the kind changes or the space runs out. The public functions
 * differ only in the sink they supply: a string, a list of pieces or the caller's screen. The
 * buffer has no destructor to empty it, so the walk must end with a last hand_on().
 */
#include "nodehost/session/format.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstring>

namespace nodehost {
namespace {

// A width or precision this large makes printf fail: the conversion prints nothing.
constexpr size_t kTooLarge = static_cast<size_t>(INT_MAX) + 1;

// One parsed conversion. A type of 0 means that the bytes after "%" form none, and then length is
// 0 too.
struct Conversion {
  bool left = false;       // "-": padded on the right
  bool zero = false;       // "0": a number padded with zeros
  bool plus = false;       // "+": a signed number shows its sign
  bool space = false;      // " ": a signed number without a sign gets a blank
  bool alternate = false;  // "#": %x and %X get 0x and 0X
  bool has_precision = false;
  bool is_long = false;
  size_t width = 0;
  size_t precision = 0;
  char type = 0;
  size_t length = 0;  // bytes of the format it took
};

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// The decimal number at format[i], i past it; at most kTooLarge.
size_t read_number(std::string_view format, size_t& i) {
  size_t value = 0;
  for (; i < format.size() && is_digit(format[i]); ++i) {
    // The clamp is applied at each digit, so with a 64-bit size_t even an endless run of digits
    // cannot wrap around to a small number.
    value = std::min(value * 10 + static_cast<size_t>(format[i] - '0'), kTooLarge);
  }
  return value;
}

// The conversions the host knows; with `l` only the integer ones.
bool is_type(char type, bool is_long) {
  switch (type) {
    case 'd':
    case 'i':
    case 'u':
    case 'x':
    case 'X':
      return true;
    case 's':
    case 'c':
    case '%':
      return !is_long;
    default:
      return false;
  }
}

bool read_flag(char flag, Conversion& c) {
  switch (flag) {
    case '-':
      c.left = true;
      return true;
    case '0':
      c.zero = true;
      return true;
    case '+':
      c.plus = true;
      return true;
    case ' ':
      c.space = true;
      return true;
    case '#':
      c.alternate = true;
      return true;
    default:
      return false;
  }
}

// Reads the conversion that starts at format[0] == '%'; type 0 when it is not one.
Conversion read_conversion(std::string_view format) {
  Conversion c;
  size_t i = 1;
  // Flags may come in any order and repeat. In "%05d" the 0 is taken here as a flag, which leaves
  // 5 as the width.
  while (i < format.size() && read_flag(format[i], c))
    ++i;
  c.width = read_number(format, i);
  if (i < format.size() && format[i] == '.') {
    // A point without digits still counts as a precision, of 0.
    c.has_precision = true;
    c.precision = read_number(format, ++i);
  }
  if (i < format.size() && format[i] == 'l') {
    c.is_long = true;
    ++i;
  }
  // If the format ends here or the letter is unknown, type and length stay 0, and the caller
  // prints the "%" as plain text.
  if (i < format.size() && is_type(format[i], c.is_long)) {
    c.type = format[i];
    c.length = i + 1;
  }
  return c;
}

// The bytes of one print, gathered on the stack: each run of one kind (the
// format's own, or what a %s made) goes to the sink whole, in as few pieces
// as the buffer allows.
class PrintBytes {
 public:
  explicit PrintBytes(PrintSink& sink) : sink_(sink) {}
  PrintBytes(const PrintBytes&) = delete;
  PrintBytes& operator=(const PrintBytes&) = delete;

  // What follows is of this kind.
  void begin(bool from_text) {
    if (from_text == from_text_) return;
    // The gathered bytes must go out under their old kind before the flag changes, since a put
    // carries one kind only.
    hand_on();
    from_text_ = from_text;
  }
  void add(std::string_view bytes) {
    // With 200 bytes held, 100 more do not fit the remaining 56: the 200 go out first, then the
    // 100 are copied. A piece of 256 bytes or more skips the buffer, but only after that hand-on,
    // which keeps the order.
    if (bytes.size() > sizeof buffer_ - used_) {
      hand_on();
      if (bytes.size() >= sizeof buffer_) {
        sink_.put(bytes, from_text_);
        return;
      }
    }
    std::memcpy(buffer_ + used_, bytes.data(), bytes.size());
    used_ += bytes.size();
  }
  void add(char byte, size_t count) {
    // Fills in parts, so a padding of 300 into an empty buffer goes out as 256 bytes and leaves 44
    // waiting.
    while (count > 0) {
      if (used_ == sizeof buffer_) hand_on();
      const size_t part = std::min(count, sizeof buffer_ - used_);
      std::memset(buffer_ + used_, byte, part);
      used_ += part;
      count -= part;
    }
  }
  void hand_on() {
    if (used_ > 0) sink_.put(std::string_view(buffer_, used_), from_text_);
    used_ = 0;
  }

 private:
  PrintSink& sink_;
  bool from_text_ = false;
  size_t used_ = 0;
  char buffer_[256];
};

bool too_large(const Conversion& c, size_t body) {
  // The body is measured as well as the width, as a long text can pass the limit without any width
  // given.
  return c.width >= kTooLarge || c.precision >= kTooLarge || std::max(c.width, body) >= kTooLarge;
}

// `body` padded with blanks to the width, on the left or (flag "-") the right.
void put_padded(PrintBytes& out, const Conversion& c, std::string_view body) {
  if (too_large(c, body.size())) return;
  const size_t pad = c.width > body.size() ? c.width - body.size() : 0;
  if (!c.left) out.add(' ', pad);
  out.add(body);
  if (c.left) out.add(' ', pad);
}

void put_text(PrintBytes& out, const Conversion& c, const char* text) {
  // With a precision, no byte beyond it is read, so the text needs no terminating NUL within that
  // length.
  const size_t length = c.has_precision ? strnlen(text, c.precision) : std::strlen(text);
  // Set before the padding, so the blanks around a text belong to the text's piece.
  out.begin(true);
  put_padded(out, c, std::string_view(text, length));
}

void put_character(PrintBytes& out, const Conversion& c, int32_t value) {
  // Only the low 8 bits count: 0x141 prints "A". A value of 0 yields a real NUL byte, kept because
  // the view carries its length.
  const char byte = static_cast<char>(static_cast<uint8_t>(value));
  put_padded(out, c, std::string_view(&byte, 1));
}

// An integer conversion: sign, 0x, the precision's zeros and the digits,
// padded with blanks or (flag "0", no precision) zeros to the width.
void put_integer(PrintBytes& out, const Conversion& c, int32_t value) {
  const bool is_signed = c.type == 'd' || c.type == 'i';
  // Without `l` the upper half is dropped: 40000 becomes -25536 for %d and stays 40000 for %u.
  const int32_t read = c.is_long   ? value
                       : is_signed ? static_cast<int16_t>(value)
                                   : static_cast<uint16_t>(value);
  const bool negative = is_signed && read < 0;
  // Negating as unsigned avoids the overflow that INT32_MIN would cause; it gives 2147483648.
  const uint32_t magnitude =
      negative ? 0u - static_cast<uint32_t>(read) : static_cast<uint32_t>(read);
  char digits[16];
  const int base = c.type == 'x' || c.type == 'X' ? 16 : 10;
  size_t digit_count = static_cast<size_t>(
      std::to_chars(digits, digits + sizeof digits, magnitude, base).ptr - digits);
  if (c.type == 'X')
    std::transform(digits, digits + digit_count, digits,
                   [](char d) { return d >= 'a' ? static_cast<char>(d - 'a' + 'A') : d; });
  // Zero with precision 0 has no digits, yet sign and width still apply: "%+.0d" prints just "+".
  if (c.has_precision && c.precision == 0 && magnitude == 0) digit_count = 0;
  const std::string_view sign = negative               ? "-"
                                : is_signed && c.plus  ? "+"
                                : is_signed && c.space ? " "
                                                       : "";
  const std::string_view prefix = !c.alternate || base != 16 || magnitude == 0 ? ""
                                  : c.type == 'x'                              ? "0x"
                                                                               : "0X";
  // "%-6.3d" of -7 has one digit, so 2 zeros, a body of 4 and a pad of 2: "-007" and two blanks.
  const size_t zeros = c.has_precision && c.precision > digit_count ? c.precision - digit_count : 0;
  const size_t body = sign.size() + prefix.size() + zeros + digit_count;
  if (too_large(c, body)) return;
  const size_t pad = c.width > body ? c.width - body : 0;
  // Flag "-" and a precision each switch zero padding off.
  const bool zero_pad = c.zero && !c.left && !c.has_precision;
  if (!c.left && !zero_pad) out.add(' ', pad);
  out.add(sign);
  out.add(prefix);
  // The zeros follow sign and prefix: "%05d" of -7 gives "-0007", and "%#06x" of 255 gives
  // "0x00ff".
  out.add('0', zero_pad ? zeros + pad : zeros);
  out.add(std::string_view(digits, digit_count));
  if (c.left) out.add(' ', pad);
}

void put_conversion(PrintBytes& out, const Conversion& c, const PrintArg* arg) {
  if (c.type == 's') {
    // A missing, mistyped or null text becomes the empty one but is still padded, so "%5s" prints
    // five blanks.
    put_text(out, c, arg != nullptr && arg->kind == kPrintText && arg->text ? arg->text : "");
    return;
  }
  out.begin(false);
  // Flags, width and precision have no effect on a percent sign.
  if (c.type == '%') {
    out.add("%");
    return;
  }
  const int32_t value = arg != nullptr && arg->kind == kPrintNumber ? arg->number : 0;
  if (c.type == 'c') {
    put_character(out, c, value);
  } else {
    put_integer(out, c, value);
  }
}

class StringSink final : public PrintSink {
 public:
  void put(std::string_view bytes, bool) override { out.append(bytes); }
  std::string out;
};

class PiecesSink final : public PrintSink {
 public:
  void put(std::string_view bytes, bool from_text) override {
    if (bytes.empty()) return;
    // A long run arrives in several puts, and an empty %s splits the format bytes around it;
    // joining here hides both.
    if (pieces.empty() || pieces.back().from_text != from_text) pieces.push_back({{}, from_text});
    pieces.back().bytes.append(bytes);
  }
  std::vector<PrintPiece> pieces;
};

class ScreenSink final : public PrintSink {
 public:
  explicit ScreenSink(CallerOutput& output) : output_(output) {}
  void put(std::string_view bytes, bool from_text) override {
    // This split keeps a control byte inside a record's text from acting as one of the format's
    // codes.
    if (from_text) {
      output_.show_text(bytes);
    } else {
      output_.show(bytes);
    }
  }

 private:
  CallerOutput& output_;
};

}  // namespace

void format_print_to(PrintSink& sink, std::string_view format, const PrintArg* args, size_t count) {
  PrintBytes out(sink);
  size_t next = 0;
  while (!format.empty()) {
    size_t plain = 0;
    while (plain < format.size() && format[plain] != '%')
      ++plain;
    out.begin(false);
    out.add(format.substr(0, plain));
    format.remove_prefix(plain);
    if (format.empty()) break;
    const Conversion c = read_conversion(format);
    if (c.type == 0) {
      // Only the "%" is consumed. The rest is read again as plain text, so "%5q" comes out
      // unchanged and uses up no argument.
      out.add("%");
      format.remove_prefix(1);
      continue;
    }
    const PrintArg* arg = c.type == '%' ? nullptr : next < count ? &args[next] : nullptr;
    // The position moves on even when the argument was missing or of the wrong kind, so later
    // conversions keep their places.
    if (c.type != '%') ++next;
    put_conversion(out, c, arg);
    format.remove_prefix(c.length);
  }
  out.hand_on();
}

std::vector<PrintPiece> format_print_pieces(std::string_view format, const PrintArg* args,
                                            size_t count) {
  PiecesSink sink;
  format_print_to(sink, format, args, count);
  // A member of a local is not moved on return by itself; without std::move the pieces would be
  // copied.
  return std::move(sink.pieces);
}

void print_formatted(CallerOutput& output, std::string_view format, const PrintArg* args,
                     size_t count) {
  ScreenSink sink(output);
  format_print_to(sink, format, args, count);
  output.send_when_full();
}

std::string format_print(std::string_view format, const PrintArg* args, size_t count) {
  StringSink sink;
  format_print_to(sink, format, args, count);
  return std::move(sink.out);
}

}  // namespace nodehost
