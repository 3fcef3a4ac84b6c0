// How each call came in, beside its record: what a 200-byte record cannot
// hold (the protocol, the character set, the window, the terminal type) is
// kept in BINLOG.CON in the system folder, one text line a call:
//
//   INDEX SUM PROTOCOL CHARSET WINDOW TERMINAL
//   17 0c5e91a2 telnet utf8 80x25 xterm-256color
//
// INDEX is the record's place in BINLOG.WYX (from 0) and SUM the FNV-1a
// checksum of its 200 bytes in hex, so that a reader joins a line only to the
// record it was written for: a line whose record is gone (the log moved aside
// and a new one begun) or was cut back joins nothing. A field not known is
// "-". The line is appended right after its record, while the recorder's
// open of the log still holds its deny-write claim, so the lines of all nodes
// stand in the records' order; a reader may see a record a moment before its
// line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <future>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "nodehost/dos/beneath.h"

namespace nodehost {

inline constexpr char kConnectionLogName[] = "BINLOG.CON";
// The lines of a generation of the log, moved aside with it under its
// claim: BINCON.003 beside BINLOG.003.
inline constexpr char kConnectionGenerationStem[] = "BINCON";
// The most bytes a field of a line keeps.
inline constexpr size_t kMostConnectionFieldBytes = 40;

struct Window {
  uint16_t columns = 0;
  uint16_t rows = 0;
  auto operator<=>(const Window&) const = default;
};

// Each field empty (or unset) when not known.
struct Connection {
  std::string protocol;  // telnet, ssh, local, serial, stdio
  std::string charset;   // utf8, cp437, ascii
  std::optional<Window> window;
  std::string terminal;  // the terminal type, "xterm-256color"
  bool operator==(const Connection&) const = default;
};

// What a logon gives to tell how the caller came in, the most sure first.
struct ConnectionClues {
  Connection given;                  // the command line's options
  std::string drop_protocol;         // the drop file's: local, serial or telnet
  bool drop_ascii = false;           // the drop file says the caller takes ASCII
  bool ssh_session = false;          // SSH_CONNECTION or SSH_TTY is set
  bool tty = false;                  // there is a controlling terminal
  std::optional<Window> tty_window;  // its size
  std::string term;                  // TERM
  std::string locale;                // LC_ALL, else LC_CTYPE, else LANG
};

// The call's connection: each field as given, else as the drop file says,
// else from this process's terminal and environment where the caller is on
// it (an ssh or local call); a call with none is "stdio".
Connection detect_connection(const ConnectionClues& clues);

// The clues of this process: its environment and controlling terminal.
ConnectionClues clues_here();

// "80x25" as a window; nullopt for anything else (a side 0 or past 65535).
std::optional<Window> parse_window(std::string_view text);
std::string window_text(const Window& window);

// FNV-1a, 32 bits, of a record's bytes.
uint32_t record_sum(std::span<const uint8_t> record);

// The line for the record at `index` with sum `sum`, its end included; a
// field's blanks and control bytes become '?' and its length is bounded.
std::string connection_line(uint32_t index, uint32_t sum, const Connection& connection);

struct ConnectionEntry {
  uint32_t index = 0;
  uint32_t sum = 0;
  Connection connection;
};
// One line without its end; nullopt for a line that is not one.
std::optional<ConnectionEntry> parse_connection_line(std::string_view line);

// A call's connection line in BINLOG.CON, in the steps of the recorder's
// claim on the log: written under the claim, so the lines of all nodes
// stand in the records' order, and made durable once the claim has gone, so
// the next node does not wait on it. On a shared folder, where each open
// is a round trip, the file is opened in the background as the recorder goes
// to take its claim; a rotation between that open and the claim puts the
// line beside the generation before, where it still joins its record (by
// place and sum). Each step's answer is empty when done, else why not.
class ConnectionLineWriter {
 public:
  ConnectionLineWriter(const Folder& folder, bool in_background);
  ~ConnectionLineWriter();
  ConnectionLineWriter(const ConnectionLineWriter&) = delete;
  ConnectionLineWriter& operator=(const ConnectionLineWriter&) = delete;

  // The recorder goes to take its claim: on a shared folder the file's open begins.
  void open();
  std::string write(const std::string& line);
  // The claim has gone: what was written is flushed, and the file closed.
  std::string settle();

 private:
  const Opened& opened();

  const Folder& folder_;
  bool in_background_;
  std::future<Opened> opening_;
  std::optional<Opened> file_;
  bool written_ = false;  // a line went through file_, which opened
};

// BINLOG.CON of a folder and the lines of its generations (BINCON.001,
// ...), as read once: a missing file is an empty one, a last line without
// its end (a writer cut short) and lines that are not lines are passed over.
class ConnectionLog {
 public:
  explicit ConnectionLog(const std::filesystem::path& folder);
  // The connection of the record at `index` whose bytes sum to `sum`.
  const Connection* find(uint32_t index, uint32_t sum) const;
  bool empty() const { return entries_.empty(); }

 private:
  void read(const std::filesystem::path& file);

  std::map<std::pair<uint32_t, uint32_t>, Connection> entries_;  // by index and sum
};

// "BINCON.003" for a generation's number, 3.
std::string connection_generation_name(unsigned number);

}  // namespace nodehost
