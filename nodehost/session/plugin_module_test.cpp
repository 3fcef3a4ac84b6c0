#include "nodehost/session/plugin_module.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/abi/bytes.h"
#include "host/abi/user_record.h"
#include "nodehost/session/services.h"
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

// The C plug-in's log: its table's version, what it was handed, and each
// service's answer; null texts, buffers and blocks and a handle never given
// answer their failure.
const std::vector<std::string> kCPluginLog = {
    "table version",
    "table size",
    "argc 2",
    "CPLUG",
    "node 3",
    "user word 1234",
    "minutes_online 0",
    "file_exists(NULL) -1",
    "file_open(NULL) -1",
    "file_create(NULL) -1",
    "file_open_or_create(NULL) -1",
    "file_read(handle 99) -1",
    "file_close(handle 99) -1",
    "file_write(NULL) -1",
    "file_write 3",
    "file_write(NULL, 0) 0",
    "file_exists 0",
    "file_seek 1",
    "file_read(NULL) -1",
    "file_read 2",
    "read back 11 1",
    "file_length 3",
    "file_close 0",
    "count_line 1",
    "stop_requested 0",
    "dos_call 30h al 6",
    "interrupt 10h/03h dx 1289",
    "mem_alloc 1",
    "str_compare 0",
    "str_compare(NULL) -1",
    "is_digit 1",
    "decimal_value 1989",
    "decimal_value(NULL) 0",
    "format_into(NULL format) -1",
    "format_into(NULL buffer) -1",
    "format_into(NULL args) -1",
    "install_handler(NULL) -1",
    "install_handler(event 99) -1",
    "install_handler 0",
};

class PluginModuleTest : public ::testing::Test {
 protected:
  testing_support::TempDir dir;
  Session session{testing_support::session_config(dir.path())};
  PluginModule module{EXITING_HANDLERS_MODULE};
};

// Each handler ends on its own; the one that answered "stay loaded" stays
// installed and runs again the next time the event comes.
TEST_F(PluginModuleTest, AnEarlyExitOrAFaultInAHandlerEndsThatHandlerOnly) {
  ASSERT_EQ(module.start(session, {"EXITS"}), kPexStayLoaded);
  EXPECT_EQ(session.handler_count(), 4u);
  EXPECT_TRUE(session.raise_event(kEventHangUp));
  const std::vector<std::string> expected = {"end_now", "stay_loaded", "throw", "return"};
  EXPECT_EQ(logged(dir / "NODEHOST.LOG"), expected);
  EXPECT_EQ(session.handler_count(), 1u);
  EXPECT_TRUE(session.raise_event(kEventHangUp));
  EXPECT_EQ(logged(dir / "NODEHOST.LOG").back(), "stay_loaded");
  EXPECT_EQ(session.handler_count(), 1u);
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

// The plug-in written in C, built for this version of the table and for the
// first one: each is served the table at its own version and size, runs
// through its start and its hang-up handler, and every null or bad argument
// it passes is answered with the failure the header names. Its handler asks
// once to stay installed, which only a module of version 2 or later is heeded.
TEST(CPluginTest, RunsThroughItsStartAndHangUpAtTheVersionItWasBuiltFor) {
  constexpr uint32_t kFirstTableSize = offsetof(HostServices, decimal_value) + sizeof(void*);
  struct Case {
    const char* module;
    uint32_t version;
    uint32_t size;
    int hang_ups;  // the handler's runs
  };
  for (const Case& c : {Case{C_PLUGIN_MODULE, kHostServicesVersion, sizeof(HostServices), 2},
                        Case{C_PLUGIN_V1_MODULE, 1, kFirstTableSize, 1}}) {
    testing_support::TempDir dir;
    std::ostringstream caller;
    SessionConfig config = testing_support::session_config(dir.path());
    config.node = 3;
    config.caller_out = &caller;
    Session session(config);
    pex_store_le16(session.user_record() + kUserWord, 1234);
    PluginModule module(c.module);
    ASSERT_EQ(module.start(session, {"CPLUG", "ARG"}), kPexStayLoaded) << c.module;
    session.set_minutes_online(17);
    std::vector<std::string> expected = kCPluginLog;
    expected[0] = "table version " + std::to_string(c.version);
    expected[1] = "table size " + std::to_string(c.size);
    std::string minutes = "C11";
    for (int run = 0; run < c.hang_ups; ++run) {
      EXPECT_TRUE(session.raise_event(kEventHangUp)) << c.module << " run " << run;
      expected.emplace_back("hang-up file_write 3");
      minutes += " 17";
    }
    EXPECT_FALSE(session.raise_event(kEventHangUp)) << c.module;
    session.finish_run();
    EXPECT_EQ(logged(dir / "NODEHOST.LOG"), expected) << c.module;
    EXPECT_EQ(testing_support::read_file(dir / "C.TXT"), minutes) << c.module;
    EXPECT_EQ(caller.str(), "Hello from C\n");
  }
}

// Every version the host serves has its contract: its own number, a table
// that covers at least the first version's services and no more than this
// header's, and handler answers heeded from version 2 on; no other version
// has one.
TEST(ServicesContractTest, EachServedVersionHasItsSizeAndBehaviour) {
  for (uint32_t version = kHostServicesFirstVersion; version <= kHostServicesVersion; ++version) {
    const ServicesContract& contract = services_contract(version);
    EXPECT_EQ(contract.version, version);
    EXPECT_EQ(services_table(version).version, version);
    EXPECT_EQ(services_table(version).size, contract.size);
    EXPECT_GE(contract.size, offsetof(HostServices, decimal_value) + sizeof(void*));
    EXPECT_LE(contract.size, sizeof(HostServices));
    EXPECT_EQ(contract.heeds_handler_answer, version >= 2) << version;
  }
  EXPECT_EQ(services_contract(kHostServicesVersion).size, sizeof(HostServices));
  for (const uint32_t version : {0u, kHostServicesVersion + 1u}) {
    EXPECT_THROW(services_contract(version), std::out_of_range) << version;
    EXPECT_THROW(services_table(version), std::out_of_range) << version;
  }
}

// A session made while another is current serves until it ends; then the
// outer one is current again, also when they end out of order.
TEST(SessionTest, AnInnerSessionsEndRestoresTheOuterOne) {
  testing_support::TempDir dir;
  Session outer(testing_support::session_config(dir.path()));
  {
    const Session inner(testing_support::session_config(dir.path()));
    EXPECT_EQ(&Session::current(), &inner);
  }
  EXPECT_EQ(&Session::current(), &outer);
  auto middle = std::make_unique<Session>(testing_support::session_config(dir.path()));
  {
    const Session innermost(testing_support::session_config(dir.path()));
    middle.reset();
    EXPECT_EQ(&Session::current(), &innermost);
  }
  EXPECT_EQ(&Session::current(), &outer);
}

}  // namespace
}  // namespace nodehost
