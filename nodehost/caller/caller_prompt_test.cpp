// The caller's screen around the host's own prompt and after the output is
// finished: the prompt shown, wiped once and the colour said again after it;
// nothing kept once finished; the html page's title escaped.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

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

// On a window, a page is what fits on the screen: lines wrapped at its width
// count as the screen lines they take, counts made before their lines are
// shown keep room for them, and a line taller than the page pauses once
// after it, not at every count.
TEST(CallerPromptTest, AWindowsPagePausesWhenTheNextLineWouldNotFit) {
  struct Case {
    int lines, columns;
    std::vector<int> widths;  // each line shown, then counted; 0: a count with no line shown
    std::vector<int> pauses;  // the counts (from 0) that pause
  };
  const Case cases[] = {
      {3, 80, {10, 10, 10, 10, 10, 10, 10}, {2, 5}},
      {4, 10, {15, 15, 15, 15}, {1, 3}},  // each line takes two screen lines
      {4, 10, {5, 5, 0, 0, 0}, {4}},      // the third line to come does not fit beside two shown
      {2, 10, {30, 0, 0, 0, 0, 30}, {0, 5}},
  };
  for (const Case& c : cases) {
    std::ostringstream out;
    CallerOutput output(OutputForm::Ascii, out);
    ScriptedKeys keys(std::string(c.widths.size(), 'y'));
    PagePause pause(PageLength(std::function<PageSize()>([&c] {
                      return PageSize{c.lines, c.columns};
                    })),
                    keys, output);
    pause.prepare_line_count();
    std::vector<int> paused;
    for (size_t count = 0; count < c.widths.size(); ++count) {
      if (c.widths[count] > 0)
        output.write(std::string(static_cast<size_t>(c.widths[count]), 'a') + "\x0a");
      output.flush();
      const size_t before = out.str().size();
      EXPECT_TRUE(pause.count_line());
      output.flush();
      if (out.str().find(kPausePrompt, before) != std::string::npos)
        paused.push_back(static_cast<int>(count));
    }
    EXPECT_EQ(paused, c.pauses) << c.lines << "x" << c.columns;
  }
}

}  // namespace
}  // namespace nodehost
