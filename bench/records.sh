#!/usr/bin/env bash
# A large config.js read by `crv check`, which reads the project's record and
# stops there (the record has no last push): 60 MiB (by default) of small
# strings in a member that no field takes, clean, with one stray byte that
# is not UTF-8, and with such bytes throughout. For each: the peak resident
# memory against the file's size, and the reading speed (the run's time less
# that of the same command over a small file). Each round runs each once;
# medians over the rounds are printed.
# Usage: bench/records.sh [build dir, default build] [rounds, default 5] [MiB, default 60]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
rounds=${2:-5}
mib=${3:-60}
crv=$build/crv
[ -x "$crv" ] || { echo "no $crv; build first (scripts/build build -DCMAKE_BUILD_TYPE=Release)" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "needs time (apt-get install time)" >&2; exit 1; }

python3 - "$crv" "$rounds" "$mib" <<'PY'
import os, statistics, subprocess, sys, tempfile, time

crv, rounds, mib = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
MiB = 1 << 20
head = b'{"uid":"U1","server":"s","project":"shop","mainMindMap":"m.mm","mainMindMapHome":"/m","notes":['
tail = b'"end"]}\n'

def config(stray):
    """About `mib` MiB of small strings; `stray` puts bytes that are not UTF-8
    in them: none, one in the middle, or one in every string."""
    item = b'"note-0123456789",'
    count = (mib * MiB - len(head) - len(tail)) // len(item)
    items = [item] * count
    if stray == "one":
        items[count // 2] = b'"note-\xff12345678",'
    elif stray == "every":
        items = [b'"note-\xff12345678",'] * count
    return head + b"".join(items) + tail

def timed(home):
    env = dict(os.environ, HOME=home, USERPROFILE=home)
    start = time.perf_counter()
    proc = subprocess.run(["/usr/bin/time", "-f", "%M", crv, "check", "shop"], env=env,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    elapsed = time.perf_counter() - start
    if b"not pushed" not in proc.stdout:
        sys.exit(f"crv check did not read the record: {proc.stdout!r} {proc.stderr!r}")
    return elapsed, int(proc.stderr.decode().split()[-1]) * 1024

def home_with(tmp, name, text):
    home = os.path.join(tmp, name)
    os.makedirs(os.path.join(home, ".corvela", "shop"))
    with open(os.path.join(home, ".corvela", "shop", "config.js"), "wb") as f:
        f.write(text)
    return home

with tempfile.TemporaryDirectory() as tmp:
    small = home_with(tmp, "small", head + tail)
    cases = []
    for stray in ("none", "one", "every"):
        text = config(stray)
        cases.append((stray, len(text), home_with(tmp, stray, text)))
        del text
    timed(small)
    for _, _, home in cases:
        timed(home)  # the page cache
    base, results = [], {stray: ([], []) for stray, _, _ in cases}
    for _ in range(rounds):
        base.append(timed(small)[0])
        for stray, _, home in cases:
            seconds, peak = timed(home)
            results[stray][0].append(seconds)
            results[stray][1].append(peak)

m = statistics.median
print(f"config.js of small strings, {mib} MiB; {rounds} rounds, medians; "
      f"crv check over a small file: {m(base) * 1e3:.0f} ms")
for stray, size, _ in cases:
    seconds, peaks = results[stray]
    speed = size / max(m(seconds) - m(base), 1e-6) / 1e6
    print(f"bytes not UTF-8: {stray:5}  peak {m(peaks) / MiB:6.1f} MiB = {m(peaks) / size:4.2f}x "
          f"the file (goal: at most 1.2), read at {speed:5.0f} MB/s (goal: at least 150)")
PY
