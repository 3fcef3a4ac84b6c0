// DOS paths onto a Linux folder. The plug-ins see the system directory as a DOS
// path such as C:\BBS\; the host mounts that directory onto a folder and maps
// every path the plug-ins name below it. Backslashes and slashes separate,
// doubled separators collapse, "." and ".." are followed, names match their
// files case-insensitively (BINLOG.PB serves binlog.pb), and a new file gets
// the name in upper case, as DOS stores it. A path that leaves the mounted
// directory, names another drive or holds a character DOS refuses in a name
// maps to nothing. The system directory holds at most kMostDosDir characters,
// so that every path the plug-ins make of it fits a DOS path.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace nodehost {

// The most characters of the system directory, drive and final backslash
// included, as DOS's 64 of a directory: its longest path, the directory and
// "\USERDOES.65535", still fits a DOS path of 80.
inline constexpr size_t kMostDosDir = 64;

class DosMount {
 public:
  // `dos_dir` is a drive and directory, "C:\BBS\" or "C:\", of at most
  // kMostDosDir characters; throws std::invalid_argument when it is not.
  DosMount(std::string_view dos_dir, std::filesystem::path folder);

  // The mounted directory as the plug-ins see it, ending in a backslash.
  const std::string& dos_dir() const { return dos_dir_; }
  const std::filesystem::path& folder() const { return folder_; }

  // The Linux path of a DOS path: absolute (with or without the drive), or
  // relative to the mounted directory.
  std::optional<std::filesystem::path> resolve(std::string_view dos_path) const;
  // The same path relative to the mounted folder. A name found under the
  // very name asked for is not looked up again while the mount lives.
  // `found_now`, when given, tells whether the path is one name of the
  // folder's own that this very call looked up and found there.
  std::optional<std::filesystem::path> relative(std::string_view dos_path,
                                                bool* found_now = nullptr) const;
  // What the last `relative` of this very text found, without looking again;
  // a text not asked for yet is looked up now. For telling what was done
  // with a file under the name it was done with.
  std::optional<std::filesystem::path> relative_as_found(std::string_view dos_path) const;

 private:
  std::optional<std::filesystem::path> look_up(std::string_view dos_path, bool* found_now) const;

  std::string dos_dir_;
  char drive_;
  std::vector<std::string> root_;  // the mounted directory's names, upper case
  std::filesystem::path folder_;
  // The names below the folder found under the very name asked for: each is
  // looked up once (on a network folder every look-up is a round trip).
  mutable std::set<std::filesystem::path> found_as_asked_;
  // Each text `relative` was asked, and what it found then.
  mutable std::map<std::string, std::optional<std::filesystem::path>, std::less<>> found_for_;
};

}  // namespace nodehost
