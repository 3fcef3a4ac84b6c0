#include "nodehost/commands/demo_command.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <random>
#include <set>
#include <vector>

#include "calllog/call_record.h"
#include "nodehost/commands/call_command.h"
#include "nodehost/commands/cli.h"
#include "nodehost/commands/view_command.h"
#include "nodehost/common/echo_text.h"
#include "nodehost/dos/beneath.h"
#include "nodehost/session/host_error.h"
#include "nodehost/session/host_log.h"

namespace nodehost {
namespace {

using namespace std::chrono;

constexpr char kMarker[] = "DEMO.TXT";
constexpr char kMarkerText[] =
    "A demo board made by `nodehost demo`: four nodes, calls over four days.\n"
    "`nodehost demo --fresh` builds it anew here.\n";
constexpr int kNodes = 4;

struct Caller {
  const char* name;
  const char* alias;
  const char* location;
};

constexpr std::array<Caller, 12> kCallers = {{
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

struct DemoCall {
  sys_seconds logon;
  uint16_t minutes;
  uint16_t node;
  int32_t baud;
  const Caller* caller;
  int32_t download;
  int32_t upload;
  uint16_t yells;
  bool by_alias;
  sys_seconds hang_up() const { return logon + std::chrono::minutes(minutes); }
};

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

// The demo's clock: its today at its time of day.
Clock demo_clock(const DemoOptions& o) {
  return host_clock_at(o.date, o.time.empty() ? "" : o.time + ":00");
}

// Today's calls keep their order but happen before the demo's clock: each
// logon moves to the same share of the day up to the clock.
DemoCall before_the_clock(DemoCall c, sys_days today, Clock clock) {
  if (c.logon < today) return c;
  const auto share = (c.logon - today).count() * (clock - today).count() / seconds(days(1)).count();
  c.logon = today + seconds(share);
  return c;
}

// The calls every demo shows.
std::vector<DemoCall> featured_calls(sys_days today) {
  static constexpr Caller kSysop = {"Sysop", "Sysop", "Console"};
  const auto at = [&](int back, int hour, int minute) {
    return today - days(back) + hours(hour) + std::chrono::minutes(minute);
  };
  return {
      {at(0, 7, 12), 4, 1, 0, &kSysop, 0, 0, 0, false},                // a local logon
      {at(1, 19, 3), 9, 1, 0, &kSysop, 0, 0, 0, false},                // another, yesterday
      {at(1, 23, 48), 30, 2, 28800, &kCallers[4], 512, 64, 0, false},  // over midnight
      {at(0, 10, 5), 22, 3, 9600, &kCallers[1], -25, 0, 0, false},     // the total fell
      {at(0, 16, 40), 35, 4, 14400, &kCallers[10], 300, 12, 2, true},  // logged by alias
      {at(0, 20, 15), 61, 2, 2400, &kCallers[2], 48, 0, 0, false},     // long location
  };
}

std::vector<DemoCall> plan_calls(Clock clock, uint32_t seed) {
  const sys_days today = floor<days>(clock);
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
      c.upload = pick(0, 4) == 0 ? pick(1, 300) : 0;
      c.yells = static_cast<uint16_t>(pick(0, 6) == 0 ? 1 : 0);
      calls.push_back(c);
    }
  }
  for (DemoCall& c : calls)
    c = before_the_clock(c, today, clock);
  calls = one_call_at_a_time(calls);
  std::erase_if(calls, [&](const DemoCall& c) { return c.hang_up() > clock; });
  std::stable_sort(calls.begin(), calls.end(),
                   [](const DemoCall& a, const DemoCall& b) { return a.hang_up() < b.hang_up(); });
  return calls;
}

void record(const std::filesystem::path& sysdir, const DemoCall& c) {
  CallOptions o;
  const std::string stamp = format_timestamp(c.logon);  // "YYYY-MM-DD HH:MM:SS"
  o.host.sysdir = sysdir;
  o.host.node = c.node;
  o.host.date = stamp.substr(0, 10);
  o.logon = stamp.substr(11);
  o.host.as = c.by_alias ? "CALLREC5" : "CALLREC";
  o.minutes = c.minutes;
  o.baud = c.baud;
  o.caller.name = c.caller->name;
  o.caller.alias = c.caller->alias;
  o.caller.location = c.caller->location;
  o.caller.user_flags = c.by_alias ? 0x800 : 0;
  o.caller.kb_down_total = 2000;
  o.caller.kb_up_total = 100;
  o.download = c.download;
  o.upload = c.upload;
  o.yells = c.yells;
  run_call(o);
}

// The host's own log of the call, which knows nothing of kilobytes or yells.
calllog::CallRecord host_record(const DemoCall& c) {
  calllog::CallRecord r = calllog::blank_record();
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
  calllog::put_text(r.name, cp437_text("name", c.caller->name, 35).c_str());
  calllog::put_text(r.location, cp437_text("location", c.caller->location, 25).c_str());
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

// Whether the folder's marker is a demo's own: a file of the demo's text.
bool holds_demo_marker(const std::filesystem::path& sysdir) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(sysdir / kMarker, error))) {
    return false;
  }
  std::string failure;
  return read_small_file(sysdir / kMarker, sizeof kMarkerText, failure) == kMarkerText;
}

// A file a demo writes: its marker, the caller logs, the host's log, the
// viewer's activity file; never a link or a folder.
bool made_by_demo(const std::filesystem::directory_entry& entry) {
  static const std::set<std::string> kNames = {kMarker, calllog::kRecorderLogName,
                                               calllog::kHostLogName, kHostLogFile};
  const std::string name = entry.path().filename().string();
  const bool activity = name.rfind("USERDOES.", 0) == 0 && name.size() > 9 &&
                        name.find_first_not_of("0123456789", 9) == std::string::npos;
  return entry.symlink_status().type() == std::filesystem::file_type::regular &&
         (kNames.count(name) > 0 || activity);
}

// Removes an earlier demo board, only when the folder holds nothing else.
void remove_demo_board(const std::filesystem::path& sysdir) {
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

// An empty or new folder, or an earlier demo when asked to build it anew.
void prepare_folder(const DemoOptions& o) {
  std::error_code error;
  if (std::filesystem::exists(o.sysdir, error) && !std::filesystem::is_empty(o.sysdir, error)) {
    if (!holds_demo_marker(o.sysdir)) {
      throw HostError("--sysdir: " + printable(o.sysdir.string()) +
                      " is not empty and holds no demo board; name a new or empty folder");
    }
    if (!o.fresh) {
      throw HostError("--sysdir: " + printable(o.sysdir.string()) +
                      " holds a demo board already; give --fresh to build it anew");
    }
    remove_demo_board(o.sysdir);
  }
  std::filesystem::create_directories(o.sysdir);
  std::ofstream(o.sysdir / kMarker) << kMarkerText;
}

}  // namespace

void add_demo_command(CLI::App& command, DemoOptions& o) {
  CLI::App* demo = &command;
  add_sysdir_option(*demo, o.sysdir, "The folder for the demo board");
  demo->add_option("--date", o.date, "The demo's today [today]")
      ->type_name("YYYY-MM-DD")
      ->check(date_check);
  demo->add_option("--time", o.time,
                   "The demo's clock: today's calls end before it; the same seed, date and "
                   "time build the same board [now]")
      ->type_name("HH:MM")
      ->check([](const std::string& text) {
        return parse_time(text + ":00") ? "" : echo(text) + " is not a time HH:MM";
      });
  add_number(*demo, "--seed", o.seed, "Seed of the calls");
  demo->add_flag("--fresh", o.fresh, "Build anew over an earlier demo board in the folder");
  add_output_option(*demo, o.output, "How the table is shown");
}

int run_demo(const DemoOptions& o, std::ostream& out) {
  const Clock clock = demo_clock(o);
  const sys_days today = floor<days>(clock);
  prepare_folder(o);
  const std::vector<DemoCall> calls = plan_calls(clock, o.seed);
  for (const DemoCall& c : calls)
    record(o.sysdir, c);
  write_host_log(o.sysdir, calls);
  ViewOptions view;
  view.host.sysdir = o.sysdir;
  view.host.date = format_timestamp(today).substr(0, 10);
  view.host.args = {"0", "L"};
  view.output = o.output;
  view.page_length = 0;
  view.keys = "";
  return run_view(view, out);
}

}  // namespace nodehost
