#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>

#include "nodehost/common/control_byte.h"
#include "nodehost/common/forwarding_buf.h"

namespace nodehost {
namespace {

// The control bytes are C0's 32 and DEL: no printable ASCII, no byte above.
TEST(ControlByteTest, TheControlBytesAreC0AndDel) {
  std::string control;
  for (int byte = 0; byte < 256; ++byte) {
    if (is_control_byte(static_cast<unsigned char>(byte))) control += static_cast<char>(byte);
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
    const auto took = std::min(static_cast<size_t>(count), room_ - taken.size());
    taken.append(text, took);
    return static_cast<std::streamsize>(took);
  }

 private:
  size_t room_;
};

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

}  // namespace
}  // namespace nodehost
