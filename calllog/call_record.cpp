/*
 * Turns CallRecords into the log's raw bytes and back, and works out where whole records lie in a
 * log. The conversions are plain memcpy calls, which is enough because the header asserts a
 * 200-byte layout without padding and the integer fields are already little-endian byte arrays.
 */
#include "calllog/call_record.h"

#include <algorithm>
#include <cstring>

namespace calllog {
namespace {

size_t bounded_length(const char* text, size_t most) {
  return static_cast<size_t>(std::find(text, text + most, '\0') - text);
}

}  // namespace

RecordBytes to_bytes(const CallRecord& record) {
  RecordBytes bytes;
  std::memcpy(bytes.data(), &record, bytes.size());
  return bytes;
}

CallRecord from_bytes(const uint8_t* bytes) {
  CallRecord record;
  std::memcpy(&record, bytes, sizeof record);
  return record;
}

void blank_text(char* field, size_t size) {
  std::memset(field, ' ', size - 1);
  field[size - 1] = '\0';
}

void put_text(char* field, size_t size, const char* text) {
  const size_t length = bounded_length(text, size - 1);
  std::memcpy(field, text, length);
  field[length] = '\0';
}

std::string_view get_text(const char* field, size_t size) {
  return std::string_view(field, bounded_length(field, size));
}

CallRecord blank_record() {
  CallRecord record{};
  blank_text(record.name);
  blank_text(record.spare_text);
  blank_text(record.location);
  blank_text(record.user_text);
  blank_text(record.spare_tail);
  return record;
}

int32_t record_count(int32_t length) {
  return length < 0 ? 0 : length / kRecordSize;
}

std::vector<CallRecord> records_of(std::string_view log_bytes) {
  std::vector<CallRecord> records;
  // The whole record must fit: 550 bytes give records at 0 and 200, and the loop stops at 400
  // because 600 is past the end.
  for (size_t at = 0; at + kRecordSize <= log_bytes.size(); at += kRecordSize) {
    records.push_back(from_bytes(reinterpret_cast<const uint8_t*>(log_bytes.data() + at)));
  }
  return records;
}

void append_record(std::string& log_bytes, const CallRecord& record) {
  const RecordBytes bytes = to_bytes(record);
  log_bytes.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

int32_t append_offset(int32_t length) {
  // With 399 bytes the count is 1, so the next record goes to 200, over the 199-byte tail.
  return record_count(length) * kRecordSize;
}

}  // namespace calllog
