#include "nodehost/cli.h"

#include <ctime>
#include <regex>

#include "nodehost/host_error.h"

namespace nodehost {
namespace {

using namespace std::chrono;

struct LocalNow {
  year_month_day date;
  seconds time_of_day;
};

LocalNow local_now() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return {year_month_day{year{local.tm_year + 1900}, month{unsigned(local.tm_mon + 1)},
                         day{unsigned(local.tm_mday)}},
          hours{local.tm_hour} + minutes{local.tm_min} + seconds{local.tm_sec}};
}

year_month_day parse_date(const std::string& text) {
  static const std::regex form(R"((\d{4})-(\d{2})-(\d{2}))");
  std::smatch m;
  if (std::regex_match(text, m, form)) {
    const year_month_day date{year{std::stoi(m[1])}, month{unsigned(std::stoi(m[2]))},
                              day{unsigned(std::stoi(m[3]))}};
    if (date.ok()) return date;
  }
  throw HostError("--date: '" + text + "' is not a date YYYY-MM-DD");
}

seconds parse_time(const std::string& text) {
  static const std::regex form(R"((\d{2}):(\d{2}):(\d{2}))");
  std::smatch m;
  if (std::regex_match(text, m, form)) {
    const int h = std::stoi(m[1]), min = std::stoi(m[2]), s = std::stoi(m[3]);
    if (h < 24 && min < 60 && s < 60) return hours{h} + minutes{min} + seconds{s};
  }
  throw HostError("--logon: '" + text + "' is not a time HH:MM:SS");
}

}  // namespace

Clock host_clock_at(const std::string& date, const std::string& time) {
  const LocalNow now = local_now();
  const year_month_day day_of_call = date.empty() ? now.date : parse_date(date);
  const seconds time_of_day = time.empty() ? now.time_of_day : parse_time(time);
  return sys_days{day_of_call} + time_of_day;
}

std::filesystem::path system_folder(const std::filesystem::path& sysdir) {
  std::error_code error;
  if (!std::filesystem::is_directory(sysdir, error)) {
    throw HostError("--sysdir: " + sysdir.string() + " is not a folder");
  }
  return sysdir;
}

std::filesystem::path host_log_file(const std::filesystem::path& sysdir,
                                    const std::filesystem::path& given) {
  return given.empty() ? sysdir / "NODEHOST.LOG" : given;
}

}  // namespace nodehost
