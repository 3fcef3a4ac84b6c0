#include "nodehost/caller/cp437.h"

#include <iconv.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <stdexcept>

namespace nodehost {
namespace {

constexpr char kCp437[] = "IBM437";
constexpr char kUtf8[] = "UTF-8";

class Converter {
 public:
  Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {
    if (cd_ == reinterpret_cast<iconv_t>(-1)) {
      throw std::runtime_error(std::string("iconv has no conversion from ") + from + " to " + to);
    }
  }
  ~Converter() { iconv_close(cd_); }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  // Converts all of `in`; on a failure leaves `in` at the byte that failed.
  bool convert(std::string_view& in, std::string& out) {
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    while (!in.empty()) {
      std::array<char, 256> buffer;
      char* source = const_cast<char*>(in.data());
      size_t source_left = in.size();
      char* target = buffer.data();
      size_t target_left = buffer.size();
      const size_t result = iconv(cd_, &source, &source_left, &target, &target_left);
      out.append(buffer.data(), buffer.size() - target_left);
      in.remove_prefix(in.size() - source_left);
      if (result == static_cast<size_t>(-1) && errno != E2BIG) {
        return false;
      }
    }
    return true;
  }

 private:
  iconv_t cd_;
};

// Every CP437 byte as UTF-8, built once from iconv's table.
const std::array<std::string, 256>& utf8_of_byte() {
  static const std::array<std::string, 256> table = [] {
    std::array<std::string, 256> t;
    Converter converter(kUtf8, kCp437);
    for (int byte = 0; byte < 256; ++byte) {
      const char c = static_cast<char>(byte);
      std::string_view in(&c, 1);
      converter.convert(in, t[byte]);
    }
    return t;
  }();
  return table;
}

// What a PC screen shows for the bytes iconv takes as control characters.
constexpr const char* kControlGlyphs[32] = {" ", "☺", "☻", "♥", "♦", "♣", "♠", "•", "◘", "○", "◙",
                                            "♂", "♀", "♪", "♫", "☼", "►", "◄", "↕", "‼", "¶", "§",
                                            "▬", "↨", "↑", "↓", "→", "←", "∟", "↔", "▲", "▼"};
constexpr char kDeleteGlyph[] = "⌂";

// Below 0x80 CP437 and UTF-8 agree byte for byte, so a text of those bytes
// needs no table: the tables are made when a text first needs them.
bool is_ascii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return (c & 0x80) == 0; });
}

size_t utf8_sequence_length(unsigned char lead) {
  if (lead >= 0xF0) return 4;
  if (lead >= 0xE0) return 3;
  if (lead >= 0xC0) return 2;
  return 1;
}

// The code point of the well-formed sequence at the start of `text`, and its
// length; nullopt where the sequence is not well-formed.
struct CodePoint {
  char32_t value;
  size_t length;
};
std::optional<CodePoint> first_code_point(std::string_view text) {
  const auto lead = static_cast<unsigned char>(text.front());
  const size_t length = utf8_sequence_length(lead);
  if (lead < 0x80) return CodePoint{lead, 1};
  if (lead < 0xC2 || lead > 0xF4 || text.size() < length) return std::nullopt;
  char32_t value = lead & (0x7F >> length);
  for (size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(text[i]);
    if ((next & 0xC0) != 0x80) return std::nullopt;
    value = value << 6 | (next & 0x3Fu);
  }
  constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
  if (value < kLeast[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
    return std::nullopt;
  }
  return CodePoint{value, length};
}

// The base letters of U+00C0 to U+024F, '?' where there is none: made by
//   python3 -c 'import unicodedata as u; print("".join(
//     (lambda d: d if d != chr(c) and d.isascii() and d.isalpha() else "?")(
//       u.normalize("NFD", chr(c))[0]) for c in range(0xC0, 0x250)))'
// with the letters that have no decomposition (Æ Ð Ø ß æ ð ø Đ đ Ħ ħ ı ĸ Ł ł Œ œ
// Ŧ ŧ and ×) set by hand.
constexpr std::string_view kBaseLetters =
    "AAAAAAACEEEEIIIIDNOOOOOxOUUUUY?saaaaaaaceeeeiiii"  // U+00C0
    "dnooooo?ouuuuy?yAaAaAaCcCcCcCcDdDdEeEeEeEeEeGgGg"  // U+00F0
    "GgGgHhHhIiIiIiIiIi??JjKkkLlLlLl??LlNnNnNn???OoOo"  // U+0120
    "OoOoRrRrRrSsSsSsSsTtTtTtUuUuUuUuUuUuWwYyYZzZzZz?"  // U+0150
    "????????????????????????????????Oo?????????????U"  // U+0180
    "u????????????????????????????AaIiOoUuUuUuUuUu?Aa"  // U+01B0
    "Aa????GgKkOoOo??j???Gg??NnAa????AaAaEeEeIiIiOoOo"  // U+01E0
    "RrRrUuUuSsTt??Hh??????AaEeOoOoOoOoYy????????????"  // U+0210
    "????????????????";                                 // U+0240

char nearest_cp437(char32_t value) {
  if (value >= 0xC0 && value < 0xC0 + kBaseLetters.size()) return kBaseLetters[value - 0xC0];
  if (value == 0x2018 || value == 0x2019 || value == 0x201A) return '\'';
  if (value == 0x201C || value == 0x201D || value == 0x201E) return '"';
  if (value == 0x2013 || value == 0x2014 || value == 0x2212) return '-';
  return '?';
}

}  // namespace

bool is_utf8(std::string_view text) {
  while (!text.empty()) {
    const std::optional<CodePoint> c = first_code_point(text);
    if (!c) return false;
    text.remove_prefix(c->length);
  }
  return true;
}

std::string utf8_to_nearest_cp437(std::string_view utf8) {
  std::string out;
  while (!utf8.empty()) {
    const std::optional<CodePoint> c = first_code_point(utf8);
    const size_t length = c ? c->length : 1;
    const std::optional<std::string> cp437 =
        c ? utf8_to_cp437(utf8.substr(0, length), nullptr) : std::nullopt;
    if (cp437) {
      out += *cp437;
    } else {
      out += c ? nearest_cp437(c->value) : '?';
    }
    utf8.remove_prefix(length);
  }
  return out;
}

const std::string& cp437_glyph(unsigned char byte) {
  static const std::array<std::string, 256> glyphs = [] {
    std::array<std::string, 256> g = utf8_of_byte();
    for (size_t c = 0; c < 32; ++c)
      g[c] = kControlGlyphs[c];
    g[0x7F] = kDeleteGlyph;
    return g;
  }();
  return glyphs[byte];
}

std::string cp437_to_utf8(std::string_view cp437) {
  if (is_ascii(cp437)) return std::string(cp437);
  const auto& table = utf8_of_byte();
  std::string out;
  out.reserve(cp437.size());
  for (unsigned char byte : cp437) {
    out += table[byte];
  }
  return out;
}

std::optional<std::string> utf8_to_cp437(std::string_view utf8, std::string* error) {
  if (is_ascii(utf8)) return std::string(utf8);
  thread_local Converter converter(kCp437, kUtf8);
  std::string out;
  std::string_view in = utf8;
  if (converter.convert(in, out)) {
    return out;
  }
  if (error != nullptr) {
    const std::string_view bad = in.substr(0, utf8_sequence_length(in.front()));
    *error = "'" + std::string(bad) + "' has no CP437 character";
  }
  return std::nullopt;
}

}  // namespace nodehost
