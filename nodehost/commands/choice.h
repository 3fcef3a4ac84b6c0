// An option whose value is one name of a table, parsed straight into the
// table's value; its help lists every name with its meaning, from the same
// table.
#pragma once

#include <CLI/CLI.hpp>

#include <algorithm>
#include <string>
#include <vector>

namespace nodehost {

template <typename T>
struct Choice {
  std::string name;
  T value;
  std::string meaning;
};

// The choices of a table whose rows hold a name, a value and a meaning.
template <typename T, typename Table>
std::vector<Choice<T>> choices_of(const Table& table) {
  std::vector<Choice<T>> choices;
  for (const auto& row : table) {
    choices.push_back({std::string(row.name), T(row.value), std::string(row.meaning)});
  }
  return choices;
}

template <typename T>
std::string choice_names(const std::vector<Choice<T>>& choices) {
  std::string names;
  for (const Choice<T>& c : choices)
    names += (names.empty() ? "" : ", ") + c.name;
  return names;
}

// A meaning in lines of at most `width` characters, the later ones indented.
inline std::string wrapped(const std::string& meaning, size_t width, const std::string& indent) {
  std::string text;
  size_t line = 0;
  for (size_t at = 0; at < meaning.size();) {
    const size_t end = std::min(meaning.find(' ', at), meaning.size());
    const std::string word = meaning.substr(at, end - at);
    if (line > 0 && line + 1 + word.size() > width) {
      text += "\n" + indent;
      line = 0;
    } else if (line > 0) {
      text += ' ';
      ++line;
    }
    text += word;
    line += word.size();
    at = end + 1;
  }
  return text;
}

// "summary [default]:" and a line per choice, its name and its meaning.
template <typename T>
std::string choice_help(const std::string& summary, const std::string& default_name,
                        const std::vector<Choice<T>>& choices) {
  constexpr size_t kNameWidth = 10;
  constexpr size_t kMeaningWidth = 56;
  std::string help = summary + " [" + default_name + "]:";
  for (const Choice<T>& c : choices) {
    const size_t pad = c.name.size() < kNameWidth ? kNameWidth - c.name.size() : 1;
    help += "\n  " + c.name + std::string(pad, ' ') +
            wrapped(c.meaning, kMeaningWidth, std::string(kNameWidth + 2, ' '));
  }
  return help;
}

template <typename T>
CLI::Option* add_choice(CLI::App& app, const std::string& option, T& target,
                        const std::vector<Choice<T>>& choices, const std::string& summary,
                        const std::string& default_name) {
  const auto take = [&target, option, choices](const std::string& text) {
    for (const Choice<T>& c : choices) {
      if (c.name == text) {
        target = c.value;
        return;
      }
    }
    throw CLI::ValidationError(option, "'" + text + "' is none of " + choice_names(choices));
  };
  return app
      .add_option_function<std::string>(option, take, choice_help(summary, default_name, choices))
      ->type_name("NAME");
}

}  // namespace nodehost
