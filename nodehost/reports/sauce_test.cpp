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

}  // namespace
}  // namespace nodehost
