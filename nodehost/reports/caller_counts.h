// The calls and minutes of each caller of a log, exact in bounded memory: the
// counts of up to a given number of names are held in memory; past that they
// are written out, in name order, as one run of a temporary file, and the
// runs are merged name by name when the busiest are asked for. The file is
// made in TMPDIR (else /tmp) and unlinked at once, so nothing is left behind.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace nodehost {

// Minutes in 64 bits: the calls of a log of 2 GiB can hold more than 2^31.
struct Usage {
  int calls = 0;
  int64_t minutes = 0;
  bool operator==(const Usage&) const = default;
};

// An open temporary file and the folder it is in, for its errors.
struct SpillFile {
  int fd = -1;
  std::string folder;
};

// A new unlinked file in TMPDIR, else /tmp; throws HostError when there is none.
SpillFile open_spill_file();
// The same where the file system cannot make a file without a name: one made
// with a name and unlinked at once.
SpillFile open_named_spill_file(const std::string& folder);

class CallerCounts {
 public:
  // About 150 bytes of memory a name held.
  static constexpr size_t kNamesInMemory = 131072;
  // The buffers the runs are read back into, together.
  static constexpr size_t kMergeMemory = size_t{16} << 20;

  explicit CallerCounts(size_t names_in_memory = kNamesInMemory,
                        std::function<SpillFile()> open_spill = open_spill_file,
                        size_t merge_memory = kMergeMemory);
  ~CallerCounts();
  CallerCounts(const CallerCounts&) = delete;
  CallerCounts& operator=(const CallerCounts&) = delete;

  // Throws HostError when a run cannot be written.
  void add(std::string_view name, int minutes);
  // The `count` busiest callers, most calls first and equal calls in name
  // order (by byte); throws HostError when a run cannot be read back.
  std::vector<std::pair<std::string, Usage>> busiest(size_t count);

  size_t runs_written() const { return runs_.size(); }

 private:
  struct Run {
    int64_t begin;
    int64_t end;
  };
  void spill();
  void write_out(const std::string& bytes);

  size_t names_in_memory_;
  size_t merge_memory_;
  std::function<SpillFile()> open_spill_;
  std::map<std::string, Usage, std::less<>> held_;
  SpillFile file_;
  int64_t written_ = 0;
  std::vector<Run> runs_;
};

}  // namespace nodehost
