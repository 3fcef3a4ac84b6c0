/*
 * Draws one day's calls as HTML by running the viewer plug-in in a session of its own over a
 * filtered copy of the log. A request enters at draw, which answers from its map while both the
 * log's version and the date still match. Otherwise draw_anew renews the copy if it is out of
 * date, catches the plug-in's output in a string and cuts the table and the style rules from it.
 * The map and the copy's marks are guarded by the mutex draw holds, so the two private methods
 * rely on it being held.
 */
#include "nodehost/web/viewer_table.h"

#include <stdlib.h>

#include <array>
#include <fstream>
#include <sstream>
#include <system_error>
#include <vector>

#include "nodehost/reports/caller_log.h"
#include "nodehost/reports/stats.h"
#include "nodehost/session/clock.h"
#include "nodehost/session/host_error.h"
#include "nodehost/session/plugin_module.h"
#include "nodehost/session/session.h"
#include "nodehost/web/routes.h"

namespace nodehost {
namespace {

constexpr char kCopiedLog[] = "BINLOG.WYX";
// Indexed by days back. Slot 0 is not read, as today is asked for by leaving the word out; at()
// throws for an index past kDaysBack.
constexpr std::array<const char*, kDaysBack + 1> kDayWords{"", "ONE", "TWO", "THREE"};

std::filesystem::path private_folder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "nodehost-serve-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    throw HostError("cannot make a private folder in " +
                    std::filesystem::temp_directory_path().string() + ": " +
                    std::error_code(errno, std::generic_category()).message());
  }
  return pattern;
}

// What lies between the first `open` and the `close` after it, the two
// marks kept or left out; empty when either is missing.
std::string between(const std::string& text, const std::string& open, const std::string& close,
                    bool keep_marks) {
  const size_t start = text.find(open);
  if (start == std::string::npos) return "";
  // Searched from past the opening mark. In "a<pre>xy</pre>b" start is 1 and end is 8: 13
  // characters from 1 with the marks, 2 from 6 without.
  const size_t end = text.find(close, start + open.size());
  if (end == std::string::npos) return "";
  if (keep_marks) return text.substr(start, end + close.size() - start);
  return text.substr(start + open.size(), end - start - open.size());
}

}  // namespace

ViewerTable::ViewerTable(std::filesystem::path module, const BoardState& state)
    : module_(std::move(module)), state_(state), folder_(private_folder()) {}

ViewerTable::~ViewerTable() {
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
}

// The records of today and the days back that the page shows, as the
// privacy filter lets them be shown, oldest first.
void ViewerTable::copy_last_days() {
  const Period days = days_ending(day_at_clock(local_now()), kDaysBack + 1);
  const std::unique_ptr<const CallerLog> log = state_.open_log();
  const auto older = [&days](const calllog::CallRecord& r) { return day_of(r) < *days.from; };
  const size_t first = log->first_of_last(1, older);
  const Privacy& privacy = state_.privacy();
  std::ofstream copy(folder_ / kCopiedLog, std::ios::binary | std::ios::trunc);
  log->visit_from(first, [&](size_t, const calllog::CallRecord& r) {
    // Each record is checked against the period again, so the starting index need not be exact.
    if (!days.holds(day_of(r)) || privacy.hides(r)) return;
    const calllog::CallRecord shown = privacy.shown(r);
    copy.write(reinterpret_cast<const char*>(&shown), sizeof shown);
  });
  // Closing flushes, so a write that fails late still shows in the test below. The throw leaves
  // draw_anew's marks unset.
  copy.close();
  if (!copy) throw HostError("cannot write the page's copy of the log in " + folder_.string());
}

DrawnTable ViewerTable::draw_anew(unsigned back) {
  // Read before copying: a call logged meanwhile makes the next version differ, and the copy is
  // made again. Read afterwards, it could mark an old copy as current.
  const uint64_t version = state_.version();
  const std::string today = format_timestamp(local_now()).substr(0, 10);
  if (version != copied_version_ || today != copied_today_ ||
      !std::filesystem::exists(folder_ / kCopiedLog)) {
    copy_last_days();
    copied_version_ = version;
    copied_today_ = today;
  }
  std::ostringstream page;
  SessionConfig config;
  config.sysdir = folder_;
  config.host_log = folder_ / "NODEHOST.LOG";
  config.read_only = true;
  config.output_form = OutputForm::Html;
  config.caller_out = &page;
  config.logon = local_now();
  config.pause_unit = std::chrono::milliseconds(0);
  std::vector<std::string> argv{"CALLVIEW", "0"};
  if (back > 0) argv.emplace_back(kDayWords.at(back));
  argv.emplace_back("L");
  {
    // The block ends the plug-in, then the session, before the page is read; the stream they write
    // to outlives both.
    Session session(config);
    PluginModule viewer(module_);
    viewer.start(session, argv);
    session.finish_run();
  }
  const std::string drawn = page.str();
  return {between(drawn, "<pre>", "</pre>", true), between(drawn, "<style>\n", "</style>", false)};
}

DrawnTable ViewerTable::draw(unsigned back) {
  std::lock_guard lock(mutex_);
  const uint64_t version = state_.version();
  const std::string today = format_timestamp(local_now()).substr(0, 10);
  auto found = drawn_.find(back);
  if (found != drawn_.end() && found->second.version == version && found->second.today == today) {
    return found->second.table;
  }
  DrawnTable table;
  try {
    table = draw_anew(back);
  } catch (const HostError& e) {
    table.pre = "<p class=\"unread\">" + html_text(e.what()) + "</p>";
  }
  // A failure's text is kept like a table, so it too stands until the version or the date changes.
  drawn_[back] = {version, today, table};
  return table;
}

}  // namespace nodehost
