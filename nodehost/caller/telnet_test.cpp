#include "nodehost/caller/telnet.h"

#include <gtest/gtest.h>

#include <sstream>

namespace nodehost {
namespace {

constexpr char kOffer[] = "\xff\xfb\x01\xff\xfb\x03";  // WILL ECHO, WILL SUPPRESS-GO-AHEAD

struct Received {
  const char* what;
  std::string bytes;
  std::string keys;
  std::string answers;  // what the host sends back
};

const Received kReceived[] = {
    {"plain keys", "ys", "ys", ""},
    {"the client agrees", "\xff\xfd\x01\xff\xfd\x03", "", ""},
    {"DO SUPPRESS-GO-AHEAD is no Ctrl-C", std::string("\xff\xfd\x03y", 4), "y", ""},
    {"a DO the host does not do", "\xff\xfd\x18", "", "\xff\xfc\x18"},
    {"a WILL refused", "\xff\xfb\x1f", "", "\xff\xfe\x1f"},
    {"WILL SUPPRESS-GO-AHEAD agreed once", "\xff\xfb\x03\xff\xfb\x03", "", "\xff\xfd\x03"},
    {"DONT and WONT need no answer", "\xff\xfe\x01\xff\xfc\x18", "", ""},
    {"a subnegotiation",
     std::string("a\xff\xfa\x18\x00xterm\xff\xf0"
                 "b",
                 13),
     "ab", ""},
    {"IAC IAC inside a subnegotiation",
     "\xff\xfa\x18\xff\xff\xff\xf0"
     "c",
     "c", ""},
    {"IAC IAC is 0xFF", "\xff\xff", "\xff", ""},
    {"IAC NOP and GA vanish", "\xff\xf1\xff\xf9q", "q", ""},
    {"IAC IP is Ctrl-C", "\xff\xf4", "\x03", ""},
    {"CR NUL is one Enter", std::string("\r\0y", 3), "\ry", ""},
    {"CR LF is one Enter", "\r\ny", "\ry", ""},
    {"CR CR is two", "\r\r\n", "\r\r", ""},
};

TEST(TelnetTest, KeysComeOutCleanAndNegotiationIsAnswered) {
  for (const Received& r : kReceived) {
    std::ostringstream raw;
    TelnetFilter filter(raw);
    EXPECT_EQ(raw.str(), kOffer) << r.what;
    raw.str("");
    EXPECT_EQ(filter.keys_of(r.bytes), r.keys) << r.what;
    EXPECT_EQ(raw.str(), r.answers) << r.what;
  }
}

TEST(TelnetTest, ASequenceSplitAcrossReadsIsTakenWhole) {
  for (const Received& r : kReceived) {
    std::ostringstream raw;
    TelnetFilter filter(raw);
    std::string keys;
    for (char byte : r.bytes)
      keys += filter.keys_of(std::string_view(&byte, 1));
    EXPECT_EQ(keys, r.keys) << r.what;
  }
}

TEST(TelnetTest, EveryFfSentIsDoubled) {
  std::ostringstream wire;
  TelnetOutBuf doubled(wire);
  std::ostream out(&doubled);
  out << "a\xff" << 'b' << '\xff' << "\xff\xff" << std::flush;
  EXPECT_EQ(wire.str(),
            "a\xff\xff"
            "b\xff\xff\xff\xff\xff\xff");
}

}  // namespace
}  // namespace nodehost
