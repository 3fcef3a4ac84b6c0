// The board's events as a subscriber of /events reads them, in the
// Server-Sent Events format: one `call` event per new record, its data the
// record's JSON line and its id the record's index, so that a subscriber that
// comes back with Last-Event-ID misses none and gets none twice; and a `node`
// event (no id, so it leaves the subscriber's place alone) whenever a node's
// caller logs on or hangs up. The node events are held in a bounded ring.
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "nodehost/web/board_state.h"
#include "nodehost/web/routes.h"

namespace nodehost {

inline constexpr size_t kHeldNodeEvents = 256;

// Where a subscriber is: the next call's index and the next node event's number.
struct StreamPlace {
  size_t next_call = 0;
  uint64_t next_node = 0;
};

class EventFeed {
 public:
  EventFeed(const BoardState& state, NodesNow nodes);

  // Looks at the nodes again; true when one logged on or hung up.
  bool refresh_nodes();
  // How many node events there have been.
  uint64_t node_changes() const;
  // Where a new subscriber starts: after the call `last_event_id` names, or
  // at the next record when it names none.
  StreamPlace start(const std::optional<std::string>& last_event_id) const;
  // The events after `place`, at most about `most` bytes, moving `place` on;
  // empty when there are none.
  std::string next_events(StreamPlace& place, size_t most) const;

 private:
  const BoardState& state_;
  NodesNow nodes_;
  mutable std::mutex mutex_;
  std::vector<NodeNow> seen_;
  std::deque<std::string> node_events_;  // the newest, each its whole event text
  uint64_t next_node_ = 0;               // the number the next node event gets
};

// "id: 12\nevent: call\ndata: {...}\n\n"
std::string call_event_text(const CallEvent& call);

}  // namespace nodehost
