// The caller's screen given a record's text of any bytes: the input is a name
// and a location (split at the first NUL, as a C string ends), printed through
// the print service as the viewer prints a row, twice, in every
// output form. No byte of the texts may act on a terminal: every form has its
// two line ends and no other control byte but its own colour sequences, and
// every row is the 38 columns its format makes.
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "nodehost/caller/caller_output.h"
#include "nodehost/session/format.h"

namespace {

using nodehost::OutputForm;

constexpr char kRow[] = "\xba\x06 %-20.19s\x04\xba\x05 %-13.12s\x04\xba\x0a";
constexpr size_t kRowColumns = 38;

std::string printed(OutputForm form, const std::string& name, const std::string& location) {
  std::ostringstream out;
  {
    nodehost::CallerOutput output(form, out);
    const PrintArg args[] = {{kPrintText, 0, name.c_str()}, {kPrintText, 0, location.c_str()}};
    for (int row = 0; row < 2; ++row)
      nodehost::print_formatted(output, kRow, args, 2);
  }
  return out.str();
}

// The output without its colour sequences ("ESC [ digits ; m"); aborts at
// any other escape.
std::string without_colours(const std::string& out) {
  std::string text;
  for (size_t i = 0; i < out.size(); ++i) {
    if (out[i] != '\x1b') {
      text += out[i];
      continue;
    }
    if (i + 1 >= out.size() || out[i + 1] != '[') std::abort();
    i += 2;
    while (i < out.size() && (out[i] == ';' || (out[i] >= '0' && out[i] <= '9')))
      ++i;
    if (i >= out.size() || out[i] != 'm') std::abort();
  }
  return text;
}

// `rows` lines each ended by `end`, each kRowColumns wide (code points when
// `utf8`) when `widths`; no other control byte.
void check_rows(const std::string& text, const std::string& end, bool utf8, bool widths,
                size_t rows = 2) {
  size_t lines = 0;
  size_t columns = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (text.compare(i, end.size(), end) == 0) {
      if (widths && columns != kRowColumns) std::abort();
      ++lines;
      columns = 0;
      i += end.size() - 1;
      continue;
    }
    if (byte < 0x20 || byte == 0x7F) std::abort();
    if (!utf8 || (byte & 0xC0) != 0x80) ++columns;
  }
  if (lines != rows || columns != 0) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const size_t nul = input.find('\0');
  const std::string name = input.substr(0, nul);
  const std::string location = nul == std::string::npos ? "" : input.substr(nul + 1);
  check_rows(printed(OutputForm::Text, name, location), "\n", true, true);
  check_rows(without_colours(printed(OutputForm::Utf8, name, location)), "\n", true, true);
  check_rows(without_colours(printed(OutputForm::Ansi, name, location)), "\r\n", false, true);
  // The 7-bit form writes some letters in two (ß as ss): its widths are its own.
  check_rows(printed(OutputForm::Ascii, name, location), "\r\n", false, false);
  // each row and the line of its colours
  check_rows(printed(OutputForm::Cells, name, location), "\n", true, true, 4);
  return 0;
}
