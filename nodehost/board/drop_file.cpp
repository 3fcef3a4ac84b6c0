/*
 * Turns a drop file into a DropFile in one pass: the file is read whole and split into lines, then
 * the reader for its layout picks lines by number and checks each as it goes. The first line that
 * is missing or malformed throws HostError, so a caller gets a complete DropFile or none. Texts
 * leave the readers as the file's own bytes, with only the blanks around them gone, and are
 * brought to CP437 in one later step that every type passes through. The type has to be settled
 * before reading, from the caller's choice or the file's name; the content is never used to guess
 * it.
 */
#include "nodehost/board/drop_file.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include "nodehost/caller/cp437.h"
#include "nodehost/common/echo_text.h"
#include "nodehost/common/numbers.h"
#include "nodehost/dos/beneath.h"
#include "nodehost/session/host_error.h"

namespace nodehost {
namespace {

// The last character that is no blank is searched from the back, and `base()` gives the position
// just past it. In a text of blanks alone `first` reaches the end and `last` the beginning, so the
// comparison keeps a reversed range from being copied and gives an empty string.
std::string trimmed(const std::string& text) {
  const auto blank = [](unsigned char c) { return c == ' ' || c == '\t'; };
  const auto first = std::find_if_not(text.begin(), text.end(), blank);
  const auto last = std::find_if_not(text.rbegin(), text.rend(), blank).base();
  return first < last ? std::string(first, last) : std::string();
}

std::string upper(std::string text) {
  // A plain char above 0x7F may be negative, which toupper does not accept, so each goes through
  // unsigned char first.
  for (char& c : text)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// For an error of the file as a whole; Lines::fail is the one that also names a line.
[[noreturn]] void fail(const std::filesystem::path& file, const std::string& why) {
  throw HostError(printable(file.string()) + ": " + why);
}

// At most kMostDropFileBytes of a regular file, never waiting on a FIFO.
std::string read_bounded(const std::filesystem::path& file) {
  std::string failure;
  std::optional<std::string> bytes = read_small_file(file, kMostDropFileBytes, failure);
  if (!bytes) fail(file, "cannot read the drop file: " + failure);
  return *std::move(bytes);
}

// The lines of one drop file, counted from 1 as the layouts count them. `layout` ends the error
// for a missing line; only its pointer is kept, so it must outlive the object, as the readers'
// literals do.
class Lines {
 public:
  explicit Lines(const std::filesystem::path& file, const char* layout)
      : file_(file), layout_(layout) {
    const std::string bytes = read_bounded(file);
    // "A\r\nB\n" gives "A" and "B": after B `start` is 5, the size, so a closing line end adds no
    // empty line. Without that last LF the result is the same.
    for (size_t start = 0; start < bytes.size();) {
      size_t end = bytes.find('\n', start);
      // Without this, `end + 1` would wrap from npos to 0 and the loop would start over for ever.
      if (end == std::string::npos) end = bytes.size();
      std::string line = bytes.substr(start, end - start);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      lines_.push_back(line);
      start = end + 1;
    }
  }

  // `number` must be 1 or more, as only the far end is checked. An empty line counts as present
  // and is returned empty.
  const std::string& text(size_t number) const {
    if (number > lines_.size()) {
      fail(number, std::string("missing; ") + layout_);
    }
    return lines_[number - 1];
  }

  // A text without the blanks a board may pad it with.
  std::string words(size_t number) const { return trimmed(text(number)); }

  // `least` and `most` are both allowed values: with 1 and 65535 a node of 1 passes and 0 does
  // not. `what` completes the error "... is not ...".
  template <typename T>
  T number(size_t number, T least, T most, const char* what) const {
    const std::string field = trimmed(text(number));
    const auto value = parse_integer<T>(field);
    if (!value || *value < least || *value > most) {
      fail(number, echo(field) + " is not " + what);
    }
    return *value;
  }

  // A number the host takes only where the board gives one: none when the
  // line is missing or holds no number.
  std::optional<int> number_if_given(size_t number) const {
    // Checked here because text() would throw for a missing line.
    if (number > lines_.size()) return std::nullopt;
    return parse_integer<int>(trimmed(lines_[number - 1]));
  }

  // "COM0:" or "COM0" is a local logon; any other COMn a caller on a port.
  bool local_port(size_t number) const {
    // "com1: " becomes "COM1", whose "1" parses, so it is a caller on a port; "LPT1:" fails on its
    // prefix and "COM" alone on its size.
    std::string port = upper(trimmed(text(number)));
    if (!port.empty() && port.back() == ':') port.pop_back();
    const bool com = port.size() > 3 && port.starts_with("COM") &&
                     parse_integer<uint16_t>(port.substr(3)).has_value();
    if (!com) fail(number, echo(text(number)) + " is not a port COM0 to COMn");
    return port == "COM0";
  }

  // "HH:MM" as the host's HH:MM:SS.
  std::string time_of_day(size_t number) const {
    const std::string field = trimmed(text(number));
    // Size and colon are checked before the field is cut, so both substr calls find two
    // characters. "10:30:15" fails on its size and "10.02" on its colon; neither reaches the range
    // check.
    const auto hours = field.size() == 5 && field[2] == ':' ? parse_integer<int>(field.substr(0, 2))
                                                            : std::nullopt;
    const auto minutes = hours ? parse_integer<int>(field.substr(3, 2)) : std::nullopt;
    // "-1:30" has the right shape and parses as -1 hours, so the lower bounds are needed too.
    if (!hours || !minutes || *hours > 23 || *minutes > 59 || *hours < 0 || *minutes < 0) {
      fail(number, echo(field) + " is not a time of day HH:MM");
    }
    return field + ":00";
  }

  // Public because doorsys_ascii and dorinfo_baud check their own fields outside the class.
  [[noreturn]] void fail(size_t number, const std::string& why) const {
    throw HostError(printable(file_.string()) + " line " + std::to_string(number) + ": " + why);
  }

 private:
  // Kept for the error texts; the file itself is read only in the constructor.
  std::filesystem::path file_;
  const char* layout_;
  std::vector<std::string> lines_;
};

constexpr uint16_t kMostNode = UINT16_MAX;

DropFile read_door32(const std::filesystem::path& file) {
  const Lines lines(file, "a DOOR32.SYS has 11 lines");
  DropFile drop;
  const int comm_type = lines.number<int>(1, 0, 2, "a connection type 0, 1 or 2");
  drop.local = comm_type == 0;
  if (comm_type == 2) drop.socket = lines.number<int>(2, INT32_MIN, INT32_MAX, "a socket handle");
  drop.baud = lines.number<int32_t>(3, 0, INT32_MAX, "a speed in bits per second");
  drop.name = lines.words(6);
  drop.alias = lines.words(7);
  // A line without a number ends as 0, which DropFile takes as no time given.
  drop.minutes_left = lines.number_if_given(9).value_or(0);
  drop.ascii = lines.number<int>(10, 0, 4, "an emulation 0 to 4") == 0;
  drop.node = lines.number<uint16_t>(11, 1, kMostNode, "a node number from 1 to 65535");
  return drop;
}

// Letter case does not matter, so "ng" is an ASCII caller; anything but the two words is refused.
bool doorsys_ascii(const Lines& lines) {
  const std::string graphics = upper(trimmed(lines.text(20)));
  if (graphics != "GR" && graphics != "NG") {
    lines.fail(20, echo(graphics) + " is not GR or NG");
  }
  return graphics == "NG";
}

DropFile read_doorsys(const std::filesystem::path& file) {
  const Lines lines(file, "a DOOR.SYS has 52 lines");
  DropFile drop;
  drop.local = lines.local_port(1);
  drop.baud = lines.number<int32_t>(2, 0, INT32_MAX, "a speed in bits per second");
  drop.node = lines.number<uint16_t>(4, 1, kMostNode, "a node number from 1 to 65535");
  drop.name = lines.words(10);
  drop.location = lines.words(11);
  drop.minutes_left = lines.number_if_given(19).value_or(0);
  drop.ascii = doorsys_ascii(lines);
  // A length of 0 is kept as a value, distinct from the empty optional that the other two layouts
  // leave.
  drop.screen_length = lines.number<int>(21, 0, 255, "a screen length from 0 to 255");
  drop.alias = lines.words(36);
  drop.logon = lines.time_of_day(44);
  drop.kb_up_total = lines.number<uint32_t>(48, 0, UINT32_MAX, "a total of kilobytes");
  drop.kb_down_total = lines.number<uint32_t>(49, 0, UINT32_MAX, "a total of kilobytes");
  return drop;
}

// "2400 BAUD,N,8,1": the speed before the word BAUD.
int32_t dorinfo_baud(const Lines& lines) {
  const std::string field = upper(trimmed(lines.text(5)));
  // In "2400 BAUD,N,8,1" the word is at 5, and the five characters before it trim to "2400".
  // "2400,N,8,1" has no such word and is refused, while "0 BAUD,N,8,1" is a speed of 0.
  const size_t word = field.find("BAUD");
  const auto baud = word == std::string::npos
                        ? std::nullopt
                        : parse_integer<int32_t>(trimmed(field.substr(0, word)));
  if (!baud || *baud < 0) lines.fail(5, echo(field) + " is not a speed like 2400 BAUD,N,8,1");
  return *baud;
}

// The n of DORINFOn.DEF.
std::optional<uint16_t> dorinfo_node(const std::filesystem::path& file) {
  const std::string name = upper(file.filename().string());
  if (!name.starts_with("DORINFO") || !name.ends_with(".DEF")) return std::nullopt;
  // 11 is the length of "DORINFO" and ".DEF" together. The two cannot overlap, so the name is at
  // least that long and the subtraction does not wrap. "DORINFO12.DEF" has 13 characters, which
  // leaves the two from position 7, "12".
  const auto node = parse_integer<uint16_t>(name.substr(7, name.size() - 11));
  return node && *node > 0 ? node : std::nullopt;
}

// This layout gives no alias, logon time, screen length or kilobyte totals, so those keep their
// defaults.
DropFile read_dorinfo(const std::filesystem::path& file) {
  const Lines lines(file, "a DORINFOn.DEF has 13 lines");
  DropFile drop;
  drop.local = lines.local_port(4);
  drop.baud = dorinfo_baud(lines);
  const std::string last = lines.words(8);
  // The space is added only with a last name, so a caller with a first name alone has no trailing
  // blank.
  drop.name = lines.words(7) + (last.empty() ? "" : " " + last);
  drop.location = lines.words(9);
  drop.ascii = lines.number<int>(10, 0, INT32_MAX, "a graphics mode (0 ASCII)") == 0;
  drop.minutes_left = lines.number_if_given(12).value_or(0);
  drop.node = dorinfo_node(file);
  return drop;
}

// The texts' character set where none is given: UTF-8 where they are
// well-formed UTF-8 (a CP437 text of letters above 0x7F almost never is; one
// of ASCII alone reads the same either way), else CP437.
DropCharset charset_of_texts(const DropFile& drop) {
  // The three texts are judged as one, so a single one that is not UTF-8 has them all read as
  // CP437.
  return is_utf8(drop.name + drop.alias + drop.location) ? DropCharset::Utf8 : DropCharset::Cp437;
}

// CP437 is the form DropFile holds, so such texts stay untouched. With Utf8 given there is no
// check for well-formed text first: a CP437 "M\x9aLLER" then comes out as "M?LLER".
void take_texts_in_cp437(DropFile& drop, DropCharset charset) {
  if (charset == DropCharset::Auto) charset = charset_of_texts(drop);
  if (charset == DropCharset::Cp437) return;
  for (std::string* text : {&drop.name, &drop.alias, &drop.location})
    *text = utf8_to_nearest_cp437(*text);
}

}  // namespace

// The match is exact, letter case included: "DOOR32" names no type.
std::optional<DropType> drop_type_named(const std::string& name) {
  for (const DropTypeName& type : kDropTypes) {
    if (type.name == name) return type.value;
  }
  return std::nullopt;
}

// Only the last part of the path counts. A DORINFO name needs a node above 0 to give the type, so
// DORINFO.DEF and DORINFO0.DEF give none.
std::optional<DropType> drop_type_by_name(const std::filesystem::path& file) {
  const std::string name = upper(file.filename().string());
  if (name == "DOOR32.SYS") return DropType::Door32;
  if (name == "DOOR.SYS") return DropType::DoorSys;
  if (dorinfo_node(file)) return DropType::DorInfo;
  return std::nullopt;
}

// A given type wins over the name, even where the name says another: DOOR.SYS given as Door32 is
// read by the DOOR32.SYS layout.
DropType drop_type_of(const std::filesystem::path& file, std::optional<DropType> given) {
  if (given) return *given;
  if (const std::optional<DropType> named = drop_type_by_name(file)) return *named;
  fail(file, kNoDropTypeText);
}

// The last branch takes every type not tested before it, so a new DropType needs its own test here
// or it is read as a DORINFO file.
DropFile read_drop_file(const std::filesystem::path& file, DropType type, DropCharset charset) {
  DropFile drop = type == DropType::Door32    ? read_door32(file)
                  : type == DropType::DoorSys ? read_doorsys(file)
                                              : read_dorinfo(file);
  take_texts_in_cp437(drop, charset);
  drop.file = file;
  return drop;
}

DropFile read_named_drop_file(const std::string& option, const std::filesystem::path& file,
                              DropType type, DropCharset charset) {
  try {
    return read_drop_file(file, type, charset);
  } catch (const HostError& e) {
    throw HostError(option + ": " + e.what());
  }
}

}  // namespace nodehost
