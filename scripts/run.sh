#!/usr/bin/env bash
# Sets the machine up, builds the CI preset and runs the main job on the
# example design examples/counter in a scratch copy (build/run/counter), so
# the build outputs and the waveform stay out of the source tree:
# one verified run with tarnctl (environment, lint, compile, simulation that
# must pass and write its waveform), then a look at that waveform; then
# tarnwick's self-test of the tool chain and tarnwick's window on the copy:
# with a display ($DISPLAY) until the user closes it, else (or with CI=true)
# for two seconds.
set -euo pipefail

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$repo"

bash scripts/setup.sh
export PATH="$repo/scripts/bin:$repo/build/venv/bin:$PATH"
cmake --preset ci
cmake --build --preset ci -j"$(nproc)"

# Finds a built program: first where CMake puts it, else anywhere in build/ci.
find_program() {
  local name="$1" want="$repo/build/ci/src/$1/$1"
  if [[ -x "$want" && -f "$want" ]]; then
    echo "$want"
    return
  fi
  find "$repo/build/ci" -type f -name "$name" -perm -u+x -print -quit 2>/dev/null || true
}

work="$repo/build/run/counter"
rm -rf "$work"
mkdir -p "$work"
cp "$repo"/examples/counter/*.v "$work"/

tarnctl="$(find_program tarnctl)"
if [[ -z "$tarnctl" ]]; then
  echo "run.sh: tarnctl was not built" >&2
  exit 1
fi

# The main job: one verified run - environment, lint with every engine,
# compile with the configured backend, then the simulation, which must pass
# and write its waveform.
echo "run.sh: tarnctl verify on $work"
"$tarnctl" verify --dir "$work" --top tb_counter --simulate --expect-text PASS \
  --expect-vcd counter.vcd

vcd="$work/counter.vcd"
echo "run.sh: what the waveform holds"
"$tarnctl" vcd info "$vcd" --scan
"$tarnctl" vcd check "$vcd" --expect tb_counter.count --activity tb_counter.count --min-time 100ns

tarnwick="$(find_program tarnwick)"
if [[ -z "$tarnwick" ]]; then
  echo "run.sh: no tarnwick built yet; skipping it"
else
  # The tool chain as the window program sees it (no display needed).
  echo "run.sh: tarnwick --selftest"
  "$tarnwick" --selftest
  # The window on the copy. Its configuration lives in build/run (the
  # user's own is neither read nor written), so it opens in the copy.
  export XDG_CONFIG_HOME="$repo/build/run/config"
  if [[ -n "${DISPLAY:-}" && "${CI:-}" != "true" ]]; then
    echo "run.sh: opening tarnwick in $work (close the window to finish)"
    (cd "$work" && "$tarnwick") || echo "run.sh: tarnwick ended with exit status $?"
  else
    # No display, or a CI run that must not wait for a person: the window
    # opens for two seconds and closes itself (offscreen without a display).
    echo "run.sh: tarnwick's window for two seconds (no display or CI=true)"
    platform="${QT_QPA_PLATFORM:-}"
    [[ -z "${DISPLAY:-}" ]] && platform=offscreen
    (cd "$work" && QT_QPA_PLATFORM="$platform" TARNWICK_SMOKE_HOLD=2 "$tarnwick" --gui-selftest) ||
      { echo "run.sh: tarnwick's window did not open and close cleanly" >&2; exit 1; }
  fi
fi
echo "run.sh: done"
