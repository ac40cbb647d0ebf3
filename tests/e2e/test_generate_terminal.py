"""generate with standard output on a terminal (a pseudo-terminal here): a
binary file is not poured onto it, a text file is written as it is."""
import base64
import os
import select
import subprocess
import time
import tty
import unittest

from crvtest import WINDOWS, crv_command, started
from servers import Answer
from test_generate_bounds import BoundsCase

ZIP = b"PK\x03\x04\x14\x00\x08\x00" + bytes(range(256)) * 64


def generated(data):
    return Answer(200, json={"results": [{"type": "base64",
                                          "content": base64.b64encode(data).decode()}]})


@unittest.skipIf(WINDOWS, "crv.exe's console is Wine's own there, not the pseudo-terminal")
class GenerateOnATerminalTest(BoundsCase):
    def generate_on_terminal(self, *words):
        """Runs crv generate with standard output on a raw pseudo-terminal
        and returns (what the terminal got, standard error, status)."""
        command = crv_command("generate", "shop", "java", "spring", *words)

        def attempt(run_env):
            master, slave = os.openpty()
            tty.setraw(slave)
            proc = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=slave,
                                    stderr=subprocess.PIPE, env=run_env)
            os.close(slave)
            shown = b""
            deadline = time.monotonic() + 60
            try:
                while time.monotonic() < deadline:
                    ready, _, _ = select.select([master], [], [], 0.1)
                    if ready:
                        try:
                            chunk = os.read(master, 65536)
                        except OSError:  # the terminal's last user is gone
                            break
                        if not chunk:
                            break
                        shown += chunk
                    elif proc.poll() is not None:
                        break
                err = proc.stderr.read()
                status = proc.wait(timeout=30)
            finally:
                if proc.poll() is None:
                    proc.kill()
                    proc.wait()
                proc.stderr.close()
                os.close(master)
            return (shown, err, status), status, shown, err

        return started(attempt, command, self.server.env(self.home),
                       mend=lambda run, err, status: (run[0], err, status))

    def test_binary_is_not_written_and_the_user_told_to_redirect(self):
        cases = [
            ("a zip", ZIP, [], "out.zip"),
            ("other bytes", b"\x89PNG\r\n\x1a\n" + b"\xff" * 10000, [], "out.bin"),
            ("with parameters", ZIP, ["name=my shop", "x=1"], "out.zip"),
        ]
        for name, data, words, file in cases:
            with self.subTest(name):
                self.server.queue(generated(data))
                shown, err, status = self.generate_on_terminal(*words)
                example = " ".join(["crv generate shop java spring"] +
                                   ["'name=my shop'" if w == "name=my shop" else w for w in words])
                self.assertEqual((shown, err.decode(), status), (b"", (
                    "Not writing the generated file to the terminal: it is binary. Redirect "
                    "it to a file, for example:\n"
                    f"   {example} > {file}\n"), 1))

    def test_text_is_written_as_it_is(self):
        for name, data in [("ASCII", b"Generated 3 files.\n"),
                           ("UTF-8 past 4 KiB", "z\u00e9\u20ac\n".encode() * 2000),
                           ("empty", b"")]:
            with self.subTest(name):
                self.server.queue(generated(data))
                shown, err, status = self.generate_on_terminal()
                self.assertEqual((shown, err, status), (data, b"", 0))


if __name__ == "__main__":
    unittest.main()
