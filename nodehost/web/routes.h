// The server's fixed routes and what each answers, apart from the network:
//   /              the board's page: a day's table as the viewer draws it, the
//                  days back (?day=ONE, TWO, THREE), the last callers across
//                  days, who is on each node; it reads whole without script
//   /page.css      its style; /page.js its script, which follows /events;
//                  /favicon.ico nothing, as the board has no icon
//   /api/calls     the records `log --json` prints, with its filters (date,
//                  from, to, node, last), one JSON object a line
//   /api/nodes     per node: on line or not, since when, the caller, the activity
//   /api/stats     what `stats` counts (from, to, days, all, local), as JSON
//   /metrics       Prometheus' text exposition
// A path that is none of these is not found; nothing reaches the file system
// but through the board's state. Every record text is escaped for where it goes.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "nodehost/web/board_state.h"
#include "nodehost/web/viewer_table.h"

namespace nodehost {

// A node as the page and /api/nodes show it.
struct NodeNow {
  uint16_t node = 0;
  bool on_line = false;
  std::string since;  // "2026-03-12 23:50:07", when on line
  std::string name;   // UTF-8
  std::string alias;
  std::string location;
  std::string activity;  // the node's activity line, UTF-8
};
using NodesNow = std::function<std::vector<NodeNow>()>;

// The nodes as privacy lets them be shown: a hidden caller's node is on line
// with no caller, and locations are blanked when they are hidden.
std::vector<NodeNow> shown_nodes(std::vector<NodeNow> nodes, const Privacy& privacy);
// A node as /api/nodes and the node events give it: one JSON object.
std::string node_json_text(const NodeNow& n);

struct Request {
  std::string path;
  std::vector<std::pair<std::string, std::string>> query;  // in order, as sent
  std::string if_none_match;
};

struct Reply {
  unsigned status = 0;  // 0: none yet
  std::string type;     // the Content-Type
  std::string body;
  std::string etag;  // set for the answers that carry one
};

inline constexpr size_t kLastCallersShown = 20;

class Routes {
 public:
  // `node_changes`: a count that grows whenever a node's state changes.
  Routes(const BoardState& state, ViewerTable& table, NodesNow nodes,
         std::function<uint64_t()> node_changes);
  // The answer to a GET of `request` (a HEAD gets the same, less its body).
  Reply answer(const Request& request) const;

 private:
  Reply page(const Request& request) const;
  Reply calls(const Request& request) const;
  Reply nodes() const;
  Reply stats(const Request& request) const;
  Reply metrics() const;
  Reply style() const;
  Reply answered_again(const Request& request) const;

  const BoardState& state_;
  ViewerTable& table_;
  NodesNow nodes_;
  std::function<uint64_t()> generation_;
  // The state an answer was made in: the log's version, the nodes', the day.
  using Generation = std::tuple<uint64_t, uint64_t, std::string>;
  mutable std::mutex cache_mutex_;
  mutable std::map<std::string, std::pair<Generation, Reply>> cache_;
  mutable size_t cached_bytes_ = 0;  // of the answers' bodies held
  const std::string& today() const;
  mutable std::string today_;
  mutable std::chrono::steady_clock::time_point today_found_;
};

inline constexpr size_t kMostAnswersHeld = 256;
inline constexpr size_t kMostBytesHeld = 32 << 20;
// The most calls one answer of /api/calls holds, so that no log, however
// long, makes an answer without bound.
inline constexpr size_t kMostCallsAnswered = 10000;

// What the server's pages allow: their own script and style, and nothing else.
inline constexpr char kContentSecurityPolicy[] =
    "default-src 'none'; script-src 'self'; style-src 'self'; connect-src 'self'; "
    "img-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

// A text made safe for HTML, in an element or a quoted attribute.
std::string html_text(const std::string& utf8);

}  // namespace nodehost
