#include "nodehost/session/format.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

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

// The C library's printf of one value, NUL bytes (a %c of 0) included.
template <typename T>
std::string c_printf(const std::string& format, T value) {
  char out[1024];
  const int length = std::snprintf(out, sizeof out, format.c_str(), value);
  return std::string(out, static_cast<size_t>(length));
}

// What the C library makes of the value the host reads: 16 bits, or 32 with `l`.
std::string c_printf_number(const std::string& format, const std::string& type, int32_t value) {
  const bool is_signed = type.back() == 'd' || type.back() == 'i';
  if (type == "c") return c_printf(format, value & 0xFF);
  if (type[0] == 'l') {
    return is_signed ? c_printf(format, static_cast<long>(value))
                     : c_printf(format, static_cast<unsigned long>(static_cast<uint32_t>(value)));
  }
  return is_signed ? c_printf(format, static_cast<int>(static_cast<int16_t>(value)))
                   : c_printf(format, static_cast<unsigned>(static_cast<uint16_t>(value)));
}

// Every conversion with every flag, width and precision a 16-bit printf
// takes, beside the C library's printf.
TEST(FormatTest, ConversionsAgreeWithTheCLibrary) {
  const char* const flags[] = {"", "-", "0", "+", " ", "#", "-0", "+0", "- ", "#0", "-#", "+ "};
  // Widths and texts longer than the formatter's buffer on the stack as well.
  const char* const sizes[] = {"",   "1",   "4",  "12",  ".",   ".0",
                               ".3", "6.2", "03", "2.5", "300", "290.280"};
  const int32_t values[] = {0,     7,  -7,    255, 32767,      -32768,   40000,
                            70000, -1, 65535, 10,  2147483647, INT32_MIN};
  const std::string long_text(400, 'L');
  const char* const texts[] = {"", "Ann", "Brussel-Hoofdstad", long_text.c_str()};
  const std::string long_format_text(300, '=');
  const char* const types[] = {"d", "i", "u", "x", "X", "c", "ld", "li", "lu", "lx", "lX"};
  for (const char* flag : flags) {
    for (const char* size : sizes) {
      const std::string head = long_format_text + "[%" + flag + size;
      for (const std::string type : types) {
        const std::string format = head + type + "]";
        for (const int32_t value : values) {
          const PrintArg arg = number(value);
          EXPECT_EQ(format_print(format, &arg, 1), c_printf_number(format, type, value))
              << format << " of " << value;
        }
      }
      for (const char* value : texts) {
        const std::string format = head + "s]";
        const PrintArg arg = text(value);
        EXPECT_EQ(format_print(format, &arg, 1), c_printf(format, value))
            << format << " of " << value;
      }
    }
  }
}

// What a %s made of its text is told apart from the format's own bytes, so
// that a line end or a colour code in a record's text is shown, not acted on.
TEST(FormatTest, PiecesTellATextArgumentFromTheFormat) {
  const PrintArg args[] = {text("A\nB"), number(7), text("C\x07"), text("")};
  const std::vector<PrintPiece> pieces = format_print_pieces("\x01%s\x0a%d%-5s%s|%%", args, 4);
  ASSERT_EQ(pieces.size(), 5u);
  EXPECT_EQ(pieces[0].bytes, "\x01");
  EXPECT_FALSE(pieces[0].from_text);
  EXPECT_EQ(pieces[1].bytes, "A\nB");
  EXPECT_TRUE(pieces[1].from_text);
  EXPECT_EQ(pieces[2].bytes,
            "\x0a"
            "7");
  EXPECT_FALSE(pieces[2].from_text);
  EXPECT_EQ(pieces[3].bytes, "C\x07   ");  // with its padding; the empty text adds nothing
  EXPECT_TRUE(pieces[3].from_text);
  EXPECT_EQ(pieces[4].bytes, "|%");
  EXPECT_FALSE(pieces[4].from_text);
  EXPECT_EQ(format_print("\x01%s\x0a%d%-5s%s|%%", args, 4),
            "\x01"
            "A\nB\x0a"
            "7C\x07   |%");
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
