// Options of the commands a board starts: the drop file and its type, and
// whether an option was given on the command line, so that it wins over a
// value the drop file gives.
#pragma once

#include <CLI/CLI.hpp>

#include <filesystem>
#include <string>

namespace nodehost {

inline bool option_given(const CLI::App* command, const char* option) {
  return command != nullptr && command->count(option) > 0;
}

// --drop-file FILE, --drop-type door32|doorsys|dorinfo and --drop-charset
// auto|cp437|utf8; `taken` says what the command takes from the file.
inline void add_drop_file_options(CLI::App& command, std::filesystem::path& file, std::string& type,
                                  std::string& charset, const std::string& taken) {
  command
      .add_option("--drop-file", file,
                  "The board's drop file (DOOR32.SYS, DOOR.SYS or DORINFOn.DEF): " + taken +
                      " from it, where no option gives them [none]")
      ->type_name("FILE");
  command
      .add_option("--drop-type", type,
                  "The drop file's type where its name does not say [from the name]")
      ->type_name("TYPE")
      ->check(CLI::IsMember({"door32", "doorsys", "dorinfo"}));
  command
      .add_option("--drop-charset", charset,
                  "The character set of the drop file's texts: auto reads them as UTF-8 where "
                  "they are well-formed UTF-8 with a byte above 0x7F, else as CP437")
      ->type_name("CHARSET")
      ->check(CLI::IsMember({"auto", "cp437", "utf8"}))
      ->default_str("auto");
}

}  // namespace nodehost
