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

}  // namespace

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
