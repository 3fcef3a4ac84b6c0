/*
 * Settles how a call came in from the logon's clues and keeps it as a text line in a file beside
 * the caller log. The detected fields are cleaned and joined into a line, which
 * ConnectionLineWriter appends; ConnectionLog later reads such lines into a map keyed by record
 * index and checksum. Both sides rely on one layout: six fields, single blanks between them, "-"
 * for what is not known. What is written is flushed by settle, at the latest from the writer's
 * destructor, where a failure's text is lost.
 */
#include "nodehost/session/connection_line.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <system_error>
#include <vector>

#include "nodehost/common/control_byte.h"
#include "nodehost/common/retry.h"

namespace nodehost {
namespace {

// Room to spare for a written line: 10 digits, 8 digits, an 11-byte window, three fields of 40 and
// five blanks make 154 bytes.
constexpr size_t kMostLineBytes = 256;

bool is_ssh_or_local(const std::string& protocol) {
  return protocol == "ssh" || protocol == "local";
}

// The character set a locale's terminal takes: UTF-8, else 7-bit ASCII.
std::string charset_of_locale(const std::string& locale) {
  // No locale says nothing of the terminal, so the set stays unknown; a locale such as "C" does
  // count, as ASCII.
  if (locale.empty()) return "";
  std::string upper;
  for (const char c : locale)
    upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const bool utf8 =
      upper.find("UTF-8") != std::string::npos || upper.find("UTF8") != std::string::npos;
  return utf8 ? "utf8" : "ascii";
}

std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? "" : value;
}

// Keeps the line's shape: an empty text still fills its place as "-", a blank cannot shift the
// later fields, and a line feed cannot begin a new line.
std::string field(std::string_view text) {
  if (text.empty()) return "-";
  std::string out(text.substr(0, kMostConnectionFieldBytes));
  for (char& c : out) {
    if (c == ' ' || is_control_byte(c)) c = '?';
  }
  return out;
}

std::string unknown_as_empty(std::string_view field) {
  return field == "-" ? "" : std::string(field);
}

// The whole text must be the number. A minus sign fails for the unsigned types used here, and a
// value too large for its type, such as 99999 in 16 bits, is an error and not cut down.
template <typename Number>
std::optional<Number> number_in(std::string_view text, int base) {
  Number value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

// Stops after seven fields, enough for the caller to see that there are more than six. Two blanks
// in a row give an empty field between them.
std::vector<std::string_view> fields_of(std::string_view line) {
  std::vector<std::string_view> fields;
  while (fields.size() <= 6) {
    const size_t blank = line.find(' ');
    fields.push_back(line.substr(0, blank));
    if (blank == std::string_view::npos) break;
    line.remove_prefix(blank + 1);
  }
  return fields;
}

}  // namespace

Connection detect_connection(const ConnectionClues& clues) {
  Connection c = clues.given;
  if (c.protocol.empty()) c.protocol = clues.drop_protocol;
  if (c.protocol.empty()) c.protocol = clues.ssh_session ? "ssh" : clues.tty ? "local" : "stdio";
  // Taken before the terminal is considered, so it holds for a serial or telnet caller too, and
  // wins over the locale.
  if (c.charset.empty() && clues.drop_ascii) c.charset = "ascii";
  // This process's terminal is the caller's only when the caller is on it.
  if (!is_ssh_or_local(c.protocol) || !clues.tty) return c;
  if (c.terminal.empty()) c.terminal = clues.term;
  if (!c.window) c.window = clues.tty_window;
  if (c.charset.empty()) c.charset = charset_of_locale(clues.locale);
  return c;
}

ConnectionClues clues_here() {
  ConnectionClues clues;
  clues.ssh_session = !environment("SSH_CONNECTION").empty() || !environment("SSH_TTY").empty();
  clues.term = environment("TERM");
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    clues.locale = environment(name);
    if (!clues.locale.empty()) break;
  }
  // /dev/tty is the controlling terminal even when the standard streams are redirected; the open
  // fails when the process has none.
  const int tty = ::open("/dev/tty", O_RDONLY | O_NOCTTY | O_CLOEXEC);
  if (tty < 0) return clues;
  clues.tty = true;
  winsize size{};
  // A terminal may report 0 by 0 for a size it does not know; the window then stays unset.
  if (::ioctl(tty, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
    clues.tty_window = Window{size.ws_col, size.ws_row};
  }
  ::close(tty);
  return clues;
}

std::optional<Window> parse_window(std::string_view text) {
  const size_t x = text.find('x');
  if (x == std::string_view::npos) return std::nullopt;
  // The split is at the first 'x', so "80x25x1" leaves "25x1" for the rows, which is no number.
  const auto columns = number_in<uint16_t>(text.substr(0, x), 10);
  const auto rows = number_in<uint16_t>(text.substr(x + 1), 10);
  if (!columns || !rows || *columns == 0 || *rows == 0) return std::nullopt;
  return Window{*columns, *rows};
}

std::string window_text(const Window& window) {
  return std::to_string(window.columns) + "x" + std::to_string(window.rows);
}

uint32_t record_sum(std::span<const uint8_t> record) {
  uint32_t sum = 2166136261u;
  for (const uint8_t byte : record) {
    // The product wraps modulo 2^32 as the hash requires. Changing the order or the constants
    // would part the lines already on disk from their records.
    sum = (sum ^ byte) * 16777619u;
  }
  return sum;
}

std::string connection_line(uint32_t index, uint32_t sum, const Connection& c) {
  char head[32];
  std::snprintf(head, sizeof head, "%u %08x ", index, sum);
  return head + field(c.protocol) + ' ' + field(c.charset) + ' ' +
         (c.window ? window_text(*c.window) : "-") + ' ' + field(c.terminal) + '\n';
}

std::optional<ConnectionEntry> parse_connection_line(std::string_view line) {
  const std::vector<std::string_view> f = fields_of(line);
  if (f.size() != 6 || line.size() > kMostLineBytes) return std::nullopt;
  const auto index = number_in<uint32_t>(f[0], 10);
  // The sum is written padded to eight digits, so a shorter one is a damaged line, not a small
  // number.
  const auto sum = f[1].size() == 8 ? number_in<uint32_t>(f[1], 16) : std::nullopt;
  const auto window = f[4] == "-" ? std::optional<Window>() : parse_window(f[4]);
  if (!index || !sum || (f[4] != "-" && !window)) return std::nullopt;
  for (const std::string_view text : f) {
    if (text.empty()) return std::nullopt;
  }
  ConnectionEntry entry{*index, *sum, {}};
  entry.connection = {unknown_as_empty(f[2]), unknown_as_empty(f[3]), window,
                      unknown_as_empty(f[5])};
  return entry;
}

namespace {

// O_APPEND puts each write at the file's present end, so nodes sharing the file do not overwrite
// each other's lines. O_NOFOLLOW refuses a symbolic link in the file's place.
Opened open_connection_log(const Folder& folder) {
  return folder.open(kConnectionLogName, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW, 0664);
}

std::string failed_on(const Folder& folder, const std::string& why) {
  return why.empty() ? "" : (folder.path() / kConnectionLogName).string() + ": " + why;
}

// A short write goes on from where it stopped and an interrupted one is tried again; a write of 0
// bytes counts as a failure, or the loop could spin.
std::string write_line(int fd, const std::string& line) {
  size_t put = 0;
  while (put < line.size()) {
    const ssize_t n = ::write(fd, line.data() + put, line.size() - put);
    if (n > 0) put += static_cast<size_t>(n);
    if (n < 0 && errno != EINTR) return std::strerror(errno);
    if (n == 0) return "wrote nothing";
  }
  return "";
}

std::string flush_line(int fd) {
  return retry_interrupted([&] { return ::fdatasync(fd); }) == 0 ? "" : std::strerror(errno);
}

}  // namespace

// The folder is kept by reference and used by the background open, so it must outlive the writer.
ConnectionLineWriter::ConnectionLineWriter(const Folder& folder, bool in_background)
    : folder_(folder), in_background_(in_background) {}

ConnectionLineWriter::~ConnectionLineWriter() {
  settle();
}

void ConnectionLineWriter::open() {
  if (!in_background_ || file_ || opening_.valid()) return;
  opening_ = std::async(std::launch::async, [this] { return open_connection_log(folder_); });
}

// Waits for a background open if there is one, else opens now. The outcome is kept, failure
// included, so later writes do not try again until settle has cleared it.
const Opened& ConnectionLineWriter::opened() {
  if (opening_.valid()) file_.emplace(opening_.get());
  if (!file_) file_.emplace(open_connection_log(folder_));
  return *file_;
}

std::string ConnectionLineWriter::write(const std::string& line) {
  const Opened& file = opened();
  if (!file.ok()) return failed_on(folder_, file.failure());
  // Set before the write, so that a line that failed half way is still flushed by settle.
  written_ = true;
  return failed_on(folder_, write_line(file.fd(), line));
}

std::string ConnectionLineWriter::settle() {
  if (opening_.valid()) opening_.get();  // opened for no line: closed unwritten
  const std::string why = written_ ? flush_line(file_->fd()) : "";
  // Forgetting the file makes the next write open it by name again.
  file_.reset();
  written_ = false;
  return failed_on(folder_, why);
}

std::string connection_generation_name(unsigned number) {
  char digits[8];
  std::snprintf(digits, sizeof digits, ".%03u", number);
  return kConnectionGenerationStem + std::string(digits);
}

namespace {

// Whether a name is a generation's lines, as DOS spells it in any case.
bool is_connection_generation(const std::string& name) {
  const std::string_view stem = kConnectionGenerationStem;
  if (name.size() != stem.size() + 4 || name[stem.size()] != '.') return false;
  // The stem is in capitals, so raising the name alone is enough: "bincon.003" matches.
  for (size_t i = 0; i < stem.size(); ++i) {
    if (std::toupper(static_cast<unsigned char>(name[i])) != stem[i]) return false;
  }
  return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(stem.size()) + 1, name.end(),
                     [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

ConnectionLog::ConnectionLog(const std::filesystem::path& folder) {
  std::error_code error;
  // With the error code passed, a folder that cannot be opened gives an empty walk instead of an
  // exception.
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    if (is_connection_generation(entry.path().filename().string())) read(entry.path());
  }
  // Read last, so where a generation holds the same index and sum, the current file's line
  // replaces it.
  read(folder / kConnectionLogName);
}

void ConnectionLog::read(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    // getline sets eof when the text ran out before a line feed; a last line with its end does not
    // come here.
    if (in.eof()) break;  // no line end: a line cut short
    if (const auto entry = parse_connection_line(line)) {
      entries_[{entry->index, entry->sum}] = entry->connection;
    }
  }
}

// The pointer is into the map and lasts as long as the log itself.
const Connection* ConnectionLog::find(uint32_t index, uint32_t sum) const {
  const auto found = entries_.find({index, sum});
  return found == entries_.end() ? nullptr : &found->second;
}

}  // namespace nodehost
