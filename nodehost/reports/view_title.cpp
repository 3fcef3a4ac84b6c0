/*
 * Builds the title of the viewer's web page from today's date less the days back its arguments ask
 * for.
 */
#include "nodehost/reports/view_title.h"

#include <array>

namespace nodehost {
namespace {

int days_back(const std::vector<std::string>& args) {
  static constexpr std::array<const char*, 3> kKeywords = {"ONE", "TWO", "THREE"};
  int back = 0;
  for (size_t i = 1; i < args.size(); ++i) {
    for (size_t k = 0; k < kKeywords.size(); ++k) {
      // The scan goes on after a match, so THREE followed by TWO gives 2; the match is exact,
      // letter case included.
      if (args[i] == kKeywords[k]) back = static_cast<int>(k) + 1;
    }
  }
  return back;
}

}  // namespace

std::string viewer_page_title(const std::vector<std::string>& viewer_args, Clock today) {
  static constexpr std::array<const char*, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // Taking the days off before the split into year, month and day carries over month ends: 2 March
  // 2026 less 3 is 27 February.
  const std::chrono::year_month_day shown{std::chrono::floor<std::chrono::days>(today) -
                                          std::chrono::days(days_back(viewer_args))};
  return "Last callers, " + std::to_string(unsigned(shown.day())) + " " +
         kMonths[unsigned(shown.month()) - 1] + " " + std::to_string(int(shown.year()));
}

}  // namespace nodehost
