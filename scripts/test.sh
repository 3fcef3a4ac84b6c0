#!/usr/bin/env bash
# Builds and runs every test, in each named CMake preset (default: dev).
# Usage: scripts/test.sh [PRESET...]     presets: dev, ci (warnings are errors), clang (the
# same with clang), asan
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh
presets=("$@")
[ ${#presets[@]} -gt 0 ] || presets=(dev)
for preset in "${presets[@]}"; do
  echo "== $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
  ctest --preset "$preset"
done
