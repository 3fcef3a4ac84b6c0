// The layout of the help and of a usage error: texts wrapped to the columns
// of a terminal, and the real name nearest to a mistyped one.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace nodehost {

// `text` with every line in `columns`: a row whose lines all fit stays as
// written; a longer one is broken at blanks, going on under its first letter,
// or for a row of a list ("  auto      on a terminal ...") under its meaning,
// which stands behind a gap of two blanks. A word longer than a line stays
// whole.
std::string fitted(const std::string& text, size_t columns);

// Edits (insert, delete, replace) from one text to the other.
size_t edit_distance(const std::string& a, const std::string& b);

// The nearest of `names` to `typed`, when one is near enough to be what was
// meant: fewer edits away than a third of what was typed, and at most two
// for a short one; the first of equally near ones.
std::optional<std::string> nearest_name(const std::string& typed,
                                        const std::vector<std::string>& names);

}  // namespace nodehost
