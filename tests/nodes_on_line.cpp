// Who is on each node of a system folder, as another machine that shares it
// reads it: one line per node the folder knows and each of 1 to NODES, "N on
// NAME" or "N off".
// Usage: nodes_on_line SYSDIR [NODES]
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "nodehost/board/node_status.h"

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: nodes_on_line SYSDIR [NODES]\n");
    return 2;
  }
  const auto nodes = static_cast<uint16_t>(argc == 3 ? std::strtoul(argv[2], nullptr, 10) : 0);
  try {
    for (const nodehost::NodeStatus& status : nodehost::read_node_statuses(argv[1], nodes)) {
      if (status.on_line) {
        std::printf("%u on %s\n", status.node, status.caller.name.c_str());
      } else {
        std::printf("%u off\n", status.node);
      }
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "nodes_on_line: %s\n", e.what());
    return 1;
  }
  return 0;
}
