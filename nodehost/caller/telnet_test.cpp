/*
 * Plays Telnet clients against a TelnetSession that writes to a string stream, and checks the keys
 * that come out and the bytes that go back. One table of exchanges runs twice, whole and byte by
 * byte, so what the session must remember between reads is tested too. The session writes its
 * offers as it is built, so tests that look at answers empty the stream first.
 */
#include "nodehost/caller/telnet.h"

#include <gtest/gtest.h>

#include <sstream>

namespace nodehost {
namespace {

// WILL ECHO, WILL SUPPRESS-GO-AHEAD, DO NAWS, DO TTYPE.
constexpr char kOffer[] = "\xff\xfb\x01\xff\xfb\x03\xff\xfd\x1f\xff\xfd\x18";

// Built from numbers because a sequence may hold zeros, at which a string made from a plain
// literal would end.
std::string bytes(std::initializer_list<int> values) {
  std::string text;
  for (int v : values)
    text += static_cast<char>(v);
  return text;
}

const std::string kBinaryOffer = bytes({255, 251, 0, 255, 253, 0});  // WILL BINARY, DO BINARY

// A subnegotiation longer than libtelnet holds.
std::string overlong_subnegotiation() {
  // 24, 0 is TTYPE IS. The k after IAC SE is the one key due: the session drops the x's, then
  // listens again.
  return bytes({255, 250, 24, 0}) + std::string(20000, 'x') + bytes({255, 240}) + "k";
}

struct Received {
  const char* what;
  std::string bytes;
  std::string keys;
  std::string answers;  // what the host sends back
};

// The numbers are 255 IAC, 251 WILL, 252 WONT, 253 DO, 254 DONT, 250 SB and 240 SE. So 255 253 5
// is DO for option 5, which the session's option table lacks, and 255 252 5 answers WONT.
const Received kReceived[] = {
    {"plain keys", "ys", "ys", ""},
    {"the client agrees", bytes({255, 253, 1, 255, 253, 3, 255, 251, 31}), "", ""},
    {"DO SUPPRESS-GO-AHEAD is no Ctrl-C", bytes({255, 253, 3}) + "y", "y", ""},
    {"a DO the host does not do", bytes({255, 253, 5}), "", bytes({255, 252, 5})},
    {"a WILL refused", bytes({255, 251, 32}), "", bytes({255, 254, 32})},
    {"WILL SUPPRESS-GO-AHEAD agreed once", bytes({255, 251, 3, 255, 251, 3}), "",
     bytes({255, 253, 3})},
    {"WILL TTYPE asks for the name", bytes({255, 251, 24}), "", bytes({255, 250, 24, 1, 255, 240})},
    {"DONT ECHO after DO ECHO acknowledged once", bytes({255, 253, 1, 255, 254, 1, 255, 254, 1}),
     "", bytes({255, 252, 1})},
    {"DONT ECHO refusing the offer needs no answer", bytes({255, 254, 1}), "", ""},
    {"WONT NAWS after WILL NAWS acknowledged", bytes({255, 251, 31, 255, 252, 31}), "",
     bytes({255, 254, 31})},
    {"BINARY both ways agreed", bytes({255, 253, 0, 255, 251, 0}), "", ""},
    {"a subnegotiation", "a" + bytes({255, 250, 24, 0}) + "xterm" + bytes({255, 240}) + "b", "ab",
     ""},
    {"NAWS 255 wide: IAC IAC in the payload",
     bytes({255, 251, 31, 255, 250, 31, 0, 255, 255, 0, 24, 255, 240}) + "z", "z", ""},
    {"a subnegotiation broken by another command ends at IAC SE",
     bytes({255, 250, 24, 0}) + "ab" + bytes({255, 241}) + "cd" + bytes({255, 240}) + "e", "e", ""},
    {"an overlong subnegotiation", overlong_subnegotiation(), "k", ""},
    {"compression started by the client", "a" + bytes({255, 250, 86, 255, 240, 255, 253, 5}) + "b",
     "a", ""},
    {"IAC IAC is 0xFF", bytes({255, 255}), "\xff", ""},
    {"IAC NOP and GA vanish", bytes({255, 241, 255, 249}) + "q", "q", ""},
    {"IAC IP is Ctrl-C", bytes({255, 244}), "\x03", ""},
    {"CR NUL is one Enter", bytes({13, 0}) + "y", "\ry", ""},
    {"CR LF is one Enter", "\r\ny", "\ry", ""},
    {"CR CR is two", "\r\r\n", "\r\r", ""},
    {"NUL and LF alone are keys", bytes({0, 10}), bytes({0, 10}), ""},
};

TEST(TelnetTest, KeysComeOutCleanAndNegotiationIsAnsweredOnce) {
  for (const Received& r : kReceived) {
    std::ostringstream raw;
    TelnetSession session(raw, true);
    EXPECT_EQ(raw.str(), std::string(kOffer) + kBinaryOffer) << r.what;
    raw.str("");
    EXPECT_EQ(session.keys_of(r.bytes), r.keys) << r.what;
    EXPECT_EQ(raw.str(), r.answers) << r.what;
  }
}

TEST(TelnetTest, ASequenceSplitAcrossReadsIsTakenWhole) {
  for (const Received& r : kReceived) {
    std::ostringstream raw;
    TelnetSession session(raw, true);
    raw.str("");
    std::string keys;
    // keys_of starts each call with an empty result, so a CR LF cut in two comes out right only if
    // the session remembers the CR: the first call gives the Enter, the second nothing.
    for (char byte : r.bytes)
      keys += session.keys_of(std::string_view(&byte, 1));
    EXPECT_EQ(keys, r.keys) << r.what;
    EXPECT_EQ(raw.str(), r.answers) << r.what;
  }
}

TEST(TelnetTest, SevenBitOutputNeitherOffersNorTakesBinary) {
  std::ostringstream raw;
  TelnetSession session(raw, false);
  EXPECT_EQ(raw.str(), kOffer);
  raw.str("");
  // The same two requests get no answer in kReceived, where the session has offered BINARY itself.
  EXPECT_EQ(session.keys_of(bytes({255, 253, 0, 255, 251, 0})), "");
  EXPECT_EQ(raw.str(), bytes({255, 252, 0, 255, 254, 0}));  // WONT BINARY, DONT BINARY
}

struct Window {
  std::string payload;  // of IAC SB NAWS ... IAC SE
  std::optional<std::pair<int, int>> size;
};

TEST(TelnetTest, TheWindowIsTheLastNawsThatGivesOne) {
  // 255, 255 stands for one byte of 255 on the line, so that payload is four bytes once libtelnet
  // has undone the doubling. A width of 1, 0 is 1 * 256 + 0 = 256.
  const Window kWindows[] = {
      {bytes({0, 80, 0, 24}), std::pair{80, 24}},
      {bytes({0, 255, 255, 0, 40}), std::pair{255, 40}},
      {bytes({1, 0, 0, 10}), std::pair{256, 10}},
      {bytes({0, 80, 0, 0}), std::nullopt},  // a height of 0 gives none
      {bytes({0, 80, 24}), std::nullopt},    // too short
  };
  for (const Window& w : kWindows) {
    std::ostringstream raw;
    TelnetSession session(raw, true);
    EXPECT_EQ(session.keys_of(bytes({255, 251, 31, 255, 250, 31}) + w.payload + bytes({255, 240})),
              "");
    // Ends the test on a mismatch, since the lines below read through both optionals.
    ASSERT_EQ(session.window().has_value(), w.size.has_value())
        << testing::PrintToString(w.payload);
    if (!w.size) continue;
    EXPECT_EQ(session.window()->columns, w.size->first);
    EXPECT_EQ(session.window()->rows, w.size->second);
  }
}

TEST(TelnetTest, TheTerminalNamesItself) {
  std::ostringstream raw;
  TelnetSession session(raw, true);
  session.keys_of(bytes({255, 251, 24, 255, 250, 24, 0}) + "XTERM" + bytes({255, 240}));
  EXPECT_EQ(session.terminal_type(), "XTERM");
}

TEST(TelnetTest, EveryFfSentIsDoubled) {
  std::ostringstream wire;
  TelnetSession session(wire, true);
  wire.str("");
  TelnetOutBuf doubled(session, wire);
  std::ostream out(&doubled);
  out << "a\xff" << 'b' << '\xff' << "\xff\xff" << std::flush;
  // Four 0xFF go in and eight come out, two after the a and six after the b. The literal is split
  // because the hex escape would take the b as another digit.
  EXPECT_EQ(wire.str(),
            "a\xff\xff"
            "b\xff\xff\xff\xff\xff\xff");
}

}  // namespace
}  // namespace nodehost
