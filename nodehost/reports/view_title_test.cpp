/*
 * Checks the page title against a table of arguments and days, with keywords that are overridden
 * or in the wrong case and steps back across a month's and a year's end.
 */
#include "nodehost/reports/view_title.h"

#include <gtest/gtest.h>

namespace nodehost {
namespace {

TEST(ViewTitleTest, NamesTheDayTheViewerShows) {
  struct Case {
    std::vector<std::string> args;
    const char* today;
    const char* title;
  };
  const Case cases[] = {
      {{"0"}, "2026-03-12", "Last callers, 12 Mar 2026"},
      {{"0", "ONE"}, "2026-03-12", "Last callers, 11 Mar 2026"},
      {{"ONE"}, "2026-03-12", "Last callers, 12 Mar 2026"},  // the node selector, no option
      {{"0", "THREE", "TWO", "L"}, "2026-03-12", "Last callers, 10 Mar 2026"},
      {{"0", "one"}, "2026-03-12", "Last callers, 12 Mar 2026"},
      {{"0", "THREE"}, "2026-03-02", "Last callers, 27 Feb 2026"},
      {{"0", "ONE"}, "2026-01-01", "Last callers, 31 Dec 2025"},
  };
  for (const Case& c : cases) {
    // One second before midnight, so a date rounded up instead of down would show as the next day.
    EXPECT_EQ(viewer_page_title(c.args, host_clock_at(c.today, "23:59:59")), c.title) << c.today;
  }
}

}  // namespace
}  // namespace nodehost
