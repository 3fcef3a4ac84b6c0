// The forms the caller's screen goes out in, each named once: the command
// line parses a name straight into the form and builds its help from the same
// table. A new form is one more enum value, one more row and its case in
// CallerOutput.
#pragma once

#include <array>
#include <string_view>

namespace nodehost {

enum class OutputForm { Utf8, Ansi, Text, Cells, Html, Ascii, Mono };

struct OutputFormName {
  std::string_view name;
  OutputForm value;
  std::string_view meaning;
};

inline constexpr std::array<OutputFormName, 7> kOutputForms = {{
    {"utf8", OutputForm::Utf8, "UTF-8 with ANSI colours, for today's terminals"},
    {"ansi", OutputForm::Ansi,
     "CP437 with ANSI colours and CRLF line ends: what a board sends an ANSI caller, and a "
     "valid .ANS bulletin"},
    {"text", OutputForm::Text, "UTF-8 without colour"},
    {"cells", OutputForm::Cells,
     "each line followed by a line of its colour numbers, one hex digit per column"},
    {"html", OutputForm::Html, "a standalone page with the same colours"},
    {"ascii", OutputForm::Ascii,
     "7-bit ASCII without colour and with CRLF line ends: the frame in + - = | and letters "
     "without their accents"},
    {"mono", OutputForm::Mono, "UTF-8 on a terminal without colour"},
}};

// The forms a caller reads live: they show the page pause's prompt.
constexpr bool is_terminal_form(OutputForm form) {
  return form == OutputForm::Utf8 || form == OutputForm::Ansi || form == OutputForm::Ascii ||
         form == OutputForm::Mono;
}

}  // namespace nodehost
