/*
 * Turns a command line into either a parsed subcommand ready to run or a finished exit status.
 * parse_command_line checks the first argument itself, then lets CLI11 parse; a failure goes
 * through reached_command and usage_text to usage_error, which prints one line on standard error.
 * The name lists read from the CLI11 objects serve both the checks and the suggestions for
 * mistyped names. add_help_command has to run before parse_command_line, which looks that
 * subcommand up by name.
 */
#include "nodehost/commands/usage.h"

#include <algorithm>
#include <iostream>
#include <memory>
#include <sstream>

#include "nodehost/commands/help_layout.h"
#include "nodehost/common/echo_text.h"

namespace nodehost {
namespace {

constexpr char kHelpCommand[] = "help";

std::string program_path(const CLI::App& command) {
  const CLI::App* parent = command.get_parent();
  // The root is called nodehost whatever name its App holds; a subcommand view under it gives
  // "nodehost view".
  return parent ? program_path(*parent) + " " + command.get_name() : "nodehost";
}

std::vector<std::string> subcommand_names(const CLI::App& app) {
  std::vector<std::string> names;
  // The empty filter asks CLI11 for the subcommands that are defined; without an argument
  // get_subcommands gives those the command line named, which reached_command relies on.
  for (const CLI::App* sub : app.get_subcommands({}))
    names.push_back(sub->get_name());
  return names;
}

std::vector<std::string> option_names(const CLI::App& command) {
  std::vector<std::string> names;
  for (const CLI::Option* option : command.get_options()) {
    // CLI11 keeps the names without their dashes, so these are put back to match what was typed. A
    // positional has neither kind of name and adds nothing.
    for (const std::string& name : option->get_lnames())
      names.push_back("--" + name);
    for (const std::string& name : option->get_snames())
      names.push_back("-" + name);
  }
  return names;
}

std::string with_nearest(const std::string& what, const std::string& typed,
                         const std::vector<std::string>& names) {
  const std::optional<std::string> meant = nearest_name(typed, names);
  return "unknown " + what + " " + echo(typed) + (meant ? "; did you mean '" + *meant + "'?" : "");
}

// The subcommand the command line reached: the deepest one it named.
const CLI::App& reached_command(const CLI::App& app) {
  // Returns on its first pass: it takes the first parsed subcommand, if there is one, and goes
  // down from there.
  for (const CLI::App* sub : app.get_subcommands())
    return reached_command(*sub);
  return app;
}

// What an argument the command did not expect was probably meant to be.
std::string unexpected_text(const CLI::App& command, const std::string& argument) {
  if (argument.starts_with('-')) {
    // A value after '=' is cut off before the lookup, so "--nod=3" is looked up as "--nod";
    // without a '=' find gives npos and substr keeps the whole argument.
    return with_nearest("option", argument.substr(0, argument.find('=')), option_names(command));
  }
  if (command.get_parent() == nullptr) {
    return with_nearest("subcommand", argument, subcommand_names(command));
  }
  return "unexpected argument " + echo(argument);
}

std::string usage_text(const CLI::App& command, const CLI::ParseError& error) {
  const std::vector<std::string> extras = command.remaining();
  // Leftover arguments get a text of our own, built from the first of them; other errors keep the
  // library's message.
  if (dynamic_cast<const CLI::ExtrasError*>(&error) && !extras.empty()) {
    return unexpected_text(command, extras.front());
  }
  return error.what();
}

// The help of the program or of one subcommand itself (CLI11's help() would give the help
// of the subcommand the command line chose).
std::string help_of(const CLI::App& command) {
  return command.get_formatter()->make_help(&command, program_path(command),
                                            CLI::AppFormatMode::Normal);
}

int usage_error(const CLI::App& command, const std::string& text) {
  const std::string path = program_path(command);
  std::cerr << path << ": " << printable(text, kMostMessage) << " (see '" << path << " --help')\n";
  return kExitUsage;
}

// A first argument that is neither one of the program's options nor a
// subcommand, which the parser would only call a missing subcommand.
std::optional<std::string> unknown_first(const CLI::App& app, int argc, char** argv) {
  if (argc < 2) return std::nullopt;
  const std::string first = argv[1];
  const bool option = first.starts_with('-');
  const std::string name = option ? first.substr(0, first.find('=')) : first;
  const std::vector<std::string> names = option ? option_names(app) : subcommand_names(app);
  // A known name is left to the parser, with its value: "--version=x" is compared as "--version"
  // and passes here.
  if (std::find(names.begin(), names.end(), name) != names.end()) return std::nullopt;
  return with_nearest(option ? "option" : "subcommand", name, names);
}

// Wraps descriptions and footers before CLI11 lays them out. Texts beside a name get the narrower
// meaning_columns(), the others the full width.
class FittingFormatter : public CLI::Formatter {
 public:
  explicit FittingFormatter(size_t columns) : columns_(columns) {}

  std::string make_description(const CLI::App* app) const override {
    return fitted(CLI::Formatter::make_description(app), columns_);
  }
  std::string make_footer(const CLI::App* app) const override {
    return fitted(CLI::Formatter::make_footer(app), columns_);
  }
  std::string make_option_desc(const CLI::Option* option) const override {
    return fitted(CLI::Formatter::make_option_desc(option), meaning_columns());
  }
  std::string make_subcommand(const CLI::App* sub) const override {
    std::stringstream out;
    CLI::detail::format_help(out, sub->get_display_name(),
                             fitted(sub->get_description(), meaning_columns()), column_width_);
    return out.str();
  }

 private:
  // With 79 columns and a name column of 30, 49 are left for the meaning. The subtraction is
  // unsigned, so columns_ must not be below column_width_, or the width wraps round to a huge
  // number.
  size_t meaning_columns() const { return columns_ - column_width_; }
  size_t columns_;
};

}  // namespace

void fit_help_in(CLI::App& app, size_t columns) {
  // A CLI11 subcommand copies its parent's formatter pointer when it is created; one added earlier
  // would keep the default layout.
  app.formatter(std::make_shared<FittingFormatter>(columns));
}

// Reaches the subcommands that exist at the time of the call, so it belongs after they are added.
void add_version_flags(CLI::App& app, const std::string& version) {
  app.set_version_flag("-V,--version", version);
  for (CLI::App* sub : app.get_subcommands({}))
    sub->set_version_flag("-V,--version", version);
}

void add_help_command(CLI::App& app) {
  CLI::App* help =
      app.add_subcommand(kHelpCommand, "Print the help of nodehost or of a subcommand");
  help->add_option("subcommand")
      ->description("The subcommand whose help to print [none: nodehost's own]")
      ->type_name("SUBCOMMAND")
      ->check([&app](const std::string& name) {
        // The names are read when the check runs, so subcommands added after this one count too.
        // The lambda holds a reference to app, which must outlive the parse. An empty string
        // accepts the value, any other text is the error.
        const std::vector<std::string> names = subcommand_names(app);
        if (std::find(names.begin(), names.end(), name) != names.end()) return std::string();
        return with_nearest("subcommand", name, names);
      });
}

void needs_one_of(CLI::Option* option, const std::vector<const CLI::Option*>& others) {
  std::string names;
  for (const CLI::Option* other : others)
    names += (names.empty() ? "" : " or ") + other->get_name();
  // CLI11 runs checks after it has read the whole line, so the options may come in either order.
  // The list is captured by copy because callers pass a temporary; the options it points to must
  // still exist at the parse.
  option->check(
      [others, names](const std::string&) {
        const bool given = std::any_of(others.begin(), others.end(),
                                       [](const CLI::Option* other) { return other->count() > 0; });
        return given ? std::string() : "goes with " + names;
      },
      "", "");
}

std::optional<int> parse_command_line(CLI::App& app, int argc, char** argv) {
  if (argc < 2) {
    std::cerr << help_of(app);
    return kExitUsage;
  }
  // Has to come before the parse, whose error for a bad first argument would not name it.
  if (const std::optional<std::string> unknown = unknown_first(app, argc, argv)) {
    return usage_error(app, *unknown);
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::Success& e) {  // the help or the version
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    const CLI::App& command = reached_command(app);
    return usage_error(command, usage_text(command, e));
  }
  if (const CLI::App* help = app.get_subcommand(kHelpCommand); help->parsed()) {
    const CLI::Option* named = help->get_option("subcommand");
    // The check in add_help_command has already accepted the name, so get_subcommand finds it
    // here.
    std::cout << help_of(named->count() > 0 ? *app.get_subcommand(named->as<std::string>()) : app);
    return kExitDone;
  }
  return std::nullopt;
}

}  // namespace nodehost
