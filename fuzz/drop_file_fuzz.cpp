// The drop-file reader on any bytes, as each of its three types and in each
// character set: it reads the file or throws HostError with one line free of
// control bytes, and the character set changes nothing but the texts.
#include <stdlib.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "nodehost/board/drop_file.h"
#include "nodehost/session/host_error.h"

namespace {

using nodehost::DropCharset;
using nodehost::DropFile;
using nodehost::DropType;

// DORINFO1.DEF in a folder of this process's own, so the name gives a node;
// the folder goes at the process's end.
class InputFile {
 public:
  InputFile() {
    std::string folder =
        (std::filesystem::temp_directory_path() / "drop-file-fuzz-XXXXXX").string();
    if (mkdtemp(folder.data()) == nullptr) std::abort();
    folder_ = folder;
  }
  ~InputFile() {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  std::filesystem::path path() const { return folder_ / "DORINFO1.DEF"; }

 private:
  std::filesystem::path folder_;
};

bool is_one_clean_line(const std::string& text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
  }
  return !text.empty();
}

// The fields that do not come from a text.
bool same_numbers(const DropFile& a, const DropFile& b) {
  return a.local == b.local && a.baud == b.baud && a.node == b.node && a.ascii == b.ascii &&
         a.screen_length == b.screen_length && a.logon == b.logon &&
         a.kb_up_total == b.kb_up_total && a.kb_down_total == b.kb_down_total &&
         a.socket == b.socket;
}

// The file read as `type` in `charset`; nullopt for a file it refuses.
std::optional<DropFile> read_as(const std::filesystem::path& file, DropType type,
                                DropCharset charset) {
  try {
    return nodehost::read_drop_file(file, type, charset);
  } catch (const nodehost::HostError& e) {
    if (!is_one_clean_line(e.what())) std::abort();
    return std::nullopt;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const InputFile input;
  {
    std::ofstream out(input.path(), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  for (const DropType type : {DropType::Door32, DropType::DoorSys, DropType::DorInfo}) {
    const std::optional<DropFile> cp437 = read_as(input.path(), type, DropCharset::Cp437);
    for (const DropCharset charset : {DropCharset::Auto, DropCharset::Utf8}) {
      const std::optional<DropFile> drop = read_as(input.path(), type, charset);
      if (drop.has_value() != cp437.has_value()) std::abort();
      if (drop && !same_numbers(*drop, *cp437)) std::abort();
    }
  }
  return 0;
}
