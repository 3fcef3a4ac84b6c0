#include <cstring>

#include "callview/viewer.h"
#include "host/plugin.h"

namespace callview {
namespace {

using calllog::CallRecord;
using calllog::kRecordSize;

constexpr char kNoMemory[] = "joepie memory allokasie error bij zed-yoo-kay";
constexpr int32_t kFastestBaud = 128000;

enum class Verdict { Skip, Keep, EndLoading };

// The filters come first: a record they skip never ends the loading.
Verdict judge(const CallRecord& r, const ViewerOptions& o, uint8_t today_day, uint8_t today_month) {
  if (r.baud.get() == 0 && !o.show_local) return Verdict::Skip;
  if (o.node_filter != 0 && r.node.get() != static_cast<uint16_t>(o.node_filter)) {
    return Verdict::Skip;
  }
  if (r.day + o.days_back < today_day || r.month != today_month) return Verdict::EndLoading;
  return Verdict::Keep;
}

// The kept copy's repairs: an impossible speed is unknown, a fallen total is 0.
void repair(CallRecord& r) {
  if (r.baud.get() < 0 || r.baud.get() > kFastestBaud) r.baud.set(1);
  if (r.kb_down.get() < 0) r.kb_down.set(0);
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
  const int32_t count = host_file_length(handle) / kRecordSize;
  for (int32_t index = count > 0 ? count - 1 : 0; records.kept < o.record_limit; --index) {
    uint8_t* entry = records.bytes + kRecordSize * records.kept;
    if (index < 0 || !read_record(handle, index, entry)) break;
    CallRecord record = calllog::from_bytes(entry);
    const Verdict verdict = judge(record, o, today_day, today_month);
    if (verdict == Verdict::EndLoading) break;
    if (verdict == Verdict::Keep) {
      repair(record);
      const calllog::RecordBytes repaired = calllog::to_bytes(record);
      std::memcpy(entry, repaired.data(), repaired.size());
      ++records.kept;
    }
  }
  host_file_close(handle);
  return records;
}

}  // namespace callview
