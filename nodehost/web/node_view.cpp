/*
 * Turns the node statuses read from the folder into the form the web side shows, their CP437 texts
 * made UTF-8 and their start times made local text.
 */
#include "nodehost/web/node_view.h"

#include <time.h>

#include <algorithm>
#include <chrono>
#include <exception>

#include "nodehost/board/node_status.h"
#include "nodehost/caller/cp437.h"

namespace nodehost {
namespace {

// "2026-03-12 23:50:07", this machine's local time.
std::string local_time_text(std::chrono::system_clock::time_point when) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
  std::tm local{};
  localtime_r(&seconds, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

NodeNow node_now(const NodeStatus& status) {
  NodeNow n;
  n.node = status.node;
  n.on_line = status.on_line;
  n.activity = cp437_to_utf8(status.activity);
  // A node off line keeps only its number and activity; its name, alias, location and since stay
  // empty.
  if (!status.on_line) return n;
  if (status.since) n.since = local_time_text(*status.since);
  n.name = cp437_to_utf8(status.caller.name);
  n.alias = cp437_to_utf8(status.caller.alias);
  n.location = cp437_to_utf8(status.caller.location);
  return n;
}

}  // namespace

std::vector<NodeNow> nodes_now(const std::filesystem::path& sysdir, uint16_t at_least) {
  std::vector<NodeNow> nodes;
  try {
    // A request for 1000 nodes is cut to 255 here.
    for (const NodeStatus& status :
         read_node_statuses(sysdir, std::min(at_least, kMostNodesListed))) {
      nodes.push_back(node_now(status));
    }
  } catch (const std::exception&) {
    // Nodes gathered before the error are dropped, so the list is whole or empty.
    nodes.clear();
  }
  return nodes;
}

}  // namespace nodehost
