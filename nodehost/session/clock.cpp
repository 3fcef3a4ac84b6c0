/*
 * Reads the local wall clock and the command line's texts into one count of seconds, and cuts that
 * count back into date bytes, time bytes and the log's stamp. The count is built as if local time
 * were UTC, so a day is 86400 seconds and floor<days> finds local midnight. The stamp is made from
 * the same byte triples, so it throws for the same years as host_date_bytes.
 */
#include "nodehost/session/clock.h"

#include <charconv>
#include <cstdio>
#include <ctime>

#include "nodehost/common/echo_text.h"
#include "nodehost/session/host_error.h"

namespace nodehost {
namespace {

using namespace std::chrono;

// The number in `text` at [at, at + width), all digits.
std::optional<int> digits_at(std::string_view text, size_t at, size_t width) {
  int value = 0;
  const char* first = text.data() + at;
  const auto [end, error] = std::from_chars(first, first + width, value);
  // from_chars stops at the first character that is no digit, so "1:" ends short of its width; it
  // does take a minus, so "-5" must be refused by its sign.
  if (error != std::errc() || end != first + width || *first == '+' || *first == '-') {
    return std::nullopt;
  }
  return value;
}

// Three numbers of two or four digits apart by `separator`: "2026-03-12", "23:50:07".
std::optional<std::array<int, 3>> three_fields(std::string_view text, size_t first_width,
                                               char separator) {
  // A date (first width 4) has its fields at 0, 5 and 8 in 10 characters; a time (width 2) at 0, 3
  // and 6 in 8.
  const size_t second = first_width + 1, third = first_width + 4;
  // The size is tested first, which keeps the indexing after it within the text.
  if (text.size() != first_width + 6 || text[first_width] != separator ||
      text[second + 2] != separator) {
    return std::nullopt;
  }
  const auto a = digits_at(text, 0, first_width), b = digits_at(text, second, 2),
             c = digits_at(text, third, 2);
  if (!a || !b || !c) return std::nullopt;
  return std::array<int, 3>{*a, *b, *c};
}

}  // namespace

Clock local_now() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  const year_month_day date{year{local.tm_year + 1900}, month{unsigned(local.tm_mon + 1)},
                            day{unsigned(local.tm_mday)}};
  return sys_days{date} + hours{local.tm_hour} + minutes{local.tm_min} + seconds{local.tm_sec};
}

std::optional<year_month_day> parse_date(std::string_view text) {
  const auto fields = three_fields(text, 4, '-');
  if (!fields) return std::nullopt;
  const year_month_day date{year{(*fields)[0]}, month{unsigned((*fields)[1])},
                            day{unsigned((*fields)[2])}};
  // Digits alone do not make a date: "2026-02-30" gets this far and is refused here.
  if (!date.ok()) return std::nullopt;
  return date;
}

std::optional<seconds> parse_time(std::string_view text) {
  const auto fields = three_fields(text, 2, ':');
  if (!fields) return std::nullopt;
  const auto [h, m, s] = *fields;
  if (h >= 24 || m >= 60 || s >= 60) return std::nullopt;
  return hours{h} + minutes{m} + seconds{s};
}

Clock host_clock_at(const std::string& date, const std::string& time) {
  // One reading serves both defaults, so a midnight passing meanwhile cannot pair one day's date
  // with the next day's time.
  const Clock now = local_now();
  const sys_days today = floor<days>(now);
  sys_days day_of_call = today;
  if (!date.empty()) {
    const auto parsed = parse_date(date);
    if (!parsed) throw HostError("--date: " + echo(date) + " is not a date YYYY-MM-DD");
    day_of_call = sys_days{*parsed};
  }
  seconds time_of_day = now - today;
  if (!time.empty()) {
    const auto parsed = parse_time(time);
    if (!parsed) throw HostError("--logon: " + echo(time) + " is not a time HH:MM:SS");
    time_of_day = *parsed;
  }
  return day_of_call + time_of_day;
}

std::array<uint8_t, 3> host_date_bytes(Clock when) {
  const year_month_day date{floor<days>(when)};
  const int year = int{date.year()} - 1900;
  // Tested before the cast to a byte: 2026 is kept as 126, but 2156 would wrap to 0 and read as
  // 1900.
  if (year < 0 || year > 255) throw HostError("the host keeps years 1900 to 2155");
  return {static_cast<uint8_t>(unsigned{date.day()}), static_cast<uint8_t>(unsigned{date.month()}),
          static_cast<uint8_t>(year)};
}

std::array<uint8_t, 3> host_time_bytes(Clock when) {
  const hh_mm_ss time{when - floor<days>(when)};
  return {static_cast<uint8_t>(time.hours().count()), static_cast<uint8_t>(time.minutes().count()),
          static_cast<uint8_t>(time.seconds().count())};
}

std::string format_timestamp(Clock when) {
  const auto date = host_date_bytes(when);
  const auto time = host_time_bytes(when);
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u %02u:%02u:%02u", 1900 + date[2], date[1],
                date[0], time[0], time[1], time[2]);
  return text;
}

}  // namespace nodehost
