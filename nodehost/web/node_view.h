// Who is on each node now, as the page, /api/nodes and the node events show
// it, read from the node statuses that the calls on line leave in the folder.
#pragma once

#include <filesystem>
#include <vector>

#include "nodehost/web/routes.h"

namespace nodehost {

// Never throws: a folder whose statuses cannot be read shows no node.
std::vector<NodeNow> nodes_now(const std::filesystem::path& sysdir);

}  // namespace nodehost
