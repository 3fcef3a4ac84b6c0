#include "nodehost/caller/seven_bit.h"

#include <gtest/gtest.h>

#include <sstream>

#include "nodehost/caller/caller_output.h"
#include "nodehost/caller/cp437.h"

namespace nodehost {
namespace {

TEST(SevenBitTest, EveryByteShowsAsPrintableAscii) {
  for (int byte = 0; byte < 256; ++byte) {
    const std::string_view shown = cp437_seven_bit(static_cast<unsigned char>(byte));
    ASSERT_FALSE(shown.empty()) << byte;
    for (const char c : shown)
      EXPECT_TRUE(c >= 0x20 && c < 0x7F) << byte;
  }
}

TEST(SevenBitTest, TheAsciiFormDrawsTheFrameAndPlainLetters) {
  struct Case {
    std::string cp437;
    std::string shown;
  };
  const Case cases[] = {
      {"\x04\xc9\xcd\xcb\xcd\xbb\n", "+=+=+\r\n"},  // a double frame's top
      {"\xba\xda\xc4\xbf\xb3\n", "|+-+|\r\n"},      // walls, a single frame
      {"M\x81ller Stra\xe1"
       "e\n",
       "Muller Strasse\r\n"},  // ü and ß
      {"\x8e\x99\x9a \x91\n", "AOU ae\r\n"},
      {"A\x1b[2J\x0c"
       "B\n",
       "A?[2J\x0c"
       "B\r\n"},  // no escape reaches the caller
      {"az AZ 09 ~\n", "az AZ 09 ~\r\n"},
  };
  for (const Case& c : cases) {
    std::ostringstream out;
    {
      CallerOutput output(OutputForm::Ascii, out);
      output.write(c.cp437);
    }
    EXPECT_EQ(out.str(), c.shown);
  }
}

TEST(SevenBitTest, LettersKeepTheirLetterAndTheFrameItsShape) {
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
    const auto cp437 = utf8_to_cp437(c.utf8, &error);
    ASSERT_TRUE(cp437) << error;
    std::string ascii;
    for (const unsigned char byte : *cp437)
      ascii += cp437_seven_bit(byte);
    EXPECT_EQ(ascii, c.ascii);
  }
}

}  // namespace
}  // namespace nodehost
