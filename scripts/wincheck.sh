#!/usr/bin/env bash
# Windows syntax check: every non-test .cpp of src/core, src/vcd,
# src/tarnctl and src/tarnwick must compile for Windows, so the code under _WIN32 (which the
# Linux build never sees) keeps up with the rest. The Qt window
# (src/tarnwick/ui) has no system branches of its own and needs Qt's
# headers, which the cross compiler does not get: it is left out. Nothing is linked: the
# MinGW-w64 cross compiler only checks the syntax. The library headers it may
# see are fmt, nlohmann/json and RE2, through a folder of links made under
# build/ (never in the source tree), so nothing else of /usr/include leaks in.
#
#   scripts/wincheck.sh [file.cpp...]   (default: all of them)
#
# Exits non-zero and names each file that does not compile, with the
# compiler's messages; WINCHECK_CXX overrides the compiler and WINCHECK_JOBS
# the number of files checked at once.
set -euo pipefail

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$repo"

cxx="${WINCHECK_CXX:-x86_64-w64-mingw32-g++-posix}"
jobs="${WINCHECK_JOBS:-4}"
if ! command -v "$cxx" >/dev/null 2>&1; then
  echo "wincheck: $cxx not found (the Debian package g++-mingw-w64-x86-64 brings it)" >&2
  exit 2
fi

work="$repo/build/wincheck"
inc="$work/include"
rm -rf "$inc" "$work/logs"
mkdir -p "$inc" "$work/logs"
for lib in fmt nlohmann re2; do
  if [[ ! -d "/usr/include/$lib" ]]; then
    echo "wincheck: /usr/include/$lib not found" >&2
    exit 2
  fi
  ln -s "/usr/include/$lib" "$inc/$lib"
done

if [[ $# -gt 0 ]]; then
  files=("$@")
else
  mapfile -t files < <(find src/core src/vcd src/tarnctl src/tarnwick -name '*.cpp' ! -name '*_test.cpp' \
    ! -path 'src/tarnwick/ui/*' | sort)
fi

check_one() {
  local f="$1" log
  log="$work/logs/$(echo "$f" | tr '/' '_').log"
  if "$cxx" -std=c++23 -fsyntax-only -Wall -Isrc -isystem "$inc" "$f" >"$log" 2>&1; then
    rm -f "$log"
  else
    echo "wincheck: FAILED $f" >&2
    cat "$log" >&2
    return 1
  fi
}
export -f check_one
export cxx inc work

status=0
printf '%s\n' "${files[@]}" | xargs -P "$jobs" -I{} bash -c 'check_one "$1"' _ {} || status=1
failed=$(find "$work/logs" -name '*.log' | wc -l)
if [[ $status -ne 0 ]]; then
  echo "wincheck: $failed of ${#files[@]} file(s) do not compile for Windows" >&2
  exit 1
fi
echo "wincheck: ${#files[@]} file(s) compile for Windows"
