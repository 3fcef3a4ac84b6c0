#include <cstddef>

#include "callview/viewer.h"
#include "host/plugin.h"

namespace callview {
namespace {

using calllog::CallRecord;
using calllog::kRecordSize;

constexpr char kNoMemory[] = "joepie memory allokasie error bij zed-yoo-kay";
constexpr int32_t kFastestBaud = 128000;

enum class Verdict { Skip, Keep, EndLoading };

// The loader looks at a buffer entry's fields where they lie, without copying
// the record: every record of the log may pass through here.
template <typename T>
T field_at(const uint8_t* entry, size_t offset) {
  if constexpr (sizeof(T) == 1) {
    return entry[offset];
  } else if constexpr (sizeof(T) == 2) {
    return static_cast<T>(pex_load_le16(entry + offset));
  } else {
    return static_cast<T>(pex_load_le32(entry + offset));
  }
}

// The filters come first: a record they skip never ends the loading.
Verdict judge(const uint8_t* entry, const ViewerOptions& o, uint8_t today_day,
              uint8_t today_month) {
  const auto baud = field_at<int32_t>(entry, offsetof(CallRecord, baud));
  const auto node = field_at<uint16_t>(entry, offsetof(CallRecord, node));
  if (baud == 0 && !o.show_local) return Verdict::Skip;
  if (o.node_filter != 0 && node != static_cast<uint16_t>(o.node_filter)) return Verdict::Skip;
  const auto day = field_at<uint8_t>(entry, offsetof(CallRecord, day));
  const auto month = field_at<uint8_t>(entry, offsetof(CallRecord, month));
  if (day + o.days_back < today_day || month != today_month) return Verdict::EndLoading;
  return Verdict::Keep;
}

// The kept copy's repairs: an impossible speed is unknown, a fallen total is 0.
void repair(uint8_t* entry) {
  const auto baud = field_at<int32_t>(entry, offsetof(CallRecord, baud));
  if (baud < 0 || baud > kFastestBaud) pex_store_le32(entry + offsetof(CallRecord, baud), 1);
  if (field_at<int32_t>(entry, offsetof(CallRecord, kb_down)) < 0) {
    pex_store_le32(entry + offsetof(CallRecord, kb_down), 0);
  }
}

// Whether the entry holds no call: every call has a month.
bool unwritten(const uint8_t* entry) {
  return field_at<uint8_t>(entry, offsetof(CallRecord, month)) == 0;
}

// Reads record `index` into entry `entry`; false when fewer than 200 bytes
// came, or when the file could not be positioned (a read from elsewhere would
// show the wrong call).
bool read_record(int16_t handle, int32_t index, uint8_t* entry) {
  const int32_t offset = kRecordSize * index;
  return host_file_seek(handle, offset, kSeekStart) == offset &&
         host_file_read(handle, entry, kRecordSize) == kRecordSize;
}

}  // namespace

RecordBuffer load_records(const ViewerOptions& o) {
  RecordBuffer records;
  const int16_t handle = o.log_path[0] == '\0' ? -1 : host_file_open(o.log_path, kOpenReadDenyNone);
  if (handle < 0) {
    return records;
  }
  records.bytes =
      static_cast<uint8_t*>(host_alloc(static_cast<uint16_t>(o.record_limit * kRecordSize)));
  if (records.bytes == nullptr) {
    host_log(kNoMemory);
    host_file_close(handle);
    host::end_now();
  }
  const uint8_t today_day = host::variables().current_date[0];
  const uint8_t today_month = host::variables().current_date[1];
  int32_t count = calllog::record_count(host_file_length(handle));
  bool asked_again = false;
  for (int32_t index = count > 0 ? count - 1 : 0; records.kept < o.record_limit; --index) {
    uint8_t* entry = records.bytes + ptrdiff_t{kRecordSize} * records.kept;
    if (index < 0) break;
    const bool read = read_record(handle, index, entry);
    if ((!read || unwritten(entry)) && !asked_again) {
      // A record the length promised came short or as zeros: on a shared
      // folder, another machine's append the client had not yet seen. The
      // host asked once more reads the log as its server holds it.
      asked_again = true;
      count = calllog::record_count(host_file_length(handle));
      index = index < count ? index + 1 : count;
      continue;
    }
    if (!read) break;
    const Verdict verdict = judge(entry, o, today_day, today_month);
    if (verdict == Verdict::EndLoading) break;
    if (verdict == Verdict::Keep) {
      repair(entry);
      ++records.kept;
    }
  }
  host_file_close(handle);
  return records;
}

}  // namespace callview
