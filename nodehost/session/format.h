// The host's printf: the format syntax of a 16-bit DOS C library over values
// that crossed the boundary as PrintArg (host/abi/services.h). Conversions: %s, %d, %i,
// %u, %x, %X, %c and %%, with the flags "-", "0", "+", " " and "#", a width, a
// precision and the `l` modifier; %d, %i, %u, %x and %c read the low 16 bits
// of their value, with `l` all 32. A conversion the host does not know is
// printed as it stands; a missing value, or one of the wrong kind, counts as 0
// or the empty text.
//
// The bytes are made in pieces, straight into the sink, each either the
// format's own (its line ends and colour codes mean what they say) or what a
// %s made of its text argument (a record's text, whose every byte is a
// character to show). A conversion is made on the stack; nothing is allocated.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/abi/services.h"
#include "nodehost/caller/caller_output.h"

namespace nodehost {

// Where the pieces go, in order; a piece's bytes live only during the call.
class PrintSink {
 public:
  virtual void put(std::string_view bytes, bool from_text) = 0;

 protected:
  ~PrintSink() = default;
};

void format_print_to(PrintSink& sink, std::string_view format, const PrintArg* args, size_t count);

std::string format_print(std::string_view format, const PrintArg* args, size_t count);

// The same bytes as pieces, neighbours of one kind joined.
struct PrintPiece {
  std::string bytes;
  bool from_text = false;
};
std::vector<PrintPiece> format_print_pieces(std::string_view format, const PrintArg* args,
                                            size_t count);

// The print service: the format's bytes to the caller's screen as codes,
// what a %s made as text, all of it as one write.
void print_formatted(CallerOutput& output, std::string_view format, const PrintArg* args,
                     size_t count);

}  // namespace nodehost
