#include "nodehost/dos/dos_path.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <stdexcept>
#include <system_error>

#include "nodehost/caller/cp437.h"
#include "nodehost/common/echo_text.h"
#include "nodehost/dos/beneath.h"

namespace nodehost {
namespace {

namespace fs = std::filesystem;

struct ParsedPath {
  std::optional<char> drive;
  bool absolute = false;
  std::vector<std::string> names;
};

char upper(char c) {
  return static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
}

std::string upper(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](char c) { return upper(c); });
  return out;
}

bool is_separator(char c) {
  return c == '\\' || c == '/';
}

bool valid_name(std::string_view name) {
  return std::none_of(name.begin(), name.end(), [](char c) {
    return static_cast<unsigned char>(c) < 0x20 ||
           std::string_view("\"*:<>?|").find(c) != std::string_view::npos;
  });
}

std::optional<ParsedPath> parse(std::string_view text) {
  ParsedPath path;
  if (text.size() >= 2 && text[1] == ':') {
    if (!std::isalpha(static_cast<unsigned char>(text[0]))) {
      return std::nullopt;
    }
    path.drive = upper(text[0]);
    text.remove_prefix(2);
  }
  path.absolute = !text.empty() && is_separator(text.front());
  while (!text.empty()) {
    const auto end = std::find_if(text.begin(), text.end(), is_separator);
    const std::string_view name(text.data(), static_cast<size_t>(end - text.begin()));
    if (!valid_name(name)) {
      return std::nullopt;
    }
    if (!name.empty()) {
      path.names.emplace_back(name);
    }
    text.remove_prefix(name.size() + (end == text.end() ? 0 : 1));
  }
  return path;
}

// Follows "." and ".." over `names`, starting from `base`; nullopt when ".."
// climbs above `floor` names.
std::optional<std::vector<std::string>> walk(std::vector<std::string> base,
                                             const std::vector<std::string>& names, size_t floor) {
  for (const std::string& name : names) {
    if (name == ".") {
      continue;
    }
    if (name == "..") {
      if (base.size() <= floor) {
        return std::nullopt;
      }
      base.pop_back();
      continue;
    }
    base.push_back(name);
  }
  return base;
}

// Whether any entry has the name `below` the folder: one look-up, as the
// kernel keeps what it brings (a network folder's server is not asked for
// the entry's status again), beneath the folder's descriptor where this
// process has it open, so the folder's own path is not walked again.
bool entry_there(const fs::path& folder, const fs::path& below) {
  constexpr int kFlags = AT_SYMLINK_NOFOLLOW | AT_STATX_DONT_SYNC;
  struct statx st;
  const int fd = open_folder_fd(folder);
  if (fd < 0) return ::statx(AT_FDCWD, (folder / below).c_str(), kFlags, 0, &st) == 0;
  return ::statx(fd, below.c_str(), kFlags, 0, &st) == 0;
}

// `dir` (relative to `folder`) and its entry that matches `name` regardless
// of case, else `name` in upper case (the name DOS would give a new file).
// Only names are compared here; the open itself stays beneath the folder.
// `looked_up` is set when a look-up found the name just now.
fs::path find_entry(const fs::path& folder, const fs::path& dir, const std::string& name,
                    std::set<fs::path>& found_as_asked, bool& looked_up) {
  looked_up = false;
  const std::string utf8 = cp437_to_utf8(name);
  if (found_as_asked.contains(dir / utf8)) return dir / utf8;
  if (entry_there(folder, dir / utf8)) {
    looked_up = true;
    found_as_asked.insert(dir / utf8);
    return dir / utf8;
  }
  const std::string wanted = upper(utf8);
  std::error_code error;
  for (fs::directory_iterator it(folder / dir, error), end; !error && it != end;
       it.increment(error)) {
    if (upper(it->path().filename().string()) == wanted) {
      return dir / it->path().filename();
    }
  }
  return dir / cp437_to_utf8(upper(name));
}

}  // namespace

DosMount::DosMount(std::string_view dos_dir, fs::path folder) : folder_(std::move(folder)) {
  const std::optional<ParsedPath> parsed = parse(dos_dir);
  const auto names = parsed ? walk({}, parsed->names, 0) : std::nullopt;
  if (!parsed || !parsed->drive || !parsed->absolute || !names) {
    throw std::invalid_argument(echo(dos_dir) + " is not a DOS directory such as C:\\BBS\\");
  }
  drive_ = *parsed->drive;
  dos_dir_ = std::string(1, drive_) + ":\\";
  for (const std::string& name : *names) {
    root_.push_back(upper(name));
    dos_dir_ += root_.back() + "\\";
  }
  if (dos_dir_.size() > kMostDosDir) {
    throw std::invalid_argument(echo(dos_dir) + " is longer than " + std::to_string(kMostDosDir) +
                                " characters, the most a DOS directory holds with its drive");
  }
}

std::optional<fs::path> DosMount::resolve(std::string_view dos_path) const {
  const auto below = relative(dos_path);
  if (!below) return std::nullopt;
  return folder_ / *below;
}

std::optional<fs::path> DosMount::relative_as_found(std::string_view dos_path) const {
  const auto found = found_for_.find(dos_path);
  return found != found_for_.end() ? found->second : relative(dos_path);
}

std::optional<fs::path> DosMount::relative(std::string_view dos_path, bool* found_now) const {
  std::optional<fs::path> found = look_up(dos_path, found_now);
  found_for_.insert_or_assign(std::string(dos_path), found);
  return found;
}

std::optional<fs::path> DosMount::look_up(std::string_view dos_path, bool* found_now) const {
  const std::optional<ParsedPath> parsed = parse(dos_path);
  if (!parsed || (parsed->drive && *parsed->drive != drive_)) {
    return std::nullopt;
  }
  // The current directory is the mounted one.
  const auto names = walk(parsed->absolute ? std::vector<std::string>{} : root_, parsed->names, 0);
  if (!names || names->size() <= root_.size() ||
      !std::equal(root_.begin(), root_.end(), names->begin(),
                  [](const std::string& a, const std::string& b) { return a == upper(b); })) {
    return std::nullopt;
  }
  fs::path path;
  bool looked_up = false;
  for (size_t i = root_.size(); i < names->size(); ++i) {
    path = find_entry(folder_, path, (*names)[i], found_as_asked_, looked_up);
  }
  if (found_now) *found_now = looked_up && names->size() == root_.size() + 1;
  return path;
}

}  // namespace nodehost
