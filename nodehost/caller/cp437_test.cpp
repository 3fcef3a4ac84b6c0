#include "nodehost/caller/cp437.h"

#include <gtest/gtest.h>

namespace nodehost {
namespace {

TEST(Cp437Test, ConvertsBothWays) {
  EXPECT_EQ(cp437_to_utf8("M\x81ller \xcd\xba\xc9"), "Müller ═║╔");
  std::string error;
  EXPECT_EQ(utf8_to_cp437("Köln ░", &error), "K\x94ln \xb0");
  EXPECT_EQ(utf8_to_cp437("Jürgen ✓", &error), std::nullopt);
  EXPECT_NE(error.find("✓"), std::string::npos);
  EXPECT_EQ(utf8_to_cp437("\xff", &error), std::nullopt);  // not UTF-8
}

TEST(Cp437Test, EveryPrintableByteSurvivesTheRoundTrip) {
  std::string all;
  for (int byte = 0x20; byte < 0x100; ++byte)
    all += static_cast<char>(byte);
  std::string error;
  EXPECT_EQ(utf8_to_cp437(cp437_to_utf8(all), &error), all) << error;
}

// A text below 0x80 takes no table; beside a byte that does, each of its
// bytes converts the same.
TEST(Cp437Test, TextsBelow0x80ConvertAsTheTablesDo) {
  std::string error;
  for (int byte = 0; byte < 0x80; ++byte) {
    const std::string alone(1, static_cast<char>(byte));
    EXPECT_EQ(cp437_to_utf8(alone + "\x81"), cp437_to_utf8(alone) + "ü") << byte;
    EXPECT_EQ(utf8_to_cp437(alone + "ü", &error), alone + "\x81") << byte;
    EXPECT_EQ(utf8_to_cp437(alone, &error), alone) << byte;
  }
}

}  // namespace
}  // namespace nodehost
