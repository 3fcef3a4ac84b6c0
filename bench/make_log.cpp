// Writes a caller log of N records for the benchmarks: calls of one day on
// nodes 1 to 4, oldest first, as the recorder writes them, each by another
// caller, or by CALLERS callers in turn.
// Usage: make_log FILE N DAY MONTH [CALLERS]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "calllog/call_record.h"

int main(int argc, char** argv) {
  if (argc != 5 && argc != 6) {
    std::fprintf(stderr, "usage: make_log FILE N DAY MONTH [CALLERS]\n");
    return 2;
  }
  const long count = std::atol(argv[2]);
  const long callers = argc == 6 ? std::atol(argv[5]) : count;
  std::ofstream out(argv[1], std::ios::binary);
  std::string chunk;
  for (long i = 0; i < count; ++i) {
    calllog::CallRecord r = calllog::blank_record();
    r.day = static_cast<uint8_t>(std::atoi(argv[3]));
    r.month = static_cast<uint8_t>(std::atoi(argv[4]));
    r.year = 126;
    r.login_hour = static_cast<uint8_t>(i % 24);
    r.login_minute = static_cast<uint8_t>(i % 60);
    r.logout_hour = static_cast<uint8_t>(i % 24 + 1);
    r.logout_minute = r.login_minute;
    calllog::put_text(r.name, ("Caller " + std::to_string(i % std::max(callers, 1L))).c_str());
    calllog::put_text(r.location, "Benchmark Town");
    r.baud.set(28800);
    r.node.set(static_cast<uint16_t>(i % 4 + 1));
    r.kb_down.set(static_cast<int32_t>(i % 1000));
    calllog::put_text(r.spare_tail, "");
    calllog::append_record(chunk, r);
    if (chunk.size() >= (1 << 20)) {
      out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
      chunk.clear();
    }
  }
  out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
  return out ? 0 : 1;
}
