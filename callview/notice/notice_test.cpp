/*
 * Checks detection and the popup separately. Detection runs over fake services whose replies are
 * set one by one, so mixed answers show which probe wins. The popup runs in a nodehost session
 * whose local screen can be compared as a whole. Since the box is gone again when the popup
 * returns, the tests look for it in the screen file, which holds what stood there during the
 * pause.
 */
#include "callview/notice/notice.h"

#include <gtest/gtest.h>

#include <memory>

#include "host/plugin.h"
#include "host/registers.h"
#include "nodehost/session/session.h"
#include "tests/session_config.h"
#include "tests/temp_dir.h"

namespace callview {
namespace {

// What each probe hears back, for a fake BIOS that answers any mix of them.
struct Answers {
  // The defaults make every probe miss, so a case names only the replies it changes.
  uint8_t dos_major = 6;
  uint8_t windows_al = 0x0A;  // 0x160A left as it came: no Windows
  uint8_t desq_al = 0xFF;
  uint16_t int15_bx = 0;
  uint8_t doubledos_al = 0;
  uint8_t time_slice_al = 0x80;
};
// The fake interrupt receives nothing but registers, so its replies reach it through this global.
Answers g_answers;

void fake_interrupt(uint16_t number, const RegisterBlock* in, RegisterBlock* out) {
  // Starting from the caller's registers makes a call without a reply come back unchanged, as from
  // an interrupt that nobody handles.
  RegisterBlock r = *in;
  if (number == 0x21 && r.ax == 0x3001) host::set_al(r, g_answers.dos_major);
  if (number == 0x21 && host::ah(r) == 0x2B) host::set_al(r, g_answers.desq_al);
  if (number == 0x21 && host::ah(r) == 0xE4) host::set_al(r, g_answers.doubledos_al);
  if (number == 0x2F && r.ax == 0x160A) host::set_al(r, g_answers.windows_al);
  if (number == 0x2F && r.ax == 0x1680) host::set_al(r, g_answers.time_slice_al);
  if (number == 0x15 && r.ax == 0x1022) r.bx = g_answers.int15_bx;
  *out = r;
}
// DOS calls arrive without an interrupt number; adding 0x21 lets both ways in share one set of
// replies.
void fake_dos_call(const RegisterBlock* in, RegisterBlock* out) {
  fake_interrupt(0x21, in, out);
}

uint16_t detected_with(const Answers& answers) {
  // Static, like the variables below, so the pointers given to attach stay valid after this
  // function returns.
  static HostServices table{};
  table.version = kHostServicesVersion;
  table.size = sizeof table;
  table.interrupt = fake_interrupt;
  table.dos_call = fake_dos_call;
  static HostVariables variables{};
  host::attach(&table, &variables);
  // Replaces the whole set, so no reply is left over from the case before.
  g_answers = answers;
  detect_multitasker();
  return multitasker_type;
}

TEST(DetectMultitaskerTest, FirstProbeThatAnswersWins) {
  struct Case {
    const char* what;
    Answers answers;
    uint16_t code;
  };
  // Cases with several replies set pin the order of the probes: TaskView is found although
  // DoubleDOS would answer too. DoubleDOS answering 3 gives nothing, because the probe takes only
  // 1 and 2 and the time-slice reply stays at 0x80.
  const Case cases[] = {
      {"nothing", {}, kNoMultitasker},
      {"time slices", {.time_slice_al = 0}, kGeneralMultitasker},
      {"Windows", {.windows_al = 0, .time_slice_al = 0}, kWindows},
      {"OS/2 over every later probe",
       {.dos_major = 20,
        .windows_al = 0,
        .desq_al = 0,
        .int15_bx = 1,
        .doubledos_al = 1,
        .time_slice_al = 0},
       kOs2},
      {"DESQview", {.desq_al = 0, .int15_bx = 0x0A01}, kDesqView},
      {"TopView", {.int15_bx = 0x0100}, kTopView},
      {"TaskView", {.int15_bx = 1, .doubledos_al = 1}, kTaskView},
      {"0x0A01 falls through to DoubleDOS", {.int15_bx = 0x0A01, .doubledos_al = 2}, kDoubleDos},
      {"0x0A01 falls through to time slices",
       {.int15_bx = 0x0A01, .time_slice_al = 0},
       kGeneralMultitasker},
      {"DoubleDOS answering 1", {.doubledos_al = 1}, kDoubleDos},
      {"DoubleDOS answering 2", {.doubledos_al = 2}, kDoubleDos},
      {"DoubleDOS answering 3", {.doubledos_al = 3}, kNoMultitasker},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(detected_with(c.answers), c.code) << c.what;
  }
}

class NoticeTest : public ::testing::Test {
 protected:
  // Can be called again within a test: each call builds a new session with a freshly filled
  // screen.
  void start(nodehost::Multitasker environment, std::optional<uint32_t> memory_limit = {}) {
    nodehost::SessionConfig config = testing_support::session_config(dir.path());
    config.multitasker = environment;
    config.memory_limit = memory_limit;
    config.local_screen_file = dir / "screen.txt";
    session = std::make_unique<nodehost::Session>(config);
    // Must follow the assignment above, which destroys any earlier session; the host calls would
    // otherwise still go to that one.
    host::attach(session->services(), session->variables());
    nodehost::LocalScreen& screen = session->local_screen();
    for (int row = 0; row < 25; ++row) {  // a screen with something in every cell
      for (int column = 0; column < 80; ++column) {
        // Letter and attribute together give a misplaced cell away. Column 1 of row 0 and column 0
        // of row 1 both hold B, but with attributes 1 and 3. The largest attribute, 24 * 3 + 79 =
        // 151, fits its byte.
        screen.cell(column, row) = {static_cast<uint8_t>('A' + (row + column) % 26),
                                    static_cast<uint8_t>(row * 3 + column)};
      }
    }
    // Position and shape both differ from what the popup leaves behind while drawing, so a missing
    // restore shows.
    screen.cursor_column = 33;
    screen.cursor_row = 17;
    screen.cursor_start = 11;
    screen.cursor_end = 12;
  }

  std::string screen_file() { return testing_support::read_file(dir / "screen.txt"); }

  // Declared before the session, so the directory outlives it: members are destroyed in reverse
  // order.
  testing_support::TempDir dir;
  std::unique_ptr<nodehost::Session> session;
};

TEST_F(NoticeTest, EveryEnvironmentIsNamedInTheBox) {
  struct Case {
    nodehost::Multitasker environment;
    const char* notice;
  };
  const Case cases[] = {
      {nodehost::Multitasker::None, "No Multitasker detected"},
      {nodehost::Multitasker::General, "General Multitasker detected"},
      {nodehost::Multitasker::Windows, "Windows Multitasker detected"},
      {nodehost::Multitasker::Os2, "OS/2 Multitasker detected"},
      {nodehost::Multitasker::DesqView, "DesqView Multitasker detected"},
      {nodehost::Multitasker::TopView, "TopView Multitasker detected"},
      {nodehost::Multitasker::TaskView, "TaskView Multitasker detected"},
      {nodehost::Multitasker::DoubleDos, "DoubleDOS Multitasker detected"},
  };
  for (const Case& c : cases) {
    start(c.environment);
    detect_multitasker();
    show_multitasker_notice();
    const std::string shown = screen_file();
    const std::string line = "║ " + std::string(c.notice) + " ║";
    const size_t at = shown.find(line);
    ASSERT_NE(at, std::string::npos) << shown;
    // Finds where the screen line begins. Were there no line break before the box, npos + 1 would
    // wrap to 0, the start of the text.
    const size_t line_start = shown.rfind('\n', at) + 1;
    // The 19 cells left of the box hold plain letters of one byte each, so the byte distance
    // equals the number of columns.
    EXPECT_EQ(at - line_start, 19u) << c.notice;  // the box starts in column 20
  }
}

TEST_F(NoticeTest, TheScreenUnderTheBoxComesBackCellForCell) {
  start(nodehost::Multitasker::None);
  // A copy, not a reference: it must keep the old state while the popup changes the session's
  // screen.
  const nodehost::LocalScreen before = session->local_screen();
  local_popup(20, 8, 500, "No Multitasker detected");
  const std::string during = screen_file();
  EXPECT_NE(during.find("╔═════════════════════════╗"), std::string::npos);  // columns 20 to 46
  EXPECT_NE(during.find("╚═════════════════════════╝"), std::string::npos);
  EXPECT_TRUE(session->local_screen() == before);  // every cell, the cursor and its shape
  // The popup's save buffer has been given back.
  EXPECT_EQ(session->memory().blocks_in_use(), 0u);
}

TEST_F(NoticeTest, WithoutMemoryThereIsNoBoxAndTheCursorComesBack) {
  // The popup asks for 6 * 27 = 162 bytes; the limit of 10 makes that fail, so the path without a
  // save buffer runs.
  start(nodehost::Multitasker::None, 10);
  const nodehost::LocalScreen before = session->local_screen();
  local_popup(20, 8, 500, "No Multitasker detected");
  EXPECT_EQ(screen_file(), "");  // no pause was made
  EXPECT_TRUE(session->local_screen() == before);
}

}  // namespace
}  // namespace callview
