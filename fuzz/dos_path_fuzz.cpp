// The host's DOS path mapping: no text a plug-in names may map to a path
// outside the mounted folder.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "nodehost/dos/dos_path.h"

namespace {

const nodehost::DosMount& mount() {
  static const nodehost::DosMount m = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "path-fuzz-XXXXXX").string();
    // mkdtemp writes the chosen name over the X's in place, so pattern has to be a writable string
    // and afterwards holds the real folder name.
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    std::filesystem::create_directory(std::filesystem::path(pattern) / "Sub");
    return nodehost::DosMount("C:\\BBS\\", pattern);
  }();
  return m;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string dos_path(reinterpret_cast<const char*>(data), size);
  // With no NUL in the input, find gives npos and substr keeps the whole text.
  const auto path = mount().resolve(dos_path.substr(0, dos_path.find('\0')));
  if (!path) return 0;
  // The comparison is by text alone, without reading the disk; a path equal to the folder gives
  // ".", which the loop below rejects.
  const std::filesystem::path inside = path->lexically_relative(mount().folder());
  if (inside.empty() || *inside.begin() == ".." || inside.is_absolute()) std::abort();
  for (const auto& part : inside) {
    if (part == ".." || part == ".") std::abort();
  }
  return 0;
}
