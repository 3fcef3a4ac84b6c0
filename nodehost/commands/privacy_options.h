// --hide NAME (as often as needed) and --no-locations, for each command that
// shows a board's calls: the callers they name are left out before anything
// is counted or drawn, and every location is blank.
#pragma once

#include <CLI/CLI.hpp>

#include "nodehost/reports/privacy.h"

namespace nodehost {

// Adds the two options to `command`; each given one goes into `privacy`.
void add_privacy_options(CLI::App& command, Privacy& privacy);

}  // namespace nodehost
