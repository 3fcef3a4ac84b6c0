/*
 * Plans a demo board's calls from a seed and a clock, writes them as the host's caller log and
 * makes the folder ready for them. A plan starts from fixed featured calls, adds random ones over
 * four days, then moves, drops and sorts them; the log's records follow that order. Calls point at
 * caller entries in static storage, so a caller is known by its address. prepare_demo_folder has
 * to run before write_host_log: it creates the folder, and it refuses or clears one that already
 * holds files.
 */
#include "nodehost/demo/demo_board.h"

#include <algorithm>
#include <fstream>
#include <random>
#include <set>

#include "calllog/call_record.h"
#include "nodehost/caller/cp437.h"
#include "nodehost/common/echo_text.h"
#include "nodehost/dos/beneath.h"
#include "nodehost/session/connection_line.h"
#include "nodehost/session/host_error.h"
#include "nodehost/session/host_log.h"

namespace nodehost {
namespace {

using namespace std::chrono;

constexpr char kMarker[] = "DEMO.TXT";
// Compared whole when a folder is recognised as a demo's: after a change of wording, folders with
// the old text count as foreign, even with --fresh.
constexpr char kMarkerText[] =
    "A demo board made by `nodehost demo`: four nodes, calls over four days.\n"
    "`nodehost demo --fresh` builds it anew here.\n";
constexpr int kNodes = 4;

// featured_calls picks entries by index (1, 2, 4 and 10), so a new entry belongs at the end. Names
// and locations need a CP437 form, or host_record throws.
constexpr std::array<DemoCaller, 12> kCallers = {{
    {"Ann Example", "Annie", "Utrecht"},
    {"Bram van der Berg", "Ironside", "Amsterdam"},
    {"Claire Dubois", "Clio", "Brussel-Hoofdstad-Noord"},
    {"Dieter Müller", "Dirk", "Köln"},
    {"Eleanor Rigby-Fotheringham", "Nell", "Liverpool"},
    {"François Lefèvre", "Frans", "Rotterdam-Zuid"},
    {"Greta Holm", "Gigi", "Göteborg"},
    {"Hiro Tanaka", "Hiro", "Den Haag"},
    {"Ingrid Olsen", "Inga", "Aarhus"},
    {"Jan Peeters", "JP", "Antwerpen"},
    {"Katarzyna Nowakowska", "Kasia", "Kraków"},
    {"Lars Nyström", "Lasse", "Uppsala"},
}};

// Every speed class of the table, local logons aside.
constexpr std::array<int32_t, 8> kSpeeds = {2400, 9600, 14400, 28800, 33600, 64000, 128000, 115200};

// Ends are exclusive: a call of 22 minutes from 10:05 leaves its node and caller free at 10:27
// exactly.
bool overlap(const DemoCall& a, const DemoCall& b) {
  return (a.node == b.node || a.caller == b.caller) && a.logon < b.hang_up() &&
         b.logon < a.hang_up();
}

// Keeps each node and each caller in one call at a time; the calls every demo
// shows come first and always stay.
std::vector<DemoCall> one_call_at_a_time(const std::vector<DemoCall>& planned) {
  std::vector<DemoCall> kept;
  for (const DemoCall& c : planned) {
    if (std::none_of(kept.begin(), kept.end(), [&](const DemoCall& k) { return overlap(c, k); })) {
      kept.push_back(c);
    }
  }
  return kept;
}

// Today's calls keep their order but happen before the demo's clock: each
// logon moves to the same share of the day up to the clock.
DemoCall before_the_clock(DemoCall c, sys_days today, Clock clock) {
  if (c.logon < today) return c;
  // Multiplied before dividing, as the share alone would round down to 0. With the clock at 21:00,
  // a logon at 10:05 gives 36300 * 75600 / 86400 = 31762 seconds, so 08:49:22; the call's length
  // stays.
  const auto share = (c.logon - today).count() * (clock - today).count() / seconds(days(1)).count();
  c.logon = today + seconds(share);
  return c;
}

// The calls every demo shows.
std::vector<DemoCall> featured_calls(sys_days today) {
  // Static because the returned calls keep its address.
  static constexpr DemoCaller kSysop = {"Sysop", "Sysop", "Console"};
  const auto at = [&](int back, int hour, int minute) {
    return today - days(back) + hours(hour) + std::chrono::minutes(minute);
  };
  // Baud 0 stands for a local logon. If two of these shared a node or caller at one time,
  // one_call_at_a_time would drop the later entry.
  return {
      {at(0, 7, 12), 4, 1, 0, &kSysop, 0, 0, 0, false},                // a local logon
      {at(1, 19, 3), 9, 1, 0, &kSysop, 0, 0, 0, false},                // another, yesterday
      {at(1, 23, 48), 30, 2, 28800, &kCallers[4], 512, 64, 0, false},  // over midnight
      {at(0, 10, 5), 22, 3, 9600, &kCallers[1], -25, 0, 0, false},     // the total fell
      {at(0, 16, 40), 35, 4, 14400, &kCallers[10], 300, 12, 2, true},  // logged by alias
      {at(0, 20, 15), 61, 2, 2400, &kCallers[2], 48, 0, 0, false},     // long location
  };
}

}  // namespace

std::vector<DemoCall> plan_demo_calls(Clock clock, uint32_t seed) {
  const sys_days today = floor<days>(clock);
  // How a distribution maps its draws is up to the standard library, so a seed's plan is
  // repeatable within one library. Adding or reordering a draw changes the calls after it.
  std::mt19937 random(seed);
  const auto pick = [&](int least, int most) {
    return std::uniform_int_distribution<int>(least, most)(random);
  };
  std::vector<DemoCall> calls = featured_calls(today);
  for (int back = 3; back >= 0; --back) {
    const int count = pick(8, 12);
    for (int i = 0; i < count; ++i) {
      DemoCall c{};
      // One pick a statement: the order of a sum's operands is the compiler's.
      const int second = pick(0, 59);
      const int minute = pick(0, 59);
      const int hour = pick(6, 22);
      c.logon = today - days(back) + hours(hour) + std::chrono::minutes(minute) + seconds(second);
      c.minutes = static_cast<uint16_t>(pick(1, 75));
      c.node = static_cast<uint16_t>(pick(1, kNodes));
      c.baud = kSpeeds[static_cast<size_t>(pick(0, kSpeeds.size() - 1))];
      c.caller = &kCallers[static_cast<size_t>(pick(0, kCallers.size() - 1))];
      c.download = pick(0, 900);
      // About one call in five uploads; the amount is drawn only then.
      c.upload = pick(0, 4) == 0 ? pick(1, 300) : 0;
      c.yells = static_cast<uint16_t>(pick(0, 6) == 0 ? 1 : 0);
      calls.push_back(c);
    }
  }
  for (DemoCall& c : calls)
    c = before_the_clock(c, today, clock);
  // Done after the move: today's logons are closer together by then while the calls keep their
  // lengths, so new overlaps can arise.
  calls = one_call_at_a_time(calls);
  // A call that hangs up exactly at the clock stays.
  std::erase_if(calls, [&](const DemoCall& c) { return c.hang_up() > clock; });
  // Stable, so calls that end together keep their planned order.
  std::stable_sort(calls.begin(), calls.end(),
                   [](const DemoCall& a, const DemoCall& b) { return a.hang_up() < b.hang_up(); });
  return calls;
}

calllog::CallRecord host_record(const DemoCall& c) {
  calllog::CallRecord r = calllog::blank_record();
  // The one date is the logon's: a call of 30 minutes from 23:48 gets logout 00:18 under the day
  // it began.
  const auto date = host_date_bytes(c.logon);
  const auto logon = host_time_bytes(c.logon);
  const auto logout = host_time_bytes(c.hang_up());
  r.day = date[0];
  r.month = date[1];
  r.year = date[2];
  r.login_hour = logon[0];
  r.login_minute = logon[1];
  r.login_second = logon[2];
  r.logout_hour = logout[0];
  r.logout_minute = logout[1];
  r.logout_second = logout[2];
  calllog::put_text(r.name, utf8_to_cp437(c.caller->name, nullptr).value().c_str());
  calllog::put_text(r.location, utf8_to_cp437(c.caller->location, nullptr).value().c_str());
  r.baud.set(c.baud);
  r.node.set(c.node);
  return r;
}

void write_host_log(const std::filesystem::path& sysdir, const std::vector<DemoCall>& calls) {
  std::string log;
  for (const DemoCall& c : calls) {
    calllog::append_record(log, host_record(c));
  }
  std::ofstream(sysdir / calllog::kHostLogName, std::ios::binary) << log;
}

namespace {

// Whether the folder's marker is a demo's own: a file of the demo's text.
bool holds_demo_marker(const std::filesystem::path& sysdir) {
  std::error_code error;
  // symlink_status does not follow links, so even a link to a real marker is refused.
  if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(sysdir / kMarker, error))) {
    return false;
  }
  std::string failure;
  // sizeof counts the closing NUL, so one byte more than the text may be read; a longer or
  // unreadable file gives nullopt, which equals no text.
  return read_small_file(sysdir / kMarker, sizeof kMarkerText, failure) == kMarkerText;
}

// A file a demo writes: its marker, the caller logs and the connections beside
// one, the host's log, the viewer's activity file; never a link or a folder.
bool made_by_demo(const std::filesystem::directory_entry& entry) {
  static const std::set<std::string> kNames = {
      kMarker, calllog::kRecorderLogName, kConnectionLogName, calllog::kHostLogName, kHostLogFile};
  const std::string name = entry.path().filename().string();
  // The prefix has 9 characters and a digit must follow: USERDOES.17 passes, USERDOES. and
  // USERDOES.X do not.
  const bool activity = name.rfind("USERDOES.", 0) == 0 && name.size() > 9 &&
                        name.find_first_not_of("0123456789", 9) == std::string::npos;
  return entry.symlink_status().type() == std::filesystem::file_type::regular &&
         (kNames.count(name) > 0 || activity);
}

// Removes an earlier demo board, only when the folder holds nothing else.
void remove_demo_board(const std::filesystem::path& sysdir) {
  // The whole folder is checked before the first removal, so a foreign file met last still leaves
  // everything in place.
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(sysdir)) {
    if (!made_by_demo(entry)) {
      throw HostError("--sysdir: " + printable(sysdir.string()) + " holds " +
                      echo(entry.path().filename().string()) +
                      ", which no demo made; nothing removed");
    }
    files.push_back(entry.path());
  }
  for (const auto& file : files)
    std::filesystem::remove(file);
}

}  // namespace

void prepare_demo_folder(const std::filesystem::path& sysdir, bool fresh) {
  std::error_code error;
  // is_empty answers false on an error, so a folder that cannot be listed needs a marker like a
  // full one.
  if (std::filesystem::exists(sysdir, error) && !std::filesystem::is_empty(sysdir, error)) {
    // Asked before `fresh`, so --fresh cannot clear a folder without the marker.
    if (!holds_demo_marker(sysdir)) {
      throw HostError("--sysdir: " + printable(sysdir.string()) +
                      " is not empty and holds no demo board; name a new or empty folder");
    }
    if (!fresh) {
      throw HostError("--sysdir: " + printable(sysdir.string()) +
                      " holds a demo board already; give --fresh to build it anew");
    }
    remove_demo_board(sysdir);
  }
  std::filesystem::create_directories(sysdir);
  std::ofstream(sysdir / kMarker) << kMarkerText;
}

Clock demo_clock(const std::string& date, const std::string& time) {
  // Seconds are added here: 21:00 becomes 21:00:00, while an empty time stays empty.
  return host_clock_at(date, time.empty() ? "" : time + ":00");
}

}  // namespace nodehost
