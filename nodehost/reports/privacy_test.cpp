/*
 * Checks how hidden names and hidden locations change what is shown of a call record. The table
 * test hides one typed name per case and asks the same question through a record and through a
 * bare name. The other tests cover an object with nothing hidden and the blanked location, with
 * records from one shared helper.
 */
#include "nodehost/reports/privacy.h"

#include <gtest/gtest.h>

namespace nodehost {
namespace {

calllog::CallRecord named(const char* name) {
  calllog::CallRecord record = calllog::blank_record();
  calllog::put_text(record.name, name);
  // The w is no hex digit, so the escape ends before it and the location is six bytes, with one
  // CP437 byte for the accented o.
  calllog::put_text(record.location, "Krak\xA2w");
  return record;
}

struct HideCase {
  const char* hidden;  // as typed, UTF-8
  const char* name;    // the record's CP437 name
  bool hides;
};

// Names are matched whole, case aside, blanks at the ends aside, and a typed
// UTF-8 name matches its CP437 bytes.
constexpr HideCase kHideCases[] = {
    {"Sysop", "SYSOP", true},
    {"  sysop ", "Sysop   ", true},
    {"Sysop", "Sysops", false},
    {"Sysop", "Sys", false},
    {"J\xC3\xBCrgen", "J\x81rgen", true},
    {"", "", false},
    {"Anna Berg", "anna berg", true},
    {"Anna Berg", "Anna  Berg", false},
};

TEST(PrivacyTest, HidesTheNamedCallersOnly) {
  for (const HideCase& c : kHideCases) {
    // A fresh object per case, so a name hidden by an earlier case cannot hide a later one.
    Privacy privacy;
    privacy.hide(c.hidden);
    EXPECT_EQ(privacy.hides(named(c.name)), c.hides) << c.hidden << " / " << c.name;
    EXPECT_EQ(privacy.hides_name(c.name), c.hides) << c.hidden << " / " << c.name;
  }
}

TEST(PrivacyTest, NobodyIsHiddenUntilNamed) {
  const Privacy privacy;
  EXPECT_TRUE(privacy.hides_nobody());
  EXPECT_FALSE(privacy.hides(named("SYSOP")));
}

TEST(PrivacyTest, LocationsAreBlankOnlyWhenHidden) {
  Privacy privacy;
  EXPECT_EQ(calllog::get_text(privacy.shown(named("A")).location), "Krak\xA2w");
  privacy.hide_locations();
  const calllog::CallRecord shown = privacy.shown(named("A"));
  EXPECT_EQ(calllog::get_text(shown.location), "");
  // Spans the whole field, so text left behind an emptied first byte would still be found.
  const std::string_view bytes(shown.location, sizeof shown.location);
  EXPECT_EQ(bytes.find("Krak"), std::string_view::npos);
  EXPECT_EQ(calllog::get_text(shown.name), "A");
}

}  // namespace
}  // namespace nodehost
