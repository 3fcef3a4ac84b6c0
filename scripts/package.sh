#!/usr/bin/env bash
# Builds the Debian package nodehost_<version>_<arch>.deb from the release
# build with CPack (its dependencies found by dpkg-shlibdeps), checks it with
# lintian, measures the installed nodehost against the figures README.md gives
# for it (each within a tenth), and prints the package's path as its last line.
# Usage: scripts/package.sh [--readme]    --readme writes the measured figures into README.md
set -euo pipefail
cd "$(dirname "$0")/.."

write_readme=false
case ${1:-} in
  "") ;;
  --readme) write_readme=true ;;
  *) echo "usage: scripts/package.sh [--readme]" >&2; exit 2 ;;
esac

scripts/deps.sh dpkg-dev file lintian
echo "== Configuring the release build" >&2
cmake --preset release >/dev/null
echo "== Building nodehost, its plug-ins, the manual page and the changelog" >&2
cmake --build --preset release --target nodehost man_page changelog >&2

echo "== Making the package" >&2
rm -rf build/release/package
(cd build/release && cpack -G DEB -B package >/dev/null)
deb=$(echo build/release/package/nodehost_*.deb)

# lintian fails it on any error or warning but one: CPack calls ldconfig from
# the maintainer scripts for any shared object under /usr/lib, here the
# plug-in modules in /usr/lib/nodehost, which ldconfig does not look at.
echo "== lintian" >&2
lintian --fail-on error,warning --suppress-tags maintscript-calls-ldconfig "$deb" >&2

# The installed nodehost in megabytes, stripped (one decimal) and not (whole).
measure() {
  local prefix
  prefix=$(mktemp -d)
  cmake --install build/release --prefix "$prefix" --strip >/dev/null
  stripped=$(stat -c %s "$prefix/bin/nodehost")
  cmake --install build/release --prefix "$prefix" >/dev/null
  whole=$(stat -c %s "$prefix/bin/nodehost")
  rm -rf "$prefix"
  figures="$(awk -v b="$stripped" 'BEGIN { printf "%.1f", b / 1e6 }') MB instead of $(awk -v b="$whole" 'BEGIN { printf "%.0f", b / 1e6 }') MB"
}
measure
readme_says="the installed \`nodehost\` is $figures"
if $write_readme; then
  sed -i -E "s/the installed \`nodehost\` is [0-9.]+ MB instead of [0-9]+ MB/$readme_says/" README.md
fi
# The README's figures hold while each is within a tenth of what is measured,
# so a change that moves the size a little does not fail the package.
said=$(grep -oE "the installed \`nodehost\` is [0-9.]+ MB instead of [0-9]+ MB" README.md || true)
read -r said_stripped said_whole < <(echo "$said" | awk '{ print $5, $9 }')
if [ -z "$said" ] || ! awk -v a="$said_stripped" -v b="$stripped" -v c="$said_whole" -v d="$whole" \
  'BEGIN { exit !(a * 1e6 > b * 0.9 && a * 1e6 < b * 1.1 && c * 1e6 > d * 0.9 && c * 1e6 < d * 1.1) }'; then
  echo "package: README.md should say \"$readme_says\" (scripts/package.sh --readme writes it)" >&2
  exit 1
fi
echo "installed nodehost: $stripped bytes stripped, $whole bytes with debug information" >&2
realpath "$deb"
