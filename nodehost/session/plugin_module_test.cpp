#include "nodehost/session/plugin_module.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/session_config.h"
#include "tests/temp_dir.h"

namespace nodehost {
namespace {

// The texts of the host's log lines, behind their stamp.
std::vector<std::string> logged(const std::filesystem::path& log) {
  std::istringstream in(testing_support::read_file(log));
  std::vector<std::string> texts;
  for (std::string line; std::getline(in, line);) {
    texts.push_back(line.substr(line.find("  ") + 2));
  }
  return texts;
}

class PluginModuleTest : public ::testing::Test {
 protected:
  testing_support::TempDir dir;
  Session session{testing_support::session_config(dir.path())};
  PluginModule module{EXITING_HANDLERS_MODULE};
};

TEST_F(PluginModuleTest, AnEarlyExitOrAFaultInAHandlerEndsThatHandlerOnly) {
  ASSERT_EQ(module.start(session, {"EXITS"}), kPexStayLoaded);
  EXPECT_EQ(session.handler_count(), 4u);
  EXPECT_TRUE(session.raise_event(kEventHangUp));
  const std::vector<std::string> expected = {"end_now", "stay_loaded", "throw", "return"};
  EXPECT_EQ(logged(dir / "NODEHOST.LOG"), expected);
  EXPECT_EQ(session.handler_count(), 0u);
}

TEST_F(PluginModuleTest, AModuleThatAnsweredDoneLeavesNoHandlerBehind) {
  ASSERT_EQ(module.start(session, {"EXITS", "DONE"}), kPexDone);
  EXPECT_EQ(session.handler_count(), 0u);
  EXPECT_FALSE(session.raise_event(kEventHangUp));
  EXPECT_EQ(logged(dir / "NODEHOST.LOG"), std::vector<std::string>{});
}

TEST_F(PluginModuleTest, HandlersOfAnEarlierModuleStayWhenALaterOneAnswersDone) {
  ASSERT_EQ(module.start(session, {"EXITS"}), kPexStayLoaded);
  PluginModule second(EXITING_HANDLERS_MODULE);
  ASSERT_EQ(second.start(session, {"EXITS", "DONE"}), kPexDone);
  EXPECT_EQ(session.handler_count(), 4u);
}

}  // namespace
}  // namespace nodehost
