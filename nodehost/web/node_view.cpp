#include "nodehost/web/node_view.h"

namespace nodehost {

std::vector<NodeNow> nodes_now(const std::filesystem::path&) {
  return {};
}

}  // namespace nodehost
