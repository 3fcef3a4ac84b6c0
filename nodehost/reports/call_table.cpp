#include "nodehost/reports/call_table.h"

#include <nlohmann/json.hpp>
#include <sstream>

#include "nodehost/caller/cp437.h"
#include "nodehost/reports/caller_log.h"

namespace nodehost {
namespace {

using calllog::CallRecord;
using calllog::get_text;

template <size_t N>
std::string text_of(const char (&field)[N]) {
  return cp437_to_utf8(get_text(field));
}

// A text field in `width` columns: cut with an ellipsis when longer, padded when shorter.
template <size_t N>
std::string fitted(const char (&field)[N], size_t width) {
  std::string_view text = get_text(field);
  if (text.size() > width) return cp437_to_utf8(text.substr(0, width - 1)) + "\xe2\x80\xa6";
  return cp437_to_utf8(text) + std::string(width - text.size(), ' ');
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

// One call a line, in at most 100 columns.
constexpr char kTableHeading[] =
    "Date       Logon Logout  Min  Node  Speed Name                Location            KbUp "
    " KbDown Yells";

void print_table_row(std::ostream& out, const CallRecord& r) {
  char numbers[64];
  std::snprintf(numbers, sizeof numbers, "%4d %5u %6d", minutes_on_line(r), r.node.get(),
                r.baud.get());
  char totals[64];
  std::snprintf(totals, sizeof totals, "%7d %7d %5u", r.kb_up.get(), r.kb_down.get(),
                r.yells.get());
  out << day_text(day_of(r)) << ' ' << clock_text(r.login_hour, r.login_minute) << ' '
      << clock_text(r.logout_hour, r.logout_minute) << "  " << numbers << ' ' << fitted(r.name, 19)
      << ' ' << fitted(r.location, 16) << ' ' << totals << '\n';
}

// Every field, as the record holds it.
void print_wide_heading(std::ostream& out) {
  char line[512];
  std::snprintf(line, sizeof line,
                "%6s %3s %3s %4s %-8s %-8s %-35s %-25s %-25s %11s %5s %11s %11s %5s %6s %10s "
                "%-35s %s",
                "#", "Day", "Mon", "Year", "Logon", "Logout", "Name", "Location", "UserText",
                "Baud", "Node", "KbDown", "KbUp", "Yells", "Word", "Flags", "SpareText",
                "SpareTail");
  out << line << '\n';
}

void print_wide_row(std::ostream& out, const NumberedRecord& n) {
  const CallRecord& r = n.record;
  char numbers[256];
  std::snprintf(numbers, sizeof numbers, "%11d %5u %11d %11d %5u 0x%04X 0x%08X", r.baud.get(),
                r.node.get(), r.kb_down.get(), r.kb_up.get(), r.yells.get(), r.user_word.get(),
                r.user_flags.get());
  char dates[64];
  std::snprintf(dates, sizeof dates, "%6d %3u %3u %4u", n.index, r.day, r.month, r.year);
  std::ostringstream line;
  line << dates << ' ' << clock_text(r.login_hour, r.login_minute, r.login_second) << ' '
       << clock_text(r.logout_hour, r.logout_minute, r.logout_second) << ' ' << fitted(r.name, 35)
       << ' ' << fitted(r.location, 25) << ' ' << fitted(r.user_text, 25) << ' ' << numbers << ' '
       << fitted(r.spare_text, 35) << ' ' << text_of(r.spare_tail);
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

// A CSV field as RFC 4180 writes it: quoted when it holds a comma, a quote or
// a line end, with its quotes doubled.
std::string csv_field(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (const char c : text)
    quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  return quoted + "\"";
}

void print_csv_heading(std::ostream& out) {
  const nlohmann::ordered_json fields = fields_of({0, calllog::blank_record()});
  std::string line;
  for (const auto& [name, value] : fields.items()) {
    line += (line.empty() ? "" : ",") + name;
  }
  out << line << "\r\n";
}

void print_csv_row(std::ostream& out, const NumberedRecord& n) {
  const nlohmann::ordered_json fields = fields_of(n);
  std::string line;
  for (const auto& [name, value] : fields.items()) {
    line += (line.empty() ? "" : ",") +
            csv_field(value.is_string() ? value.get<std::string>() : value.dump());
  }
  out << line << "\r\n";
}

}  // namespace

void print_log_heading(LogForm form, std::ostream& out) {
  switch (form) {
    case LogForm::Table:
      out << kTableHeading << '\n';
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

void print_log_record(LogForm form, std::ostream& out, const NumberedRecord& n) {
  switch (form) {
    case LogForm::Table:
      print_table_row(out, n.record);
      return;
    case LogForm::Wide:
      print_wide_row(out, n);
      return;
    case LogForm::Csv:
      print_csv_row(out, n);
      return;
    case LogForm::Json:
      out << fields_of(n).dump() << '\n';
      return;
  }
}

}  // namespace nodehost
