"""What only the Windows build does: the start-up guard against a launch
from the desktop shell. Runs only against crv.exe (under Wine)."""
import os
import shutil
import subprocess
import tempfile
import time
import unittest

from crvtest import CRV, RUNNER, WINDOWS, clean_env, shown_path

GUARD_NOTICE = b"This is a command line tool.\n\nYou need to open cmd.exe and run it from there.\n"


@unittest.skipUnless(WINDOWS and RUNNER, "needs crv.exe and the Wine launcher")
class StartUpGuard(unittest.TestCase):
    def run_as_child_of(self, parent_name, *args):
        """Runs crv.exe from the test launcher renamed to parent_name."""
        launcher = RUNNER[-1]
        with tempfile.TemporaryDirectory() as folder:
            parent = os.path.join(folder, parent_name)
            shutil.copyfile(launcher, parent)
            started = time.monotonic()
            proc = subprocess.run([*RUNNER[:-1], parent, shown_path(CRV), *args],
                                  env=clean_env(folder), stdin=subprocess.DEVNULL,
                                  capture_output=True, timeout=120)
            return proc, time.monotonic() - started

    def test_parent_named_explorer(self):
        proc, elapsed = self.run_as_child_of("explorer.exe", "--version")
        self.assertEqual((proc.stdout, proc.stderr, proc.returncode), (b"", GUARD_NOTICE, 1))
        self.assertGreaterEqual(elapsed, 5)

    def test_other_parents(self):
        # The comparison is exact: another letter case is not the shell.
        for name in ("Explorer.exe", "cmd.exe"):
            with self.subTest(name):
                proc, _ = self.run_as_child_of(name, "--version")
                self.assertEqual((proc.stdout, proc.stderr, proc.returncode),
                                 (b"crv version 1.0.9\n", b"", 0))


if __name__ == "__main__":
    unittest.main()
