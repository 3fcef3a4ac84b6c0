/*
 * Checks how a plug-in routine's or handler's ending becomes an answer to the host, and where byte
 * registers land in their words. Small routines either return, throw, or unwind from nested calls,
 * while a shared counter shows whether any code after the exit still ran. Case tables pair
 * routines or host tables with expected answers, and the counter is zeroed before each run that
 * checks it.
 */
#include "host/plugin.h"
#include "host/registers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>

namespace {

// Stays 0 through an early exit; a higher count would mean that some level of the recursion
// carried on after it.
int g_steps = 0;

// Counts depth down to 0 and throws there: from 5, the exit has to unwind six frames of this
// function, none of which may resume.
void leave_from_depth(int depth, bool stay) {
  if (depth < 0) {
    return;
  }
  if (depth == 0) {
    stay ? host::stay_loaded() : host::end_now();
  }
  leave_from_depth(depth - 1, stay);
  ++g_steps;  // never reached: the exit unwinds straight to the frame
}

void returns_normally(int16_t, char**) {
  ++g_steps;
}
void stays_from_depth(int16_t, char**) {
  leave_from_depth(5, true);
}
void ends_from_depth(int16_t, char**) {
  leave_from_depth(5, false);
}

struct FrameCase {
  const char* what;
  host::MainRoutine main;
  uint16_t answer;
  int steps;
};

class FrameTest : public ::testing::TestWithParam<FrameCase> {};

TEST_P(FrameTest, TurnsTheEndingIntoTheAnswer) {
  HostServices table{};
  table.version = kHostServicesVersion;
  table.size = sizeof table;
  HostVariables variables{};
  g_steps = 0;
  EXPECT_EQ(host::run_plugin_frame(&table, &variables, 0, nullptr, GetParam().main),
            GetParam().answer);
  EXPECT_EQ(g_steps, GetParam().steps);
  // The frame keeps its table attached after every ending, early exits included.
  EXPECT_EQ(&host::services(), &table);
}

INSTANTIATE_TEST_SUITE_P(
    Endings, FrameTest,
    ::testing::Values(FrameCase{"return", returns_normally, kPexDone, 1},
                      FrameCase{"stay_loaded five calls deep", stays_from_depth, kPexStayLoaded, 0},
                      FrameCase{"end_now five calls deep", ends_from_depth, kPexDone, 0}),
    [](const ::testing::TestParamInfo<FrameCase>& param_info) {
      // Test names in GoogleTest may hold only letters, digits and underscores, so "end_now five
      // calls deep" becomes "end_now_five_calls_deep".
      std::string name = param_info.param.what;
      std::replace(name.begin(), name.end(), ' ', '_');
      return name;
    });

// A table of the kit's version or an older one is run, as long as its size
// covers every service; a newer one, one too small, or one of no version is
// refused before the routine runs.
TEST(FrameTest, RunsATableOfItsVersionOrOlderAndRefusesOneItDoesNotKnow) {
  struct Case {
    const char* what;
    uint32_t version;
    uint32_t size;
    uint16_t answer;
  };
  const Case cases[] = {
      {"its own version", kHostServicesVersion, sizeof(HostServices), kPexStayLoaded},
      {"the oldest version", kHostServicesFirstVersion, sizeof(HostServices), kPexStayLoaded},
      {"a larger table", kHostServicesFirstVersion, sizeof(HostServices) + 8, kPexStayLoaded},
      {"a newer version", kHostServicesVersion + 1, sizeof(HostServices), kPexDone},
      {"version 0", 0, sizeof(HostServices), kPexDone},
      {"a table one service short", kHostServicesVersion, sizeof(HostServices) - 8, kPexDone},
  };
  HostVariables variables{};
  for (const Case& c : cases) {
    HostServices table{};
    table.version = c.version;
    table.size = c.size;
    // The routine must be one that stays loaded: a normal return answers kPexDone, just as a
    // refusal does, and could not show whether the routine ran.
    EXPECT_EQ(host::run_plugin_frame(&table, &variables, 0, nullptr, stays_from_depth), c.answer)
        << c.what;
  }
}

uint16_t handler_returns() {
  ++g_steps;
  return 5;
}
uint16_t handler_ends_now() {
  leave_from_depth(3, false);
  return 5;
}
uint16_t handler_stays_loaded() {
  leave_from_depth(3, true);
  return 5;
}
uint16_t handler_throws() {
  throw std::runtime_error("a fault");
}

TEST(HandlerFrameTest, AnEarlyExitOrAnExceptionEndsOnlyTheHandler) {
  struct Case {
    PexHandler handler;
    uint16_t answer;
    int steps;
  };
  // The wrappers are noexcept, so an exception that got past the frame would terminate the whole
  // test program instead of failing one case.
  const Case cases[] = {{host::handler_in_frame<handler_returns>, 5, 1},
                        {host::handler_in_frame<handler_ends_now>, kPexDone, 0},
                        {host::handler_in_frame<handler_stays_loaded>, kPexStayLoaded, 0},
                        {host::handler_in_frame<handler_throws>, kPexDone, 0}};
  for (const Case& c : cases) {
    g_steps = 0;
    EXPECT_EQ(c.handler(), c.answer);
    EXPECT_EQ(g_steps, c.steps);
  }
}

TEST(RegisterBlockTest, ByteRegistersAreTheHalvesInMemoryOrder) {
  RegisterBlock r{};
  host::set_al(r, 0x11);
  host::set_ah(r, 0x22);
  host::set_bl(r, 0x33);
  host::set_bh(r, 0x44);
  host::set_cl(r, 0x55);
  host::set_ch(r, 0x66);
  host::set_dl(r, 0x77);
  host::set_dh(r, 0x88);
  // AL set to 0x11 and then AH to 0x22 gives 0x2211, so the second store must keep the first half.
  EXPECT_EQ(r.ax, 0x2211);
  EXPECT_EQ(r.dx, 0x8877);
  uint8_t bytes[8];
  // Holds only while AX, BX, CX and DX are the block's first four words, without gaps, on a
  // little-endian machine.
  std::memcpy(bytes, &r, sizeof bytes);  // AL at byte 0 ... DH at byte 7 on this host
  const uint8_t expected[8] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
  EXPECT_EQ(std::memcmp(bytes, expected, 8), 0);
  EXPECT_EQ(host::ch(r), 0x66);
  EXPECT_EQ(host::bl(r), 0x33);
}

}  // namespace
