// The title of the viewer's web page: what it shows and which day, "Last
// callers, 12 Mar 2026". The day is the host's today, less the days back the
// viewer's arguments ask for (ONE, TWO or THREE from the second argument on;
// a later one overrides an earlier one, as in the viewer's option scan).
#pragma once

#include <string>
#include <vector>

#include "nodehost/session/clock.h"

namespace nodehost {

std::string viewer_page_title(const std::vector<std::string>& viewer_args, Clock today);

}  // namespace nodehost
