/*
 * Settles which form the output takes. An empty OutputChoice stands for auto and stays empty
 * through parsing; chosen_form resolves it only when asked, by passing what output_surroundings
 * finds in the process to automatic_form, which decides from those four flags alone.
 */
#include "nodehost/commands/output_choice.h"

#include <langinfo.h>
#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <string_view>

#include "nodehost/commands/choice.h"

namespace nodehost {

CLI::Option* add_output_option(CLI::App& command, OutputChoice& target, const std::string& what) {
  // Auto's value is nullopt, so it leaves the target empty. Its help text restates the choices
  // automatic_form makes: change the two together.
  std::vector<Choice<OutputChoice>> choices = {
      {"auto", std::nullopt,
       "on a terminal utf8 (mono with NO_COLOR set, ascii when the locale is not UTF-8, text "
       "with TERM dumb or unset), else text"}};
  for (const Choice<OutputChoice>& form : choices_of<OutputChoice>(kOutputForms)) {
    choices.push_back(form);
  }
  return add_choice(command, "--output", target, choices, what, "auto");
}

void add_sauce_flag(CLI::App& command, bool& sauce, const OutputChoice& output) {
  command.add_flag("--sauce", sauce, "With --output ansi: end the bulletin with a SAUCE record");
  // A final callback runs once the whole command is parsed, so --sauce may stand before --output.
  // An empty choice is not equal to Ansi, so auto is refused too.
  command.final_callback([&sauce, &output] {
    if (sauce && output != OutputForm::Ansi) {
      throw CLI::ValidationError("--sauce", "goes with --output ansi");
    }
  });
}

OutputForm automatic_form(const OutputSurroundings& here) {
  if (!here.terminal) return OutputForm::Text;
  if (!here.utf8_locale) return OutputForm::Ascii;
  if (here.dumb) return OutputForm::Text;
  return here.no_color ? OutputForm::Mono : OutputForm::Utf8;
}

OutputSurroundings output_surroundings() {
  // A program starts in the "C" locale; without this call nl_langinfo below would not report the
  // user's character set.
  std::setlocale(LC_CTYPE, "");
  OutputSurroundings here;
  here.terminal = isatty(STDOUT_FILENO) == 1;
  here.no_color = std::getenv("NO_COLOR") != nullptr;
  here.utf8_locale = std::string_view(nl_langinfo(CODESET)) == "UTF-8";
  const char* term = std::getenv("TERM");
  here.dumb = term == nullptr || std::string_view(term).empty() || std::string_view(term) == "dumb";
  return here;
}

OutputForm chosen_form(const OutputChoice& choice) {
  return choice ? *choice : automatic_form(output_surroundings());
}

}  // namespace nodehost
