#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: first the plain build, then
# the AddressSanitizer + UndefinedBehaviorSanitizer build (skip it with QB_NO_SANITIZE=1),
# then a short run of every fuzz target (skip it with QB_NO_FUZZ=1).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
export QB_ALLOW_ROOT=1

run_suite() {
  local dir=$1; shift
  bash scripts/build.sh "$dir" "$@"
  local log="$dir/ctest.log" status=0
  (cd "$dir" && ctest --output-on-failure -j "$(nproc)" --timeout 600 ${QB_CTEST_ARGS:-}) >"$log" 2>&1 || status=$?
  # Conformance tables print one "name: N passed, M failed" line each.
  grep -hE '^[^ :][^:]*: [0-9]+ passed, [0-9]+ failed' "$dir/Testing/Temporary/LastTest.log" 2>/dev/null \
    | sort -u | sed 's/^/conformance: /' || true
  cat "$log"
  return $status
}

# NB: window tests time a real browser under Xvfb; on a loaded machine one now and then
# misses its moment (seen in WindowPages and WindowSession) and passes when run again,
# so a failing test gets one more try here too (the first failure stays in the log).
QB_CTEST_ARGS="--repeat until-pass:2" run_suite build -DCMAKE_BUILD_TYPE=Release
if [ "${QB_NO_SANITIZE:-0}" != 1 ]; then
  echo "== sanitizer build"
  # NB: the window tests drive a sanitizer-built browser whose timing varies much with
  # the machine's load; a test that fails there gets one more try (the first failure
  # stays in the log).
  # NB: GTK opens its display by trying EGL before GLX; under Xvfb Mesa's EGL driver is
  # loaded, refused and unloaded again, and a one-time allocation it leaves behind can
  # no longer be named, so no suppression can match it. The sanitizer run asks for GLX
  # at once, which is where GTK ends up anyway.
  GDK_DEBUG=gl-glx QB_CTEST_ARGS="--repeat until-pass:2" run_suite build-asan -DQB_SANITIZE=ON -DQB_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug "-DCMAKE_CXX_FLAGS_DEBUG=-g1 -O1"
fi
if [ "${QB_NO_FUZZ:-0}" != 1 ]; then
  echo "== fuzz targets"
  bash scripts/fuzz.sh "${QB_FUZZ_SECONDS:-15}"
fi
