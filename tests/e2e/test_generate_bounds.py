"""End-to-end bounds of generate against a local HTTPS server: a hostile
answer costs no memory beyond what the output needs, the decoded file is
the memory generate holds (none when standard output is a file), and a
failure part way leaves a file that standard output names as it was.

Peak memory is the largest resident size the kernel saw for crv (its
ru_maxrss). A child's peak starts at what its parent held when it was
started, so crv is started from a small Python process of its own rather
than from this one, which holds the answers."""
import base64
import json
import os
import signal
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import zlib

from crvtest import CRV, WINDOWS, TempHomeCase, check_peak, crv_command, run_started
from servers import Answer, TestServer

MiB = 1 << 20

OUTPUT_ERROR = ("Sorry we got an unexpected output error! Please try again, or contact our "
                "support team.\n")

GENERATE = ["generate", "shop", "java", "spring"]

# Started by a fresh interpreter: runs crv with its standard streams and
# writes "<exit status> <peak resident KiB>" to the report file.
_MEASURE = r"""
import os, sys
report, program, *args = sys.argv[1:]
pid = os.posix_spawn(program, [program, *args], os.environ)
_, status, usage = os.wait4(pid, 0)
with open(report, "w") as f:
    f.write(f"{os.waitstatus_to_exitcode(status)} {usage.ru_maxrss}")
"""


def _sanitized_build():
    """An AddressSanitizer build reserves and shadows memory of its own."""
    try:
        with open(CRV, "rb") as binary:
            return b"__asan_init" in binary.read()
    except OSError:
        return False


def _why_not_measured():
    if WINDOWS:
        return "peak memory is measured for the Linux build"
    if _sanitized_build():
        return "an AddressSanitizer build's memory is not crv's own"
    return None


def answer_body(content, kind="base64"):
    return b'{"results":[{"type":"' + kind.encode() + b'","content":"' + content + b'"}]}'


def gzip_of_blanks_then(size, value):
    """A gzip body: `size` blanks, then `value`, made a piece at a time."""
    packer = zlib.compressobj(9, zlib.DEFLATED, 16 + zlib.MAX_WBITS)
    blanks = b" " * MiB
    pieces = [packer.compress(blanks) for _ in range(size // MiB)]
    pieces.append(packer.compress(value))
    pieces.append(packer.flush())
    return b"".join(pieces)


class BoundsCase(TempHomeCase):
    """A pushed project "shop" and a local generator service."""

    def setUp(self):
        super().setUp()
        self.server = TestServer()
        self.server.__enter__()
        self.addCleanup(self.server.__exit__, None, None, None)
        folder = os.path.join(self.home, ".corvela", "shop")
        os.makedirs(folder)
        with open(os.path.join(folder, "config.js"), "w") as f:
            json.dump({"uid": "U1", "project": "shop", "mainMindMap": "m.mm",
                       "lastPush": {"results": [{"type": "map", "content": "M1"}]}}, f)

    def measured_run(self, args, stdout=subprocess.PIPE, timeout=120):
        """crv's exit status, peak resident bytes, standard output (when
        taken here) and standard error."""
        # In the test's own folder, which goes with it.
        with tempfile.NamedTemporaryFile("r", dir=self.work, delete=False) as report:
            path = report.name
        proc = run_started([sys.executable, "-I", "-S", "-c", _MEASURE, path,
                            *crv_command(*args)],
                           env=self.server.env(self.home), cwd=self.work, stdout=stdout,
                           stderr=subprocess.PIPE, stdin=subprocess.DEVNULL, timeout=timeout)
        with open(path) as f:
            status, peak_kib = (int(word) for word in f.read().split())
        return status, peak_kib * 1024, proc.stdout, proc.stderr


@unittest.skipIf(_why_not_measured(), _why_not_measured())
class HostileAnswerTest(BoundsCase):
    def test_an_announced_length_costs_nothing_until_bytes_come(self):
        head = b"HTTP/1.1 200 OK\r\nContent-Length: 4294967296\r\n\r\n"
        sent = b'{"results":[{"type":"base64","content":"'
        self.server.queue(Answer(raw=head + sent, linger=3))
        status, peak, out, err = self.measured_run(GENERATE)
        self.assertEqual((status, out, err), (1, b"", OUTPUT_ERROR.encode()))
        check_peak(self, lambda: self.assertLess(peak, 64 * MiB))

    def test_blanks_inflated_from_a_small_gzip_cost_nothing(self):
        body = gzip_of_blanks_then(1 << 30, b'{"results":[{"type":"error","content":"bad"}]}')
        self.assertLess(len(body), 2 * MiB)
        self.server.queue(Answer(200, body, headers=[("Content-Encoding", "gzip")]))
        status, peak, out, err = self.measured_run(GENERATE)
        self.assertEqual((status, out, err), (1, b"", b"bad\n"))
        check_peak(self, lambda: self.assertLess(peak, 64 * MiB))


@unittest.skipIf(_why_not_measured(), _why_not_measured())
class LargeFileTest(BoundsCase):
    """A 64 MiB file, decoded from an 85 MiB answer."""
    data = None

    @classmethod
    def setUpClass(cls):
        cls.data = os.urandom(64 * MiB)
        cls.body = answer_body(base64.b64encode(cls.data))

    @classmethod
    def tearDownClass(cls):
        cls.data = cls.body = None

    def test_into_a_file_it_holds_none_of_it(self):
        self.server.queue(Answer(200, self.body))
        target = os.path.join(self.work, "out.bin")
        with open(target, "wb") as out:
            status, peak, _, err = self.measured_run(GENERATE, stdout=out)
        self.assertEqual((status, err), (0, b""))
        with open(target, "rb") as out:
            self.assertTrue(out.read() == self.data)
        check_peak(self, lambda: self.assertLess(peak, 64 * MiB))

    def test_into_a_pipe_it_holds_the_file_alone(self):
        self.server.queue(Answer(200, self.body))
        status, peak, out, err = self.measured_run(GENERATE)
        self.assertEqual((status, err, len(out)), (0, b"", len(self.data)))
        self.assertTrue(out == self.data)
        check_peak(self, lambda: self.assertLessEqual(peak, 0.85 * len(self.body) + 16 * MiB))


@unittest.skipIf(WINDOWS, "the shell's ways of opening a file are those of Linux here")
class FailedGenerateLeavesTheFileTest(BoundsCase):
    """A failure after part of the file was written: the file that standard
    output names holds what it held before, however the shell opened it."""

    def test_each_failure_and_way_of_opening(self):
        data = os.urandom(12 * MiB)
        encoded = base64.b64encode(data)
        whole = answer_body(encoded)
        head = b"HTTP/1.1 200 OK\r\nContent-Length: %d\r\n\r\n" % len(whole)
        failures = [
            ("malformed at the end", lambda: Answer(200, answer_body(encoded + b"*")),
             f"Error decoding the generated output: malformed base64 at offset {len(encoded)}\n"),
            ("the connection cut inside the file",
             lambda: Answer(raw=head + whole[:len(whole) * 3 // 4]), OUTPUT_ERROR),
            ("an answer that turns to garbage after the file",
             lambda: Answer(200, whole[:-2] + b"<html>"), OUTPUT_ERROR),
            ("a later type that makes it an error",
             lambda: Answer(200, whole[:-3] + b',"type":"error"}]}'), OUTPUT_ERROR),
        ]
        # How the shell opens it: "> out" (cut to nothing first), ">> out",
        # and "1<> out" when a script has moved to its end.
        opens = [("truncated", "wb", b""), ("appended", "ab", b"held before\n"),
                 ("read and written at its end", "r+b", b"held before\n")]
        target = os.path.join(self.work, "out.zip")
        for name, answer, message in failures:
            for way, mode, held in opens:
                with self.subTest(name, opened=way):
                    with open(target, "wb") as out:
                        out.write(b"held before\n")
                    self.server.queue(answer())
                    with open(target, mode) as out:
                        out.seek(0, os.SEEK_END)
                        proc = run_started(crv_command(*GENERATE), stdout=out,
                                           stderr=subprocess.PIPE, cwd=self.work,
                                           env=self.server.env(self.home), timeout=60)
                        position = out.tell()
                    self.assertEqual((proc.returncode, proc.stderr.decode()), (1, message))
                    with open(target, "rb") as out:
                        self.assertEqual(out.read(), held)
                    # The shell's next write goes where the file ends.
                    self.assertEqual(position, len(held))
        # And on success the file follows what it held.
        for way, mode, held in opens:
            with self.subTest("success", opened=way):
                with open(target, "wb") as out:
                    out.write(b"held before\n")
                self.server.queue(Answer(200, whole))
                with open(target, mode) as out:
                    out.seek(0, os.SEEK_END)
                    proc = run_started(crv_command(*GENERATE), stdout=out,
                                       stderr=subprocess.PIPE, cwd=self.work,
                                       env=self.server.env(self.home), timeout=60)
                self.assertEqual((proc.returncode, proc.stderr), (0, b""))
                with open(target, "rb") as out:
                    self.assertTrue(out.read() == held + data)


# Runs "$@" with standard output sent to $OUT the way $HOW says and its
# standard error to the shell's standard output, after the shell commands in
# $FIRST, and keeps the status the shell saw in $STATUS. The shell's own
# words about a signal go to its standard error, not crv's.
_SHELL_RUN = r"""
eval "$FIRST"
exec 3>&1
case $HOW in
  truncate) (exec "$@" 2>&3 3>&-) > "$OUT" ;;
  append) (exec "$@" 2>&3 3>&-) >> "$OUT" ;;
esac
echo $? > "$STATUS"
"""


@unittest.skipIf(WINDOWS, "signals and the shell's redirections are those of Linux here")
class EndedGenerateLeavesTheFileTest(BoundsCase):
    """However a generate into a file ends part way (a signal, a size limit,
    a broken answer), the file holds what it held when crv was started,
    byte for byte, and only crv's own bytes are ever taken away."""

    held = b"".join(b"line %03d of the build log, written before crv ran\n" % i
                    for i in range(6))[:304]

    def setUp(self):
        super().setUp()
        self.target = os.path.join(self.work, "out.zip")
        self.status_file = os.path.join(self.work, "status")
        self.err_file = os.path.join(self.work, "err")

    def start(self, how, first=""):
        """crv generate under sh, its standard output the target opened by
        "> out.zip" or ">> out.zip" (how: "truncate" or "append")."""
        with open(self.target, "wb") as out:
            out.write(self.held)
        env = self.server.env(self.home, OUT=self.target, STATUS=self.status_file, HOW=how,
                              FIRST=first)
        with open(self.err_file, "wb") as err:
            return subprocess.Popen(["sh", "-c", _SHELL_RUN, "sh", *crv_command(*GENERATE)],
                                    env=env, cwd=self.work, stdin=subprocess.DEVNULL, stdout=err,
                                    stderr=subprocess.DEVNULL)

    def finish(self, shell):
        """crv's standard error and the status the shell saw."""
        shell.wait(timeout=120)
        with open(self.status_file) as f, open(self.err_file, "rb") as err:
            return err.read(), int(f.read())

    def content(self):
        with open(self.target, "rb") as f:
            return f.read()

    def wait_for_crv_writing(self, shell, before):
        """crv's process id, once the target holds more than `before` bytes."""
        children = f"/proc/{shell.pid}/task/{shell.pid}/children"
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline:
            with open(children) as f:
                pids = f.read().split()
            if pids and os.path.getsize(self.target) > before:
                return int(pids[0])
            time.sleep(0.05)
        ps = subprocess.run(["ps", "-eo", "pid,ppid,stat,wchan:24,args"], capture_output=True,
                            text=True).stdout
        mine = [line for line in ps.splitlines()
                if str(shell.pid) in line.split()[:2] or "PID" in line]
        self.fail(f"crv wrote nothing of the file: {os.path.getsize(self.target)} bytes; "
                  f"children {pids}; " + "\n".join(mine))

    def stalled_file(self, data):
        """An answer that sends the first 3/4 of the file, then stalls."""
        whole = answer_body(base64.b64encode(data))
        head = b"HTTP/1.1 200 OK\r\nContent-Length: %d\r\n\r\n" % len(whole)
        return head + whole[:len(whole) * 3 // 4]

    def test_a_signal_cuts_back_and_ends_crv_as_it_would_have(self):
        data = os.urandom(6 * MiB)
        for sig, status in [(signal.SIGINT, 130), (signal.SIGTERM, 143), (signal.SIGHUP, 129)]:
            for how, held in [("truncate", b""), ("append", self.held)]:
                with self.subTest(sig.name, opened=how):
                    self.server.queue(Answer(raw=self.stalled_file(data), hold=True))
                    shell = self.start(how)
                    # More than the held bytes even when "> out.zip" empties
                    # the file: until the shell's child has done so, the file
                    # still holds them and the child is not crv yet.
                    os.kill(self.wait_for_crv_writing(shell, len(self.held)), sig)
                    err, shell_status = self.finish(shell)
                    self.assertEqual((shell_status, err), (status, b""))
                    after = self.content()
                    self.assertTrue(after == held, f"{len(after)} bytes, not {len(held)}")

    def test_a_signal_ignored_from_the_start_stays_ignored(self):
        # As under nohup: the hangup changes nothing, the kill after it
        # ends crv.
        self.server.queue(Answer(raw=self.stalled_file(os.urandom(6 * MiB)), hold=True))
        shell = self.start("append", first="trap '' HUP")
        crv = self.wait_for_crv_writing(shell, len(self.held))
        os.kill(crv, signal.SIGHUP)
        os.kill(crv, signal.SIGTERM)
        err, status = self.finish(shell)
        self.assertEqual((status, err), (143, b""))
        after = self.content()
        self.assertTrue(after == self.held, f"{len(after)} bytes, not {len(self.held)}")

    def test_a_file_size_limit_is_a_failed_write(self):
        # 2048 blocks of 512 bytes: 1 MiB, for a 6 MiB file.
        self.server.queue(Answer(200, answer_body(base64.b64encode(os.urandom(6 * MiB)))))
        err, status = self.finish(self.start("append", first="ulimit -f 2048"))
        self.assertEqual((status, err.decode()),
                         (1, "Error writing the generated output: File too large\n"))
        after = self.content()
        self.assertTrue(after == self.held, f"{len(after)} bytes, not {len(self.held)}")

    def test_a_full_device_is_named_as_the_reason(self):
        self.server.queue(Answer(200, answer_body(base64.b64encode(b"a file"))))
        with open("/dev/full", "wb") as full:
            proc = run_started(crv_command(*GENERATE), stdout=full, stderr=subprocess.PIPE,
                               cwd=self.work, env=self.server.env(self.home), timeout=60)
        self.assertEqual((proc.returncode, proc.stderr.decode()),
                         (1, "Error writing the generated output: No space left on device\n"))

    def test_the_bytes_of_another_writer_are_never_cut(self):
        data = os.urandom(6 * MiB)
        other = b"a line from another writer\n"
        appended = threading.Event()

        def pieces():
            yield self.stalled_file(data)
            appended.wait(60)  # then the connection is cut inside the file

        self.server.queue(Answer(raw=pieces()))
        shell = self.start("append")
        self.wait_for_crv_writing(shell, len(self.held))
        with open(self.target, "ab") as f:
            f.write(other)
        appended.set()
        err, status = self.finish(shell)
        after = self.content()
        left = len(after) - len(other)
        self.assertEqual((status, err.decode()), (1, OUTPUT_ERROR + (
            f"The partial output could not be taken back: standard output holds {len(after)} "
            f"bytes, not the {left} this run left in it; nothing was cut\n")))
        # The other writer's line is there, between crv's bytes.
        self.assertTrue(after.startswith(self.held))
        cut = after.index(other, len(self.held))
        mine = after[len(self.held):cut] + after[cut + len(other):]
        self.assertTrue(data.startswith(mine))


if __name__ == "__main__":
    unittest.main()
