/*
 * Answers the web server's requests: the page with its script and style, the JSON of calls, nodes
 * and stats, and the metrics. answer() picks the route and turns exceptions into error replies;
 * the answers that follow the log and the nodes pass through answered_again, which holds them in
 * memory until the log's version, the count of node changes or the day is another. The routes read
 * their parameters through Query and put names through the privacy filter before showing them. The
 * cache and the day's text share one mutex, which is not held while an answer is made.
 */
#include "nodehost/web/routes.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <map>
#include <sstream>

#include "nodehost/caller/cp437.h"
#include "nodehost/common/numbers.h"
#include "nodehost/reports/caller_log.h"
#include "nodehost/reports/generations.h"
#include "nodehost/reports/stats.h"
#include "nodehost/session/clock.h"
#include "nodehost/session/host_error.h"

namespace nodehost {
namespace {

using calllog::CallRecord;

constexpr char kHtml[] = "text/html; charset=utf-8";
constexpr char kJson[] = "application/json";
constexpr char kJsonLines[] = "application/x-ndjson";
constexpr char kPlain[] = "text/plain; charset=utf-8";
constexpr char kMetricsType[] = "text/plain; version=0.0.4; charset=utf-8";
// The most days /api/stats takes in its `days` parameter.
constexpr uint32_t kMostDays = 100000;
constexpr uint32_t kDefaultDays = 30;  // as `stats` counts
// The log's figures are in kilobytes, while the metrics are named and given in bytes.
constexpr uint64_t kBytesPerKilobyte = 1024;

// The script fetches the address it stands on and swaps only the children of the element with the
// id `board`, so page() must keep that id. The timer gathers a burst of events within 50 ms into
// one fetch. `waiting` is cleared before the fetch begins, so an event that lands during it brings
// another drawing.
constexpr char kScript[] = R"js("use strict";
// Follows the board's events and draws the page's board again from the
// server's own page, so that a call or a logon shows without a reload.
(function () {
  const board = document.getElementById("board");
  if (!board || !window.EventSource) return;
  let waiting = null;
  let updates = 0;
  function draw() {
    waiting = null;
    fetch(location.pathname + location.search, { cache: "no-store" })
      .then((r) => (r.ok ? r.text() : Promise.reject(new Error(String(r.status)))))
      .then((text) => {
        const fresh = new DOMParser().parseFromString(text, "text/html").getElementById("board");
        if (!fresh) return;
        board.replaceChildren(...Array.from(fresh.childNodes));
        updates += 1;
        document.documentElement.dataset.updates = String(updates);
      })
      .catch(() => {});
  }
  function soon() {
    if (!waiting) waiting = setTimeout(draw, 50);
  }
  const events = new EventSource("/events");
  events.addEventListener("call", soon);
  events.addEventListener("node", soon);
  events.addEventListener("open", () => {
    document.documentElement.dataset.live = "yes";
  });
})();
)js";

// style() puts these rules after the table's own, so they win where both set the same thing with
// equal weight.
constexpr char kPageStyle[] =
    "nav, section { font-family: \"DejaVu Sans Mono\", \"Courier New\", monospace; color: "
    "#aaaaaa; }\n"
    "nav a { color: #55ffff; margin-right: 1em; }\n"
    "nav a[aria-current] { color: #ffffff; }\n"
    "h2 { color: #ffff55; font-size: 16px; }\n"
    "table { border-collapse: collapse; }\n"
    "td, th { padding: 0 0.8em 0 0; text-align: left; white-space: pre; }\n"
    "th { color: #55ffff; }\n"
    ".unread { color: #ff5555; }\n";

// A request the routes cannot take: its parameters are wrong.
struct BadRequest : std::runtime_error {
  using std::runtime_error::runtime_error;
};

Reply text_reply(unsigned status, const std::string& text) {
  return {status, kPlain, text + "\n", ""};
}

// FNV-1a of the body, quoted: the same body always has the same tag.
std::string etag_of(const std::string& body) {
  // These are the start value and the prime of 64-bit FNV-1a. The product wraps at 64 bits, as the
  // hash needs, and an empty body leaves the start value, giving the tag "cbf29ce484222325" in its
  // quotes.
  uint64_t hash = 14695981039346656037ULL;
  for (const char c : body) {
    // Without the cast, a byte above 0x7F could widen as a negative number and change the upper
    // bits too.
    hash ^= static_cast<unsigned char>(c);
    hash *= 1099511628211ULL;
  }
  // The tag takes 19 bytes: two quotes, 16 digits and the closing NUL.
  char tag[24];
  std::snprintf(tag, sizeof tag, "\"%016" PRIx64 "\"", hash);
  return tag;
}

// A request that holds the reply's tag already gets 304.
Reply with_tag_asked(const Request& request, Reply reply) {
  const std::string& held = request.if_none_match;
  // An empty tag would be found in any header text and give a false 304, so it leaves first.
  if (reply.etag.empty()) return reply;
  // The header may list several tags, or mark one with W/, so the tag is searched for inside it;
  // its quotes keep it from matching a part of a longer one.
  if (held == "*" || held.find(reply.etag) != std::string::npos) {
    reply.status = 304;
    reply.body.clear();
  }
  return reply;
}

// A field of a record as UTF-8, up to its first NUL, each control byte as its glyph.
template <size_t N>
std::string field_text(const char (&field)[N]) {
  // A field filled to its last byte has no NUL, so the length is bounded by N.
  const size_t length = strnlen(field, N);
  std::string text;
  for (size_t i = 0; i < length; ++i)
    text += cp437_glyph(static_cast<unsigned char>(field[i]));
  return text;
}

// A query's parameters as named: an unknown name, or one given twice, is an
// error of the request.
class Query {
 public:
  // The names are checked before any value is used, so a misspelt filter gives an error instead of
  // an answer that silently ignores it.
  Query(const Request& request, std::initializer_list<const char*> names) {
    for (const auto& parameter : request.query) {
      const std::string& name = parameter.first;
      const bool known =
          std::any_of(names.begin(), names.end(), [&name](const char* n) { return name == n; });
      if (!known) throw BadRequest("unknown parameter " + html_free(name));
      if (!values_.emplace(name, parameter.second).second) {
        throw BadRequest("parameter " + html_free(name) + " given twice");
      }
    }
  }
  // nullopt means the parameter was not given; one given without a value comes back as an empty
  // text.
  std::optional<std::string> text(const std::string& name) const {
    const auto found = values_.find(name);
    if (found == values_.end()) return std::nullopt;
    return found->second;
  }
  std::optional<Day> day(const std::string& name) const {
    const std::optional<std::string> value = text(name);
    if (!value) return std::nullopt;
    const auto date = parse_date(*value);
    if (!date) throw BadRequest(name + ": not a date YYYY-MM-DD");
    return Day{static_cast<int>(date->year()), static_cast<unsigned>(date->month()),
               static_cast<unsigned>(date->day())};
  }
  // Only an absent parameter gives nullopt. A value that does not parse as T is an error, so a
  // caller can take nullopt as "no filter".
  template <typename T>
  std::optional<T> number(const std::string& name) const {
    const std::optional<std::string> value = text(name);
    if (!value) return std::nullopt;
    const std::optional<T> n = parse_integer<T>(*value);
    if (!n) throw BadRequest(name + ": not " + integer_range_text<T>());
    return n;
  }
  bool flag(const std::string& name) const {
    const std::optional<std::string> value = text(name);
    if (!value) return false;
    // A name given with an empty value counts as set.
    if (value->empty() || *value == "1" || *value == "true") return true;
    if (*value == "0" || *value == "false") return false;
    throw BadRequest(name + ": 1 or 0");
  }

 private:
  // A name as the error shows it: printable ASCII only, at most 40 characters.
  static std::string html_free(const std::string& name) {
    // The cut is by bytes, so a UTF-8 letter of two bytes shows as two question marks. Markup
    // characters pass unchanged, as the message goes out as plain text.
    std::string shown;
    for (const char c : name.substr(0, 40))
      shown += (c >= 0x20 && c < 0x7F) ? c : '?';
    return shown;
  }
  std::map<std::string, std::string> values_;
};

// The cells go in as they are: the caller escapes any text that came from a record or a node.
std::string row(std::initializer_list<std::string> cells) {
  std::string html = "<tr>";
  for (const std::string& cell : cells)
    html += "<td>" + cell + "</td>";
  return html + "</tr>\n";
}

std::string clock_text(unsigned h, unsigned m) {
  char text[8];
  // The remainders keep each number to two digits whatever the record holds, so the text is five
  // characters and fits.
  std::snprintf(text, sizeof text, "%02u:%02u", h % 100, m % 100);
  return text;
}

// The last callers across days and months, newest first.
std::string last_callers_html(const BoardState& state) {
  const Privacy& privacy = state.privacy();
  std::vector<CallRecord> last;
  try {
    const std::unique_ptr<const CallerHistory> log = state.open_history(Reach{});
    // The same test finds where to begin and filters on the way, so hidden calls do not use up the
    // rows of the shown ones.
    const auto shown = [&privacy](const CallRecord& r) { return !privacy.hides(r); };
    log->visit_from(log->first_of_last(kLastCallersShown, shown), [&](size_t, const CallRecord& r) {
      if (shown(r)) last.push_back(privacy.shown(r));
    });
  } catch (const HostError& e) {
    // The error is told inside this section, so an unreadable log here does not cost the reader
    // the rest of the page.
    return "<p class=\"unread\">" + html_text(e.what()) + "</p>\n";
  }
  // The records come in the log's order, so any beyond the limit are dropped from the front, the
  // oldest end.
  if (last.size() > kLastCallersShown) last.erase(last.begin(), last.end() - kLastCallersShown);
  std::string html =
      "<table>\n<tr><th>Date</th><th>On</th><th>Off</th><th>Node</th><th>Caller</th>"
      "<th>From</th><th>Baud</th></tr>\n";
  for (auto it = last.rbegin(); it != last.rend(); ++it) {
    const CallRecord& r = *it;
    // The name and location are made UTF-8 first and escaped after, since a caller's text may hold
    // markup characters. A baud rate of zero shows as "local".
    html += row({day_text(day_of(r)), clock_text(r.login_hour, r.login_minute),
                 clock_text(r.logout_hour, r.logout_minute), std::to_string(r.node.get()),
                 html_text(field_text(r.name)), html_text(field_text(r.location)),
                 r.baud.get() == 0 ? "local" : std::to_string(r.baud.get())});
  }
  return html + "</table>\n";
}

// Takes nodes that shown_nodes has already been over; nothing is hidden here.
std::string nodes_html(const std::vector<NodeNow>& nodes) {
  if (nodes.empty()) return "<p>No node has been on line.</p>\n";
  std::string html =
      "<table>\n<tr><th>Node</th><th>Caller</th><th>From</th><th>Since</th><th>Doing</th></tr>\n";
  for (const NodeNow& n : nodes) {
    // The choice rests on on_line and not on an empty name: a hidden caller has no name left, yet
    // the node is busy and its cell stays blank.
    const std::string caller = !n.on_line ? "waiting for a call" : html_text(n.name);
    html += row({std::to_string(n.node), caller, html_text(n.location), html_text(n.since),
                 html_text(n.activity)});
  }
  return html + "</table>\n";
}

// ?day= names a day back as the viewer's arguments do; none is today.
unsigned day_back(const Query& query) {
  const std::optional<std::string> word = query.text("day");
  if (!word || word->empty()) return 0;
  static constexpr const char* kWords[] = {"ONE", "TWO", "THREE"};
  // Word 0, "ONE", is one day back, hence i + 1. kDaysBack must not pass the three words here or
  // the three links after today's in day_links.
  for (unsigned i = 0; i < kDaysBack; ++i) {
    if (*word == kWords[i]) return i + 1;
  }
  throw BadRequest("day: ONE, TWO or THREE");
}

std::string day_links(unsigned back) {
  static constexpr const char* kLinks[] = {"/", "/?day=ONE", "/?day=TWO", "/?day=THREE"};
  static constexpr const char* kNames[] = {"Today", "ONE", "TWO", "THREE"};
  std::string html = "<nav>";
  // The loop includes kDaysBack itself because entry 0 is today: with back at 2, the link marked
  // as current is "TWO".
  for (unsigned i = 0; i <= kDaysBack; ++i) {
    html += std::string("<a href=\"") + kLinks[i] + "\"" +
            (i == back ? " aria-current=\"page\"" : "") + ">" + kNames[i] + "</a>";
  }
  return html + "</nav>\n";
}

nlohmann::ordered_json usage_json(const Usage& u) {
  return {{"calls", u.calls}, {"minutes", u.minutes}};
}

// The metrics format wants these two lines once, ahead of the samples that carry the same name.
std::string metric_head(const char* name, const char* type, const char* help) {
  return std::string("# HELP ") + name + " " + help + "\n# TYPE " + name + " " + type + "\n";
}

}  // namespace

// Going byte by byte does not break UTF-8, as these five ASCII characters never occur inside a
// longer sequence. Both kinds of quote are escaped, so the result also fits in an attribute.
std::string html_text(const std::string& utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (const char c : utf8) {
    switch (c) {
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '&':
        out += "&amp;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// Applies the log's privacy filter to the nodes. The filter judges call records, so each name is
// set into an otherwise blank record and judged there.
std::vector<NodeNow> shown_nodes(std::vector<NodeNow> nodes, const Privacy& privacy) {
  for (NodeNow& n : nodes) {
    CallRecord as_named = calllog::blank_record();
    const auto hidden = [&](const std::string& utf8) {
      // An empty name is not put to the filter, so a waiting node keeps its activity text.
      if (utf8.empty()) return false;
      const std::string cp437 = utf8_to_nearest_cp437(utf8);
      // The record is used for the name and then the alias; without clearing it, the end of a
      // longer name would stay behind a shorter alias.
      std::memset(as_named.name, 0, sizeof as_named.name);
      // One byte is left for the closing NUL, so a name longer than the field is judged by its
      // beginning.
      std::memcpy(as_named.name, cp437.data(), std::min(cp437.size(), sizeof as_named.name - 1));
      return privacy.hides(as_named);
    };
    // Either name being hidden clears both, with the location and activity that might tell who it
    // is. The number, on_line and since stay, so the node still shows as busy.
    if (hidden(n.name) || hidden(n.alias)) {
      n.name.clear();
      n.alias.clear();
      n.location.clear();
      n.activity.clear();
    }
    if (privacy.hides_locations()) n.location.clear();
  }
  return nodes;
}

// A held answer counts as current until `node_changes` gives another number, so that number must
// move when the nodes shown do.
Routes::Routes(const BoardState& state, ViewerTable& table, NodesNow nodes,
               std::function<uint64_t()> node_changes)
    : state_(state),
      table_(table),
      nodes_(std::move(nodes)),
      generation_(std::move(node_changes)) {}

// A wrong parameter gives 400, and a log or table that cannot be read gives 503 with the error's
// text. Other exceptions pass to the caller.
Reply Routes::answer(const Request& request) const {
  try {
    if (request.path == "/page.js") return {200, "text/javascript; charset=utf-8", kScript, ""};
    if (request.path == "/page.css") return style();
    if (request.path == "/favicon.ico") return {204, "", "", ""};  // the board has none
    // A path added here needs its own branch in answered_again too, where whatever is not named
    // goes to stats().
    if (request.path == "/" || request.path == "/api/calls" || request.path == "/api/nodes" ||
        request.path == "/api/stats" || request.path == "/metrics") {
      return answered_again(request);
    }
  } catch (const BadRequest& e) {
    return text_reply(400, e.what());
  } catch (const HostError& e) {
    return text_reply(503, e.what());
  }
  return text_reply(404, "Not found");
}

// The host's day, "2026-03-12", found again at most once a second; the
// caller holds cache_mutex_.
const std::string& Routes::today() const {
  // The steady clock only times the holding, so setting the machine's clock does not stretch it.
  // Just after midnight the old day can last for the rest of that second.
  const auto second = std::chrono::floor<std::chrono::seconds>(std::chrono::steady_clock::now());
  if (today_found_ != second || today_.empty()) {
    // The first ten characters of the timestamp are its date.
    today_ = format_timestamp(local_now()).substr(0, 10);
    today_found_ = second;
  }
  return today_;
}

// The answers that follow the log and the nodes are made once for each state
// of them (and each day): a request that repeats one is answered from memory.
Reply Routes::answered_again(const Request& request) const {
  // /api/calls?node=2 is held under its path, a line break and "node=2", so each set of parameters
  // has its own answer.
  std::string key = request.path;
  for (const auto& [name, value] : request.query) {
    key += '\n';
    key += name;
    key += '=';
    key += value;
  }
  Reply reply;
  Generation now;
  {
    std::lock_guard lock(cache_mutex_);
    // The state is noted before the answer is made. If a record lands meanwhile, the answer is
    // held under the older state and made again at the next request; noted afterwards, an old
    // answer could pass as new.
    now = {state_.version(), generation_(), today()};
    const auto found = cache_.find(key);
    if (found != cache_.end() && found->second.first == now) reply = found->second.second;
  }
  // A status of 0 means that nothing held was current. The answer is made without the lock, so a
  // slow one does not stop the others; two requests may then make the same one. An exception
  // leaves before anything is held, so errors are not kept.
  if (reply.status == 0) {
    reply = request.path == "/"            ? page(request)
            : request.path == "/api/calls" ? calls(request)
            : request.path == "/api/nodes" ? nodes()
            : request.path == "/metrics"   ? metrics()
                                           : stats(request);
    reply.etag = etag_of(reply.body);
    std::lock_guard lock(cache_mutex_);
    // Past either limit the whole cache is emptied, with no order of age to keep. The sum counts
    // the bodies only.
    if (cache_.size() >= kMostAnswersHeld || cached_bytes_ + reply.body.size() > kMostBytesHeld) {
      cache_.clear();
      cached_bytes_ = 0;
    }
    // An answer of an older state, or one another request has just stored, gives way; its bytes
    // leave the sum first so that the sum goes on matching the bodies held.
    if (const auto old = cache_.find(key); old != cache_.end()) {
      cached_bytes_ -= old->second.second.body.size();
      cache_.erase(old);
    }
    // A body over an eighth of the limit is not held, so one long answer cannot fill the memory
    // meant for many.
    if (reply.body.size() <= kMostBytesHeld / 8) {
      cache_.emplace(key, std::pair{now, reply});
      cached_bytes_ += reply.body.size();
    }
  }
  // The page and the metrics are taken whole each time they are asked.
  if (request.path == "/" || request.path == "/metrics") reply.etag.clear();
  // The tag is compared last, on this request's own copy, so the held answer keeps its full body
  // and status for others.
  return with_tag_asked(request, std::move(reply));
}

Reply Routes::page(const Request& request) const {
  const unsigned back = day_back(Query(request, {"day"}));
  // The drawn table goes into the page as it is, without html_text, so `pre` must already be HTML.
  const DrawnTable table = table_.draw(back);
  // The day links stand outside `board`: the script's redrawing leaves them alone and replaces the
  // table, the nodes and the last callers.
  std::string html =
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
      "<title>Last callers</title>\n<link rel=\"stylesheet\" href=\"/page.css\">\n"
      "<script src=\"/page.js\" defer></script>\n</head>\n<body>\n" +
      day_links(back) + "<main id=\"board\">\n<section id=\"table\">\n" + table.pre +
      "\n</section>\n<section id=\"nodes\">\n<h2>On line now</h2>\n" +
      nodes_html(shown_nodes(nodes_(), state_.privacy())) +
      "</section>\n<section id=\"last\">\n<h2>The last callers</h2>\n" + last_callers_html(state_) +
      "</section>\n</main>\n</body>\n</html>\n";
  return {200, kHtml, std::move(html), ""};
}

// Draws today's table only for its style. This reply has no tag and is not held, so each request
// draws again.
Reply Routes::style() const {
  return {200, "text/css; charset=utf-8", table_.draw(0).style + kPageStyle, ""};
}

Reply Routes::calls(const Request& request) const {
  const Query q(request, {"date", "from", "to", "node", "last"});
  const std::optional<Day> date = q.day("date");
  const Period period{q.day("from"), q.day("to")};
  // A single date and a period would be two answers to the same question, so they are refused
  // together.
  if (date && (period.from || period.to)) throw BadRequest("date goes without from and to");
  if (period.from && period.to && *period.to < *period.from) throw BadRequest("to is before from");
  const std::optional<uint16_t> node = q.number<uint16_t>("node");
  const std::optional<uint32_t> last = q.number<uint32_t>("last");
  const Privacy& privacy = state_.privacy();
  // Every filter given must agree. The record is judged as stored, before privacy.shown changes
  // what is sent.
  const auto kept = [&](const CallRecord& r) {
    const Day day = day_of(r);
    return (!date || *date == day) && period.holds(day) && (!node || *node == r.node.get()) &&
           !privacy.hides(r);
  };
  // The earliest day asked for, the single date or else `from`, tells the history how far back it
  // is needed.
  const std::unique_ptr<const CallerHistory> log =
      state_.open_history(Reach{std::nullopt, date ? date : period.from});
  // The filter goes along, so last=10 with node=2 means the last ten calls of node 2, not those of
  // node 2 among the last ten records.
  const size_t first = last ? log->first_of_last(*last, kept) : 0;
  std::string body;
  size_t answered = 0;
  const ConnectionLog connections(log->current().folder());
  // Two numbers are at work: `index` runs on across the generations and is what the reader sees,
  // while where.index is the record's place in its own file, by which its connection is found.
  log->visit_placed_from(first, [&](size_t index, const CallerHistory::Place& where,
                                    const CallRecord& r) {
    if (!kept(r)) return;
    // Exactly kMostCallsAnswered calls still go out; one more throws, and the body gathered so far
    // is dropped, so a cut list is never taken for a whole one.
    if (++answered > kMostCallsAnswered) {
      throw BadRequest("more than " + std::to_string(kMostCallsAnswered) +
                       " calls: narrow them with date, from, to, node or last");
    }
    body += record_json(index, privacy.shown(r), connection_of(connections, where.index, r)) + "\n";
  });
  return {200, kJsonLines, std::move(body), ""};
}

namespace {

// The ordered kind keeps the keys as set here. The texts must be valid UTF-8, or dump() throws.
nlohmann::ordered_json node_json(const NodeNow& n) {
  nlohmann::ordered_json j;
  j["node"] = n.node;
  j["on_line"] = n.on_line;
  // A node off line has null here, not an empty text.
  j["since"] = n.on_line ? nlohmann::ordered_json(n.since) : nlohmann::ordered_json();
  j["name"] = n.name;
  j["alias"] = n.alias;
  j["location"] = n.location;
  j["activity"] = n.activity;
  return j;
}

}  // namespace

// The node events use this too, so they and /api/nodes describe a node with the same fields.
std::string node_json_text(const NodeNow& n) {
  return node_json(n).dump();
}

Reply Routes::nodes() const {
  nlohmann::ordered_json all = nlohmann::ordered_json::array();
  for (const NodeNow& n : shown_nodes(nodes_(), state_.privacy()))
    all.push_back(node_json(n));
  return {200, kJson, all.dump() + "\n", ""};
}

Reply Routes::stats(const Request& request) const {
  const Query q(request, {"from", "to", "days", "all", "local"});
  Period period{q.day("from"), q.day("to")};
  const std::optional<uint32_t> days = q.number<uint32_t>("days");
  const bool all = q.flag("all");
  // Zero days are refused too, as the period would hold none.
  if (days && (*days < 1 || *days > kMostDays)) {
    throw BadRequest("days: from 1 to " + std::to_string(kMostDays));
  }
  if (all && (period.from || period.to || days))
    throw BadRequest("all goes without from, to and days");
  if (days && period.from) throw BadRequest("days goes without from");
  if (!all) {
    // Without parameters this is the default number of days ending today. `from` alone runs up to
    // today, and `to` alone takes the default number of days ending there.
    const Day last = period.to.value_or(day_at_clock(local_now()));
    period =
        period.from ? Period{period.from, last} : days_ending(last, days.value_or(kDefaultDays));
  }
  const Privacy& privacy = state_.privacy();
  CallTally tally(all ? Period{} : period, q.flag("local"));
  // The history opened here lives until the end of the statement, so it outlasts the walk.
  state_.open_history(Reach{std::nullopt, period.from})
      ->visit_from(0, [&](size_t, const CallRecord& r) {
        // Hidden calls are left out of the totals as well as the names, so the sums do not give
        // them away.
        if (!privacy.hides(r)) tally.add(r);
      });
  const CallCounts counts = tally.counts();
  nlohmann::ordered_json j;
  // An end the period leaves open is null.
  j["from"] = counts.period.from ? nlohmann::ordered_json(day_text(*counts.period.from))
                                 : nlohmann::ordered_json();
  j["to"] = counts.period.to ? nlohmann::ordered_json(day_text(*counts.period.to))
                             : nlohmann::ordered_json();
  j["total"] = usage_json(counts.total);
  nlohmann::ordered_json per_day = nlohmann::ordered_json::object();
  // The days become keys of an object, as text in the form YYYY-MM-DD.
  for (const auto& [day, calls] : counts.per_day)
    per_day[day_text(day)] = calls;
  j["per_day"] = std::move(per_day);
  j["per_hour"] = counts.per_hour;
  nlohmann::ordered_json callers = nlohmann::ordered_json::array();
  for (const auto& [name, usage] : counts.callers) {
    nlohmann::ordered_json c = usage_json(usage);
    // The tally holds the name in CP437, which the JSON cannot carry as it is.
    c["name"] = cp437_to_utf8(name);
    callers.push_back(std::move(c));
  }
  j["callers"] = std::move(callers);
  nlohmann::ordered_json nodes = nlohmann::ordered_json::array();
  for (const auto& [node, usage] : counts.nodes) {
    nlohmann::ordered_json n = usage_json(usage);
    n["node"] = node;
    nodes.push_back(std::move(n));
  }
  j["nodes"] = std::move(nodes);
  j["out_of_range"] = counts.out_of_range;
  return {200, kJson, j.dump() + "\n", ""};
}

Reply Routes::metrics() const {
  // The figures are a copy taken at one moment, so the log's numbers below agree with each other
  // even if a record lands meanwhile.
  const LogFigures f = state_.figures();
  std::ostringstream out;
  // Writes one counter: its head, then a line for each node, such as
  // nodehost_calls_total{node="2"} 17. `value` picks the figure; with no node counted only the
  // head is written.
  const auto by_node = [&](const char* name, const char* help, auto value) {
    out << metric_head(name, "counter", help);
    for (const auto& [node, figures] : f.nodes) {
      out << name << "{node=\"" << node << "\"} " << value(figures) << '\n';
    }
  };
  by_node("nodehost_calls_total", "Calls in the caller log and its generations, by node.",
          [](const NodeFigures& n) { return n.calls; });
  by_node("nodehost_call_seconds_total",
          "Time on line of the calls in the caller log and its generations, by node.",
          [](const NodeFigures& n) { return n.seconds; });
  by_node("nodehost_downloaded_bytes_total", "Bytes the callers downloaded, by node.",
          [](const NodeFigures& n) { return n.kb_down * kBytesPerKilobyte; });
  by_node("nodehost_uploaded_bytes_total", "Bytes the callers uploaded, by node.",
          [](const NodeFigures& n) { return n.kb_up * kBytesPerKilobyte; });
  // The nodes are taken unfiltered, as only their number is shown; hiding a name would not change
  // who is counted.
  const std::vector<NodeNow> nodes = nodes_();
  const auto on_line =
      std::count_if(nodes.begin(), nodes.end(), [](const NodeNow& n) { return n.on_line; });
  out << metric_head("nodehost_nodes_on_line", "gauge", "Nodes with a caller on line now.")
      << "nodehost_nodes_on_line " << on_line << '\n';
  out << metric_head("nodehost_log_records", "gauge", "Whole records in the caller log.")
      << "nodehost_log_records " << f.records << '\n';
  out << metric_head("nodehost_log_bytes", "gauge", "Length of the caller log.")
      << "nodehost_log_bytes " << f.bytes << '\n';
  // Without a shown call the metric is left out, as a 0 would read as a call in 1970.
  if (f.last_call) {
    out << metric_head("nodehost_last_call_timestamp_seconds", "gauge",
                       "When the newest call in the caller log ended.")
        << "nodehost_last_call_timestamp_seconds " << *f.last_call << '\n';
  }
  return {200, kMetricsType, out.str(), ""};
}

}  // namespace nodehost
