// The caller's screen around the host's own prompt and after the output is
// finished: the prompt shown, wiped once and the colour said again after it;
// nothing kept once finished; the html page's title escaped.
#include <gtest/gtest.h>

#include <sstream>

#include "nodehost/caller/caller_output.h"
#include "nodehost/caller/page_pause.h"

namespace nodehost {
namespace {

TEST(CallerPromptTest, TheHtmlTitleIsEscapedAsTheTableIs) {
  std::ostringstream out;
  { CallerOutput output(OutputForm::Html, out, "Callers <A&B>"); }
  EXPECT_NE(out.str().find("<title>Callers &lt;A&amp;B&gt;</title>"), std::string::npos)
      << out.str();
}

TEST(CallerPromptTest, APromptIsErasedOnceAndTheColourShownAgainAfterIt) {
  std::ostringstream out;
  CallerOutput output(OutputForm::Ansi, out);
  output.write(
      "\x01"
      "a");
  output.show_prompt("More?");
  output.erase_prompt();
  output.erase_prompt();  // nothing left to erase
  output.write("b");
  output.flush();
  EXPECT_EQ(out.str(), "\x1b[0;1;33ma\x1b[0mMore?\r     \r\x1b[0;1;33mb");
}

TEST(CallerPromptTest, NothingIsKeptOnceTheOutputIsFinished) {
  for (const OutputForm form : {OutputForm::Ansi, OutputForm::Ascii, OutputForm::Text}) {
    std::ostringstream out;
    CallerOutput output(form, out);
    output.write("a\x0a");
    output.finish();
    const std::string finished = out.str();
    output.write("late\x0a");
    output.show_prompt("More?");
    output.flush();
    EXPECT_EQ(out.str(), finished) << static_cast<int>(form);
  }
}

TEST(CallerPromptTest, DeleteReachesNoTerminal) {
  std::ostringstream out;
  {
    CallerOutput output(OutputForm::Ansi, out);
    output.write("a\x7f");
  }
  EXPECT_EQ(out.str(), "\x1b[0;37ma?\r\n\x1b[0m");
}

// The pause's answers as the caller's screen shows them: the prompt goes
// before the wait and is wiped once answered; with no key left to come, the
// listing goes on.
TEST(CallerPromptTest, APauseWithoutKeysGoesOnAndWipesItsPrompt) {
  std::ostringstream out;
  CallerOutput output(OutputForm::Ascii, out);
  ScriptedKeys keys("");
  PagePause pause(1, keys, output);
  output.write("a\x0a");
  EXPECT_TRUE(pause.count_line());
  output.write("b\x0a");
  EXPECT_TRUE(pause.count_line());
  EXPECT_FALSE(pause.stop_requested());
  output.flush();
  const std::string wipe = "\r" + std::string(std::string_view(kPausePrompt).size(), ' ') + "\r";
  EXPECT_EQ(out.str(), std::string("a\r\n") + kPausePrompt + wipe + "b\r\n" + kPausePrompt + wipe);
}

}  // namespace
}  // namespace nodehost
