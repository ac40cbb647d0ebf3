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
import subprocess
import sys
import tempfile
import unittest
import zlib

from crvtest import CRV, WINDOWS, TempHomeCase, crv_command, run_started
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
        self.assertLess(peak, 64 * MiB)

    def test_blanks_inflated_from_a_small_gzip_cost_nothing(self):
        body = gzip_of_blanks_then(1 << 30, b'{"results":[{"type":"error","content":"bad"}]}')
        self.assertLess(len(body), 2 * MiB)
        self.server.queue(Answer(200, body, headers=[("Content-Encoding", "gzip")]))
        status, peak, out, err = self.measured_run(GENERATE)
        self.assertEqual((status, out, err), (1, b"", b"bad\n"))
        self.assertLess(peak, 64 * MiB)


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
        self.assertLess(peak, 64 * MiB)
        with open(target, "rb") as out:
            self.assertTrue(out.read() == self.data)

    def test_into_a_pipe_it_holds_the_file_alone(self):
        self.server.queue(Answer(200, self.body))
        status, peak, out, err = self.measured_run(GENERATE)
        self.assertEqual((status, err, len(out)), (0, b"", len(self.data)))
        self.assertTrue(out == self.data)
        self.assertLessEqual(peak, 0.85 * len(self.body) + 16 * MiB)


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


if __name__ == "__main__":
    unittest.main()
