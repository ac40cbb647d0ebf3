#!/usr/bin/env bash
# Wall time and peak memory of `crv push` on a large map folder: about 75 MB
# in 1,000 XML files of about 50 KB spread over 20 folders, plus 20 files of
# 1 MiB of random bytes. Each run posts to a local HTTPS sink that reads the
# body in large pieces and throws it away, so the upload is part of the time.
# Compared, in the same run and on the same tree:
#   - crv push with 1, 2, 4 and 8 threads (CRV_PUSH_THREADS) and with its
#     default, one per core (at most 16),
#   - the pipeline `zip -q -r -5 - . | base64 -w0` (packing alone, no upload),
#   - the pipeline `tar cf - . | pigz -5 -p <cores> | base64 -w0`, deflate on
#     every core (a tar stream, not a zip, and no upload).
# Prints the median and best wall time of each, the ratios to the zip
# pipeline and to the pigz one, and crv's peak resident memory against the
# size of the request body. The cores are those the benchmark may run on:
# under `taskset -c 0,1 bench/push.sh` the pigz pipeline gets two.
# Usage: bench/push.sh [build dir, default build] [runs, default 5]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
runs=${2:-5}
crv=$build/crv
[ -x "$crv" ] || { echo "no $crv; build first (scripts/build build -DCMAKE_BUILD_TYPE=Release)" >&2; exit 1; }
for tool in zip pigz; do
  command -v $tool >/dev/null || { echo "$tool is missing (scripts/setup --test installs it)" >&2; exit 1; }
done

export CRV_BIN=$crv BENCH_RUNS=$runs
cd "$root/tests/e2e"
exec python3 - <<'PY'
import os, random, shutil, socket, ssl, statistics, subprocess, sys, tempfile, threading, time

from crvtest import CRV, clean_env
from servers import _certificates, ca_file

runs = int(os.environ["BENCH_RUNS"])
random.seed(1)
WORDS = ("node", "topic", "child", "position", "folded", "style", "edge", "color",
         "richcontent", "attribute", "hook", "font", "icon", "cloud", "arrowlink")


class Sink:
    """HTTPS on 127.0.0.1 that reads each request whole, keeps only the body's
    length and answers 200 with one result. Leaner than the test server, so
    that the server's own speed weighs little in crv's time."""

    def __init__(self):
        certs = _certificates()
        self.context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        self.context.load_cert_chain(certs["server.pem"], certs["server.key"])
        self.listener = socket.create_server(("127.0.0.1", 0))
        self.port = self.listener.getsockname()[1]
        self.lengths = []
        threading.Thread(target=self.serve, daemon=True).start()

    def serve(self):
        buffer = memoryview(bytearray(1 << 20))
        answer = b'{"results":[{"type":"map","content":"M"}]}'
        while True:
            conn, _ = self.listener.accept()
            try:
                with self.context.wrap_socket(conn, server_side=True) as tls:
                    head = b""
                    while b"\r\n\r\n" not in head:
                        chunk = tls.recv(65536)
                        if not chunk:
                            break
                        head += chunk
                    lines, _, got = head.partition(b"\r\n\r\n")
                    length, got = 0, len(got)
                    for line in lines.split(b"\r\n")[1:]:
                        name, _, value = line.partition(b":")
                        if name.strip().lower() == b"content-length":
                            length = int(value)
                    while got < length:
                        n = tls.recv_into(buffer)
                        if n == 0:
                            break
                        got += n
                    self.lengths.append(got)
                    tls.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                                b"Content-Length: %d\r\nConnection: close\r\n\r\n%s"
                                % (len(answer), answer))
            except OSError:
                pass

    def env(self, home, **extra):
        return clean_env(home, SSL_CERT_FILE=ca_file(),
                         CRV_GENERATOR_HOST=f"{{server}}.localhost:{self.port}", **extra)


def xml_file(size):
    parts, total = ['<?xml version="1.0" encoding="UTF-8"?>\n<map version="1.0">\n'], 0
    depth = 1
    while total < size:
        word = random.choice(WORDS)
        line = ("  " * depth + f'<{word} ID="ID_{random.randrange(10**9)}" '
                f'TEXT="{" ".join(random.choice(WORDS) for _ in range(random.randrange(2, 9)))}" '
                f'CREATED="{random.randrange(10**12, 10**13)}"/>\n')
        parts.append(line)
        total += len(line)
        depth = max(1, min(12, depth + random.choice((-1, 0, 1))))
    parts.append("</map>\n")
    return "".join(parts).encode()


# Runs one command and reports its wall time, CPU time and peak resident
# memory. It is started from a fresh small interpreter because a child's peak
# memory counts the memory of the process it was forked from.
MEASURE = r"""
import os, subprocess, sys, time
argv = sys.argv[2:] if sys.argv[1] == "exec" else sys.argv[2]
start = time.perf_counter()
proc = subprocess.Popen(argv, shell=sys.argv[1] == "shell", stdout=subprocess.DEVNULL)
_, status, usage = os.wait4(proc.pid, 0)
wall = time.perf_counter() - start
print(os.waitstatus_to_exitcode(status), wall, usage.ru_utime + usage.ru_stime, usage.ru_maxrss)
"""


def run_measured(argv, env=None, cwd=None, shell=False):
    """Wall seconds, CPU seconds and peak resident KiB of one run (for a
    pipeline, summed CPU and the largest peak of its processes)."""
    how = ["shell", argv] if shell else ["exec", *argv]
    out = subprocess.run([sys.executable, "-c", MEASURE, *how], env=env, cwd=cwd,
                         capture_output=True, check=True).stdout.split()
    if int(out[0]) != 0:
        sys.exit(f"{argv} failed with status {out[0].decode()}")
    return float(out[1]), float(out[2]), int(out[3])


tmp = tempfile.mkdtemp(prefix="crv-bench-push-")
try:
    tree = os.path.join(tmp, "maps")
    for i in range(1000):
        folder = os.path.join(tree, f"folder{i % 20:02}")
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, f"map{i:04}.mm"), "wb") as f:
            f.write(xml_file(random.randrange(40_000, 60_000)))
    for i in range(20):
        with open(os.path.join(tree, f"folder{i:02}", f"blob{i:02}.bin"), "wb") as f:
            f.write(os.urandom(1 << 20))
    tree_bytes = sum(os.path.getsize(os.path.join(d, n))
                     for d, _, names in os.walk(tree) for n in names)

    home = os.path.join(tmp, "home")
    os.makedirs(os.path.join(home, ".corvela", "bench"))
    with open(os.path.join(home, ".corvela", "bench", "config.js"), "w") as f:
        f.write('{"uid":"U","server":"","project":"bench","mainMindMap":"m",'
                f'"mainMindMapHome":"{tree}"}}')

    server = Sink()
    cores = len(os.sched_getaffinity(0))
    ZIP, PIGZ, DEFAULT = "zip -5 | base64", f"tar | pigz -5 -p {cores} | base64", "crv push, default"

    def push(env):
        return lambda: run_measured([CRV, "push", "bench"], env=env)

    def shell(command):
        return lambda: run_measured(command, cwd=tree, shell=True)

    counts = (1, 2, 4, 8)
    pushes = [(f"crv push, {n} thread{'s' if n > 1 else ''}",
               push(server.env(home, CRV_PUSH_THREADS=str(n)))) for n in counts]
    pushes.append((DEFAULT, push(server.env(home))))
    cases = pushes + [
        (ZIP, shell("zip -q -r -5 - . | base64 -w0 > /dev/null")),
        (PIGZ, shell(f"tar cf - . | pigz -5 -p {cores} | base64 -w0 > /dev/null"))]
    for _, measure in cases:  # warm the page cache and the certificates
        measure()
    walls = {name: [] for name, _ in cases}
    cpus = {name: [] for name, _ in cases}
    peaks = {name: [] for name, _ in cases}
    for _ in range(runs):
        for name, measure in cases:
            wall, cpu, peak = measure()
            walls[name].append(wall)
            cpus[name].append(cpu)
            peaks[name].append(peak)
    body = server.lengths[-1]

    if len(set(server.lengths)) != 1:
        sys.exit(f"the request bodies differ in length: {sorted(set(server.lengths))}")

    print(f"tree: {tree_bytes / 1e6:.1f} MB in 1020 files; request body {body / 1e6:.1f} MB; "
          f"{runs} runs each, interleaved; {cores} cores; "
          f"load average {os.getloadavg()[0]:.1f}")
    zip_median, pigz_median = (statistics.median(walls[n]) for n in (ZIP, PIGZ))
    for name, _ in cases:
        med = statistics.median(walls[name])
        print(f"{name:34} wall median {med:6.3f} s  best {min(walls[name]):6.3f} s  "
              f"x{med / zip_median:.2f} of zip, x{med / pigz_median:.2f} of pigz;  "
              f"CPU median {statistics.median(cpus[name]):6.3f} s")
    for name, _ in pushes:
        peak = max(peaks[name]) * 1024
        print(f"{name:34} peak memory {peak / 1e6:6.1f} MB = {peak / body:.2f} x the body")
    one = statistics.median(walls["crv push, 1 thread"])
    print(f"default against one thread: x{one / statistics.median(walls[DEFAULT]):.2f} faster")
finally:
    shutil.rmtree(tmp, ignore_errors=True)
PY
