// The caller log: a file of 200-byte CallRecords back to back, with no header
// and no trailer. Record i starts at byte 200 * i; the file holds length / 200
// records, rounded down, and the bytes of an incomplete last record are no
// record. A log only grows at its end; the newest record is the last one.
// BINLOG.WYX (written by the call recorder) and the host's BINLOG.PB share the
// layout.
//
// Integers are little-endian, signed ones two's complement. A text field holds
// a NUL-terminated CP437 string of at most its size less one characters.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/abi/bytes.h"

namespace calllog {

// Integer fields are byte arrays, so the record has no padding, any alignment,
// and the same bytes on every host.
struct LeU16 {
  uint8_t bytes[2];
  uint16_t get() const { return pex_load_le16(bytes); }
  void set(uint16_t v) { pex_store_le16(bytes, v); }
};
struct LeU32 {
  uint8_t bytes[4];
  uint32_t get() const { return pex_load_le32(bytes); }
  void set(uint32_t v) { pex_store_le32(bytes, v); }
};
struct LeI32 {
  uint8_t bytes[4];
  int32_t get() const { return static_cast<int32_t>(pex_load_le32(bytes)); }
  void set(int32_t v) { pex_store_le32(bytes, static_cast<uint32_t>(v)); }
};

struct CallRecord {
  uint8_t day;            // 0x00 day of the month, 1-31
  uint8_t month;          // 0x01 1-12
  uint8_t year;           // 0x02 the host's one-byte year, copied unchanged
  uint8_t login_hour;     // 0x03
  uint8_t login_minute;   // 0x04
  uint8_t login_second;   // 0x05
  uint8_t logout_hour;    // 0x06 not wrapped at 24 in BINLOG.WYX: a call past midnight has 24+
  uint8_t logout_minute;  // 0x07
  uint8_t logout_second;  // 0x08 the recorder stores the logon second
  char name[36];          // 0x09 name or alias, by the recorder's name mode
  char location[26];      // 0x2D
  char user_text[26];     // 0x47 copy of the user record's text at 0x62
  LeI32 baud;             // 0x61 bits per second, 0 for a local logon
  LeU16 node;             // 0x65
  LeI32 kb_down;          // 0x67 KB downloaded during the call; negative if the total fell
  LeI32 kb_up;            // 0x6B KB uploaded during the call
  LeU16 yells;            // 0x6F pages to the sysop
  LeU16 user_word;        // 0x71 copy of the user record's word at 0x60
  LeU32 user_flags;       // 0x73 copy of the user record's flags at 0x260
  char spare_text[36];    // 0x77 blank in BINLOG.WYX
  char spare_tail[45];    // 0x9B empty string in BINLOG.WYX
};

inline constexpr int32_t kRecordSize = 200;

// The two caller logs in the system directory.
inline constexpr char kRecorderLogName[] = "BINLOG.WYX";  // the recorder's
inline constexpr char kHostLogName[] = "BINLOG.PB";       // the host's own

static_assert(sizeof(CallRecord) == kRecordSize);
static_assert(alignof(CallRecord) == 1);
static_assert(offsetof(CallRecord, day) == 0x00);
static_assert(offsetof(CallRecord, month) == 0x01);
static_assert(offsetof(CallRecord, year) == 0x02);
static_assert(offsetof(CallRecord, login_hour) == 0x03);
static_assert(offsetof(CallRecord, login_minute) == 0x04);
static_assert(offsetof(CallRecord, login_second) == 0x05);
static_assert(offsetof(CallRecord, logout_hour) == 0x06);
static_assert(offsetof(CallRecord, logout_minute) == 0x07);
static_assert(offsetof(CallRecord, logout_second) == 0x08);
static_assert(offsetof(CallRecord, name) == 0x09);
static_assert(offsetof(CallRecord, location) == 0x2D);
static_assert(offsetof(CallRecord, user_text) == 0x47);
static_assert(offsetof(CallRecord, baud) == 0x61);
static_assert(offsetof(CallRecord, node) == 0x65);
static_assert(offsetof(CallRecord, kb_down) == 0x67);
static_assert(offsetof(CallRecord, kb_up) == 0x6B);
static_assert(offsetof(CallRecord, yells) == 0x6F);
static_assert(offsetof(CallRecord, user_word) == 0x71);
static_assert(offsetof(CallRecord, user_flags) == 0x73);
static_assert(offsetof(CallRecord, spare_text) == 0x77);
static_assert(offsetof(CallRecord, spare_tail) == 0x9B);

using RecordBytes = std::array<uint8_t, kRecordSize>;

RecordBytes to_bytes(const CallRecord& record);
CallRecord from_bytes(const uint8_t* bytes);

// Fills the field with spaces and puts a NUL into its last byte.
void blank_text(char* field, size_t size);
// Copies at most size - 1 characters of `text` and a NUL over the field's start;
// the rest of the field keeps what it held. Reads `text` no further than that.
void put_text(char* field, size_t size, const char* text);
// The field's string: up to its first NUL, or the whole field if it has none.
std::string_view get_text(const char* field, size_t size);

template <size_t N>
void blank_text(char (&field)[N]) {
  blank_text(field, N);
}
template <size_t N>
void put_text(char (&field)[N], const char* text) {
  put_text(field, N, text);
}
template <size_t N>
std::string_view get_text(const char (&field)[N]) {
  return get_text(field, N);
}

// A record as the recorder starts it: every text field blank with its last
// byte NUL, every number 0.
CallRecord blank_record();

// The records in a log of `length` bytes.
int32_t record_count(int32_t length);
// The whole records of a log's bytes, oldest first; an incomplete tail is no record.
std::vector<CallRecord> records_of(std::string_view log_bytes);
// Appends the record's 200 bytes to a log's bytes.
void append_record(std::string& log_bytes, const CallRecord& record);

// Where the next record goes in a log of `length` bytes: right behind the last
// whole record, so an incomplete tail left by a crash is written over.
int32_t append_offset(int32_t length);

}  // namespace calllog
