/*
 * Reads a drop file into lines, checks the numeric ones against their ranges and copies what the
 * host needs into a DropFile. read_lines makes sure that the full count of lines is there, which
 * lets Lines index them without a check of its own. A bad line ends the reading with a HostError
 * that names the file and the line.
 */
#include "nodehost/commands/door32.h"

#include <sstream>
#include <vector>

#include "nodehost/commands/numbers.h"
#include "nodehost/dos/beneath.h"
#include "nodehost/dos/echo_text.h"
#include "nodehost/session/host_error.h"

namespace nodehost {
namespace {

constexpr size_t kLines = 11;
constexpr size_t kMostDropFileBytes = 4096;  // eleven lines, each of a few dozen characters

class Lines {
 public:
  Lines(const std::filesystem::path& file, std::vector<std::string> lines)
      : file_(file), lines_(std::move(lines)) {}

  // Lines are numbered from 1, as in the error messages; the number must lie between 1 and kLines,
  // for nothing is checked here.
  const std::string& text(size_t number) const { return lines_[number - 1]; }

  template <typename T>
  T number(size_t number, T least, T most, const char* what) const {
    const auto value = parse_integer<T>(text(number));
    if (!value || *value < least || *value > most) {
      fail(number, echo(text(number)) + " is not " + what);
    }
    return *value;
  }

  [[noreturn]] void fail(size_t number, const std::string& why) const {
    throw HostError(printable(file_.string()) + " line " + std::to_string(number) + ": " + why);
  }

 private:
  std::filesystem::path file_;
  std::vector<std::string> lines_;
};

std::vector<std::string> read_lines(const std::filesystem::path& file) {
  std::string failure;
  const auto bytes = read_small_file(file, kMostDropFileBytes, failure);
  if (!bytes) {
    throw HostError("--door32: " + echo(file.string()) + ": cannot read the drop file: " + failure);
  }
  std::istringstream in(*bytes);
  std::vector<std::string> lines;
  // The count is tested before getline, so reading stops after the eleventh line and whatever
  // follows is ignored.
  for (std::string line; lines.size() < kLines && std::getline(in, line);) {
    // getline splits at the line feed only; the carriage return of a DOS line end would otherwise
    // stay in the names and numbers.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  if (lines.size() < kLines) {
    throw HostError(printable(file.string()) + " line " + std::to_string(lines.size() + 1) +
                    ": missing; a DOOR32.SYS has " + std::to_string(kLines) + " lines");
  }
  return lines;
}

}  // namespace

DropFile read_door32(const std::filesystem::path& file) {
  const Lines lines(file, read_lines(file));
  DropFile drop;
  drop.comm_type = lines.number<int>(1, 0, 2, "a connection type 0, 1 or 2");
  lines.number<long long>(2, 0, INT32_MAX, "a connection handle");
  drop.baud = lines.number<int32_t>(3, 0, INT32_MAX, "a speed in bits per second");
  drop.bbs_name = lines.text(4);
  lines.number<int>(5, 0, INT32_MAX, "a user record number");
  drop.real_name = lines.text(6);
  drop.alias = lines.text(7);
  lines.number<int>(8, 0, INT32_MAX, "a security level");
  lines.number<int>(9, INT32_MIN, INT32_MAX, "minutes left");
  drop.emulation = lines.number<int>(10, 0, 4, "an emulation 0 to 4");
  drop.node = lines.number<uint16_t>(11, 1, UINT16_MAX, "a node number from 1 to 65535");
  return drop;
}

}  // namespace nodehost
