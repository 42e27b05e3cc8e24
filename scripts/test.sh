#!/usr/bin/env bash
# Installs what is missing, builds both platforms and runs every suite:
# Linux (unit, integration, page), Linux under ASan/UBSan (unit), Windows under Wine,
# and a short run of each fuzz target.
#
# --busy (or TAVRIN_BUSY=1): runs it all with one CPU hog per core beside it, as on a school's
# computer or a shared CI machine, to show that no test depends on a quiet machine.
set -uo pipefail
cd "$(dirname "$0")/.."
busy=${TAVRIN_BUSY:-0}
for arg in "$@"; do
  case $arg in
    --busy) busy=1 ;;
    *) echo "usage: scripts/test.sh [--busy]" >&2; exit 2 ;;
  esac
done
hogs=()
if [[ $busy == 1 ]]; then
  for _ in $(seq "$(nproc)"); do
    yes >/dev/null &
    hogs+=($!)
  done
  echo "=== busy: ${#hogs[@]} CPU hogs run beside the tests"
fi
setup_began=$SECONDS
scripts/setup.sh || exit 1
fuzz_seconds=${TAVRIN_FUZZ_SECONDS:-30}
failed=()
total_passed=0
total_failed=0
ctest_log=$(mktemp)
trap 'rm -f "$ctest_log" "${toolchain_log:-}"; ((${#hogs[@]})) && kill "${hogs[@]}" 2>/dev/null' EXIT

timings=("$(printf '%5ds  %s' $((SECONDS - setup_began)) setup)")
step() {  # name, command...
  local name=$1; shift
  echo "=== $name"
  local began=$SECONDS rc=0
  "$@" || rc=$?
  timings+=("$(printf '%5ds  %s' $((SECONDS - began)) "$name")")
  if ((rc != 0)); then
    failed+=("$name")
    # ctest steps and the fuzz step count their own; a failed build counts as one failure
    [[ $name == test* || $name == fuzz* ]] || total_failed=$((total_failed + 1))
  fi
}

# The Windows folder's own GCC: built once per machine (about half an hour on two idle cores,
# then cached) beside the Linux lane, at a lower priority; the Windows build waits for it.
toolchain_log=$(mktemp)
nice -n 10 scripts/build-toolchain.sh --print-dir >"$toolchain_log" 2>&1 &
toolchain_pid=$!
toolchain_began=$SECONDS
toolchain_wait() {
  local rc=0
  wait "$toolchain_pid" || rc=$?
  echo "(built or found in $((SECONDS - toolchain_began))s since the start)"
  if ((rc != 0)); then tail -n 40 "$toolchain_log"; else tail -n 3 "$toolchain_log"; fi
  return "$rc"
}

# ctest's own JUnit report gives each lane's counts for the closing line.
run_ctest() {  # preset
  local junit="$PWD/build/$1/junit.xml" rc=0 counts
  rm -f "$junit" "build/$1/release-figures.txt" "build/$1/wine-incidents.txt"
  ctest --preset "$1" -j2 --output-junit "$junit" || rc=$?
  counts=$(python3 - "$junit" <<'PY'
import sys, xml.etree.ElementTree as ET
try:
    root = ET.parse(sys.argv[1]).getroot()
except (OSError, ET.ParseError):
    print(0, 1)  # no report: the run itself failed
    sys.exit()
suites = [root] if root.tag == "testsuite" else root.iter("testsuite")
total = failed = skipped = 0
for s in suites:
    total += int(s.get("tests", 0))
    failed += int(s.get("failures", 0)) + int(s.get("errors", 0))
    skipped += int(s.get("skipped", 0)) + int(s.get("disabled", 0))
print(total - failed - skipped, failed)
PY
)
  total_passed=$((total_passed + ${counts% *}))
  total_failed=$((total_failed + ${counts#* }))
  return "$rc"
}

for preset in linux linux-asan windows; do
  if [[ $preset == windows ]]; then
    step "windows toolchain" toolchain_wait
    # Without its toolchain the Windows lane still runs; the suites that judge under Wine skip.
    if [[ " ${failed[*]} " == *" windows toolchain "* ]]; then
      cmake --preset windows -DTAVRIN_TOOLCHAIN=OFF >/dev/null
    else
      cmake --preset windows -DTAVRIN_TOOLCHAIN=ON >/dev/null
    fi
  fi
  step "build $preset" scripts/build.sh "$preset"
  step "test $preset" run_ctest "$preset"
done
step "build fuzz" scripts/build.sh fuzz
# The fuzz targets run side by side (each a single process), their output kept apart and shown
# in turn.
fuzz_one() {  # target, log
  local f=$1 log=$2 name corpus work rc=0
  name=$(basename "$f")
  corpus=tests/fuzz/corpus/$name
  work=$(mktemp -d)
  "$f" -max_total_time="$fuzz_seconds" -print_final_stats=0 -artifact_prefix=build/fuzz/ \
    "$work" $( [ -d "$corpus" ] && echo "$corpus" ) >"$log" 2>&1 || rc=$?
  rm -rf "$work"
  return "$rc"
}
fuzz_all() {
  local f pids=() logs=() rc=0 i=0
  for f in build/fuzz/*_fuzz; do
    [ -x "$f" ] || continue
    logs+=("$(mktemp)")
    fuzz_one "$f" "${logs[-1]}" &
    pids+=($!)
  done
  for f in build/fuzz/*_fuzz; do
    [ -x "$f" ] || continue
    local this=0
    wait "${pids[i]}" || this=$?
    echo "--- fuzz $(basename "$f") (${fuzz_seconds}s): exit $this"
    tail -n 15 "${logs[i]}"
    rm -f "${logs[i]}"
    if ((this == 0)); then
      total_passed=$((total_passed + 1))
    else
      total_failed=$((total_failed + 1))
      rc=1
    fi
    i=$((i + 1))
  done
  return "$rc"
}
step "fuzz (${fuzz_seconds}s each)" fuzz_all

echo
printf '%s\n' "${timings[@]}"
# What the release suite measured on this machine (its passing output stays in ctest's log).
for figures in build/linux/release-figures.txt build/windows/release-figures.txt; do
  [[ -s $figures ]] && cat "$figures"
done
# A request the program left unanswered under Wine, which the bank suite got past once.
if [[ -s build/windows/wine-incidents.txt ]]; then
  echo "=== incidents under Wine (build/windows/wine-incidents.txt)"
  cat build/windows/wine-incidents.txt
fi
if ((${#failed[@]})); then
  # Why each failed test failed, where the end of a long log shows it.
  for name in "${failed[@]}"; do
    case $name in
      "test "*) python3 scripts/failure-tails.py "build/${name#test }" 60 ;;
    esac
  done
  echo "FAILED steps: ${failed[*]}"
fi
echo "$total_passed passed, $total_failed failed"
((${#failed[@]} == 0))
