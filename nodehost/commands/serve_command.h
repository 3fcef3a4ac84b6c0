// `nodehost serve`: the board's last callers, who is on each node and its
// figures, live on the web, read-only (nodehost/web/).
#pragma once

#include <CLI/CLI.hpp>

#include <filesystem>
#include <string>

#include "nodehost/reports/privacy.h"
#include "nodehost/web/web_server.h"

namespace nodehost {

struct ServeOptions {
  std::filesystem::path sysdir = "bbs";
  std::string file = "BINLOG.WYX";
  std::string listen = "127.0.0.1:8080";
  Privacy privacy;               // --hide and --no-locations
  std::filesystem::path module;  // the viewer; empty: callview.so beside nodehost
  ServerLimits limits;
};

void add_serve_command(CLI::App& command, ServeOptions& options);

// Serves until SIGINT or SIGTERM; throws HostError when it cannot start.
int run_serve(const ServeOptions& options);

}  // namespace nodehost
