// The call table of `nodehost log`: one call a line in at most 100 columns,
// every field of each record as it is stored (wide), one JSON object a record,
// or CSV as RFC 4180 writes it.
#pragma once

#include <cstdint>
#include <ostream>

#include "calllog/call_record.h"

namespace nodehost {

enum class LogForm { Table, Wide, Json, Csv };

struct NumberedRecord {
  int32_t index;  // the record's place in the file, from 0
  calllog::CallRecord record;
};

// The heading line of the form, if it has one.
void print_log_heading(LogForm form, std::ostream& out);

void print_log_record(LogForm form, std::ostream& out, const NumberedRecord& n);

}  // namespace nodehost
