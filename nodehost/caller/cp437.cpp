#include "nodehost/caller/cp437.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>

namespace nodehost {
namespace {

// The upper half of code page 437 as UTF-8, byte 0x80 first; below 0x80 CP437
// and UTF-8 agree byte for byte. Made by
//   python3 -c 'print([bytes([b]).decode("cp437") for b in range(128, 256)])'
// and checked against iconv's IBM437 table in the tests.
constexpr std::array<const char*, 128> kUpperHalf = {
    "Ç", "ü", "é", "â", "ä", "à", "å", "ç", "ê", "ë", "è", "ï", "î", "ì", "Ä", "Å", "É", "æ", "Æ",
    "ô", "ö", "ò", "û", "ù", "ÿ", "Ö", "Ü", "¢", "£", "¥", "₧", "ƒ", "á", "í", "ó", "ú", "ñ", "Ñ",
    "ª", "º", "¿", "⌐", "¬", "½", "¼", "¡", "«", "»", "░", "▒", "▓", "│", "┤", "╡", "╢", "╖", "╕",
    "╣", "║", "╗", "╝", "╜", "╛", "┐", "└", "┴", "┬", "├", "─", "┼", "╞", "╟", "╚", "╔", "╩", "╦",
    "╠", "═", "╬", "╧", "╨", "╤", "╥", "╙", "╘", "╒", "╓", "╫", "╪", "┘", "┌", "█", "▄", "▌", "▐",
    "▀", "α", "ß", "Γ", "π", "Σ", "σ", "µ", "τ", "Φ", "Θ", "Ω", "δ", "∞", "φ", "ε", "∩", "≡", "±",
    "≥", "≤", "⌠", "⌡", "÷", "≈", "°", "∙", "·", "√", "ⁿ", "²", "■", " ",
};

// The same pairs by code point, for the way back: (code point, CP437 byte).
constexpr std::array<std::pair<char32_t, uint8_t>, 128> kByCodePoint = {{
    {0x00A0, 0xFF}, {0x00A1, 0xAD}, {0x00A2, 0x9B}, {0x00A3, 0x9C}, {0x00A5, 0x9D}, {0x00AA, 0xA6},
    {0x00AB, 0xAE}, {0x00AC, 0xAA}, {0x00B0, 0xF8}, {0x00B1, 0xF1}, {0x00B2, 0xFD}, {0x00B5, 0xE6},
    {0x00B7, 0xFA}, {0x00BA, 0xA7}, {0x00BB, 0xAF}, {0x00BC, 0xAC}, {0x00BD, 0xAB}, {0x00BF, 0xA8},
    {0x00C4, 0x8E}, {0x00C5, 0x8F}, {0x00C6, 0x92}, {0x00C7, 0x80}, {0x00C9, 0x90}, {0x00D1, 0xA5},
    {0x00D6, 0x99}, {0x00DC, 0x9A}, {0x00DF, 0xE1}, {0x00E0, 0x85}, {0x00E1, 0xA0}, {0x00E2, 0x83},
    {0x00E4, 0x84}, {0x00E5, 0x86}, {0x00E6, 0x91}, {0x00E7, 0x87}, {0x00E8, 0x8A}, {0x00E9, 0x82},
    {0x00EA, 0x88}, {0x00EB, 0x89}, {0x00EC, 0x8D}, {0x00ED, 0xA1}, {0x00EE, 0x8C}, {0x00EF, 0x8B},
    {0x00F1, 0xA4}, {0x00F2, 0x95}, {0x00F3, 0xA2}, {0x00F4, 0x93}, {0x00F6, 0x94}, {0x00F7, 0xF6},
    {0x00F9, 0x97}, {0x00FA, 0xA3}, {0x00FB, 0x96}, {0x00FC, 0x81}, {0x00FF, 0x98}, {0x0192, 0x9F},
    {0x0393, 0xE2}, {0x0398, 0xE9}, {0x03A3, 0xE4}, {0x03A6, 0xE8}, {0x03A9, 0xEA}, {0x03B1, 0xE0},
    {0x03B4, 0xEB}, {0x03B5, 0xEE}, {0x03C0, 0xE3}, {0x03C3, 0xE5}, {0x03C4, 0xE7}, {0x03C6, 0xED},
    {0x207F, 0xFC}, {0x20A7, 0x9E}, {0x2219, 0xF9}, {0x221A, 0xFB}, {0x221E, 0xEC}, {0x2229, 0xEF},
    {0x2248, 0xF7}, {0x2261, 0xF0}, {0x2264, 0xF3}, {0x2265, 0xF2}, {0x2310, 0xA9}, {0x2320, 0xF4},
    {0x2321, 0xF5}, {0x2500, 0xC4}, {0x2502, 0xB3}, {0x250C, 0xDA}, {0x2510, 0xBF}, {0x2514, 0xC0},
    {0x2518, 0xD9}, {0x251C, 0xC3}, {0x2524, 0xB4}, {0x252C, 0xC2}, {0x2534, 0xC1}, {0x253C, 0xC5},
    {0x2550, 0xCD}, {0x2551, 0xBA}, {0x2552, 0xD5}, {0x2553, 0xD6}, {0x2554, 0xC9}, {0x2555, 0xB8},
    {0x2556, 0xB7}, {0x2557, 0xBB}, {0x2558, 0xD4}, {0x2559, 0xD3}, {0x255A, 0xC8}, {0x255B, 0xBE},
    {0x255C, 0xBD}, {0x255D, 0xBC}, {0x255E, 0xC6}, {0x255F, 0xC7}, {0x2560, 0xCC}, {0x2561, 0xB5},
    {0x2562, 0xB6}, {0x2563, 0xB9}, {0x2564, 0xD1}, {0x2565, 0xD2}, {0x2566, 0xCB}, {0x2567, 0xCF},
    {0x2568, 0xD0}, {0x2569, 0xCA}, {0x256A, 0xD8}, {0x256B, 0xD7}, {0x256C, 0xCE}, {0x2580, 0xDF},
    {0x2584, 0xDC}, {0x2588, 0xDB}, {0x258C, 0xDD}, {0x2590, 0xDE}, {0x2591, 0xB0}, {0x2592, 0xB1},
    {0x2593, 0xB2}, {0x25A0, 0xFE},
}};

// What a PC screen shows for the bytes that are control characters in a text.
constexpr std::array<const char*, 32> kControlGlyphs = {
    " ", "☺", "☻", "♥", "♦", "♣", "♠", "•", "◘", "○", "◙", "♂", "♀", "♪", "♫", "☼",
    "►", "◄", "↕", "‼", "¶", "§", "▬", "↨", "↑", "↓", "→", "←", "∟", "↔", "▲", "▼"};
constexpr char kDeleteGlyph[] = "⌂";

// A character's UTF-8, at most three bytes, kept in the table itself.
struct Glyph {
  std::array<char, 3> bytes{};
  uint8_t size = 0;
};

constexpr Glyph glyph_of(const char* utf8) {
  Glyph glyph;
  for (; utf8[glyph.size] != '\0'; ++glyph.size)
    glyph.bytes[glyph.size] = utf8[glyph.size];
  return glyph;
}

constexpr std::array<Glyph, 256> kGlyphs = [] {
  std::array<Glyph, 256> glyphs;
  for (size_t c = 0; c < 256; ++c) {
    if (c < 0x20) {
      glyphs[c] = glyph_of(kControlGlyphs[c]);
    } else if (c == 0x7F) {
      glyphs[c] = glyph_of(kDeleteGlyph);
    } else if (c < 0x80) {
      glyphs[c].bytes[0] = static_cast<char>(c);
      glyphs[c].size = 1;
    } else {
      glyphs[c] = glyph_of(kUpperHalf[c - 0x80]);
    }
  }
  return glyphs;
}();

bool is_ascii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return (c & 0x80) == 0; });
}

// The code point of the UTF-8 sequence at the start of `text` and its length;
// a length of 0 for a sequence that is not UTF-8.
std::pair<char32_t, size_t> decode_utf8(std::string_view text) {
  const auto lead = static_cast<unsigned char>(text.front());
  const size_t length = lead < 0x80   ? 1
                        : lead < 0xC2 ? 0
                        : lead < 0xE0 ? 2
                        : lead < 0xF0 ? 3
                        : lead < 0xF5 ? 4
                                      : 0;
  if (length == 0 || text.size() < length) return {0, 0};
  char32_t code = length == 1 ? lead : lead & (0x7F >> length);
  for (size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(text[i]);
    if ((next & 0xC0) != 0x80) return {0, 0};
    code = code << 6 | (next & 0x3F);
  }
  const char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < least[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return {0, 0};
  return {code, length};
}

// The length a sequence with this lead byte would have: what an error shows.
size_t nominal_length(char lead) {
  const auto byte = static_cast<unsigned char>(lead);
  return byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
}

std::optional<uint8_t> cp437_byte(char32_t code) {
  if (code < 0x80) return static_cast<uint8_t>(code);
  const auto* found = std::lower_bound(
      kByCodePoint.begin(), kByCodePoint.end(), code,
      [](const std::pair<char32_t, uint8_t>& entry, char32_t c) { return entry.first < c; });
  if (found == kByCodePoint.end() || found->first != code) return std::nullopt;
  return found->second;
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
    const size_t length = decode_utf8(text).second;
    if (length == 0) return false;
    text.remove_prefix(length);
  }
  return true;
}

std::string utf8_to_nearest_cp437(std::string_view utf8) {
  std::string out;
  while (!utf8.empty()) {
    const auto [code, length] = decode_utf8(utf8);
    const std::optional<uint8_t> byte = length > 0 ? cp437_byte(code) : std::nullopt;
    if (byte) {
      out += static_cast<char>(*byte);
    } else {
      out += length > 0 ? nearest_cp437(code) : '?';
    }
    utf8.remove_prefix(std::max<size_t>(length, 1));
  }
  return out;
}

std::string_view cp437_glyph(unsigned char byte) {
  const Glyph& glyph = kGlyphs[byte];
  return std::string_view(glyph.bytes.data(), glyph.size);
}

std::string cp437_to_utf8(std::string_view cp437) {
  if (is_ascii(cp437)) return std::string(cp437);
  std::string out;
  out.reserve(cp437.size() * 2);
  for (const char c : cp437) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      out += c;
    } else {
      out += cp437_glyph(byte);
    }
  }
  return out;
}

std::optional<std::string> utf8_to_cp437(std::string_view utf8, std::string* error) {
  if (is_ascii(utf8)) return std::string(utf8);
  std::string out;
  out.reserve(utf8.size());
  while (!utf8.empty()) {
    const auto [code, length] = decode_utf8(utf8);
    const std::optional<uint8_t> byte = length > 0 ? cp437_byte(code) : std::nullopt;
    if (!byte) {
      if (error != nullptr) {
        const size_t shown =
            std::min(length > 0 ? length : nominal_length(utf8.front()), utf8.size());
        *error = "'" + std::string(utf8.substr(0, shown)) + "' has no CP437 character";
      }
      return std::nullopt;
    }
    out += static_cast<char>(*byte);
    utf8.remove_prefix(length);
  }
  return out;
}

}  // namespace nodehost
