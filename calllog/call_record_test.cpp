#include "calllog/call_record.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace calllog {
namespace {

using Bytes = std::vector<uint8_t>;

// A text field as the recorder leaves it: the string, its NUL, spaces, and a
// NUL in the field's last byte.
Bytes field(const std::string& text, size_t size) {
  Bytes bytes(text.begin(), text.end());
  bytes.push_back(0);
  bytes.resize(size - 1, ' ');
  bytes.push_back(0);
  return bytes;
}

Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A call on node 2, 23:50:07 to 24:10:07 on 12 March of the host's year 126.
const Bytes kFirstRecord =
    Bytes{12, 3, 126} +                // 0x00 day, month, year
    Bytes{23, 50, 7} +                 // 0x03 logon 23:50:07
    Bytes{24, 10, 7} +                 // 0x06 logout 24:10:07, hour not wrapped
    field("Ann Example", 36) +         // 0x09 name
    field("Utrecht", 26) +             // 0x2D location
    field("ANSI", 26) +                // 0x47 user_text
    Bytes{0x80, 0x70, 0x00, 0x00} +    // 0x61 baud 28800
    Bytes{0x02, 0x00} +                // 0x65 node 2
    Bytes{0xF6, 0xFF, 0xFF, 0xFF} +    // 0x67 kb_down -10
    Bytes{0x39, 0x30, 0x00, 0x00} +    // 0x6B kb_up 12345
    Bytes{0x03, 0x00} +                // 0x6F yells 3
    Bytes{0x34, 0x12} +                // 0x71 user_word 0x1234
    Bytes{0x00, 0x08, 0x00, 0x80} +    // 0x73 user_flags 0x80000800
    field(std::string(35, ' '), 36) +  // 0x77 spare_text: 35 spaces and a NUL
    field("", 45);                     // 0x9B spare_tail: NUL, 43 spaces, NUL

CallRecord first_record() {
  CallRecord r = blank_record();
  r.day = 12;
  r.month = 3;
  r.year = 126;
  r.login_hour = 23;
  r.login_minute = 50;
  r.login_second = 7;
  r.logout_hour = 24;
  r.logout_minute = 10;
  r.logout_second = 7;
  put_text(r.name, "Ann Example");
  put_text(r.location, "Utrecht");
  put_text(r.user_text, "ANSI");
  r.baud.set(28800);
  r.node.set(2);
  r.kb_down.set(-10);
  r.kb_up.set(12345);
  r.yells.set(3);
  r.user_word.set(0x1234);
  r.user_flags.set(0x80000800);
  put_text(r.spare_tail, "");
  return r;
}

TEST(CallRecordTest, WritesEveryFieldAtItsOffset) {
  ASSERT_EQ(kFirstRecord.size(), 200u);
  const RecordBytes bytes = to_bytes(first_record());
  EXPECT_EQ(Bytes(bytes.begin(), bytes.end()), kFirstRecord);
}

TEST(CallRecordTest, ReadsEveryFieldFromItsOffset) {
  const CallRecord r = from_bytes(kFirstRecord.data());
  EXPECT_EQ(r.day, 12);
  EXPECT_EQ(r.month, 3);
  EXPECT_EQ(r.year, 126);
  EXPECT_EQ(r.login_hour, 23);
  EXPECT_EQ(r.login_minute, 50);
  EXPECT_EQ(r.login_second, 7);
  EXPECT_EQ(r.logout_hour, 24);
  EXPECT_EQ(r.logout_minute, 10);
  EXPECT_EQ(r.logout_second, 7);
  EXPECT_EQ(get_text(r.name), "Ann Example");
  EXPECT_EQ(get_text(r.location), "Utrecht");
  EXPECT_EQ(get_text(r.user_text), "ANSI");
  EXPECT_EQ(r.baud.get(), 28800);
  EXPECT_EQ(r.node.get(), 2);
  EXPECT_EQ(r.kb_down.get(), -10);
  EXPECT_EQ(r.kb_up.get(), 12345);
  EXPECT_EQ(r.yells.get(), 3);
  EXPECT_EQ(r.user_word.get(), 0x1234);
  EXPECT_EQ(r.user_flags.get(), 0x80000800u);
  EXPECT_EQ(std::string(r.spare_text, sizeof r.spare_text), std::string(35, ' ') + '\0');
  EXPECT_EQ(std::string(r.spare_tail, sizeof r.spare_tail), '\0' + std::string(43, ' ') + '\0');
}

TEST(CallRecordTest, TextFillRule) {
  CallRecord r = blank_record();
  put_text(r.name, std::string(35, 'N').c_str());
  put_text(r.location, "");
  const RecordBytes b = to_bytes(r);
  EXPECT_EQ(b[0x2B], 'N');  // the 35th character
  EXPECT_EQ(b[0x2C], 0);    // its NUL in the field's last byte
  EXPECT_EQ(b[0x2D], 0);    // empty location: NUL first,
  for (size_t i = 0x2E; i <= 0x45; ++i) {
    EXPECT_EQ(b[i], ' ') << "offset " << i;  // spaces behind it,
  }
  EXPECT_EQ(b[0x46], 0);  // and a NUL in its last byte
}

TEST(CallRecordTest, LongTextIsCutToTheField) {
  CallRecord r = blank_record();
  const char kForty[] = "0123456789012345678901234567890123456789";
  put_text(r.location, kForty);
  EXPECT_EQ(get_text(r.location), std::string_view(kForty, 25));
  char small[4] = {'x', 'y', 'z', 'w'};
  EXPECT_EQ(get_text(small), "xyzw");  // a field without NUL ends at its last byte
}

TEST(CallLogTest, RecordCountAndAppendOffset) {
  struct Case {
    int32_t length, records, append_at;
  };
  const Case cases[] = {
      {0, 0, 0},     {1, 0, 0},     {199, 0, 0}, {200, 1, 200},
      {399, 1, 200}, {400, 2, 400}, {-1, 0, 0},  {2000000000, 10000000, 2000000000}};
  for (const Case& c : cases) {
    EXPECT_EQ(record_count(c.length), c.records) << c.length;
    EXPECT_EQ(append_offset(c.length), c.append_at) << c.length;
  }
}

TEST(CallLogTest, RecordsOfABytesStringStopAtTheLastWholeRecord) {
  CallRecord first = blank_record(), second = blank_record();
  put_text(first.name, "First");
  second.node.set(7);
  std::string log;
  append_record(log, first);
  append_record(log, second);
  ASSERT_EQ(log.size(), 400u);
  log.append(150, 'x');
  const std::vector<CallRecord> records = records_of(log);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(to_bytes(records[0]), to_bytes(first));
  EXPECT_EQ(to_bytes(records[1]), to_bytes(second));
  EXPECT_TRUE(records_of(log.substr(0, 199)).empty());
}

}  // namespace
}  // namespace calllog
