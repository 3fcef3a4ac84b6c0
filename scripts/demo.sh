#!/usr/bin/env bash
# Builds the host and the plug-ins, builds a demo board of four nodes in
# demo/bbs (anew each time) through the real recorder, and shows today's last
# callers as the viewer draws them.
# Usage: scripts/demo.sh [nodehost demo options, e.g. --seed 7 --output ansi]
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh
echo "== Configuring the release build"
cmake --preset release >/dev/null
echo "== Building nodehost and its plug-ins"
cmake --build --preset release --target nodehost

echo "Building the demo board in demo/bbs anew..."
build/release/bin/nodehost demo --sysdir demo/bbs --fresh "$@"
cat <<'MSG'

That was today's table of the demo board. Next:
  build/release/bin/nodehost view --sysdir demo/bbs --page-length 10 -- 0 L   page through it (Y, N, C; S stops)
  build/release/bin/nodehost view --sysdir demo/bbs -- 0 ONE        yesterday's calls
  build/release/bin/nodehost view --sysdir demo/bbs --output ansi --sauce -- 0 L > TODAY.ANS
  build/release/bin/nodehost view --sysdir demo/bbs --output html -- 0 L > today.html
  build/release/bin/nodehost log --sysdir demo/bbs                  every record of the caller log
  build/release/bin/nodehost stats --sysdir demo/bbs                calls per day and hour, the busiest
MSG
