/*
 * Tests four small helpers: the control byte predicate, the forwarding stream buffer, integer
 * parsing and the owning file descriptor. The first goes through all 256 byte values and the
 * parser through a table of texts, while the other two watch a side effect: the bytes a buffer
 * took, and whether the kernel still knows a descriptor.
 */
#include <fcntl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "nodehost/common/control_byte.h"
#include "nodehost/common/descriptor.h"
#include "nodehost/common/forwarding_buf.h"
#include "nodehost/common/numbers.h"

namespace nodehost {
namespace {

// The control bytes are C0's 32 and DEL: no printable ASCII, no byte above.
TEST(ControlByteTest, TheControlBytesAreC0AndDel) {
  std::string control;
  for (int byte = 0; byte < 256; ++byte) {
    if (is_control_byte(static_cast<unsigned char>(byte))) control += static_cast<char>(byte);
    // Where char is signed, 0x80 becomes -128, which is below 0x20; the char overload has to
    // convert to unsigned first or the upper half would count as control bytes.
    EXPECT_EQ(is_control_byte(static_cast<char>(byte)),
              is_control_byte(static_cast<unsigned char>(byte)))
        << byte;
  }
  std::string expected;
  for (int byte = 0; byte < 0x20; ++byte)
    expected += static_cast<char>(byte);
  expected += '\x7f';
  EXPECT_EQ(control, expected);
}

// Takes at most `room` bytes.
class Taker : public ForwardingBuf {
 public:
  explicit Taker(size_t room) : room_(room) {}
  std::string taken;

 protected:
  std::streamsize xsputn(const char* text, std::streamsize count) override {
    // taken never grows past room_ here, so the unsigned difference cannot wrap; once full it is 0
    // and the short count returned tells the stream of the failure.
    const auto took = std::min(static_cast<size_t>(count), room_ - taken.size());
    taken.append(text, took);
    return static_cast<std::streamsize>(took);
  }

 private:
  size_t room_;
};

// With room for 4, "abc" and then 'd' fit exactly and the stream stays good; 'e' finds no room,
// sets badbit and leaves the taken bytes as they were.
TEST(ForwardingBufTest, EveryByteReachesTheBufferAndOneNotTakenFailsTheStream) {
  Taker taker(4);
  std::ostream out(&taker);
  out.put('a');
  out << 'b' << "c";
  EXPECT_TRUE(out.good());
  EXPECT_EQ(taker.taken, "abc");
  out.put('d');
  EXPECT_TRUE(out.good());
  out.put('e');
  EXPECT_TRUE(out.bad());
  EXPECT_EQ(taker.taken, "abcd");
}

// The value a text reads as in a type, written back in decimal; "" where it is refused.
template <typename T>
std::string read_as(std::string_view text) {
  const std::optional<T> value = parse_integer<T>(text);
  return value ? std::to_string(*value) : "";
}

struct IntegerCase {
  std::string_view text;
  // A plain function pointer, so that one table can hold cases for different integer types.
  std::string (*read)(std::string_view);
  std::string_view expected;
};

TEST(ParseIntegerTest, EveryTypeTakesItsWholeRangeAndNothingBeyond) {
  // Limits come with the value one past them, which must be refused. Hexadecimal input is expected
  // back in decimal, as 0x1F gives 31, and "-0" is accepted even for an unsigned type. The last
  // rows are malformed: no digits, a plus or doubled sign, a trailing letter, a leading space.
  const IntegerCase cases[] = {
      {"0", read_as<uint64_t>, "0"},
      {"1", read_as<uint64_t>, "1"},
      {"18446744073709551615", read_as<uint64_t>, "18446744073709551615"},
      {"0xffffffffffffffff", read_as<uint64_t>, "18446744073709551615"},
      {"18446744073709551616", read_as<uint64_t>, ""},
      {"-1", read_as<uint64_t>, ""},
      {"-0", read_as<uint64_t>, "0"},
      {"9223372036854775807", read_as<int64_t>, "9223372036854775807"},
      {"9223372036854775808", read_as<int64_t>, ""},
      {"-9223372036854775808", read_as<int64_t>, "-9223372036854775808"},
      {"-9223372036854775809", read_as<int64_t>, ""},
      {"4294967295", read_as<uint32_t>, "4294967295"},
      {"4294967296", read_as<uint32_t>, ""},
      {"65535", read_as<uint16_t>, "65535"},
      {"0x10000", read_as<uint16_t>, ""},
      {"-32768", read_as<int16_t>, "-32768"},
      {"-32769", read_as<int16_t>, ""},
      {"32767", read_as<int16_t>, "32767"},
      {"-2147483648", read_as<int>, "-2147483648"},
      {"2147483648", read_as<int>, ""},
      {"0x1F", read_as<int>, "31"},
      {"-0x1f", read_as<int>, "-31"},
      {"", read_as<int>, ""},
      {"-", read_as<int>, ""},
      {"+5", read_as<int>, ""},
      {"--5", read_as<int>, ""},
      {"0x", read_as<int>, ""},
      {"12a", read_as<int>, ""},
      {" 1", read_as<int>, ""},
  };
  for (const IntegerCase& c : cases) {
    EXPECT_EQ(c.read(c.text), c.expected) << "'" << c.text << "'";
  }
}

// A descriptor is closed once, when its scope ends; one of -1 closes nothing.
TEST(DescriptorTest, ClosesItsOwnDescriptorAtTheEndOfItsScope) {
  int fd = -1;
  {
    const Descriptor held(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    fd = held.fd();
    // Stops the test if the open failed: fcntl on -1 also returns -1, so the check after the scope
    // would pass without proving anything.
    ASSERT_GE(fd, 0);
    EXPECT_NE(::fcntl(fd, F_GETFD), -1);
  }
  // The number was copied out because held is gone by now; nothing has opened a file since, so it
  // cannot have been reused.
  EXPECT_EQ(::fcntl(fd, F_GETFD), -1);
  const Descriptor none(-1);
  EXPECT_EQ(none.fd(), -1);
}

}  // namespace
}  // namespace nodehost
