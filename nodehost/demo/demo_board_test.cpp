/*
 * Checks the plan of calls, the host's record of one call and the preparing of the folder. Plans
 * are made for a fixed date with varied seeds and times, and are judged by rules rather than
 * against a stored list of calls. The folder tests work in temporary folders; the table of cases
 * compares the names a folder holds before and after, since a refusal must remove nothing.
 */
#include "nodehost/demo/demo_board.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "nodehost/session/host_error.h"
#include "tests/temp_dir.h"

namespace nodehost {
namespace {

using namespace std::chrono;

// A fixed date and time make the tests independent of the day they run on. kToday is derived from
// this one and must stay below it, as these constants are initialised in the order they stand.
const Clock kClock = demo_clock("2026-03-12", "21:00");
const sys_days kToday = floor<days>(kClock);

bool same_calls(const std::vector<DemoCall>& a, const std::vector<DemoCall>& b) {
  // Given both ends, std::equal compares the lengths too.
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](const DemoCall& x, const DemoCall& y) {
                      // Callers compare by address, which works because both plans point at the
                      // same entries.
                      return x.logon == y.logon && x.minutes == y.minutes && x.node == y.node &&
                             x.baud == y.baud && x.caller == y.caller && x.download == y.download &&
                             x.upload == y.upload && x.yells == y.yells && x.by_alias == y.by_alias;
                    });
}

TEST(DemoPlanTest, TheSameSeedAndClockPlanTheSameCallsAndAnotherSeedOthers) {
  EXPECT_TRUE(same_calls(plan_demo_calls(kClock, 1), plan_demo_calls(kClock, 1)));
  EXPECT_FALSE(same_calls(plan_demo_calls(kClock, 1), plan_demo_calls(kClock, 2)));
  // An hour later is still the same day, so the draws are the same and today's logons move: the
  // featured 07:12 becomes 06:18 at 21:00 but 06:36 at 22:00.
  EXPECT_FALSE(same_calls(plan_demo_calls(kClock, 1), plan_demo_calls(kClock + hours(1), 1)));
}

// Over several seeds and clocks, early and late in the day: every call is over
// before the clock, within the four days, in the order the calls hang up, and
// no node and no caller is in two calls at once.
TEST(DemoPlanTest, EveryCallEndsBeforeTheClockOneAtATimePerNodeAndCaller) {
  // At 00:30 today's logons are squeezed into half an hour, so a longer call of today cannot stay;
  // at 23:59 they hardly move.
  for (const char* time : {"00:30", "07:15", "21:00", "23:59"}) {
    for (uint32_t seed = 1; seed <= 8; ++seed) {
      const Clock clock = demo_clock("2026-03-12", time);
      const std::vector<DemoCall> calls = plan_demo_calls(clock, seed);
      // Also keeps the loops below from passing on an empty plan.
      ASSERT_GE(calls.size(), 20u) << time << " seed " << seed;
      for (size_t i = 0; i < calls.size(); ++i) {
        const DemoCall& c = calls[i];
        EXPECT_LE(c.hang_up(), clock) << time << " seed " << seed << " call " << i;
        EXPECT_GE(c.logon, floor<days>(clock) - days(3)) << time << " call " << i;
        EXPECT_TRUE(c.node >= 1 && c.node <= 4) << c.node;
        if (i > 0) {
          EXPECT_LE(calls[i - 1].hang_up(), c.hang_up()) << time << " call " << i;
        }
        // Looks at each pair once. Ends are exclusive, so a call may begin in the second another
        // hangs up.
        for (size_t j = 0; j < i; ++j) {
          const DemoCall& o = calls[j];
          const bool together = o.logon < c.hang_up() && c.logon < o.hang_up();
          EXPECT_FALSE(together && (o.node == c.node || o.caller == c.caller))
              << time << " seed " << seed << ": calls " << j << " and " << i;
        }
      }
    }
  }
}

// The calls every demo shows, whatever the seed.
TEST(DemoPlanTest, TheFeaturedCallsAreAlwaysThere) {
  struct Featured {
    const char* what;
    bool (*is)(const DemoCall&);
  };
  // Sorting mixes featured and random calls, so they are found by their traits, not their place.
  // Random calls never have baud 0, a negative download or an alias logon, but one can cross
  // midnight: 75 minutes from 22:50 end at 00:05.
  const Featured kFeatured[] = {
      {"a local logon today", [](const DemoCall& c) { return c.baud == 0 && c.logon >= kToday; }},
      {"a local logon yesterday",
       [](const DemoCall& c) {
         return c.baud == 0 && c.logon < kToday && c.logon >= kToday - days(1);
       }},
      {"a call over midnight",
       [](const DemoCall& c) { return c.logon < kToday && c.hang_up() > kToday; }},
      {"a download total that fell", [](const DemoCall& c) { return c.download < 0; }},
      {"a caller logged by alias", [](const DemoCall& c) { return c.by_alias; }},
  };
  for (uint32_t seed : {1u, 7u, 4242u}) {
    const std::vector<DemoCall> calls = plan_demo_calls(kClock, seed);
    for (const Featured& f : kFeatured) {
      EXPECT_TRUE(std::any_of(calls.begin(), calls.end(), f.is)) << f.what << ", seed " << seed;
    }
  }
}

TEST(DemoPlanTest, TheHostsRecordHoldsTheCallsTimesNameLocationSpeedAndNode) {
  static constexpr DemoCaller kCaller = {"Dieter Müller", "Dirk", "Köln"};
  // 25 minutes from 23:50:07 on 11 March end at 00:15:07 on the 12th; the record is to keep the
  // 11th.
  const DemoCall call{kToday - days(1) + hours(23) + minutes(50) + seconds(7),
                      25,
                      3,
                      14400,
                      &kCaller,
                      100,
                      5,
                      1,
                      false};
  const calllog::CallRecord r = host_record(call);
  // The year byte counts from 1900, so 2026 is 126.
  EXPECT_EQ((std::vector<int>{r.day, r.month, r.year}), (std::vector<int>{11, 3, 126}));
  EXPECT_EQ((std::vector<int>{r.login_hour, r.login_minute, r.login_second}),
            (std::vector<int>{23, 50, 7}));
  EXPECT_EQ((std::vector<int>{r.logout_hour, r.logout_minute, r.logout_second}),
            (std::vector<int>{0, 15, 7}));
  // In CP437 0x81 is ü and 0x94 is ö. Each escape ends before the l, which is no hexadecimal
  // digit; a letter from a to f there would be read into it.
  EXPECT_EQ(std::string(r.name), "Dieter M\x81ller");
  EXPECT_EQ(std::string(r.location), "K\x94ln");
  EXPECT_EQ(r.baud.get(), 14400);
  EXPECT_EQ(r.node.get(), 3);
}

// A set, because a directory is listed in no fixed order. It shows names, not contents.
std::set<std::string> names_in(const std::filesystem::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.insert(entry.path().filename().string());
  return names;
}

// The folder a demo is built in, by what it holds before: a demo is built in
// a new or empty one, or over an earlier demo with --fresh; every other
// folder is left as it was.
TEST(DemoFolderTest, BuildsOnlyWhereNothingButAnEarlierDemoWouldBeLost) {
  struct Case {
    const char* what;
    std::vector<std::string> files;  // beside an earlier demo's, when `demo`
    bool demo;
    bool fresh;
    const char* refusal;  // empty: made ready
  };
  const Case kCases[] = {
      {"an empty folder", {}, false, false, ""},
      {"an earlier demo", {}, true, false, "give --fresh to build it anew"},
      {"an earlier demo, fresh", {"USERDOES.2", "USERDOES.17", "NODEHOST.LOG"}, true, true, ""},
      {"an earlier demo and a file of the sysop's", {"NOTES.TXT"}, true, true, "'NOTES.TXT'"},
      {"an activity file of no node", {"USERDOES.X"}, true, true, "'USERDOES.X'"},
      {"another board", {"BINLOG.WYX"}, false, true, "holds no demo board"},
  };
  for (const Case& c : kCases) {
    testing_support::TempDir dir;
    const std::filesystem::path sysdir = dir.path() / "bbs";
    std::filesystem::create_directory(sysdir);
    // The folder is still empty, so this needs no `fresh`; it makes the earlier demo.
    if (c.demo) prepare_demo_folder(sysdir, false);
    for (const std::string& name : c.files)
      testing_support::write_file(sysdir / name, "kept");
    // Taken after the case's files are written, so it includes them and the marker of an earlier
    // demo.
    const std::set<std::string> before = names_in(sysdir);
    if (std::string(c.refusal).empty()) {
      EXPECT_NO_THROW(prepare_demo_folder(sysdir, c.fresh)) << c.what;
      // The earlier demo's activity files and log are gone, and the marker is written again.
      EXPECT_EQ(names_in(sysdir), std::set<std::string>{"DEMO.TXT"}) << c.what;
      continue;
    }
    try {
      prepare_demo_folder(sysdir, c.fresh);
      // Reached when nothing was thrown; an exception of another type passes the catch and fails
      // the test by itself.
      ADD_FAILURE() << c.what << ": made ready";
    } catch (const HostError& e) {
      EXPECT_NE(std::string(e.what()).find(c.refusal), std::string::npos)
          << c.what << ": " << e.what();
    }
    EXPECT_EQ(names_in(sysdir), before) << c.what;
  }
}

// A marker that is a link, or a file of another text, is no demo's.
TEST(DemoFolderTest, AMarkerThatIsALinkOrOfAnotherTextIsNoDemos) {
  testing_support::TempDir dir;
  const std::filesystem::path demo = dir.path() / "demo";
  prepare_demo_folder(demo, false);
  for (const bool link : {true, false}) {
    const std::filesystem::path other = dir.path() / (link ? "linked" : "edited");
    std::filesystem::create_directory(other);
    if (link) {
      // The link leads to a true marker with the right text, so the refusal has to come from its
      // being a link.
      std::filesystem::create_symlink(demo / "DEMO.TXT", other / "DEMO.TXT");
    } else {
      // A regular file this time, so the refusal has to come from the text.
      testing_support::write_file(other / "DEMO.TXT", "my own notes\n");
    }
    // `fresh` is given, so its absence cannot be the reason for the refusal.
    EXPECT_THROW(prepare_demo_folder(other, true), HostError) << other;
    // exists follows the link, so this also shows that the true marker was not removed through it.
    EXPECT_TRUE(std::filesystem::exists(other / "DEMO.TXT")) << other;
  }
}

TEST(DemoFolderTest, ANewFolderIsMadeWithItsParents) {
  testing_support::TempDir dir;
  // Neither `a` nor `bbs` exists yet, so the checks on earlier contents are skipped.
  prepare_demo_folder(dir.path() / "a" / "bbs", false);
  EXPECT_TRUE(std::filesystem::is_regular_file(dir.path() / "a" / "bbs" / "DEMO.TXT"));
}

}  // namespace
}  // namespace nodehost
