#!/usr/bin/env bash
# Builds the fuzz targets (clang, libFuzzer, AddressSanitizer and UndefinedBehavior-
# Sanitizer) and runs each for a fixed time:
#   scripts/fuzz.sh [seconds per target] [target ...]   (targets: html_parse, image_png, ...)
# Seeds: fuzz/seeds/<format> for the image decoders, and the shared test data cut into
# one file per case for the others. What the fuzzer finds (crash, leak, time-out, memory
# blow-up) fails the run; the input stays in <build dir>/findings. New inputs collect in
# <build dir>/corpus, so later runs go on from there.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-15}
shift || true
dir=${QB_FUZZ_BUILD_DIR:-build-fuzz}
# The shared test data lies beside the checkout (or beside the folder of worktrees).
testdata=${QB_TESTDATA_DIR:-}
for candidate in ../shared/testdata ../../shared/testdata; do
  [ -z "$testdata" ] && [ -d "$candidate" ] && testdata=$(realpath "$candidate")
done
[ -n "$testdata" ] || { echo "fuzz: no shared test data (set QB_TESTDATA_DIR)" >&2; exit 2; }
jobs=${QB_FUZZ_BUILD_JOBS:-$(nproc)}

CC=clang CXX=clang++ cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug "-DCMAKE_CXX_FLAGS_DEBUG=-g1 -O1" \
  -DQB_SANITIZE=ON -DQB_FUZZ=ON -DQB_BUILD_TESTS=OFF -DQB_BUILD_BENCH=OFF >/dev/null
cmake --build "$dir" -j "$jobs" --target fuzz_targets
python3 fuzz/seed_corpus.py "$testdata" "$dir/seeds"

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  targets=(html_parse css_sheet url_parse image_png image_jpeg image_gif image_bmp image_webp image_ico image_avif)
fi

export LSAN_OPTIONS="suppressions=$PWD/fuzz/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
mkdir -p "$dir/findings"
failed=()
for target in "${targets[@]}"; do
  case $target in
  html_parse) seeds=("$dir/seeds/html") ;;
  css_sheet) seeds=("$dir/seeds/css") ;;
  url_parse) seeds=("$dir/seeds/url") ;;
  image_*) seeds=("fuzz/seeds/${target#image_}") ;;
  *) echo "unknown fuzz target: $target" >&2; exit 2 ;;
  esac
  mkdir -p "$dir/corpus/$target"
  log="$dir/findings/$target.log"
  echo "== fuzz_$target for ${seconds}s"
  if ! "$dir/fuzz/fuzz_$target" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=2048 -max_len=65536 \
    -artifact_prefix="$dir/findings/$target-" -print_final_stats=1 "$dir/corpus/$target" "${seeds[@]}" >"$log" 2>&1; then
    failed+=("$target")
    tail -n 60 "$log"
  fi
  grep -E '^(stat::number_of_executed_units|stat::new_units_added)' "$log" | sed "s/^/  $target /" || true
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz findings in: ${failed[*]} (inputs in $dir/findings)" >&2
  exit 1
fi
