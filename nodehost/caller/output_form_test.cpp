#include "nodehost/caller/output_form.h"

#include <gtest/gtest.h>

#include <sstream>

#include "nodehost/caller/caller_output.h"

namespace nodehost {
namespace {

// The terminal forms without colour still clear the screen and show the page
// pause's prompt; text, for a file or a pipe, does neither.
TEST(OutputFormTest, TheColourlessFormsOfATerminalAndOfAFile) {
  struct Case {
    OutputForm form;
    std::string shown;
  };
  const Case cases[] = {
      {OutputForm::Mono, "A║\n\x1b[2J\x1b[HB:More?\r     \r\n"},
      {OutputForm::Ascii,
       "A|\r\n\x0c"
       "B:More?\r     \r\r\n"},
      {OutputForm::Text, "A║\nB:\n"},
  };
  for (const Case& c : cases) {
    std::ostringstream out;
    {
      CallerOutput output(c.form, out);
      output.write(
          "\x01"
          "A\x04\xba\x0a\x0c"
          "B:");
      output.show_prompt("More?");
      output.erase_prompt();
    }
    EXPECT_EQ(out.str(), c.shown) << static_cast<int>(c.form);
  }
}

TEST(OutputFormTest, EveryFormHasItsOwnName) {
  for (const OutputFormName& a : kOutputForms) {
    for (const OutputFormName& b : kOutputForms) {
      if (&a != &b) {
        EXPECT_NE(a.name, b.name);
        EXPECT_NE(a.value, b.value) << a.name;
      }
    }
  }
}

}  // namespace
}  // namespace nodehost
