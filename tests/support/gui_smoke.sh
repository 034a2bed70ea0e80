#!/usr/bin/env bash
# One scenario of tarnwick's GUI self-test as a process test: the real
# program (a hard link or copy, with its own configuration beside it) on a
# scratch copy of examples/counter or of a fixture as the working folder,
# HOME and XDG_CONFIG_HOME in the scratch folder, under the offscreen platform
# or a display of its own from xvfb-run, with an outer time-out of the hold
# time + 15 s. Checks what every run must show (the window's marker, an end
# by itself, the configuration byte-identical, no process left in the
# working folder) and what the scenario must show.
#
# usage: gui_smoke.sh <tarnwick> <source root> <scratch root> <screenshot dir> <scenario> <offscreen|xvfb>
set -uo pipefail

exe=$1 src=$2 scratchRoot=$3 shots=$4 scenario=$5 platform=$6
S="$scratchRoot/$scenario-$platform"
rm -rf "$S"
mkdir -p "$S/bin" "$S/home" "$S/xdg" "$shots"
ln "$exe" "$S/bin/tarnwick" 2>/dev/null || cp "$exe" "$S/bin/tarnwick"
work="$S/work"
out="$S/stdout.log"
err="$S/stderr.log"

fail() {
  echo "FAIL [$scenario/$platform]: $*" >&2
  echo "--- standard output ($out) ---" >&2
  tail -n 80 "$out" >&2
  echo "--- standard error ---" >&2
  tail -n 20 "$err" >&2
  exit 1
}

# ---- The scenario ----------------------------------------------------------------
fixture="examples/counter"
files="counter.v"
action=""
backend="iverilog"
hold=4
vars=()
# A run in which a box came up did not do what it was asked: it says so
# instead of OK and ends with 1.
expectRc=0
case "$scenario" in
  plain) hold=2 ;;
  flow-empty) action=flow; files=""; hold=3; expectRc=1 ;;
  flow-iverilog) action=flow; files="tb_counter.v,counter.v"; hold=22
    vars+=("TARNWICK_SMOKE_SCREENSHOT=$shots/gui-smoke-flow-iverilog-$platform.png") ;;
  flow-verilator) action=flow; backend=verilator; files="tb_counter.v,counter.v"; hold=60 ;;
  all-verilator) action=all; backend=verilator; files="tb_counter.v,counter.v"; hold=60 ;;
  lint-jump) fixture="tests/fixtures/tarnwick/lint"; action=lint; files="faults.sv"; hold=12
    vars+=("TARNWICK_SMOKE_JUMP=3") ;;
  todo) fixture="tests/fixtures/tarnwick/smoke/todo"; action=todo; files="markers.v"; hold=7 ;;
  highlight) action=highlight; hold=8 ;;
  highlight-emoji) fixture="tests/fixtures/tarnwick/smoke/highlight"; action=highlight; files="emoji.v"; hold=8 ;;
  browser) action=browser; hold=7 ;;
  panels) action=panels; hold=5 ;;
  obfuscate) action=obfuscate; hold=12 ;;
  format-preview) fixture="tests/fixtures/tarnwick/smoke/format"; action=format; files="messy.v"; hold=8
    vars+=("TARNWICK_SMOKE_AUTOCONFIRM=1" "TARNWICK_SMOKE_FORMAT= Preview ") ;;
  format-undo) fixture="tests/fixtures/tarnwick/smoke/format"; action=format-undo; files="messy.v"; hold=12 ;;
  toolchains) action=toolchains; hold=4; vars+=("TARNWICK_SMOKE_AUTOCONFIRM=yes") ;;
  settings) action=settings; hold=4; vars+=("TARNWICK_SMOKE_AUTOCONFIRM=on") ;;
  # The compile starts at tick 10; the hold ends it 6 s later, while it
  # prepares (a busy machine) or builds (the build alone takes 5 s or more).
  compile-cancel) action=compile; backend=verilator; files="tb_counter.v,counter.v"; hold=16 ;;
  *) echo "gui_smoke.sh: unknown scenario $scenario" >&2; exit 2 ;;
esac

cp -r "$src/$fixture" "$work"
if [[ "$scenario" == all-verilator ]]; then
  # Something for its Format File to do: the example is formatted already,
  # and a step that does nothing shows a box (which ends the run FAILED).
  sed -i 's/;$/;   /' "$work/tb_counter.v"
fi
if [[ "$scenario" == browser ]]; then
  # Something for each filter to tell apart.
  mkdir -p "$work/rtl" "$work/.git"
  echo "notes" > "$work/notes.txt"
  echo "x" > "$work/.hidden"
fi
# The configuration the program finds beside itself; it must come back
# byte for byte.
cat > "$S/bin/tarnwick.json" <<'EOF'
{
  "backend": "iverilog",
  "pollSeconds": 1,
  "window": {"width": 1180, "height": 760, "leftSplitter": 260}
}
EOF
cp "$S/bin/tarnwick.json" "$S/config.orig"
cp -r "$work" "$S/work.orig"

# ---- The run ---------------------------------------------------------------------
envArgs=(-u DISPLAY -u WAYLAND_DISPLAY -u XAUTHORITY
  "HOME=$S/home" "XDG_CONFIG_HOME=$S/xdg"
  "TARNWICK_SMOKE_ACTION=$action" "TARNWICK_SMOKE_BACKEND=$backend"
  "TARNWICK_SMOKE_FILES=$files" "TARNWICK_SMOKE_HOLD=$hold")
# Variables of an outer run must not leak into this one.
for v in $(compgen -e | grep '^TARNWICK_SMOKE_' || true); do envArgs=(-u "$v" "${envArgs[@]}"); done
envArgs+=("${vars[@]}")
if [[ "$platform" == offscreen ]]; then
  envArgs+=("QT_QPA_PLATFORM=offscreen")
  launcher=()
else
  envArgs=(-u QT_QPA_PLATFORM "${envArgs[@]}")
  # A display of its own; scenarios running side by side start their
  # search for a free display number at different places.
  base=$((100 + $(cksum <<<"$scenario" | cut -d' ' -f1) % 800))
  launcher=(xvfb-run -a -n "$base" -s "-screen 0 1400x1000x24")
fi
# The processes whose current folder lies in the working folder: a job's.
# One find over /proc: quick enough to catch a short-lived job on a busy
# machine.
leftovers() {
  local link p
  find /proc/[0-9]*/cwd -maxdepth 0 \( -lname "$work" -o -lname "$work/*" \) 2>/dev/null | while read -r link; do
    p=${link%/cwd}
    echo "${p#/proc/} $(tr '\0' ' ' <"$p/cmdline" 2>/dev/null)"
  done
}
limit=$((hold + 15))
start=$(date +%s)
(cd "$work" && exec timeout -k 5 "$limit" env "${envArgs[@]}" "${launcher[@]}" "$S/bin/tarnwick" --gui-selftest \
  >"$out" 2>"$err") &
pid=$!
# Whether a process of the Verilator build was seen while the program ran
# (the program, its launchers and its tools' version probes run in the
# working folder too).
jobSeen=""
while kill -0 "$pid" 2>/dev/null; do
  [[ -z "$jobSeen" ]] && jobSeen=$(leftovers | grep -E -- '--binary|obj_dir|Vtb_counter' | head -1)
  sleep 0.2
done
wait "$pid"
rc=$?
took=$(($(date +%s) - start))

# ---- What every run shows ----------------------------------------------------------
[[ $rc -ne 124 && $rc -ne 137 ]] || fail "did not end by itself within $limit s"
[[ $rc -eq $expectRc ]] || fail "exit status $rc, expected $expectRc"
if [[ $expectRc -eq 0 ]]; then
  grep -qx "GUI_SMOKE_OK: main window, menu, toolbar, file browser, tabs and status bar created" "$out" ||
    fail "no GUI_SMOKE_OK line"
  ! grep -q '^GUI_SMOKE_MESSAGE: ' "$out" || fail "a box came up: $(grep -m1 '^GUI_SMOKE_MESSAGE: ' "$out")"
fi
cmp -s "$S/config.orig" "$S/bin/tarnwick.json" || fail "the configuration file changed"
# No process of a job may live on in the working folder.
for _ in 1 2 3 4 5 6 7 8 9 10; do
  [[ -z "$(leftovers)" ]] && break
  sleep 0.3
done
left=$(leftovers)
[[ -z "$left" ]] || fail "processes left in the working folder: $left"

# ---- What the scenario shows --------------------------------------------------------
has() { grep -qE -- "$1" "$out" || fail "missing: $1"; }
hasNot() { ! grep -qE -- "$1" "$out" || fail "unexpected: $1"; }
# The first line matching $1 comes before the first matching $2.
before() {
  local a b
  a=$(grep -nE -- "$1" "$out" | head -1 | cut -d: -f1)
  b=$(grep -nE -- "$2" "$out" | head -1 | cut -d: -f1)
  [[ -n "$a" && -n "$b" && "$a" -lt "$b" ]] || fail "expected \"$1\" before \"$2\""
}
same() { cmp -s "$S/work.orig/$1" "$work/$1"; }

case "$scenario" in
  plain)
    has '^\[Filelist\] added .*/counter\.v$' ;;
  flow-empty)
    # The lint of tick 1 met the empty list: the box is named, once, and
    # the run does not say OK.
    has '^GUI_SMOKE_MESSAGE: Nothing to lint: the file list is empty\.$'
    [[ $(grep -c '^GUI_SMOKE_MESSAGE: ' "$out") -eq 1 ]] || fail "expected one GUI_SMOKE_MESSAGE line"
    has '^GUI_SMOKE_FAILED: 1 message box\(es\) came up and waited for an answer; the first: Nothing to lint: the file list is empty\.$'
    hasNot '^GUI_SMOKE_OK' ;;
  flow-iverilog)
    has '^\[Lint\]'
    has '^PASS: counter$|^\[simulate:iverilog\] PASS: counter$'
    has '^\[Waveform\] detected counter\.vcd$'
    [[ -s "$shots/gui-smoke-flow-iverilog-$platform.png" ]] || fail "no screenshot" ;;
  flow-verilator)
    has '^\[Compile\] artifact: .*simV.* bytes\)$'
    has 'PASS: counter$' ;;
  all-verilator)
    ! same tb_counter.v || fail "tb_counter.v was not formatted"
    has '^\[Smoke\] waiting for compile \(verilator\)$'
    before '^\[Smoke\] waiting for compile \(verilator\)$' '^\[Simulate\] '
    has 'PASS: counter$' ;;
  lint-jump)
    has '^\[Smoke\] jumping to faults\.sv:[0-9]+'
    has '^\[View\] opened .*faults\.sv$' ;;
  todo)
    has '^\[Smoke\] jumping to marker [^ ]+\.s?v:[0-9]+:[0-9]+$'
    has '^\[View\] opened ' ;;
  highlight | highlight-emoji)
    [[ $(grep -c '^GUI_SMOKE_HIGHLIGHT ' "$out") -eq 2 ]] || fail "expected two GUI_SMOKE_HIGHLIGHT lines"
    first=$(grep -m1 '^GUI_SMOKE_HIGHLIGHT ' "$out")
    second=$(grep '^GUI_SMOKE_HIGHLIGHT ' "$out" | tail -1)
    [[ "$first" =~ setting=true\ widget=true\ spans=[1-9][0-9]*\ classes=([0-9]+)\ kept=([0-9]+) ]] ||
      fail "first report: $first"
    [[ ${BASH_REMATCH[1]} -gt 0 && ${BASH_REMATCH[1]} == "${BASH_REMATCH[2]}" ]] || fail "colours lost: $first"
    [[ "$second" =~ setting=false\ .*\ kept=0\  ]] || fail "second report: $second" ;;
  browser)
    # The entries each mode must show: "..", "[D] .", then folders and files.
    count() { # <find filter...>
      echo $((2 + $(find "$work" -mindepth 1 -maxdepth 1 "$@" | wc -l)))
    }
    hdl=$(count \( -type d -not -name '.*' \) -o \( -type f \( -name '*.v' -o -name '*.sv' \) \))
    all=$(count -not -name '.*')
    hidden=$(count)
    [[ $(grep -c '^GUI_SMOKE_BROWSER ' "$out") -eq 3 ]] || fail "expected three GUI_SMOKE_BROWSER lines"
    has "^GUI_SMOKE_BROWSER mode=hdl was=hdl stored=hdl entries=$hdl\$"
    has "^GUI_SMOKE_BROWSER mode=all was=hdl stored=all entries=$all\$"
    has "^GUI_SMOKE_BROWSER mode=allHidden was=all stored=allHidden entries=$hidden\$" ;;
  panels)
    has '^\[Smoke\] layout: browser\(w=260,'
    has '^\[Smoke\] collapsed: browser=90 source=[0-9]+$'
    has '^\[Smoke\] restored: browser=260 source=[0-9]+$'
    before '^\[Smoke\] collapsed:' '^\[Smoke\] restored:' ;;
  obfuscate)
    has '^GUI_SMOKE_OBFUSCATE identical=true$' ;;
  format-preview)
    has '^\[Smoke\] auto-confirming the formatting preview$'
    ! same messy.v || fail "messy.v was not formatted"
    grep -q '^  assign y = a & b;$' "$work/messy.v" || fail "messy.v is not in the formatter's layout" ;;
  format-undo)
    has '^\[Format\] restored 1 file\(s\) from backup$'
    same messy.v || fail "messy.v differs from the start after the undo" ;;
  toolchains)
    has '^GUI_SMOKE_OK: toolchains dialog$'
    has '^\[Smoke\] toolchains dialog applied=true ready=true ' ;;
  settings)
    has '^\[Smoke\] settings layout: obfuscate checkbox left=[0-9]+\.\.[0-9]+ top=[0-9]+\.\.[0-9]+$'
    has '^\[Smoke\] settings layout: dialog client [0-9]+x[0-9]+, checkbox inside=true$' ;;
  compile-cancel)
    has '^\[Compile\] .*verilator'
    has '^\[Smoke\] compile \(verilator\) is still running: cancelled without asking$'
    # Whether the hold met the build itself or its preparation depends on
    # the machine's load; either way nothing of it may remain (above).
    if [[ -n "$jobSeen" ]]; then echo "the build's processes were seen and ended"; else echo "the hold ended the compile before its build started"; fi
    hasNot '^PASS: counter' ;;
esac
echo "ok [$scenario/$platform] in ${took}s"
