#!/usr/bin/env bash
# Start-up cost of `crv __complete ''` (what every completion key press in
# the shell runs) and of `crv --help`, against a C hello-world (`puts`) and a
# C++ one (`std::cout`) built with the same compiler family and flags.
# Several rounds, each timing all four programs with many runs; a round's
# ratios are taken within it, and the medians over the rounds are printed
# (goal for completion against C: at most 1.3).
# Usage: bench/startup.sh [build dir, default build] [rounds, default 5] [runs per round, default 300]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
rounds=${2:-5}
runs=${3:-300}
crv=$build/crv
[ -x "$crv" ] || { echo "no $crv; build first (scripts/build build -DCMAKE_BUILD_TYPE=Release)" >&2; exit 1; }
command -v hyperfine >/dev/null || { echo "needs hyperfine (apt-get install hyperfine)" >&2; exit 1; }

cache=$build/CMakeCache.txt
cxx=$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$cache")
cxx=${cxx:-c++}
# The C compiler beside the C++ one: g++-12 -> gcc-12, clang++ -> clang.
cc=$(dirname "$cxx")/$(basename "$cxx" | sed 's/g++/gcc/; s/clang++/clang/; s/^c++$/cc/')
type=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$cache")
type_flags=$(sed -n "s/^CMAKE_CXX_FLAGS_${type^^}:[A-Z]*=//p" "$cache")
flags="$(sed -n 's/^CMAKE_CXX_FLAGS:[A-Z]*=//p' "$cache") $type_flags -Wall -Wextra -Wpedantic"

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cat >"$tmp/hello.c" <<'C'
#include <stdio.h>
int main(void) { puts("hello, world"); return 0; }
C
cat >"$tmp/hello.cpp" <<'CPP'
#include <iostream>
int main() { std::cout << "hello, world\n"; }
CPP
# shellcheck disable=SC2086
"$cc" $flags "$tmp/hello.c" -o "$tmp/hello-c"
# shellcheck disable=SC2086
"$cxx" $flags -std=c++23 "$tmp/hello.cpp" -o "$tmp/hello-cpp"

echo "compilers: $cc, $cxx  flags:$flags"
echo "$rounds rounds of $runs runs each; medians over the rounds"
for round in $(seq "$rounds"); do
  hyperfine -N --warmup 20 --runs "$runs" --export-json "$tmp/round-$round.json" \
    "$tmp/hello-c" "$tmp/hello-cpp" "$crv __complete ''" "$crv --help" \
    >/dev/null 2>"$tmp/hyperfine.err" || { cat "$tmp/hyperfine.err" >&2; exit 1; }
done

python3 - "$tmp" "$rounds" <<'PY'
import json, statistics, sys
folder, rounds = sys.argv[1], int(sys.argv[2])
rows = {"c": [], "cpp": [], "complete": [], "help": []}
ratios = {"complete/c": [], "complete/cpp": [], "help/c": [], "help/cpp": []}
for r in range(1, rounds + 1):
    c, cpp, complete, help_ = (x["median"] * 1e3
                               for x in json.load(open(f"{folder}/round-{r}.json"))["results"])
    for name, value in zip(rows, (c, cpp, complete, help_)):
        rows[name].append(value)
    ratios["complete/c"].append(complete / c)
    ratios["complete/cpp"].append(complete / cpp)
    ratios["help/c"].append(help_ / c)
    ratios["help/cpp"].append(help_ / cpp)
m = statistics.median
print(f"C hello-world:            {m(rows['c']):.3f} ms")
print(f"C++ hello-world:          {m(rows['cpp']):.3f} ms")
print(f"crv __complete '':        {m(rows['complete']):.3f} ms  "
      f"(ratio to C {m(ratios['complete/c']):.2f}, to C++ {m(ratios['complete/cpp']):.2f})")
print(f"crv --help:               {m(rows['help']):.3f} ms  "
      f"(ratio to C {m(ratios['help/c']):.2f}, to C++ {m(ratios['help/cpp']):.2f})")
print("ratios per round (complete/C):",
      " ".join(f"{x:.2f}" for x in ratios["complete/c"]))
PY
