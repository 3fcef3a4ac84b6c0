// --output: one of the caller's output forms, or `auto`, which picks the form
// as terminal programs do: on a terminal UTF-8 with colour; with NO_COLOR set
// (any value) on a terminal, without colour; on a terminal whose locale is not
// UTF-8, the 7-bit form; on a terminal that takes no escape sequences (TERM
// dumb or unset), and when standard output is no terminal, text (no colour, no
// screen clear).
#pragma once

#include <CLI/CLI.hpp>

#include <optional>

#include "nodehost/caller/output_form.h"

namespace nodehost {

using OutputChoice = std::optional<OutputForm>;  // empty: auto

CLI::Option* add_output_option(CLI::App& command, OutputChoice& target, const std::string& what);

struct OutputSurroundings {
  bool terminal = false;     // standard output is a terminal
  bool no_color = false;     // NO_COLOR is set
  bool utf8_locale = false;  // the locale's character set is UTF-8
  bool dumb = false;         // TERM is unset, empty or "dumb"
};

// --sauce, which ends an .ANS bulletin with its SAUCE record; without
// --output ansi it is a usage error.
void add_sauce_flag(CLI::App& command, bool& sauce, const OutputChoice& output);

OutputForm automatic_form(const OutputSurroundings& here);

// What this process's standard output, environment and locale are.
OutputSurroundings output_surroundings();

// The chosen form, with auto resolved here.
OutputForm chosen_form(const OutputChoice& choice);

}  // namespace nodehost
