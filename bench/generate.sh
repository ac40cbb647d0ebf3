#!/usr/bin/env bash
# `crv generate` of an answer whose decoded output is 64 MiB (by default),
# served over HTTPS from 127.0.0.1: wall time against `base64 -d` of the same
# base64 text, and crv's peak resident memory against the answer body's size.
# Prints the median of several runs of each; output goes to /dev/null.
# Usage: bench/generate.sh [build dir, default build] [runs, default 5] [MiB, default 64]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
runs=${2:-5}
mib=${3:-64}
crv=$build/crv
[ -x "$crv" ] || { echo "no $crv; build first (scripts/build build -DCMAKE_BUILD_TYPE=Release)" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "needs GNU time (apt-get install time)" >&2; exit 1; }

PYTHONPATH="$root/tests/e2e" PYTHONDONTWRITEBYTECODE=1 python3 - "$crv" "$runs" "$mib" <<'PY'
import base64, json, os, statistics, subprocess, sys, tempfile, time
from servers import Answer, TestServer

crv, runs, mib = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
data = os.urandom(mib << 20)
text = base64.b64encode(data)
body = b'{"results":[{"type":"base64","content":"' + text + b'"}]}'
del data

def timed(args, env=None, stdin=None):
    """Wall seconds and peak resident bytes of one run of `args`. The peak is
    taken by GNU time: a child forked from this (large) process would report
    this process's size as its own peak, since the peak survives exec."""
    start = time.perf_counter()
    proc = subprocess.run(["/usr/bin/time", "-f", "%M", *args], env=env, stdin=stdin,
                          stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    elapsed = time.perf_counter() - start
    if proc.returncode != 0:
        sys.exit(f"{args[0]} failed: {proc.stderr.decode()}")
    return elapsed, int(proc.stderr.decode().split()[-1]) * 1024

with tempfile.TemporaryDirectory() as tmp:
    home = os.path.join(tmp, "home")
    os.makedirs(os.path.join(home, ".corvela", "shop"))
    with open(os.path.join(home, ".corvela", "shop", "config.js"), "w") as f:
        json.dump({"uid": "U1", "mainMindMap": "m.mm",
                   "lastPush": {"results": [{"type": "map", "content": "M1"}]}}, f)
    b64_file = os.path.join(tmp, "content.b64")
    with open(b64_file, "wb") as f:
        f.write(text)

    # The same answer typed "boolean" and asked by `check`: the transfer and
    # the reading without any decoding, for comparison.
    plain_body = body.replace(b'"base64"', b'"boolean"', 1)
    crv_times, crv_peaks, check_times, b64_times = [], [], [], []
    with TestServer() as server:
        env = server.env(home)
        server.handler = lambda request: Answer(
            200, body if request.path.endswith("/spring") else plain_body)
        timed([crv, "generate", "shop", "java", "spring"], env)  # warm-up
        for _ in range(runs):
            elapsed, peak = timed([crv, "generate", "shop", "java", "spring"], env)
            crv_times.append(elapsed)
            crv_peaks.append(peak)
            check_times.append(timed([crv, "check", "shop"], env)[0])
    for _ in range(runs):
        with open(b64_file, "rb") as f:
            b64_times.append(timed(["base64", "-d"], stdin=f)[0])

MiB = 1 << 20
crv_time, b64_time = statistics.median(crv_times), statistics.median(b64_times)
peak = max(crv_peaks)
print(f"decoded output:        {mib} MiB; answer body {len(body) / MiB:.1f} MiB; {runs} runs each")
print(f"crv generate median:   {crv_time * 1e3:.0f} ms (HTTPS transfer from a local server included)")
print(f"crv check median:      {statistics.median(check_times) * 1e3:.0f} ms (same answer, not decoded)")
print(f"base64 -d median:      {b64_time * 1e3:.0f} ms (from a file)")
print(f"time ratio crv/base64: {crv_time / b64_time:.2f}")
print(f"crv peak memory:       {peak / MiB:.1f} MiB (largest of the runs)")
print(f"peak / answer body:    {peak / len(body):.2f} (goal: at most 1.50)")
PY
