#!/usr/bin/env bash
# Builds the fuzz harnesses (fuzz/, native clang-16 with libFuzzer, ASan and
# UBSan) and runs each for SECONDS (default 300), merging what it finds new
# into its committed corpus fuzz/corpus/<harness>/.
#   scripts/fuzz.sh [SECONDS]          run longer on demand, corpora merged
#   scripts/fuzz.sh --ci [SECONDS]     the test command's step: corpora left
#                                      as committed, default 30 s each
# Fails on any crash, sanitizer report, leak, timeout or differential
# mismatch, each kept under <build>/fuzz/findings/<harness>/. Ends with the line
#   fuzz: N harnesses, E executions, F findings
# or, where the tools are missing, "fuzz NOT RUN (why)" (exit 0).
set -uo pipefail
cd "$(dirname "$0")/.."

ci=0
if [ "${1:-}" = "--ci" ]; then ci=1; shift; fi
seconds="${1:-$([ $ci = 1 ] && echo 30 || echo 300)}"
build="${LUMBO_BUILD_DIR:-build}"
tree="$build/fuzz"

why=""
if ! command -v clang++-16 >/dev/null 2>&1; then why="clang++-16 is not installed"
elif [ ! -e /usr/lib/llvm-16/lib/clang/16/lib/linux/libclang_rt.fuzzer-x86_64.a ] &&
     ! ls /usr/lib/llvm-16/lib/clang/16/lib/linux/libclang_rt.fuzzer-*.a >/dev/null 2>&1; then
  why="libfuzzer-16-dev is not installed"
elif [ ! -e /usr/include/nlohmann/json.hpp ]; then why="nlohmann-json3-dev is not installed"
fi
if [ -n "$why" ]; then
  echo "fuzz NOT RUN ($why; scripts/setup.sh tries to install it)"
  exit 0
fi

# The Windows tree's verified SQLite copy is shared when it exists.
case "$build" in /*) ;; *) build="$PWD/$build" ;; esac
tree="$build/fuzz"
sqlite_dir="$build/_deps/sqlite"
[ -e "$sqlite_dir/sqlite3.c" ] || sqlite_dir="$tree/_deps/sqlite"
if ! { cmake -S fuzz -B "$tree" -G Ninja -DCMAKE_BUILD_TYPE= -DCMAKE_C_COMPILER=clang-16 \
         -DCMAKE_CXX_COMPILER=clang++-16 -DLUMBO_SQLITE_DIR="$sqlite_dir" >"$tree.configure.log" 2>&1 &&
       cmake --build "$tree" >"$tree.build.log" 2>&1; }; then
  tail -n 30 "$tree.configure.log" "$tree.build.log" 2>/dev/null
  echo "fuzz: the harnesses did not build"
  exit 1
fi

harnesses=$(cat "$tree/harnesses.txt")
# Two at a time, one a core; each harness's outcome goes to its own files.
jobs="${LUMBO_FUZZ_JOBS:-2}"
run_harness() {
  local harness=$1 seeds="fuzz/corpus/$1" work="$tree/work/$1" found="$tree/findings/$1" log="$tree/$1.log"
  mkdir -p "$seeds"
  rm -rf "$work" "$found" && mkdir -p "$work" "$found"
  # New inputs go to a scratch corpus; the committed seeds are only read.
  "$tree/$harness" "$work" "$seeds" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$found/" >"$log" 2>&1
  echo $? >"$tree/$harness.exit"
}
for harness in $harnesses; do
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n; done
  run_harness "$harness" &
done
wait

total=0
executions=0
findings=0
for harness in $harnesses; do
  total=$((total + 1))
  seeds="fuzz/corpus/$harness"
  work="$tree/work/$harness"
  found="$tree/findings/$harness"
  log="$tree/$harness.log"
  result=$(cat "$tree/$harness.exit")
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  coverage=$(grep -o 'cov: [0-9]* ft: [0-9]*' "$log" | tail -n 1)
  executions=$((executions + ${runs:-0}))
  if [ "$result" -ne 0 ] || ls "$found"/* >/dev/null 2>&1; then
    findings=$((findings + 1))
    echo "FAILED $harness: exit $result, ${runs:-0} executions; inputs kept in $found:"
    ls "$found"
    grep -m 5 -E 'ERROR|SUMMARY|mismatch|broke|differs|runtime error' "$log" | sed 's/^/  /'
  else
    echo "ok     $harness: ${runs:-0} executions in ${seconds} s, ${coverage:-no coverage line}"
  fi
  if [ $ci = 0 ] && [ "$result" -eq 0 ]; then
    "$tree/$harness" -merge=1 "$seeds" "$work" >"$tree/$harness.merge.log" 2>&1 ||
      echo "       (merging into $seeds failed: $tree/$harness.merge.log)"
  fi
done
echo "fuzz: $total harnesses, $executions executions, $findings findings"
[ $findings -eq 0 ]
