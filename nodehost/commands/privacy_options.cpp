/*
 * Adds the options that fill a Privacy while the command line is parsed. The callbacks hold it by
 * reference, so it must outlive the parse.
 */
#include "nodehost/commands/privacy_options.h"

#include <string>
#include <vector>

namespace nodehost {
namespace {

// Refuses an empty name as well as one of blanks alone: in both, find_first_not_of finds nothing.
std::string name_check(const std::string& name) {
  return name.find_first_not_of(' ') == std::string::npos ? "give a caller's name or alias" : "";
}

}  // namespace

void add_privacy_options(CLI::App& command, Privacy& privacy) {
  command
      .add_option_function<std::vector<std::string>>(
          "--hide",
          [&privacy](const std::vector<std::string>& names) {
            // TakeAll hands over the names of every --hide together, one from each use.
            for (const std::string& name : names)
              privacy.hide(name);
          },
          "Leave out the calls of this name or alias (given as often as needed; letter case "
          "and blanks at the ends aside) before anything is counted or drawn")
      ->type_name("NAME")
      ->expected(1)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
      ->check(name_check);
  command.add_flag_callback(
      "--no-locations", [&privacy] { privacy.hide_locations(); }, "Show no caller's location");
}

}  // namespace nodehost
