// Options of the commands a board starts: the drop file and its type, and
// whether an option was given on the command line, so that it wins over a
// value the drop file gives.
#pragma once

#include <CLI/CLI.hpp>

#include <filesystem>
#include <string>
#include <vector>

#include "nodehost/board/drop_file.h"
#include "nodehost/commands/choice.h"

namespace nodehost {

inline bool option_given(const CLI::App* command, const char* option) {
  return command != nullptr && command->count(option) > 0;
}

// --drop-file FILE and --drop-type door32|doorsys|dorinfo, which goes with
// it and must be given where the file's name gives no type; `taken` says what
// the command takes from the file. Returns --drop-file.
inline CLI::Option* add_drop_file_options(CLI::App& command, std::filesystem::path& file,
                                          std::string& type, const std::string& taken) {
  CLI::Option* drop_file =
      command
          .add_option("--drop-file", file,
                      "The board's drop file (DOOR32.SYS, DOOR.SYS or DORINFOn.DEF): " + taken +
                          " from it, where no option gives them [none]")
          ->type_name("FILE");
  std::vector<Choice<std::string>> types;
  for (const DropTypeName& row : kDropTypes) {
    types.push_back({std::string(row.name), std::string(row.name), std::string(row.meaning)});
  }
  CLI::Option* drop_type =
      add_choice(command, "--drop-type", type, types,
                 "The drop file's type where its name does not say", "from the name")
          ->needs(drop_file);
  drop_file->check([drop_type](const std::string& path) {
    return drop_type->count() > 0 || drop_type_by_name(path) ? "" : kNoDropTypeText;
  });
  return drop_file;
}

// --drop-charset auto|cp437|utf8: the character set of the drop file's texts.
inline CLI::Option* add_drop_charset_option(CLI::App& command, DropCharset& charset) {
  return add_choice(
      command, "--drop-charset", charset,
      std::vector<Choice<DropCharset>>{
          {"auto", DropCharset::Auto, "UTF-8 where the texts are well-formed UTF-8, else CP437"},
          {"cp437", DropCharset::Cp437, "CP437, as a DOS board writes them"},
          {"utf8", DropCharset::Utf8, "UTF-8, as a Linux board or a script writes them"}},
      "The character set of the drop file's names and location", "auto");
}

}  // namespace nodehost
