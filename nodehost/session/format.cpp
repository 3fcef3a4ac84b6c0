#include "nodehost/session/format.h"

#include <cstdio>
#include <vector>

namespace nodehost {
namespace {

struct Conversion {
  std::string spec;  // the conversion with its flags, width and precision, as printf takes it
  bool is_long = false;
  char type = 0;
  size_t length = 0;  // bytes of the format it took
};

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// Reads the conversion that starts at format[0] == '%'; type 0 when it is not one.
Conversion read_conversion(std::string_view format) {
  Conversion c;
  size_t i = 1;
  while (i < format.size() && std::string_view("-0+ #").find(format[i]) != std::string_view::npos) {
    ++i;
  }
  while (i < format.size() && is_digit(format[i]))
    ++i;
  if (i < format.size() && format[i] == '.') {
    ++i;
    while (i < format.size() && is_digit(format[i]))
      ++i;
  }
  c.spec = std::string(format.substr(0, i));
  if (i < format.size() && format[i] == 'l') {
    c.is_long = true;
    c.spec += 'l';
    ++i;
  }
  const std::string_view types = c.is_long ? "diuxX" : "sdiuxXc%";
  if (i < format.size() && types.find(format[i]) != std::string_view::npos) {
    c.type = format[i];
    c.spec += format[i];
    c.length = i + 1;
  }
  return c;
}

template <typename T>
std::string printf_one(const std::string& spec, T value) {
  const int size = std::snprintf(nullptr, 0, spec.c_str(), value);
  if (size < 0) {
    return {};
  }
  std::vector<char> out(static_cast<size_t>(size) + 1);
  std::snprintf(out.data(), out.size(), spec.c_str(), value);
  return std::string(out.data(), static_cast<size_t>(size));
}

std::string convert(const Conversion& c, const PrintArg* arg) {
  if (c.type == '%') {
    return "%";
  }
  if (c.type == 's') {
    const char* text = arg != nullptr && arg->kind == kPrintText && arg->text ? arg->text : "";
    return printf_one(c.spec, text);
  }
  const int32_t value = arg != nullptr && arg->kind == kPrintNumber ? arg->number : 0;
  const bool is_signed = c.type == 'd' || c.type == 'i';
  if (c.is_long) {
    return is_signed ? printf_one(c.spec, static_cast<long>(value))
                     : printf_one(c.spec, static_cast<unsigned long>(static_cast<uint32_t>(value)));
  }
  if (c.type == 'c') {
    return printf_one(c.spec, static_cast<int>(static_cast<uint8_t>(value)));
  }
  return is_signed ? printf_one(c.spec, static_cast<int>(static_cast<int16_t>(value)))
                   : printf_one(c.spec, static_cast<unsigned>(static_cast<uint16_t>(value)));
}

// Adds `bytes` to the last piece when it is of the same kind.
void add_piece(std::vector<PrintPiece>& pieces, std::string bytes, bool from_text) {
  if (bytes.empty()) return;
  if (!pieces.empty() && pieces.back().from_text == from_text) {
    pieces.back().bytes += bytes;
  } else {
    pieces.push_back({std::move(bytes), from_text});
  }
}

}  // namespace

std::vector<PrintPiece> format_print_pieces(std::string_view format, const PrintArg* args,
                                            size_t count) {
  std::vector<PrintPiece> pieces;
  size_t next = 0;
  while (!format.empty()) {
    const size_t percent = format.find('%');
    add_piece(pieces, std::string(format.substr(0, percent)), false);
    if (percent == std::string_view::npos) {
      break;
    }
    format.remove_prefix(percent);
    const Conversion c = read_conversion(format);
    if (c.type == 0) {
      add_piece(pieces, "%", false);
      format.remove_prefix(1);
      continue;
    }
    const PrintArg* arg = c.type == '%' ? nullptr : next < count ? &args[next] : nullptr;
    if (c.type != '%') ++next;
    add_piece(pieces, convert(c, arg), c.type == 's');
    format.remove_prefix(c.length);
  }
  return pieces;
}

void print_formatted(CallerOutput& output, std::string_view format, const PrintArg* args,
                     size_t count) {
  for (const PrintPiece& piece : format_print_pieces(format, args, count)) {
    if (piece.from_text) {
      output.write_text(piece.bytes);
    } else {
      output.write(piece.bytes);
    }
  }
}

std::string format_print(std::string_view format, const PrintArg* args, size_t count) {
  std::string out;
  for (const PrintPiece& piece : format_print_pieces(format, args, count))
    out += piece.bytes;
  return out;
}

}  // namespace nodehost
