// Command-line pieces the subcommands share: whole-number options with their
// range in the error, the date and time options, and the system folder.
#pragma once

#include <CLI/CLI.hpp>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "nodehost/host_log.h"
#include "nodehost/numbers.h"

namespace nodehost {

template <typename T>
CLI::Option* add_number(CLI::App& app, const std::string& name, T& target,
                        const std::string& help) {
  auto* option = app.add_option_function<std::string>(
      name,
      [&target, name](const std::string& text) {
        const std::optional<T> value = parse_integer<T>(text);
        if (!value) {
          throw CLI::ValidationError(name, "'" + text + "' is not " + integer_range_text<T>());
        }
        target = *value;
      },
      help);
  return option->type_name("N")->default_str(std::to_string(target));
}

// The host's clock at `date` ("YYYY-MM-DD", else today) and `time`
// ("HH:MM:SS", else now), both in local time; throws HostError naming the
// option when a text is not a date or a time.
Clock host_clock_at(const std::string& date, const std::string& time);

// The folder given to --sysdir; throws HostError when it is not a folder.
std::filesystem::path system_folder(const std::filesystem::path& sysdir);

// The host's log: the given file, else NODEHOST.LOG in the system folder.
std::filesystem::path host_log_file(const std::filesystem::path& sysdir,
                                    const std::filesystem::path& given);

}  // namespace nodehost
