#include <gtest/gtest.h>

#include "nodehost/board/door.h"

namespace nodehost {
namespace {

// The caller's locale as an SSH client passes it: LC_ALL over LC_CTYPE over
// LANG, an empty one passed over; UTF-8 in any spelling, else 7-bit ASCII.
TEST(DoorFormTest, TheCallersLocaleNamesTheForm) {
  struct Case {
    const char* lc_all;
    const char* lc_ctype;
    const char* lang;
    std::optional<OutputForm> form;
  };
  const Case cases[] = {
      {nullptr, nullptr, nullptr, std::nullopt},
      {"", "", "", std::nullopt},
      {nullptr, nullptr, "C.UTF-8", OutputForm::Utf8},
      {nullptr, nullptr, "de_DE.utf8", OutputForm::Utf8},
      {nullptr, nullptr, "C", OutputForm::Ascii},
      {nullptr, nullptr, "en_US.ISO-8859-1", OutputForm::Ascii},
      {"C", nullptr, "C.UTF-8", OutputForm::Ascii},
      {"", "pl_PL.UTF-8", "C", OutputForm::Utf8},
      {nullptr, "POSIX", "C.UTF-8", OutputForm::Ascii},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(form_of_caller_locale(c.lc_all, c.lc_ctype, c.lang), c.form)
        << (c.lc_all ? c.lc_all : "-") << " " << (c.lc_ctype ? c.lc_ctype : "-") << " "
        << (c.lang ? c.lang : "-");
  }
}

}  // namespace
}  // namespace nodehost
