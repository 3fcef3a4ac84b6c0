#include "nodehost/session/format.h"

#include <gtest/gtest.h>

#include <cstring>

#include "nodehost/session/session.h"
#include "tests/session_config.h"
#include "tests/temp_dir.h"

namespace nodehost {
namespace {

PrintArg number(int32_t value) {
  return PrintArg{kPrintNumber, value, nullptr};
}
PrintArg text(const char* value) {
  return PrintArg{kPrintText, 0, value};
}

TEST(FormatTest, ConversionsOfASixteenBitPrintf) {
  struct Case {
    const char* format;
    PrintArg arg;
    const char* expected;
  };
  const Case cases[] = {
      {"%s", text("Ann"), "Ann"},
      {"[%-20.19s]", text("Abcdefghijklmnopqrstuvwxy"), "[Abcdefghijklmnopqrs ]"},
      {"[%-13.12s]", text("Brussel-Hoofdstad"), "[Brussel-Hoof ]"},
      {"[%3.3s]", text("Mar"), "[Mar]"},
      {"%02d", number(5), "05"},
      {"%d", number(70000), "4464"},  // %d reads 16 bits
      {"%d", number(40000), "-25536"},
      {"%u", number(-1), "65535"},
      {"%i", number(-7), "-7"},
      {"[%-2.2d]", number(7), "[07]"},
      {"[%-2.2d]", number(123), "[123]"},
      {"[%3d]", number(1000), "[1000]"},
      {"[%4ld]", number(-5), "[  -5]"},
      {"[%5ld]", number(115200), "[115200]"},
      {"%ld", number(70000), "70000"},
      {"%lu", number(-1), "4294967295"},
      {"[%-4u]", number(0), "[0   ]"},
      {"%x", number(0x1FFFF), "ffff"},
      {"%c", number('A'), "A"},
      {"100%%", number(1), "100%"},
      {"%q", number(1), "%q"},  // not a conversion: printed as it stands
      {"%d", text("x"), "0"},   // a value of the wrong kind
      {"%s", number(3), ""},
      {"%lc", number(65), "%lc"},
      {"\x01\xba x", number(0), "\x01\xba x"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(format_print(c.format, &c.arg, 1), c.expected) << c.format;
  }
  EXPECT_EQ(format_print("%s and %d", nullptr, 0), " and 0");  // missing values
}

TEST(FormatTest, FormatIntoNeverPassesItsBuffer) {
  testing_support::TempDir dir;
  Session session(testing_support::session_config(dir.path()));
  const PrintArg dir_text = text("C:\\A\\VERY\\LONG\\SYSTEM\\DIRECTORY\\");
  char buffer[12];
  std::memset(buffer, '#', sizeof buffer);
  EXPECT_EQ(session.services()->format_into(buffer, 8, "%sBINLOG.WYX", &dir_text, 1),
            42);  // the whole text: 32 + 10
  EXPECT_STREQ(buffer, "C:\\A\\VE");
  EXPECT_EQ(buffer[8], '#');
}

}  // namespace
}  // namespace nodehost
