#!/usr/bin/env bash
# Builds and runs every test, in each named CMake preset (default: dev).
# Besides the build's packages it installs the programs the tests run: socat
# and strace (the board's recipes, the door's pauses, the fault walk), python3,
# groff and man (the manual page), OpenSSH's server and client (the door
# behind sshd), tintin++ (a line-mode client) and e2fsprogs (the power cut's
# disk image). ansilove and Chromium, which draw the bulletin and the web
# page, are left to the sysop; without them those tests are skipped.
# Usage: scripts/test.sh [PRESET...]     presets: dev, ci (warnings are errors), clang (the
# same with clang), asan
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh socat strace python3 groff-base man-db openssh-server openssh-client tintin++ e2fsprogs
presets=("$@")
[ ${#presets[@]} -gt 0 ] || presets=(dev)
for preset in "${presets[@]}"; do
  echo "== $preset: configuring"
  cmake --preset "$preset" >/dev/null
  echo "== $preset: building"
  cmake --build --preset "$preset"
  echo "== $preset: testing"
  ctest --preset "$preset" --output-junit "$PWD/build/$preset/tests.xml"
  python3 scripts/skipped_tests.py "build/$preset/tests.xml"
done
for program in ansilove chromium; do
  command -v "$program" >/dev/null ||
    echo "Skipped: the tests that draw with $program, which is not installed (apt-get install $program)"
done
