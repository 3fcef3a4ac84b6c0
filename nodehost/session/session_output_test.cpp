// The caller's output as the session sends it: what was printed reaches the
// caller before the host waits.
#include <gtest/gtest.h>

#include <sstream>

#include "nodehost/session/session.h"
#include "tests/temp_dir.h"

namespace nodehost {
namespace {

TEST(SessionOutputTest, WhatWasPrintedIsSentBeforeAPause) {
  testing_support::TempDir dir;
  std::ostringstream caller;
  SessionConfig config;
  config.sysdir = dir.path();
  config.host_log = dir / "HOST.LOG";
  config.caller_out = &caller;
  config.pause_unit = std::chrono::milliseconds(0);
  Session session(config);
  session.services()->print("Hello\x0a", nullptr, 0);
  EXPECT_EQ(caller.str(), "");
  session.services()->pause(1);
  EXPECT_EQ(caller.str(), "Hello\n");
}

}  // namespace
}  // namespace nodehost
