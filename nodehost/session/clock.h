// The host's clock: seconds of local wall time, as a DOS machine keeps it (no
// time zone), with the host's date and time bytes made from it, the texts the
// command line gives for it, and the stamp of the host's log.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace nodehost {

using Clock = std::chrono::sys_seconds;

// The local wall clock now.
Clock local_now();

// "2026-03-12", a real date; nullopt otherwise.
std::optional<std::chrono::year_month_day> parse_date(std::string_view text);
// "23:50:07", hours below 24; nullopt otherwise.
std::optional<std::chrono::seconds> parse_time(std::string_view text);

// The host's clock at `date` ("YYYY-MM-DD", else today) and `time`
// ("HH:MM:SS", else now); throws HostError naming --date or --logon when a
// text is not a date or a time.
Clock host_clock_at(const std::string& date, const std::string& time);

// Day 1-31, month 1-12, year - 1900; throws HostError outside 1900 to 2155.
std::array<uint8_t, 3> host_date_bytes(Clock when);
// Hour, minute, second.
std::array<uint8_t, 3> host_time_bytes(Clock when);

// "2026-12-22 14:03:07"
std::string format_timestamp(Clock when);

}  // namespace nodehost
