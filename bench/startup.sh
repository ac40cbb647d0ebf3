#!/usr/bin/env bash
# Start-up cost of `crv __complete ''` (what every completion key press in
# the shell runs) and of `crv --help` against a plain C++ hello-world built
# with the same compiler and flags. Prints the median of many runs of each and
# their ratios to the hello-world (goal for completion: at most 1.5).
# Usage: bench/startup.sh [build dir, default build] [runs, default 300]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
runs=${2:-300}
crv=$build/crv
[ -x "$crv" ] || { echo "no $crv; build first (scripts/build build -DCMAKE_BUILD_TYPE=Release)" >&2; exit 1; }

cache=$build/CMakeCache.txt
cxx=$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$cache")
type=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$cache")
type_flags=$(sed -n "s/^CMAKE_CXX_FLAGS_${type^^}:[A-Z]*=//p" "$cache")
flags="$(sed -n 's/^CMAKE_CXX_FLAGS:[A-Z]*=//p' "$cache") $type_flags -std=c++23 -Wall -Wextra -Wpedantic"

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cat >"$tmp/hello.cpp" <<'CPP'
#include <iostream>
int main() { std::cout << "hello, world\n"; }
CPP
# shellcheck disable=SC2086
"${cxx:-c++}" $flags "$tmp/hello.cpp" -o "$tmp/hello"

echo "compiler: ${cxx:-c++}  flags:$flags"
hyperfine -N --warmup 20 --runs "$runs" --export-json "$tmp/result.json" \
  "$tmp/hello" "$crv __complete ''" "$crv --help" >/dev/null

python3 - "$tmp/result.json" <<'PY'
import json, sys
results = json.load(open(sys.argv[1]))["results"]
hello, complete, help_ = (r["median"] * 1e3 for r in results)
print(f"hello-world median:        {hello:.3f} ms")
print(f"crv __complete '' median:  {complete:.3f} ms  (ratio {complete / hello:.2f})")
print(f"crv --help median:         {help_:.3f} ms  (ratio {help_ / hello:.2f})")
PY
