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
       "e \n",
       "Muller Strasse\r\n"},  // ü, and ß taking the blank that follows
      {"\x8e\x99\x9a \x91 \n", "AOU ae\r\n"},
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

// A long form takes the blanks that end its field, and where too few are
// left its letter's one-column form: each line as wide as in CP437.
TEST(SevenBitTest, ALineKeepsItsColumns) {
  struct Case {
    const char* cp437;
    const char* shown;
  };
  const Case cases[] = {
      {"\xba Gro\xe1  \xba", "| Gross |"},       // one blank of two taken
      {"\xba Gro\xe1 \xe1 \xba", "| Gross s|"},  // the one blank taken, the second ß short
      {"\xba Stra\xe1"
       "e\xba 1\xba",
       "| Strase| 1|"},                  // no blank: ß as s
      {"\xba\xab \xac \xba", "|? ? |"},  // ½ and ¼ want two blanks each
      {"\xab \xac    ", "1/2 1/4"},      // a line without a frame is one field
      {"\xab  \xac  ", "1/2  ?"},
      {"\xab\xac\xba\x91\x92\x9e\xae\xaf\xe1\xec\xf1\xf2\xf3", "??|aAP<>s?+><"},
      {"\xb3\xe1 \xb3 ", "|ss| "},     // a single wall ends a field too
      {"\xda\xe1 \xbf\xe1", "+ss+s"},  // and so does a corner
      {"\xb3   \xb3", "|   |"},        // a blank field stays blank
  };
  for (const Case& c : cases) {
    EXPECT_EQ(seven_bit_line(c.cp437), c.shown) << c.cp437;
  }
}

// The one-column form is the form itself where that is one column wide, and
// for every long form a printable character.
TEST(SevenBitTest, EveryByteHasAOneColumnForm) {
  for (int byte = 0; byte < 256; ++byte) {
    const auto b = static_cast<unsigned char>(byte);
    const char column = cp437_seven_bit_column(b);
    EXPECT_TRUE(column >= 0x20 && column < 0x7F) << byte;
    if (cp437_seven_bit(b).size() == 1) {
      EXPECT_EQ(column, cp437_seven_bit(b).front()) << byte;
    }
  }
}

}  // namespace
}  // namespace nodehost
