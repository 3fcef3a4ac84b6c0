// The DOS sharing rules between two mounts of one shared folder, as between
// two machines: each case opens a file through the first mount with one mode
// and holds it, then opens it through the second with another. Prints one
// line per case; exits 1 when any case went against DOS's rule.
// Usage: share_across_mounts FIRST_MOUNT SECOND_MOUNT
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <iterator>

#include "host/abi/services.h"
#include "nodehost/dos/dos_files.h"

namespace {

struct SharingCase {
  const char* name;
  uint16_t held;   // the mode the first machine holds the file in
  uint16_t asked;  // the mode the second asks for
  bool allowed;
};

// Access in bits 0-2 (0 read, 1 write, 2 both), sharing in bits 4-6
// (0 compatibility, 1 deny all, 2 deny write, 3 deny read, 4 deny none).
constexpr SharingCase kCases[] = {
    {"writer deny-write, second writer deny-write", 0x21, 0x21, false},
    {"writer deny-write, reader deny-none", 0x21, 0x40, true},
    {"writer deny-write, reader deny-write", 0x21, 0x20, false},
    {"reader deny-none, writer deny-write", 0x40, 0x21, true},
    {"reader deny-write, writer deny-none", 0x20, 0x41, false},
    {"reader deny-write, reader deny-write", 0x20, 0x20, true},
    {"both deny-all, reader deny-none", 0x12, 0x40, false},
    {"reader deny-read, reader deny-none", 0x30, 0x40, false},
    {"compatibility, reader deny-none", 0x02, 0x40, false},
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: share_across_mounts FIRST_MOUNT SECOND_MOUNT\n");
    return 2;
  }
  const std::filesystem::path first = argv[1], second = argv[2];
  nodehost::DosMount first_mount("C:\\BBS\\", first), second_mount("C:\\BBS\\", second);
  nodehost::DosFiles held_files(first_mount, std::chrono::milliseconds(0));
  nodehost::DosFiles asking_files(second_mount, std::chrono::milliseconds(0));
  // Every file is made first: a network file system lets go of the
  // creating handle's claims when its close reaches the server, a moment
  // after the close returns.
  const auto path_of = [](int number) {
    return "C:\\BBS\\SHARE" + std::to_string(number) + ".DAT";
  };
  for (int number = 1; number <= static_cast<int>(std::size(kCases)); ++number) {
    const int16_t created = held_files.create(path_of(number).c_str(), kCreateWritable);
    if (created < 0 || held_files.close(created) != 0) {
      std::printf("%s: the file cannot be made\n", path_of(number).c_str());
      return 1;
    }
  }
  int wrong = 0;
  int number = 0;
  for (const SharingCase& c : kCases) {
    const std::string path = path_of(++number);
    const int16_t held = held_files.open(path.c_str(), c.held);
    const int16_t asked = asking_files.open(path.c_str(), c.asked);
    const bool right = held >= 0 && (asked >= 0) == c.allowed;
    std::printf("%s: %s, %s\n", c.name, asked >= 0 ? "opened" : "refused",
                right ? "as DOS says" : "AGAINST DOS");
    wrong += right ? 0 : 1;
    if (asked >= 0) asking_files.close(asked);
    if (held >= 0) held_files.close(held);
  }
  return wrong == 0 ? 0 : 1;
}
