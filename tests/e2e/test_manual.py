"""The manual page crv writes of itself for the build: groff reads it
without a warning, whatis tools find its NAME line, and it carries every
command's use line and summary as the help prints them and every environment
variable the program reads."""
import os
import re
import subprocess
import tempfile
import unittest

from crvtest import WINDOWS, run_crv

SRC = os.path.join(os.path.dirname(__file__), "..", "..", "src")


def variables_read():
    """Names of the environment variables the program's code reads (the
    Windows side, whose home variable the page does not describe, left out)."""
    names = set()
    for folder, _, files in os.walk(SRC):
        if "windows" in folder.split(os.sep) or "testing" in folder.split(os.sep):
            continue
        for name in files:
            if not name.endswith((".cpp", ".h")) or name.endswith("_test.cpp"):
                continue
            with open(os.path.join(folder, name), encoding="utf-8") as f:
                text = f.read()
            names.update(re.findall(r'Env\("([A-Za-z_][A-Za-z0-9_]*)"\)', text))
            for upper, lower in re.findall(r'FirstSet\(\w+, "(\w+)", "(\w+)"\)', text):
                names.update((upper, lower))
            names.update(re.findall(r'k\w*Variable = "(\w+)"', text))
            names.update(re.findall(r'Setting\(\w+, "(\w+)"', text))
    return names


@unittest.skipIf(WINDOWS, "the manual page is made and read on the build machine")
class ManualPageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        run = run_crv("__manpage")
        assert run.status == 0 and run.err == "", (run.status, run.err)
        cls.tmp = tempfile.TemporaryDirectory()
        cls.page = os.path.join(cls.tmp.name, "crv.1")
        with open(cls.page, "wb") as f:
            f.write(run.out_bytes)
        # Wide enough that no line is filled or hyphenated across two.
        shown = subprocess.run(["man", "-l", cls.page], capture_output=True, check=True,
                               env={**os.environ, "MANWIDTH": "400", "LC_ALL": "C.UTF-8"})
        cls.shown = shown.stdout.decode("utf-8")

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def test_groff_reads_it_without_a_warning(self):
        check = subprocess.run(["man", "--warnings", "-l", self.page], capture_output=True,
                               env={**os.environ, "LC_ALL": "C.UTF-8"})
        self.assertEqual((check.returncode, check.stderr.decode()), (0, ""))

    def test_whatis_tools_read_its_name_line(self):
        check = subprocess.run(["lexgrog", self.page], capture_output=True, text=True)
        self.assertEqual(check.returncode, 0, check.stdout + check.stderr)
        self.assertEqual(check.stdout, f'{self.page}: "crv - Corvela CLI"\n')

    def test_it_shows_every_command_as_the_help_does(self):
        # Options must come out as the ASCII hyphen-minus, to copy and paste.
        self.assertIn("--debug", self.shown)
        commands = ["authorize", "check", "compile", "completion", "generate", "help", "init",
                    "load", "push", "completion bash", "completion zsh", "completion fish",
                    "completion powershell"]
        for command in commands:
            with self.subTest(command):
                help_text = run_crv(*command.split(), "--help").out
                usage = re.search(r"^Usage:\n  (.*)$", help_text, re.M).group(1)
                self.assertIn(usage, self.shown)
                for flag_line in re.findall(r"^  +(-.*?)   +(\S.*)$", help_text, re.M):
                    self.assertIn(flag_line[1], self.shown)
        root_help = run_crv("--help").out
        for name, summary in re.findall(r"^  (\w+) +(\S.*)$", root_help, re.M):
            self.assertIn(summary, self.shown, name)
        self.assertIn("Aliases: p\n", self.shown)

    def test_it_names_every_variable_the_program_reads(self):
        environment = self.shown.split("\nENVIRONMENT\n", 1)[1].split("\nFILES\n", 1)[0]
        read = variables_read() | {"CRV_COMPLETION_DESCRIPTIONS"}
        self.assertGreater(len(read), 10, "the scan of the sources found too little")
        for name in sorted(read):
            with self.subTest(name):
                self.assertRegex(environment, rf"(?m)^ +{name}\b|, {name}\b")


if __name__ == "__main__":
    unittest.main()
