#!/usr/bin/env bash
# Sets the machine up, builds the CI preset and runs the main job on the
# example design examples/counter in a scratch copy (build/run/counter), so
# the build outputs and the waveform stay out of the source tree:
#   - with tarnctl built: one verified run (lint, compile, simulate);
#   - without it: iverilog + vvp directly.
# Either way it checks that the waveform file was written. With a display
# ($DISPLAY) and tarnwick built, it then opens tarnwick on the copy.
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
if [[ -n "$tarnctl" ]]; then
  echo "run.sh: tarnctl verify on $work"
  # Verilator 5 refuses test benches with delays unless told how to treat
  # them: --timing.
  "$tarnctl" verify --dir "$work" --top tb_counter --simulate --args verilator=--timing
else
  echo "run.sh: no tarnctl built yet; simulating with iverilog + vvp in $work"
  (
    cd "$work"
    iverilog -g2012 -Wall -o sim.vvp counter.v tb_counter.v
    vvp -n sim.vvp | tee sim.log
    grep -q '^PASS' sim.log || { echo "run.sh: the test bench did not pass" >&2; exit 1; }
  )
fi

vcd="$work/counter.vcd"
if [[ ! -s "$vcd" ]]; then
  echo "run.sh: the waveform file $vcd was not written" >&2
  exit 1
fi
echo "run.sh: waveform written: $vcd ($(wc -c <"$vcd") bytes, $(grep -c '^\$var' "$vcd") signals)"

tarnwick="$(find_program tarnwick)"
if [[ -n "${DISPLAY:-}" && -n "$tarnwick" ]]; then
  echo "run.sh: opening tarnwick in $work (close the window to finish)"
  (cd "$work" && "$tarnwick")
elif [[ -z "$tarnwick" ]]; then
  echo "run.sh: no tarnwick built yet; skipping the window"
else
  echo "run.sh: no display (\$DISPLAY is empty); skipping tarnwick"
fi
echo "run.sh: done"
