#include "nodehost/reports/call_table.h"

#include <algorithm>
#include <array>
#include <nlohmann/json.hpp>
#include <sstream>
#include <vector>

#include "nodehost/caller/cp437.h"
#include "nodehost/caller/seven_bit.h"
#include "nodehost/common/control_byte.h"
#include "nodehost/reports/caller_log.h"

namespace nodehost {
namespace {

using calllog::CallRecord;
using calllog::get_text;

template <size_t N>
std::string text_of(const char (&field)[N]) {
  return cp437_to_utf8(get_text(field));
}

constexpr char kEllipsis[] = "\xe2\x80\xa6";

// Each byte of a record's text as the table shows it: a control byte as its
// CP437 glyph, or every byte in 7-bit ASCII (a control byte as '?').
std::vector<std::string> shown_characters(std::string_view cp437, const LogStyle& style) {
  std::vector<std::string> shown;
  for (const unsigned char byte : cp437) {
    shown.emplace_back(style.seven_bit ? cp437_seven_bit(byte) : cp437_glyph(byte));
  }
  return shown;
}

size_t columns_of(const std::string& character, const LogStyle& style) {
  return style.seven_bit ? character.size() : 1;
}

// A text in `width` columns: cut with an ellipsis ('~' in 7-bit ASCII) when
// longer, padded when shorter.
std::string fitted_text(std::string_view cp437, size_t width, const LogStyle& style) {
  const std::vector<std::string> shown = shown_characters(cp437, style);
  size_t total = 0;
  for (const std::string& c : shown)
    total += columns_of(c, style);
  std::string text;
  size_t used = 0;
  const size_t room = total > width ? width - 1 : width;
  for (const std::string& c : shown) {
    if (used + columns_of(c, style) > room) break;
    text += c;
    used += columns_of(c, style);
  }
  if (total > width) {
    text += style.seven_bit ? "~" : kEllipsis;
    ++used;
  }
  return text + std::string(width - used, ' ');
}

template <size_t N>
std::string fitted(const char (&field)[N], size_t width, const LogStyle& style) {
  return fitted_text(get_text(field), width, style);
}

template <size_t N>
std::string shown_text(const char (&field)[N], const LogStyle& style) {
  std::string text;
  for (const std::string& c : shown_characters(get_text(field), style))
    text += c;
  return text;
}

std::string without_trailing_blanks(std::string line) {
  line.erase(line.find_last_not_of(' ') + 1);
  return line;
}

std::string clock_text(uint8_t hour, uint8_t minute) {
  char text[16];
  std::snprintf(text, sizeof text, "%02u:%02u", hour, minute);
  return text;
}

std::string clock_text(uint8_t hour, uint8_t minute, uint8_t second) {
  char text[16];
  std::snprintf(text, sizeof text, "%02u:%02u:%02u", hour, minute, second);
  return text;
}

std::string number_text(long value, size_t width) {
  char text[32];
  std::snprintf(text, sizeof text, "%*ld", static_cast<int>(width), value);
  return text;
}

// The table's columns, in order, with their widths. A narrow terminal leaves
// out the highest `keep` first (yells, KB down, KB up, speed, logout, node,
// minutes); Date, Logon, Name and Location (0) always stay.
struct Column {
  const char* heading;
  size_t width;
  int keep;
  bool right;  // a number, aligned right
  std::string (*cell)(const CallRecord& r, size_t width, const LogStyle& style);
};

constexpr size_t kNarrowestText = 5;  // the fewest columns a cut name or location keeps
constexpr size_t kSpeedColumn = 5;
constexpr size_t kNameColumn = 6;
constexpr size_t kLocationColumn = 7;

const std::array<Column, 11> kColumns = {{
    {"Date", 10, 0, false,
     [](const CallRecord& r, size_t, const LogStyle&) { return day_text(day_of(r)); }},
    {"Logon", 5, 0, false,
     [](const CallRecord& r, size_t, const LogStyle&) {
       return clock_text(r.login_hour, r.login_minute);
     }},
    {"Logout", 6, 3, false,  // as wide as its heading
     [](const CallRecord& r, size_t, const LogStyle&) {
       return clock_text(r.logout_hour, r.logout_minute) + " ";
     }},
    {"Min", 4, 1, true,
     [](const CallRecord& r, size_t w, const LogStyle&) {
       return number_text(minutes_on_line(r), w);
     }},
    {"Node", 5, 2, true,
     [](const CallRecord& r, size_t w, const LogStyle&) { return number_text(r.node.get(), w); }},
    {"Speed", 6, 4, true,
     [](const CallRecord& r, size_t w, const LogStyle&) { return number_text(r.baud.get(), w); }},
    {"Name", 19, 0, false,
     [](const CallRecord& r, size_t w, const LogStyle& style) { return fitted(r.name, w, style); }},
    {"Location", 16, 0, false,
     [](const CallRecord& r, size_t w, const LogStyle& style) {
       return fitted(r.location, w, style);
     }},
    {"KbUp", 7, 5, true,
     [](const CallRecord& r, size_t w, const LogStyle&) { return number_text(r.kb_up.get(), w); }},
    {"KbDown", 7, 6, true,
     [](const CallRecord& r, size_t w, const LogStyle&) {
       return number_text(r.kb_down.get(), w);
     }},
    {"Yells", 5, 7, true,
     [](const CallRecord& r, size_t w, const LogStyle&) { return number_text(r.yells.get(), w); }},
}};

struct Layout {
  std::array<bool, kColumns.size()> shown{};
  std::array<size_t, kColumns.size()> width{};
};

size_t layout_width(const Layout& l) {
  size_t total = 0;
  size_t count = 0;
  for (size_t i = 0; i < kColumns.size(); ++i) {
    if (l.shown[i]) total += l.width[i] + (count++ > 0 ? 1 : 0);
  }
  return total;
}

// The columns that fit in `width`: the least kept left out first, then the
// location and the name cut down to kNarrowestText.
Layout layout_for(size_t width) {
  Layout l;
  for (size_t i = 0; i < kColumns.size(); ++i) {
    l.shown[i] = true;
    l.width[i] = kColumns[i].width;
  }
  for (int keep = static_cast<int>(kColumns.size()); keep > 0 && layout_width(l) > width; --keep) {
    for (size_t i = 0; i < kColumns.size(); ++i) {
      if (kColumns[i].keep == keep) l.shown[i] = false;
    }
  }
  for (const size_t text : {kLocationColumn, kNameColumn}) {
    const size_t over = layout_width(l) > width ? layout_width(l) - width : 0;
    l.width[text] -= std::min(over, l.width[text] - kNarrowestText);
  }
  return l;
}

std::string table_heading(const LogStyle& style) {
  const Layout l = layout_for(style.width);
  std::string line;
  for (size_t i = 0; i < kColumns.size(); ++i) {
    if (!l.shown[i]) continue;
    if (!line.empty()) line += ' ';
    const std::string_view heading = kColumns[i].heading;
    line += kColumns[i].right ? std::string(l.width[i] - heading.size(), ' ') + std::string(heading)
                              : fitted_text(heading, l.width[i], style);
  }
  return fitted_line(without_trailing_blanks(line), style);
}

// The word the speed column gives a call that came in other than on a
// serial line, whose speed means nothing; empty for a serial or unknown one.
std::string connection_word(const Connection* c) {
  static const std::array<std::pair<std::string_view, std::string_view>, 4> kWords = {
      {{"telnet", "Telnet"}, {"ssh", "SSH"}, {"local", "Local"}, {"stdio", "Stdio"}}};
  if (c == nullptr) return "";
  for (const auto& [protocol, word] : kWords) {
    if (c->protocol == protocol) return std::string(word);
  }
  return "";
}

void print_table_row(std::ostream& out, const NumberedRecord& n, const LogStyle& style) {
  const Layout l = layout_for(style.width);
  const std::string word = style.connection_for_speed ? connection_word(n.connection) : "";
  std::string line;
  for (size_t i = 0; i < kColumns.size(); ++i) {
    if (!l.shown[i]) continue;
    if (!line.empty()) line += ' ';
    const bool as_word = i == kSpeedColumn && !word.empty();
    line += as_word ? std::string(l.width[i] - word.size(), ' ') + word
                    : kColumns[i].cell(n.record, l.width[i], style);
  }
  out << fitted_line(without_trailing_blanks(line), style) << '\n';
}

// How the call came in, each field or "-", in the wide form's column: empty
// when not known.
constexpr size_t kConnectionWidth = 34;
std::string connection_text(const Connection* c) {
  if (c == nullptr) return "";
  const auto known = [](const std::string& field) { return field.empty() ? "-" : field; };
  return known(c->protocol) + ' ' + known(c->charset) + ' ' +
         (c->window ? window_text(*c->window) : "-") + ' ' + known(c->terminal);
}

// JSON's null for a field not known.
nlohmann::ordered_json known_or_null(const std::string& field) {
  return field.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(field);
}

// {"protocol", "charset", "columns", "rows", "terminal"}, or null when not known.
nlohmann::ordered_json connection_json(const Connection* c) {
  if (c == nullptr) return nullptr;
  nlohmann::ordered_json j;
  j["protocol"] = known_or_null(c->protocol);
  j["charset"] = known_or_null(c->charset);
  j["columns"] = c->window ? nlohmann::ordered_json(c->window->columns) : nlohmann::ordered_json();
  j["rows"] = c->window ? nlohmann::ordered_json(c->window->rows) : nlohmann::ordered_json();
  j["terminal"] = known_or_null(c->terminal);
  return j;
}

// Every field, as the record holds it.
void print_wide_heading(std::ostream& out) {
  char line[512];
  std::snprintf(line, sizeof line,
                "%6s %3s %3s %4s %-8s %-8s %-35s %-25s %-25s %11s %5s %11s %11s %5s %6s %10s "
                "%-*s %-35s %s",
                "#", "Day", "Mon", "Year", "Logon", "Logout", "Name", "Location", "UserText",
                "Baud", "Node", "KbDown", "KbUp", "Yells", "Word", "Flags",
                static_cast<int>(kConnectionWidth), "Connection", "SpareText", "SpareTail");
  out << line << '\n';
}

void print_wide_row(std::ostream& out, const NumberedRecord& n, const LogStyle& style) {
  const CallRecord& r = n.record;
  char numbers[256];
  std::snprintf(numbers, sizeof numbers, "%11d %5u %11d %11d %5u 0x%04X 0x%08X", r.baud.get(),
                r.node.get(), r.kb_down.get(), r.kb_up.get(), r.yells.get(), r.user_word.get(),
                r.user_flags.get());
  char dates[64];
  std::snprintf(dates, sizeof dates, "%6d %3u %3u %4u", n.index, r.day, r.month, r.year);
  std::ostringstream line;
  line << dates << ' ' << clock_text(r.login_hour, r.login_minute, r.login_second) << ' '
       << clock_text(r.logout_hour, r.logout_minute, r.logout_second) << ' '
       << fitted(r.name, 35, style) << ' ' << fitted(r.location, 25, style) << ' '
       << fitted(r.user_text, 25, style) << ' ' << numbers << ' '
       << fitted_text(connection_text(n.connection), kConnectionWidth, style) << ' '
       << fitted(r.spare_text, 35, style) << ' ' << shown_text(r.spare_tail, style);
  out << without_trailing_blanks(line.str()) << '\n';
}

// The raw fields, by name, beside the record's place and its day.
nlohmann::ordered_json fields_of(const NumberedRecord& n) {
  const CallRecord& r = n.record;
  nlohmann::ordered_json j;
  j["index"] = n.index;
  j["date"] = day_text(day_of(r));
  j["day"] = r.day;
  j["month"] = r.month;
  j["year"] = r.year;
  j["login_hour"] = r.login_hour;
  j["login_minute"] = r.login_minute;
  j["login_second"] = r.login_second;
  j["logout_hour"] = r.logout_hour;
  j["logout_minute"] = r.logout_minute;
  j["logout_second"] = r.logout_second;
  j["name"] = text_of(r.name);
  j["location"] = text_of(r.location);
  j["user_text"] = text_of(r.user_text);
  j["baud"] = r.baud.get();
  j["node"] = r.node.get();
  j["kb_down"] = r.kb_down.get();
  j["kb_up"] = r.kb_up.get();
  j["yells"] = r.yells.get();
  j["user_word"] = r.user_word.get();
  j["user_flags"] = r.user_flags.get();
  j["spare_text"] = text_of(r.spare_text);
  j["spare_tail"] = text_of(r.spare_tail);
  return j;
}

// A CSV field as RFC 4180 writes it: quoted when it holds a comma, a quote, a
// line end or another control byte, with its quotes doubled.
std::string csv_field(const std::string& text) {
  const bool plain = std::none_of(
      text.begin(), text.end(), [](char c) { return c == ',' || c == '"' || is_control_byte(c); });
  if (plain) return text;
  std::string quoted = "\"";
  for (const char c : text)
    quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  return quoted + "\"";
}

// A UTF-8 text with each control byte as the table shows it.
std::string with_control_glyphs(const std::string& text, const LogStyle& style) {
  std::string shown;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    const bool control = is_control_byte(byte);
    if (!control) shown += c;
    if (control) shown += style.seven_bit ? std::string(cp437_seven_bit(byte)) : cp437_glyph(byte);
  }
  return shown;
}

// A text that a spreadsheet would take for a formula goes behind a "'".
std::string csv_text(const std::string& text, const LogStyle& style) {
  const bool formula =
      !text.empty() && std::string_view("=+-@\t\r").find(text[0]) != std::string_view::npos;
  const std::string shown = style.terminal ? with_control_glyphs(text, style) : text;
  return csv_field(formula ? "'" + shown : shown);
}

void print_csv_heading(std::ostream& out) {
  const nlohmann::ordered_json fields = fields_of({0, calllog::blank_record()});
  std::string line;
  for (const auto& [name, value] : fields.items()) {
    line += (line.empty() ? "" : ",") + name;
  }
  out << line << "\r\n";
}

void print_csv_row(std::ostream& out, const NumberedRecord& n, const LogStyle& style) {
  const nlohmann::ordered_json fields = fields_of(n);
  std::string line;
  for (const auto& [name, value] : fields.items()) {
    line +=
        (line.empty() ? "" : ",") +
        (value.is_string() ? csv_text(value.get<std::string>(), style) : csv_field(value.dump()));
  }
  out << line << "\r\n";
}

// The record's fields and how the call came in; a connection's text that is
// not UTF-8 (a hand-edited file) shows U+FFFD where it is not.
void print_json_row(std::ostream& out, const NumberedRecord& n) {
  nlohmann::ordered_json fields = fields_of(n);
  fields["connection"] = connection_json(n.connection);
  out << fields.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
}

}  // namespace

std::string fitted_line(const std::string& text, const LogStyle& style) {
  const auto starts_character = [](char c) { return (c & 0xC0) != 0x80; };
  const auto columns =
      static_cast<size_t>(std::count_if(text.begin(), text.end(), starts_character));
  if (columns <= style.width || style.width == 0) return text;
  size_t end = 0;
  for (size_t kept = 0; kept < style.width; ++end) {
    if (starts_character(text[end]) && ++kept == style.width) break;
  }
  return text.substr(0, end) + (style.seven_bit ? "~" : kEllipsis);
}

void print_log_heading(LogForm form, const LogStyle& style, std::ostream& out) {
  switch (form) {
    case LogForm::Table:
      out << table_heading(style) << '\n';
      return;
    case LogForm::Wide:
      print_wide_heading(out);
      return;
    case LogForm::Csv:
      print_csv_heading(out);
      return;
    case LogForm::Json:
      return;
  }
}

void print_log_record(LogForm form, const LogStyle& style, std::ostream& out,
                      const NumberedRecord& n) {
  switch (form) {
    case LogForm::Table:
      print_table_row(out, n, style);
      return;
    case LogForm::Wide:
      print_wide_row(out, n, style);
      return;
    case LogForm::Csv:
      print_csv_row(out, n, style);
      return;
    case LogForm::Json:
      print_json_row(out, n);
      return;
  }
}

}  // namespace nodehost
