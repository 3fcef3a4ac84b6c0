#include "nodehost/reports/sauce.h"

#include <gtest/gtest.h>

namespace nodehost {
namespace {

TEST(SauceTest, TrailerSaysEightyColumnsOfAnsi) {
  const std::string t = sauce_trailer(3806, 20, "20260312", "Last callers");
  ASSERT_EQ(t.size(), 129u);
  EXPECT_EQ(t[0], '\x1a');                     // end of file before the record
  EXPECT_EQ(t.substr(1, 7), "SAUCE00");        // id and version
  EXPECT_EQ(t.substr(8, 12), "Last callers");  // title, blank-padded to 35
  EXPECT_EQ(t[8 + 34], ' ');
  EXPECT_EQ(t.substr(1 + 82, 8), "20260312");                      // date
  EXPECT_EQ(t.substr(1 + 90, 4), std::string("\xde\x0e\0\0", 4));  // file size 3806
  EXPECT_EQ(t[1 + 94], 1);                                         // character art
  EXPECT_EQ(t[1 + 95], 1);                                         // ANSI
  EXPECT_EQ(t.substr(1 + 96, 4), std::string("\x50\0\x14\0", 4));  // 80 columns, 20 lines
  EXPECT_EQ(t.substr(1 + 106, 8), std::string("IBM VGA\0", 8));    // the font
}

// A line that fills the 80 columns ends by the screen's wrap, not a CRLF;
// the record counts the lines an 80-column screen draws.
TEST(SauceTest, TheBulletinEndsAFullLineByTheWrap) {
  const std::string full(80, 'x');
  const std::string colours = "\x1b[0;1;34m";
  struct Case {
    std::string ansi;
    std::string drawn;  // the bulletin's bytes before its record
    uint16_t lines;
  };
  const Case cases[] = {
      {std::string(79, 'x') + "\r\n", std::string(79, 'x') + "\r\n", 1},
      {full + "\r\n" + "y\r\n", full + "y\r\n", 2},
      {colours + full + "\x1b[0m\r\n", colours + full + "\x1b[0m", 1},  // sequences take no column
      {"\x1b[2J\x1b[H\r\n\r\n", "\x1b[2J\x1b[H\r\n\r\n", 2},  // empty lines keep their CRLF
      {full + full + "\r\n", full + full, 2},
      {std::string(81, 'x') + "\r\n", std::string(81, 'x') + "\r\n", 2},
      {"a\r\n\x1b[0m", "a\r\n\x1b[0m", 1},  // the colours given back draw nothing
      {"a\r\nb", "a\r\nb", 2},
  };
  for (const Case& c : cases) {
    const std::string bulletin = ansi_bulletin(c.ansi, "20260312", "Last callers");
    ASSERT_EQ(bulletin.size(), c.drawn.size() + 129) << c.ansi;
    EXPECT_EQ(bulletin.substr(0, c.drawn.size()), c.drawn) << c.ansi;
    const std::string record = bulletin.substr(c.drawn.size() + 1);
    EXPECT_EQ(static_cast<unsigned char>(record[90]), c.drawn.size() % 256) << c.ansi;  // size
    EXPECT_EQ(static_cast<unsigned char>(record[98]), c.lines) << c.ansi;
    EXPECT_EQ(record[99], 0) << c.ansi;
  }
}

}  // namespace
}  // namespace nodehost
