#!/usr/bin/env bash
# The zip writer past the 32-bit limits for real: deflates a stream of a
# little over 4 GiB of zeros into an archive on disk, then has unzip and
# Python's zipfile test it (CRC of every byte). Too slow for the test suite;
# prints how long each part took.
# Usage: bench/zip64.sh [build dir, default build]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
tests=$build/tests/crv_tests
[ -x "$tests" ] || { echo "no $tests; build first (scripts/build build)" >&2; exit 1; }
start=$(date +%s%N)
"$tests" --gtest_also_run_disabled_tests \
  --gtest_filter='ZipWriterTest.DISABLED_RealReaderAcceptsAStreamPastFourGiB'
end=$(date +%s%N)
elapsed_ms=$(((end - start) / 1000000))
printf 'zip64 stream written and tested in %d.%03d s\n' $((elapsed_ms / 1000)) $((elapsed_ms % 1000))
