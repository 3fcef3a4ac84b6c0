/*
 * Turns changes of the nodes and newly landed calls into event text for subscribers. refresh_nodes
 * compares a fresh list of nodes with the last one seen and appends the differences to a bounded
 * ring. next_events takes calls from the board state and node events from that ring, moving on the
 * place each subscriber keeps for itself. The mutex guards the ring, its running number and the
 * list last seen.
 */
#include "nodehost/web/event_feed.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <utility>

#include "nodehost/common/numbers.h"

namespace nodehost {
namespace {

constexpr size_t kCallsAtOnce = 64;

bool same_state(const NodeNow& a, const NodeNow& b) {
  return a.node == b.node && a.on_line == b.on_line && a.since == b.since && a.name == b.name &&
         a.alias == b.alias && a.location == b.location && a.activity == b.activity;
}

std::string node_event_text(const NodeNow& n) {
  return "event: node\ndata: " + node_json_text(n) + "\n\n";
}

}  // namespace

std::string call_event_text(const CallEvent& call) {
  return "id: " + std::to_string(call.index) + "\nevent: call\ndata: " + call.json + "\n\n";
}

EventFeed::EventFeed(const BoardState& state, NodesNow nodes)
    : state_(state), nodes_(std::move(nodes)), seen_(shown_nodes(nodes_(), state.privacy())) {}

bool EventFeed::refresh_nodes() {
  std::vector<NodeNow> now = shown_nodes(nodes_(), state_.privacy());
  std::lock_guard lock(mutex_);
  bool changed = false;
  for (const NodeNow& n : now) {
    const auto before = std::find_if(seen_.begin(), seen_.end(),
                                     [&n](const NodeNow& s) { return s.node == n.node; });
    const bool was_on = before != seen_.end() && before->on_line;
    // A node that was off line or unlisted and is still off line makes no event, even when its
    // activity text differs.
    if (!was_on && !n.on_line) continue;
    if (before != seen_.end() && same_state(*before, n)) continue;
    node_events_.push_back(node_event_text(n));
    if (node_events_.size() > kHeldNodeEvents) node_events_.pop_front();
    ++next_node_;
    changed = true;
  }
  // A node on line that dropped out of the list still gets its hang-up event, made from its last
  // seen state.
  for (const NodeNow& s : seen_) {
    const bool gone =
        std::none_of(now.begin(), now.end(), [&s](const NodeNow& n) { return n.node == s.node; });
    if (!gone || !s.on_line) continue;
    NodeNow off = s;
    off.on_line = false;
    node_events_.push_back(node_event_text(off));
    if (node_events_.size() > kHeldNodeEvents) node_events_.pop_front();
    ++next_node_;
    changed = true;
  }
  seen_ = std::move(now);
  return changed;
}

uint64_t EventFeed::node_changes() const {
  std::lock_guard lock(mutex_);
  return next_node_;
}

StreamPlace EventFeed::start(const std::optional<std::string>& last_event_id) const {
  StreamPlace place;
  {
    std::lock_guard lock(mutex_);
    place.next_node = next_node_;
  }
  const std::optional<uint32_t> last =
      last_event_id ? parse_integer<uint32_t>(*last_event_id) : std::nullopt;
  // An id of 12 starts at call 13; an id that is no number counts as none.
  place.next_call = last ? size_t{*last} + 1 : state_.next_index();
  return place;
}

std::string EventFeed::next_events(StreamPlace& place, size_t most) const {
  std::string text;
  for (const CallEvent& call : state_.calls_from(place.next_call, kCallsAtOnce)) {
    // The first call goes out whatever its length, so a record longer than `most` cannot hold the
    // stream up for good.
    if (!text.empty() && text.size() + call.json.size() > most) break;
    text += call_event_text(call);
    place.next_call = call.index + 1;
  }
  std::lock_guard lock(mutex_);
  // With 300 events numbered and 256 held, the oldest is 44; a subscriber at 10 moves to 44 and
  // misses those between.
  const uint64_t oldest = next_node_ - node_events_.size();
  place.next_node = std::max(place.next_node, oldest);
  while (place.next_node < next_node_ && text.size() < most) {
    text += node_events_[place.next_node - oldest];
    ++place.next_node;
  }
  return text;
}

}  // namespace nodehost
