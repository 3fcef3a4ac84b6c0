/*
 * Adds `rotate` beneath `log`, carries it out, and adds the --generations option. Parsing only
 * stores values, through references to the caller's objects, which must therefore outlive it.
 * run_rotate later hands those values to rotate_log and turns the Rotation it returns into lines
 * of text.
 */
#include "nodehost/commands/rotate_command.h"

#include <cctype>
#include <ostream>

#include "nodehost/commands/cli.h"

namespace nodehost {
namespace {

// The longest --wait taken: 3600 passes, 3601 is a usage error and is not cut down to the limit.
constexpr uint32_t kMostWaitSeconds = 3600;

// Reads a count with an optional unit letter in either case: "4k" is 4 * 1024 = 4096. The count
// has 32 bits and the largest unit is 2^30, so the product stays below 2^62 and cannot overflow.
std::optional<uint64_t> parse_size(const std::string& text) {
  if (text.empty()) return std::nullopt;
  uint64_t unit = 1;
  std::string digits = text;
  switch (std::toupper(static_cast<unsigned char>(text.back()))) {
    case 'K':
      unit = uint64_t{1} << 10;
      break;
    case 'M':
      unit = uint64_t{1} << 20;
      break;
    case 'G':
      unit = uint64_t{1} << 30;
      break;
    default:
      break;
  }
  // Only a known unit letter is taken off. Another one, as in "4T", stays in the text for
  // parse_integer to judge.
  if (unit != 1) digits.pop_back();
  const std::optional<uint32_t> count = parse_integer<uint32_t>(digits);
  if (!count) return std::nullopt;
  return *count * unit;
}

}  // namespace

// Uses the same parser as the --if-larger-than callback. The check runs before that callback, so a
// size that cannot be read is a usage error and does not quietly leave the limit empty.
std::string size_check(const std::string& text) {
  return parse_size(text) ? "" : echo(text) + " is not a size: a number of bytes, or of K, M or G";
}

void add_rotate_command(CLI::App& log, RotateCommandOptions& o, std::filesystem::path& sysdir,
                        std::string& file) {
  CLI::App* rotate = log.add_subcommand(
      "rotate", "Move the caller log aside to its next generation (BINLOG.001, BINLOG.002, ...)");
  // Runs when the command line names `rotate`; the flag tells the caller of this function that
  // run_rotate is wanted.
  rotate->callback([&o] { o.chosen = true; });
  // The same folder as log's own --sysdir, which takes NODEHOST_SYSDIR (an
  // environment read here too would override log's --sysdir given before).
  rotate
      ->add_option("--sysdir", sysdir,
                   "The folder that is the system directory; NODEHOST_SYSDIR, as log's --sysdir "
                   "takes it")
      ->type_name("DIR")
      ->capture_default_str();
  rotate
      ->add_option("--file", file,
                   "The caller log: BINLOG.WYX in the system folder, or a path with a /")
      ->type_name("FILE")
      ->capture_default_str()
      ->check(caller_log_name_check);
  add_optional_number(*rotate, "--keep", o.rotate.keep,
                      "Keep the newest N generations; the older ones are pruned");
  // The folder must exist already. The empty description keeps the validator's own wording out of
  // the help.
  rotate
      ->add_option("--prune-to", o.rotate.prune_to,
                   "Move pruned generations into this folder instead of removing them")
      ->type_name("DIR")
      ->check(CLI::ExistingDirectory.description(""));
  rotate
      ->add_option_function<std::string>(
          "--if-larger-than",
          [&o](const std::string& text) { o.rotate.if_larger_than = parse_size(text); },
          "Rotate only a log of more than SIZE bytes (K, M, G: 1024s)")
      ->type_name("SIZE")
      ->check(size_check);
  // The default string is only what the help shows; it does not set o.rotate.wait, so it has to
  // agree with the value RotateOptions starts with.
  rotate
      ->add_option_function<std::string>(
          "--wait",
          [&o](const std::string& text) {
            const auto seconds = parsed_number<uint32_t>("--wait", text);
            if (seconds > kMostWaitSeconds) {
              throw CLI::ValidationError("--wait", echo(text) + " is more than an hour");
            }
            o.rotate.wait = std::chrono::seconds(seconds);
          },
          "How long another node's hold on the log is waited out, in seconds")
      ->type_name("SECONDS")
      ->default_str("30");
}

int run_rotate(const std::filesystem::path& sysdir, const std::string& file, const RotateOptions& o,
               std::ostream& out) {
  const Rotation rotation = rotate_log(system_folder(sysdir), file, o);
  const std::string shown = printable(file);
  // An empty generation means the log stayed where it was, and not_rotated says why. That is no
  // failure: the status is still 0, and real failures leave as exceptions.
  if (rotation.generation.empty())
    out << shown << " is not rotated: " << rotation.not_rotated << '\n';
  if (!rotation.generation.empty()) out << shown << " is now " << rotation.generation << '\n';
  // Pruned names are listed whether or not the log was rotated. All of them met the same end,
  // which prune_to decides: removed when it is empty, else moved there.
  for (const std::string& name : rotation.pruned) {
    out << (o.prune_to.empty() ? "removed " : "moved to " + printable(o.prune_to.string()) + ": ")
        << printable(name) << '\n';
  }
  return 0;
}

void add_generations_option(CLI::App& command, Reach& reach) {
  command
      .add_option_function<std::string>(
          "--generations",
          [&reach](const std::string& text) {
            // Exactly "all", in small letters, empties the optional and so lifts the count; other
            // text is read as a number.
            if (text == "all") {
              reach.generations.reset();
              return;
            }
            reach.generations = parsed_number<uint32_t>("--generations", text);
          },
          "How many generations behind the log are read: N or all [all that the days asked for "
          "reach]")
      ->type_name("N|all");
}

}  // namespace nodehost
