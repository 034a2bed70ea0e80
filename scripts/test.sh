#!/usr/bin/env bash
# Sets the machine up (scripts/setup.sh), checks that the sources compile for
# Windows (scripts/wincheck.sh), builds the CI preset (warnings are errors)
# and runs every test under a virtual X display, since the GTKWave probes and
# the GUI tests need one. Works from any folder; exits non-zero
# when any step or test fails and ends with one summary line.
set -euo pipefail

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$repo"

jobs="$(nproc)"
log_dir="$repo/build/logs"
step="setup"
finish() {
  local rc=$?
  if [[ $rc -ne 0 && "$step" != "done" ]]; then
    echo "test.sh: FAILED in step '$step' (exit $rc)" >&2
  fi
}
trap finish EXIT

bash scripts/setup.sh

export PATH="$repo/scripts/bin:$repo/build/venv/bin:$PATH"

step="wincheck"
WINCHECK_JOBS="$jobs" bash scripts/wincheck.sh

step="configure"
cmake --preset ci

step="build"
cmake --build --preset ci -j"$jobs"

step="test"
mkdir -p "$log_dir"
ctest_log="$log_dir/ctest.log"
set +e
xvfb-run -a ctest --test-dir build/ci --output-on-failure --no-tests=error \
  -j"$jobs" --timeout 300 2>&1 | tee "$ctest_log"
rc=${PIPESTATUS[0]}
set -e

# ctest closes with "NN% tests passed, F tests failed out of T" and lists
# skipped tests as "(Skipped)" under "The following tests did not run:";
# skipped tests count among its passed ones.
summary="$(grep -E '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$ctest_log" | tail -1 || true)"
if [[ -n "$summary" ]]; then
  failed="$(sed -E 's/.* ([0-9]+) tests? failed out of.*/\1/' <<<"$summary")"
  total="$(sed -E 's/.*out of ([0-9]+).*/\1/' <<<"$summary")"
  skipped="$(grep -cE '^[[:space:]]*[0-9]+ - .*\(Skipped\)' "$ctest_log" || true)"
  passed=$((total - failed - skipped))
  step="done"
  if [[ $rc -eq 0 ]]; then
    echo "test.sh: $passed passed, $failed failed, $skipped skipped"
  else
    echo "test.sh: $passed passed, $failed failed, $skipped skipped (ctest exit $rc)"
  fi
else
  echo "test.sh: ctest gave no summary (exit $rc); see $ctest_log" >&2
  [[ $rc -ne 0 ]] || rc=1
  step="done"
fi
exit "$rc"
