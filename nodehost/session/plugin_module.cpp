/*
 * Loads a plug-in's shared library, checks its entry and runs it against a session. Construction
 * ends with an open library and an entry of a served version, or throws with nothing left open. A
 * start lends the module pointers to argument copies held in the object, which the next start
 * replaces.
 */
#include "nodehost/session/plugin_module.h"

#include <dlfcn.h>
#include <unistd.h>

#include "nodehost/session/host_error.h"
#include "nodehost/session/services.h"

namespace nodehost {

PluginModule::PluginModule(const std::filesystem::path& path) : path_(path) {
  handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) {
    throw HostError("cannot load plug-in module " + path.string() + ": " + dlerror());
  }
  entry_ = static_cast<const PexEntry*>(dlsym(handle_, PEX_ENTRY_SYMBOL));
  if (entry_ == nullptr || entry_->start == nullptr) {
    // A constructor that throws gets no destructor call, so the library is closed here.
    dlclose(handle_);
    throw HostError("plug-in module " + path.string() + " has no entry '" + PEX_ENTRY_SYMBOL + "'");
  }
  if (!served_version(entry_->abi_version)) {
    // Copied first, because entry_ points into the library and dlclose may unmap it.
    const auto version = entry_->abi_version;
    dlclose(handle_);
    throw HostError("plug-in module " + path.string() + ": entry '" + PEX_ENTRY_SYMBOL +
                    "' is built for services table version " + std::to_string(version) +
                    "; this host serves versions " + std::to_string(kHostServicesFirstVersion) +
                    " to " + std::to_string(kHostServicesVersion));
  }
}

PluginModule::~PluginModule() {
  dlclose(handle_);
}

uint16_t PluginModule::start(Session& session, const std::vector<std::string>& argv) {
  argv_text_.clear();
  argv_.clear();
  // Each text becomes a writable, zero-ended copy. When argv_text_ grows it moves the inner
  // vectors, whose buffers stay put, so pointers already in argv_ still hold.
  for (const std::string& arg : argv) {
    argv_text_.emplace_back(arg.begin(), arg.end());
    argv_text_.back().push_back('\0');
    argv_.push_back(argv_text_.back().data());
  }
  argv_.push_back(nullptr);
  const size_t handlers_before = session.handler_count();
  session.serve_version(entry_->abi_version);
  const uint16_t answer = entry_->start(&services_table(entry_->abi_version), session.variables(),
                                        static_cast<int16_t>(argv.size()), argv_.data());
  // Handlers below the earlier count came from modules started before and stay: with 4 there
  // already, dropping begins at index 4.
  if (answer != kPexStayLoaded) {
    session.drop_handlers_from(handlers_before);
  }
  return answer;
}

std::filesystem::path find_module(const std::string& file_name) {
  std::error_code error;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  const std::filesystem::path dir = program.parent_path();
  for (const auto& candidate : {dir / file_name, dir / ".." / "lib" / "nodehost" / file_name}) {
    if (std::filesystem::exists(candidate, error)) {
      return candidate;
    }
  }
  throw HostError("cannot find plug-in module " + file_name + " beside " + program.string() +
                  " (give its path with --module)");
}

}  // namespace nodehost
