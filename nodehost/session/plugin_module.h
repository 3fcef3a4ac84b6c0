// A plug-in module, loaded with dlopen. The host refuses a module without the
// entry symbol or built for a services table newer than its own, with a message
// that names the module and the symbol; a module of an older version is served
// the table at its version. A module that answered "stay loaded"
// is kept until the host is done with it (its handler has run); the handlers
// of a module that answered "done" are forgotten at once.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "host/abi/entry.h"
#include "nodehost/session/session.h"

namespace nodehost {

class PluginModule {
 public:
  // Throws HostError when the module cannot be used.
  explicit PluginModule(const std::filesystem::path& path);
  ~PluginModule();
  PluginModule(const PluginModule&) = delete;
  PluginModule& operator=(const PluginModule&) = delete;

  // Calls the entry with `argv` (CP437 texts, element 0 the start name).
  uint16_t start(Session& session, const std::vector<std::string>& argv);

 private:
  std::filesystem::path path_;
  void* handle_ = nullptr;
  const PexEntry* entry_ = nullptr;
  std::vector<std::vector<char>> argv_text_;  // kept for as long as the module may read it
  std::vector<char*> argv_;
};

// Where the host finds a module by its file name when no path is given: beside
// the nodehost program, then in ../lib/nodehost below it.
std::filesystem::path find_module(const std::string& file_name);

}  // namespace nodehost
