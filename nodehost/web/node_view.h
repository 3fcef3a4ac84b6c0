// Who is on each node now, as the page, /api/nodes and the node events show
// it, read from the node statuses that the calls on line leave in the folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "nodehost/web/routes.h"

namespace nodehost {

// Every node with a status or an activity file, and each of 1..`at_least`
// (at most kMostNodesListed), by number. Never throws: a folder whose
// statuses cannot be read shows no node.
std::vector<NodeNow> nodes_now(const std::filesystem::path& sysdir, uint16_t at_least);

inline constexpr uint16_t kMostNodesListed = 255;

}  // namespace nodehost
