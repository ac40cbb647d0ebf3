#!/usr/bin/env bash
# `crv generate` of an answer whose decoded output is 64 MiB (by default),
# served over HTTPS from 127.0.0.1, against what the same answer costs
# without crv:
#   - the bare transfer:     curl -o /dev/null
#   - the by-hand pipeline:  curl | jq -r .results[0].content | base64 -d
# and crv's peak resident memory: writing into a file (the decoded bytes go
# to it as they come) and into a pipe (the decoded file is held until the
# answer is known good), the latter against the answer body's size. Each
# round runs each once; a round's ratios are taken within it, and the
# medians over the rounds are printed. Outputs go to a file in a temporary
# folder, to a pipe read and dropped, or to /dev/null.
# Usage: bench/generate.sh [build dir, default build] [rounds, default 5] [MiB, default 64]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
rounds=${2:-5}
mib=${3:-64}
crv=$build/crv
[ -x "$crv" ] || { echo "no $crv; build first (scripts/build build -DCMAKE_BUILD_TYPE=Release)" >&2; exit 1; }
missing=()
[ -x /usr/bin/time ] || missing+=(time)
command -v curl >/dev/null || missing+=(curl)
command -v jq >/dev/null || missing+=(jq)
if ((${#missing[@]})); then
  echo "needs ${missing[*]} (apt-get install ${missing[*]})" >&2
  exit 1
fi

PYTHONPATH="$root/tests/e2e" PYTHONDONTWRITEBYTECODE=1 python3 - "$crv" "$rounds" "$mib" <<'PY'
import base64, json, os, shlex, statistics, subprocess, sys, tempfile, time
from servers import Answer, TestServer, ca_file

crv, rounds, mib = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
data = os.urandom(mib << 20)
body = (b'{"results":[{"type":"base64","content":"' + base64.b64encode(data) + b'"}]}')
del data

def timed(args, env=None, stdout=subprocess.DEVNULL):
    """Wall seconds and peak resident bytes of one run of `args`. The peak is
    taken by GNU time: a child forked from this (large) process would report
    this process's size as its own peak, since the peak survives exec."""
    start = time.perf_counter()
    proc = subprocess.run(["/usr/bin/time", "-f", "%M", *args], env=env,
                          stdout=stdout, stderr=subprocess.PIPE)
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
    target = os.path.join(tmp, "out.zip")

    def generate_into_file():
        with open(target, "wb") as out:
            return timed(crv_args, env, stdout=out)

    generate, transfer, pipeline, file_peaks, pipe_peaks = [], [], [], [], []
    with TestServer() as server:
        env = server.env(home)
        server.handler = lambda request: Answer(200, body)
        url = server.url + "/U1/shop/java/spring"
        curl = f"curl -sS --fail --cacert {shlex.quote(ca_file())} {shlex.quote(url)}"
        by_hand = f"{curl} | jq -r '.results[0].content' | base64 -d >/dev/null"
        crv_args = [crv, "generate", "shop", "java", "spring"]
        # Warm-up (the page cache and the server), and a check that crv
        # really writes the decoded output.
        generate_into_file()
        if os.path.getsize(target) != mib << 20:
            sys.exit(f"crv generate wrote {os.path.getsize(target)} bytes, not {mib} MiB")
        for _ in range(rounds):
            seconds, peak = generate_into_file()
            generate.append(seconds)
            file_peaks.append(peak)
            # Into a pipe that this process reads and drops.
            pipe_peaks.append(timed(crv_args, env, stdout=subprocess.PIPE)[1])
            transfer.append(timed(["sh", "-c", curl + " -o /dev/null"])[0])
            pipeline.append(timed(["bash", "-o", "pipefail", "-c", by_hand])[0])

MiB = 1 << 20
m = statistics.median
print(f"decoded output {mib} MiB; answer body {len(body) / MiB:.1f} MiB over HTTPS from "
      f"127.0.0.1; {rounds} rounds, medians")
print(f"crv generate > file:          {m(generate) * 1e3:8.0f} ms")
print(f"curl -o /dev/null:            {m(transfer) * 1e3:8.0f} ms")
print(f"curl | jq | base64 -d:        {m(pipeline) * 1e3:8.0f} ms")
print(f"generate > file / transfer:   {m([g / t for g, t in zip(generate, transfer)]):8.2f}  (goal: at most 1.3)")
print(f"generate / pipeline:          {m([g / p for g, p in zip(generate, pipeline)]):8.2f}  (goal: at most 0.15)")
print(f"generate > file peak memory:  {m(file_peaks) / MiB:8.1f} MiB (largest {max(file_peaks) / MiB:.1f}; goal: at most 64)")
print(f"generate | pipe peak memory:  {m(pipe_peaks) / MiB:8.1f} MiB (largest {max(pipe_peaks) / MiB:.1f})")
print(f"pipe peak / answer body:      {m(pipe_peaks) / len(body):8.2f}  (goal: at most 0.85)")
PY
