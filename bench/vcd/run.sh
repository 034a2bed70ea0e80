#!/bin/bash
# Waveform reader benchmark (not part of ctest).
#
#   bench/vcd/run.sh [steps-large] [steps-small]     # default 10000000 1000000
#
# Builds tarnctl in Release (build/bench-vcd, or $TARNCTL if set), writes a
# ~1 GB and a ~100 MB dump with bench/vcd/gen_vcd.cpp into a temporary
# folder (removed at the end), and reports for each file, best of $REPEATS
# runs (default 3) with a warm page cache:
#   - wall time and MB/s of `wc -l`, `tarnctl vcd info --scan`,
#     `tarnctl vcd stats` (every signal) and GTKWave's `vcd2fst` (a full parse);
#   - peak RSS of each (/usr/bin/time -f %M).
# Needs g++, /usr/bin/time (Debian package `time`) and vcd2fst (package gtkwave).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
large=${1:-10000000}
small=${2:-1000000}
repeats=${REPEATS:-3}

for tool in g++ /usr/bin/time vcd2fst wc; do
  command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 2; }
done

ctl=${TARNCTL:-}
if [ -z "$ctl" ]; then
  cmake -S "$root" -B "$root/build/bench-vcd" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$root/build/bench-vcd" --target tarnctl >/dev/null
  ctl="$root/build/bench-vcd/src/tarnctl/tarnctl"
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
g++ -O2 -std=c++20 -o "$work/gen_vcd" "$here/gen_vcd.cpp"
"$work/gen_vcd" "$work/large.vcd" "$large" 7
"$work/gen_vcd" "$work/small.vcd" "$small" 7

# best <file> <cmd...>: "seconds peakKB" of the fastest of $repeats runs.
best() {
  local bestT="" bestM=""
  for _ in $(seq "$repeats"); do
    /usr/bin/time -f "%e %M" -o "$work/t" "$@" >/dev/null 2>"$work/err" || {
      echo "failed: $*" >&2; cat "$work/err" >&2; exit 1; }
    read -r t m < <(tail -1 "$work/t")
    if [ -z "$bestT" ] || awk -v a="$t" -v b="$bestT" 'BEGIN{exit !(a<b)}'; then bestT=$t; fi
    if [ -z "$bestM" ] || [ "$m" -gt "$bestM" ]; then bestM=$m; fi
  done
  echo "$bestT $bestM"
}

declare -A rss
printf '%-6s %10s  %-22s %8s %10s %10s\n' file MB program seconds MB/s peakKB
for f in large small; do
  path="$work/$f.vcd"
  mb=$(awk -v b="$(stat -c %s "$path")" 'BEGIN{printf "%.1f", b/1e6}')
  cat "$path" >/dev/null  # warm the page cache
  for prog in wc info stats vcd2fst; do
    case $prog in
      wc) r=$(best wc -l "$path") ;;
      info) r=$(best "$ctl" vcd info "$path" --scan) ;;
      stats) r=$(best "$ctl" vcd stats "$path") ;;
      vcd2fst) r=$(best vcd2fst "$path" "$work/out.fst"); rm -f "$work/out.fst" ;;
    esac
    read -r t m <<<"$r"
    rss[$f.$prog]=$m
    declare "t_${f}_${prog}=$t"
    printf '%-6s %10s  %-22s %8s %10s %10s\n' "$f" "$mb" "$prog" "$t" \
      "$(awk -v m="$mb" -v t="$t" 'BEGIN{ if (t > 0) printf "%.0f", m/t; else print "inf" }')" "$m"
  done
done

echo
awk -v w="$t_large_wc" -v i="$t_large_info" 'BEGIN{printf "info --scan speed / wc -l speed (1 GB): %.1f%% (target >= 25%%)\n", 100*w/i}'
awk -v s="$t_large_stats" -v v="$t_large_vcd2fst" 'BEGIN{printf "vcd2fst time / stats time (1 GB): %.1fx (target >= 10x)\n", v/s}'
for prog in info stats; do
  awk -v a="${rss[large.$prog]}" -v b="${rss[small.$prog]}" -v p="$prog" \
    'BEGIN{printf "%s peak RSS 1 GB / 100 MB: %d KB / %d KB = %.2f (target <= 1.2, under 65536 KB)\n", p, a, b, a/b}'
done
