# Builds and runs one libFuzzer target; sourced by scripts/fuzz-start-params, fuzz-http1 and
# fuzz-http2, never run. The caller sets NAME (start-params, http1 or http2), TARGET,
# MAX_LEN, DICT (may be empty) and defines prepare_corpus DIR.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
. "$ROOT/scripts/lib/env.sh"

RUNS=${1:-10000000}
case $RUNS in '' | *[!0-9]*) echo "usage: $0 [RUNS]" >&2; exit 2 ;; esac

OUT="$BUILD_DIR/fuzz"
TREE="$OUT/tree"
FUZZ_SOURCES="$ROOT/helper/tests/fuzz"
mkdir -p "$OUT"

build_fuzz_tree() {  # targets...
  if [ ! -f "$TREE/build.ninja" ]; then
    cmake -S "$ROOT" -B "$TREE" -G Ninja -DHELPER_FUZZ=ON -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
      >"$OUT/tree.configure.log" 2>&1 || { cat "$OUT/tree.configure.log"; exit 1; }
  fi
  cmake --build "$TREE" -j "${JOBS:-$(nproc)}" -t "$@" >"$OUT/tree.build.log" 2>&1 ||
    { grep -E 'error|FAILED' "$OUT/tree.build.log" | head -40; echo "fuzz build failed: see $OUT/tree.build.log" >&2; exit 1; }
}

run_session_fuzzer() {
  build_fuzz_tree "$TARGET" "$@"
  local corpus="$OUT/$NAME-corpus" log="$OUT/$NAME.log"
  # A fresh working corpus each run, so the committed seeds stay as they are.
  rm -rf "$corpus"
  mkdir -p "$corpus"
  prepare_corpus "$corpus"
  local dict_arg=()
  [ -n "$DICT" ] && dict_arg=(-dict="$DICT")
  local started status=0
  started=$(date +%s)
  # A small quarantine: each input makes and frees a whole connection, and ASan's default
  # quarantine turns that churn into page faults and unmaps (half the time per input).
  export ASAN_OPTIONS="${ASAN_OPTIONS:-quarantine_size_mb=8:max_malloc_fill_size=0}"
  # rss_limit: a connection may legitimately hold a declared body while it reads it.
  "$TREE/helper/tests/fuzz/$TARGET" -runs="$RUNS" -max_len="$MAX_LEN" "${dict_arg[@]}" -rss_limit_mb=4096 \
    -artifact_prefix="$OUT/$NAME-" -print_final_stats=1 "$corpus" >"$log" 2>&1 || status=$?
  local elapsed=$(($(date +%s) - started))
  local executed speed entries
  executed=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  speed=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -n 1)
  entries=$(find "$corpus" -type f | wc -l)
  if [ "$status" -eq 0 ]; then
    echo "fuzz-$NAME: ok, ${executed:-?} inputs in ${elapsed} s (${speed:-?}/s), no findings (corpus ${entries} entries)"
  else
    grep -m1 -E "$NAME fuzz:|ERROR: |runtime error" "$log" >&2 || true
    echo "fuzz-$NAME: FAILED with status ${status} after ${elapsed} s; see build/fuzz/$NAME.log and build/fuzz/$NAME-crash-*" >&2
    exit 1
  fi
}
