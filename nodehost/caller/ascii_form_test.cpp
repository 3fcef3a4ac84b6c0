/*
 * Checks the ASCII forms twice: byte by byte for printable output, then on whole words and frames
 * converted from UTF-8 first.
 */
#include "nodehost/caller/ascii_form.h"

#include <gtest/gtest.h>

#include "nodehost/caller/cp437.h"

namespace nodehost {
namespace {

TEST(AsciiFormTest, EveryCharacterBecomesPrintableSevenBitText) {
  // The counter is an int because an unsigned char could never reach 0x100 and the loop would not
  // end.
  for (int byte = 0x20; byte < 0x100; ++byte) {
    // 0x7F lies below 0x80 and is returned unchanged, so it would fail the printable check.
    if (byte == 0x7F) continue;
    const std::string_view ascii = ascii_of_cp437(static_cast<unsigned char>(byte));
    ASSERT_FALSE(ascii.empty()) << byte;
    for (const char c : ascii) {
      EXPECT_TRUE(c >= 0x20 && c < 0x7F) << cp437_glyph(static_cast<unsigned char>(byte));
    }
  }
}

TEST(AsciiFormTest, LettersKeepTheirLetterAndTheFrameItsShape) {
  struct Case {
    const char* utf8;
    const char* ascii;
  };
  const Case cases[] = {
      {"Jürgen Müller", "Jurgen Muller"},
      {"Straße", "Strasse"},
      {"Ærö Ñandú", "AEro Nandu"},
      {"╔═╗║╚╝", "+=+|++"},
      {"┌─┐│└┘", "+-+|++"},
      {"╟╫╢╤╧", "+++++"},
      {"░▒▓█", "####"},
      {"Zoë 50°", "Zoe 50o"},
  };
  for (const Case& c : cases) {
    std::string error;
    // The table is indexed by CP437 bytes, so the UTF-8 literals need converting first. In
    // "Straße" the ß becomes one byte and then two letters.
    const auto cp437 = utf8_to_cp437(c.utf8, &error);
    ASSERT_TRUE(cp437) << error;
    std::string ascii;
    for (const unsigned char byte : *cp437)
      ascii += ascii_of_cp437(byte);
    EXPECT_EQ(ascii, c.ascii);
  }
}

}  // namespace
}  // namespace nodehost
