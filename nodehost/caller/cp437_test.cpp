#include "nodehost/caller/cp437.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <array>

namespace nodehost {
namespace {

TEST(Cp437Test, ConvertsBothWays) {
  EXPECT_EQ(cp437_to_utf8("M\x81ller \xcd\xba\xc9"), "Müller ═║╔");
  std::string error;
  EXPECT_EQ(utf8_to_cp437("Köln ░", &error), "K\x94ln \xb0");
  EXPECT_EQ(utf8_to_cp437("Jürgen ✓", &error), std::nullopt);
  EXPECT_NE(error.find("✓"), std::string::npos);
  EXPECT_EQ(utf8_to_cp437("\xff", &error), std::nullopt);  // not UTF-8
}

// A character CP437 lacks becomes its nearest CP437 form, else '?'; so does
// every byte that is not UTF-8.
TEST(Cp437Test, TheNearestFormOfWhatCp437Lacks) {
  struct Case {
    const char* utf8;
    const char* cp437;
  };
  const Case cases[] = {
      {"Müller Straße",
       "M\x81ller Stra\xe1"
       "e"},  // CP437 has them
      {"Łódź Dvořák",
       "L\xa2"
       "dz Dvor\xa0k"},                              // ó á in CP437, Ł ź ř to their letter
      {"ÀÈÌÒÙ ãõ Øø Œœ Đđ", "AEIOU ao Oo Oo Dd"},    // À..Ù, and letters without a decomposition
      {"ǿ ȳ", "? y"},                                // the table's last rows
      {"“quoted” ‘so’ – —", "\"quoted\" 'so' - -"},  // typographic marks
      {"✓ 日本 €", "? ?? ?"},                        // nothing near
      {"a\xff\xc3(b\xed\xa0\x80"
       "c\xc0\xaf"
       "d",
       "a??"
       "(b???c??d"},  // not UTF-8: each byte '?'
  };
  for (const Case& c : cases) {
    EXPECT_EQ(utf8_to_nearest_cp437(c.utf8), c.cp437) << c.utf8;
  }
}

TEST(Cp437Test, WellFormedUtf8) {
  struct Case {
    const char* text;
    bool utf8;
  };
  const Case cases[] = {
      {"", true},
      {"plain", true},
      {"M\xc3\xbcller", true},
      {"\xf4\x8f\xbf\xbf", true},   // U+10FFFF
      {"M\x81ller", false},         // CP437 ü
      {"\xc3", false},              // cut short
      {"\xc0\xaf", false},          // overlong
      {"\xe0\x80\xaf", false},      // overlong
      {"\xed\xa0\x80", false},      // a surrogate
      {"\xf4\x90\x80\x80", false},  // past U+10FFFF
      {"\xc3\x28", false},          // a lead without its continuation
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_utf8(c.text), c.utf8) << c.text;
  }
}

TEST(Cp437Test, EveryPrintableByteSurvivesTheRoundTrip) {
  std::string all;
  for (int byte = 0x20; byte < 0x100; ++byte)
    all += static_cast<char>(byte);
  std::string error;
  EXPECT_EQ(utf8_to_cp437(cp437_to_utf8(all), &error), all) << error;
}

// A text below 0x80 takes no table; beside a byte that does, each of its
// bytes converts the same.
TEST(Cp437Test, TextsBelow0x80ConvertAsTheTablesDo) {
  std::string error;
  for (int byte = 0; byte < 0x80; ++byte) {
    const std::string alone(1, static_cast<char>(byte));
    EXPECT_EQ(cp437_to_utf8(alone + "\x81"), cp437_to_utf8(alone) + "ü") << byte;
    EXPECT_EQ(utf8_to_cp437(alone + "ü", &error), alone + "\x81") << byte;
    EXPECT_EQ(utf8_to_cp437(alone, &error), alone) << byte;
  }
}

// The built-in table is the C library's IBM437 table, byte for byte.
TEST(Cp437Test, TheTableIsIconvsIbm437) {
  const iconv_t cd = iconv_open("UTF-8", "IBM437");
  ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1));
  for (int byte = 0; byte < 0x100; ++byte) {
    char in = static_cast<char>(byte);
    std::array<char, 8> out{};
    char* source = &in;
    char* target = out.data();
    size_t source_left = 1;
    size_t target_left = out.size();
    ASSERT_NE(iconv(cd, &source, &source_left, &target, &target_left), static_cast<size_t>(-1));
    const std::string expected(out.data(), out.size() - target_left);
    EXPECT_EQ(cp437_to_utf8(std::string(1, in)), expected) << byte;
  }
  iconv_close(cd);
}

// What an error names: the character CP437 lacks, or the sequence that is no
// UTF-8, whole.
TEST(Cp437Test, AnErrorNamesTheSequence) {
  const struct {
    const char* text;
    const char* named;
  } cases[] = {{"a✓b", "'✓'"},
               {"a\xc3(", "'\xc3('"},
               {"\xed\xa0\x80", "'\xed\xa0\x80'"},
               {"\xc0\x80", "'\xc0\x80'"},
               {"ok\xf0\x9f", "'\xf0\x9f'"}};
  for (const auto& c : cases) {
    std::string error;
    EXPECT_EQ(utf8_to_cp437(c.text, &error), std::nullopt) << c.text;
    EXPECT_EQ(error, std::string(c.named) + " has no CP437 character") << c.text;
  }
}

}  // namespace
}  // namespace nodehost
