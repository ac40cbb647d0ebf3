"""Shell completion, run as processes: the request command's candidate lines,
directive line and diagnostics; the switches that leave descriptions out; the
failure log; and the generated scripts loaded into real bash, zsh and fish.

The shells come from scripts/setup (bash with bash-completion, zsh, fish,
tmux). zsh completes only inside its line editor, so it runs in a tmux pane;
so does bash where what matters is what readline does with the replies under
each TAB setting.
A stand-in `crv` that prints a canned answer exercises the directive bits
that the program itself never sends."""
import os
import re
import shlex
import shutil
import stat
import subprocess
import tempfile
import time
import unittest

from crvtest import (CRV, WINDOWS, TempHomeCase, clean_env, crv_command, program_file, run_crv,
                     run_started, shown_path)

SUMMARIES = {
    "authorize": "Authorize this machine to use your corvela user on a named server",
    "check": "Validate map integrity",
    "compile": "Compiles the generator",
    "completion": "Generate the autocompletion script for the specified shell",
    "generate": "Generate output for that project using declared language and generator, "
                "with optional parameters",
    "help": "Help about any command",
    "init": "Initialize and register a Corvela project",
    "load": "Load map data structure",
    "push": "Push maps to corvela cloud",
}
SHELLS = {name: f"Generate the autocompletion script for {name}"
          for name in ("bash", "fish", "powershell", "zsh")}
DEBUG = "output extra debugging"


def lines(pairs):
    return "".join(f"{name}\t{text}\n" for name, text in pairs)


ROOT_COMMANDS = lines(SUMMARIES.items())
SHELL_COMMANDS = lines(SHELLS.items())
PUSH = lines([("push", SUMMARIES["push"])])

DIAG_DEFAULT = "Completion ended with directive: default\n"
DIAG_NO_FILES = "Completion ended with directive: no-file-fallback\n"


def failure(message):
    return f"[Debug] [Error] {message}\n"


class CompletionCase(TempHomeCase):
    def complete(self, *words, request="__complete", **env):
        return run_crv(request, *words, env=self.env(**env), cwd=self.work)


class RequestProtocol(CompletionCase):
    def test_answers(self):
        # (name, words, candidate lines, directive, failure line or None)
        cases = [
            ("empty word lists every command", [""], ROOT_COMMANDS, 4, None),
            ("prefix", ["pu"], PUSH, 4, None),
            ("two matches", ["co"], lines([("compile", SUMMARIES["compile"]),
                                           ("completion", SUMMARIES["completion"])]), 4, None),
            ("alias prefix offers the name", ["p"], PUSH, 4, None),
            ("no match keeps files off", ["zz"], "", 4, None),
            ("hidden request command never offered", ["__"], "", 4, None),
            ("positional of push falls back to files", ["push", ""], "", 0, None),
            ("alias too", ["p", ""], "", 0, None),
            ("later positional", ["push", "shop", ""], "", 0, None),
            ("generate positionals", ["generate", "a", "b", "c", ""], "", 0, None),
            ("root flags", ["-"], lines([
                ("--debug", DEBUG), ("-d", DEBUG), ("--help", "help for crv"),
                ("-h", "help for crv"), ("--version", "version for crv"),
                ("-v", "version for crv")]), 4, None),
            ("long flags of push, inherited first", ["push", "--"], lines([
                ("--debug", DEBUG), ("--help", "help for push")]), 4, None),
            ("long prefix", ["--deb"], lines([("--debug", DEBUG)]), 4, None),
            ("short form", ["-v"], lines([("-v", "version for crv")]), 4, None),
            ("debug given is not offered again", ["push", "-d", "-"], lines([
                ("--help", "help for push"), ("-h", "help for push")]), 4, None),
            ("debug given as long flag", ["--debug", "--"], lines([
                ("--help", "help for crv"), ("--version", "version for crv")]), 4, None),
            ("flags of a shell child", ["completion", "bash", "-"], lines([
                ("--debug", DEBUG), ("-d", DEBUG), ("--help", "help for bash"),
                ("-h", "help for bash"),
                ("--no-descriptions", "disable completion descriptions")]), 4, None),
            ("help flag given", ["push", "-h", ""], "", 4, None),
            ("help flag at the root", ["-h", ""], "", 4, None),
            ("help flag swallowing a word", ["--help", "push", ""], "", 4, None),
            ("version flag given", ["--version", ""], "", 4, None),
            # The root's own debug flag is passed on, so commands may still follow it.
            ("commands after the debug flag", ["-d", ""], ROOT_COMMANDS, 4, None),
            ("switch takes no value word", ["push", "--debug", ""], "", 0, None),
            ("value of the debug flag", ["--debug="], "", 0, None),
            ("value of the short debug flag", ["push", "-d="], "", 0, None),
            ("value of an unknown flag is no command word", ["--nosuch="], "", 4, None),
            ("value of an unknown flag after push", ["push", "--nosuch=x"], "", 0, None),
            ("after -- no flag names", ["push", "--", "-"], "", 0, None),
            ("help topics", ["help", ""], ROOT_COMMANDS, 4, None),
            ("help topic prefix", ["help", "pu"], PUSH, 4, None),
            ("help of push has no subtopics", ["help", "push", ""], "", 4, None),
            ("help topics under completion", ["help", "completion", ""], SHELL_COMMANDS, 4,
             None),
            ("help of an unknown topic", ["help", "nosuch", ""], "", 4, None),
            ("shells", ["completion", ""], SHELL_COMMANDS, 4, None),
            ("shell prefix", ["completion", "f"], lines([("fish", SHELLS["fish"])]), 4, None),
            ("nothing after a shell", ["completion", "bash", ""], "", 4, None),
            ("nothing after a shell flag", ["completion", "zsh", "--no-descriptions", ""], "",
             4, None),
            ("unknown command", ["nosuch", ""], "", 0,
             "unable to find a command for arguments: [nosuch]"),
            ("unknown command after a flag", ["-d", "nosuch", "x", ""], "", 0,
             "unable to find a command for arguments: [-d nosuch x]"),
            ("unknown flag", ["push", "--nosuch", ""], "", 0,
             "Error while parsing flags from args [--nosuch]: unknown flag: --nosuch"),
            ("refused switch value", ["push", "--debug=yes", ""], "", 0,
             'Error while parsing flags from args [--debug=yes]: invalid argument "yes" for '
             '"-d, --debug" flag: ParseSwitch: parsing "yes": invalid syntax'),
        ]
        for name, words, candidates, directive, failed in cases:
            with self.subTest(name, words=words):
                run = self.complete(*words)
                self.assertEqual(run.out, f"{candidates}:{directive}\n")
                diagnostic = DIAG_NO_FILES if directive == 4 else DIAG_DEFAULT
                self.assertEqual(run.err, (failure(failed) if failed else "") + diagnostic)
                self.assertEqual(run.status, 0)

    def test_words_reach_the_request_untouched(self):
        # Flag parsing is off: a help flag is a word to complete after, not a request for help.
        run = self.complete("--help")
        self.assertEqual(run.out, lines([("--help", "help for crv")]) + ":4\n")
        self.assertEqual(run.status, 0)

    def test_candidates_are_one_trimmed_line_each(self):
        # Every summary and usage text here is a single line without outer blanks.
        for words in ([""], ["-"], ["completion", "bash", "--"]):
            with self.subTest(words=words):
                for line in self.complete(*words).out.splitlines()[:-1]:
                    self.assertEqual(line, line.strip())
                    self.assertEqual(line.count("\t"), 1, line)


class Descriptions(CompletionCase):
    def test_switches(self):
        with_desc, without = PUSH + ":4\n", "push\n:4\n"
        # (name, environment, request name, expected answer)
        cases = [
            ("default", {}, "__complete", with_desc),
            ("alias", {}, "__completeNoDesc", without),
            ("alias wins over the variable", {"CRV_COMPLETION_DESCRIPTIONS": "true"},
             "__completeNoDesc", without),
            ("shared variable when the own one is empty",
             {"CRV_COMPLETION_DESCRIPTIONS": "", "CLI_COMPLETION_DESCRIPTIONS": "0"},
             "__complete", without),
            ("shared variable when the own one is unset",
             {"CLI_COMPLETION_DESCRIPTIONS": "false"}, "__complete", without),
            ("own variable first",
             {"CRV_COMPLETION_DESCRIPTIONS": "1", "CLI_COMPLETION_DESCRIPTIONS": "0"},
             "__complete", with_desc),
        ]
        for value in ("0", "f", "F", "false", "False", "FALSE"):
            cases.append((f"off by {value}", {"CRV_COMPLETION_DESCRIPTIONS": value},
                          "__complete", without))
        for value in ("1", "t", "T", "true", "True", "TRUE", "", "no", "off", "yes"):
            cases.append((f"on by {value!r}", {"CRV_COMPLETION_DESCRIPTIONS": value},
                          "__complete", with_desc))
        for name, env, request, expected in cases:
            with self.subTest(name):
                run = self.complete("pu", request=request, **env)
                self.assertEqual(run.out, expected)
                self.assertEqual(run.err, DIAG_NO_FILES)

    def test_flag_candidates_without_descriptions(self):
        run = self.complete("push", "--", request="__completeNoDesc")
        self.assertEqual(run.out, "--debug\n--help\n:4\n")


class FailureLog(CompletionCase):
    LINE = failure("unable to find a command for arguments: [nosuch]")

    def run_logged(self, path, *words):
        proc = run_started(crv_command("__complete", *words), capture_output=True,
                           env=self.env(BASH_COMP_DEBUG_FILE=shown_path(path)), cwd=self.work,
                           preexec_fn=lambda: os.umask(0o022))
        self.assertEqual(proc.returncode, 0)
        return proc

    def test_created_with_owner_write_and_everyone_read(self):
        path = os.path.join(self.work, "debug.log")
        proc = self.run_logged(path, "nosuch", "")
        self.assertEqual(proc.stdout, b":0\n")
        with open(path) as f:
            self.assertEqual(f.read(), self.LINE)
        if not WINDOWS:  # no permission bits there
            self.assertEqual(stat.S_IMODE(os.stat(path).st_mode), 0o644)

    def test_appended_to_what_is_there(self):
        path = os.path.join(self.work, "debug.log")
        with open(path, "w") as f:
            f.write("earlier\n")
        os.chmod(path, 0o600)
        self.run_logged(path, "nosuch", "")
        self.run_logged(path, "push", "--nosuch", "")
        with open(path) as f:
            self.assertEqual(f.read(), "earlier\n" + self.LINE + failure(
                "Error while parsing flags from args [--nosuch]: unknown flag: --nosuch"))
        if not WINDOWS:
            self.assertEqual(stat.S_IMODE(os.stat(path).st_mode), 0o600)

    def test_only_failures_are_logged(self):
        path = os.path.join(self.work, "debug.log")
        self.run_logged(path, "pu")
        self.assertFalse(os.path.exists(path))

    def test_unopenable_file_is_ignored(self):
        for path in (self.work, os.path.join(self.work, "missing", "debug.log")):
            with self.subTest(path=path):
                proc = self.run_logged(path, "nosuch", "")
                self.assertEqual(proc.stdout, b":0\n")
                self.assertEqual(proc.stderr.decode(), self.LINE + DIAG_DEFAULT)


def script(shell, *flags):
    run = run_crv("completion", shell, *flags, env=clean_env())
    assert run.status == 0, run.err
    return run.out


def powershell_brackets_balance(text):
    """Checks (), [] and {} pair up outside comments and quoted strings."""
    closing = {")": "(", "]": "[", "}": "{"}
    stack, i = [], 0
    while i < len(text):
        c = text[i]
        if c == "#":
            i = text.find("\n", i)
            i = len(text) if i < 0 else i
            continue
        if c == "'":
            i += 1
            while i < len(text) and not (text[i] == "'" and text[i + 1:i + 2] != "'"):
                i += 2 if text[i] == "'" else 1
        elif c == '"':
            i += 1
            while i < len(text) and text[i] != '"':
                i += 2 if text[i] == "`" else 1
        elif c in "([{":
            stack.append(c)
        elif c in closing:
            if not stack or stack.pop() != closing[c]:
                return False
        i += 1
    return not stack


class Scripts(unittest.TestCase):
    def test_no_descriptions_switches_the_request_name_only(self):
        for shell in ("bash", "zsh", "fish", "powershell"):
            with self.subTest(shell):
                text = script(shell)
                self.assertIn("crv __complete ", text)
                self.assertNotIn("__completeNoDesc", text)
                self.assertEqual(script(shell, "--no-descriptions"),
                                 text.replace("crv __complete ", "crv __completeNoDesc "))

    def test_shells_accept_the_syntax(self):
        checks = {"bash": ["bash", "-n"], "zsh": ["zsh", "-n"], "fish": ["fish", "--no-execute"]}
        for shell, command in checks.items():
            with self.subTest(shell), tempfile.NamedTemporaryFile("w", suffix=shell) as f:
                f.write(script(shell))
                f.flush()
                proc = subprocess.run([*command, f.name], capture_output=True, text=True)
                self.assertEqual((proc.returncode, proc.stderr), (0, ""))

    def test_powershell_shape(self):
        # No PowerShell here: check what can be checked without running it.
        text = script("powershell")
        self.assertTrue(powershell_brackets_balance(text))
        self.assertIn("Register-ArgumentCompleter -Native -CommandName 'crv'", text)
        self.assertIn("param($WordToComplete, $CommandAst, $CursorPosition)", text)
        self.assertIn("& crv __complete @words 2>$null", text)
        self.assertIn("-notmatch '^:(\\d+)$'", text)
        for bit in (1, 4, 8, 16):
            self.assertIn(f"$directive -band {bit})", text)
        self.assertIn("CompletionResult]::new(", text)

    def test_failed_write_is_a_run_error(self):
        with open("/dev/full", "w") as full:
            proc = run_started(crv_command("completion", "fish"), stdout=full,
                               stderr=subprocess.PIPE, env=clean_env())
        self.assertEqual(proc.returncode, 1)
        self.assertTrue(proc.stderr.decode().startswith(
            "Error: write /dev/stdout: no space left on device\nUsage:\n  crv completion fish"))


# --- real shells -------------------------------------------------------------

FAKE_CRV = """#!/bin/sh
# Stand-in for crv: scripts come from the real one; requests get FAKE_ANSWER
# (printf escapes) and their words are logged one per line, framed.
if [ "$1" = completion ]; then exec "$REAL_CRV" "$@"; fi
for word in "$@"; do printf '[%s]' "$word"; done >>"$FAKE_LOG"
echo >>"$FAKE_LOG"
printf "$FAKE_ANSWER"
"""


_zsh_cache = None


def zsh_cache():
    global _zsh_cache
    if _zsh_cache is None:
        _zsh_cache = tempfile.TemporaryDirectory()
    return _zsh_cache.name


def tearDownModule():
    if _zsh_cache is not None:
        _zsh_cache.cleanup()


@unittest.skipIf(WINDOWS, "the shells run crv here, not crv.exe")
class ShellCase(unittest.TestCase):
    """A folder with `crv` on PATH (the real one, or the stand-in) and a
    working folder holding a.txt, b.md and sub/inner/."""

    fake = False

    def setUp(self):
        for tool in ("bash", "zsh", "fish", "tmux"):
            if shutil.which(tool) is None:
                self.fail(f"{tool} is missing: run scripts/setup")
        self._tmp = tempfile.TemporaryDirectory()
        self.dir = self._tmp.name
        self.bin = os.path.join(self.dir, "bin")
        self.work = os.path.join(self.dir, "work")
        os.makedirs(self.bin)
        os.makedirs(os.path.join(self.work, "sub", "inner"))
        for name in ("a.txt", "b.md"):
            open(os.path.join(self.work, name), "w").close()
        crv = os.path.join(self.bin, "crv")
        if self.fake:
            with open(crv, "w") as f:
                f.write(FAKE_CRV)
            os.chmod(crv, 0o755)
        self.real_crv = program_file(self.dir)
        if not self.fake:
            os.symlink(self.real_crv, crv)
        self.log = os.path.join(self.dir, "requests.log")

    def tearDown(self):
        self._tmp.cleanup()

    def env(self, answer=""):
        env = clean_env(self.dir, PATH=self.bin + ":/usr/bin:/bin", COLUMNS="200",
                        REAL_CRV=self.real_crv, FAKE_ANSWER=answer, FAKE_LOG=self.log)
        for name in ("ZDOTDIR", "XDG_DATA_DIRS", "XDG_CONFIG_HOME", "ENV", "BASH_ENV"):
            env.pop(name, None)
        return env

    def requests(self):
        with open(self.log) as f:
            return f.read().splitlines()

    # bash: call the registered function as readline would, and report
    # COMPREPLY and the compopt options it asked for. The second argument is
    # COMP_TYPE, or "unset".
    BASH_DRIVER = r"""
source /usr/share/bash-completion/bash_completion
source "$1"
comp_type=$2
shift 2
compopt() { local IFS=' '; options+=("$*"); }
registration=$(complete -p crv) || exit 1
fn=${registration#*-F }
fn=${fn%% *}
for line in "$@"; do
    read -ra COMP_WORDS <<<"$line"
    [[ $line == *" " ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMP_LINE=$line
    COMP_POINT=${#line}
    COMPREPLY=()
    options=()
    if [[ $comp_type == unset ]]; then unset COMP_TYPE; else COMP_TYPE=$comp_type; fi
    "$fn" crv "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    printf 'CASE\n'
    printf 'R %s\n' "${COMPREPLY[@]}"
    printf 'O %s\n' "${options[@]}"
done
"""

    def bash(self, *command_lines, answer="", script_file=None, comp_type=63):
        """{line: (COMPREPLY, compopt options)}, completed as readline does
        for comp_type: 63 is the listing a second TAB shows, None leaves
        COMP_TYPE unset."""
        if script_file is None:
            script_file = os.path.join(self.dir, "crv.bash")
            with open(script_file, "w") as f:
                f.write(script("bash"))
        proc = subprocess.run(["bash", "--norc", "--noprofile", "-c", self.BASH_DRIVER, "bash",
                               script_file, "unset" if comp_type is None else str(comp_type),
                               *command_lines], capture_output=True, text=True,
                              env=self.env(answer), cwd=self.work, timeout=120)
        self.assertEqual(proc.returncode, 0, proc.stderr)
        results = {}
        for line, block in zip(command_lines, proc.stdout.split("CASE\n")[1:]):
            replies = [l[2:] for l in block.splitlines() if l.startswith("R ") and l != "R "]
            options = [l[2:] for l in block.splitlines() if l.startswith("O ") and l != "O "]
            results[line] = (replies, options)
        return results

    def fish(self, *command_lines, answer="", load=None):
        """{line: candidate lines from `complete -C`}"""
        if load is None:
            path = os.path.join(self.dir, "crv.fish")
            with open(path, "w") as f:
                f.write(script("fish"))
            load = f"source {path}"
        driver = load + "\nfor line in $argv\n echo CASE\n complete -C \"$line\"\nend\n"
        proc = subprocess.run(["fish", "--no-config", "-c", driver, *command_lines],
                              capture_output=True, text=True, env=self.env(answer),
                              cwd=self.work, timeout=120)
        self.assertEqual(proc.returncode, 0, proc.stderr)
        blocks = proc.stdout.split("CASE\n")[1:]
        return {line: block.splitlines() for line, block in zip(command_lines, blocks)}

    def zsh(self, command_line, answer="", fpath_dir=None):
        """Types the line and TAB into an interactive zsh, then "@" to mark
        where the cursor was left. Returns the prompt line and the lines
        listed under it."""
        if fpath_dir is None:
            fpath_dir = os.path.join(self.dir, "zfunc")
            os.makedirs(fpath_dir, exist_ok=True)
            with open(os.path.join(fpath_dir, "_crv"), "w") as f:
                f.write(script("zsh"))
        zdotdir = os.path.join(self.dir, "zdot")
        os.makedirs(zdotdir, exist_ok=True)
        # The first compinit scans every completion function for seconds; its
        # dump, shared by the whole suite, makes the later ones quick.
        dump = os.path.join(zsh_cache(), "zcompdump")
        with open(os.path.join(zdotdir, ".zshrc"), "w") as f:
            f.write(f"fpath=({fpath_dir} $fpath)\nautoload -U compinit\ncompinit -u -d {dump}\n"
                    "PROMPT='%% '\n")
        env = self.env(answer)
        env.update(ZDOTDIR=zdotdir, TERM="xterm")
        socket = f"crv-test-{os.getpid()}-{time.monotonic_ns()}"
        tmux = ["tmux", "-L", socket, "-f", "/dev/null"]
        subprocess.run([*tmux, "new-session", "-d", "-x", "200", "-y", "50", "-c", self.work,
                        "zsh", "-i"], env=env, check=True)
        try:
            screen = self._wait_for(tmux, lambda rows: any(r.startswith("%") for r in rows))
            subprocess.run([*tmux, "send-keys", "-l", command_line], check=True)
            subprocess.run([*tmux, "send-keys", "Tab"], check=True)
            subprocess.run([*tmux, "send-keys", "-l", "@"], check=True)
            screen = self._wait_for(
                tmux, lambda rows: any(r.startswith("% ") and "@" in r for r in rows))
        finally:
            subprocess.run([*tmux, "kill-server"], capture_output=True)
        rows = [r for r in screen if r.strip()]
        prompt = next(i for i, r in enumerate(rows) if r.startswith("% "))
        return rows[prompt], rows[prompt + 1:]

    def bash_keys(self, settings, command_line, keys):
        """Types the line and the keys into an interactive bash that loaded
        the script and then ran `bind` with each of the readline settings,
        then "@" to mark where the cursor was left. Returns the last prompt
        line and the rows listed above it since the line was typed."""
        script_file = os.path.join(self.dir, "crv.bash")
        with open(script_file, "w") as f:
            f.write(script("bash"))
        rc = os.path.join(self.dir, "rc.bash")
        with open(rc, "w") as f:
            f.write(f"PS1='$ '\nsource {shlex.quote(script_file)}\n")
            f.writelines(f"bind {shlex.quote(setting)}\n" for setting in settings)
        env = self.env()
        # Readline's own defaults, not the machine's inputrc; no history file
        # written into the folder while it is being removed.
        env.update(TERM="xterm", INPUTRC="/dev/null", HISTFILE="")
        socket = f"crv-test-{os.getpid()}-{time.monotonic_ns()}"
        tmux = ["tmux", "-L", socket, "-f", "/dev/null"]
        subprocess.run([*tmux, "new-session", "-d", "-x", "200", "-y", "50", "-c", self.work,
                        "bash", "--norc", "--noprofile"], env=env, check=True)
        try:
            self._wait_for(tmux, lambda rows: any(r.strip() for r in rows))  # bash's own prompt
            subprocess.run([*tmux, "send-keys", "-l", f". {shlex.quote(rc)}"], check=True)
            subprocess.run([*tmux, "send-keys", "Enter"], check=True)
            self._wait_for(tmux, lambda rows: "$" in rows)
            # A clear screen, so that the rows below hold only this completion.
            subprocess.run([*tmux, "send-keys", "C-l"], check=True)
            self._wait_for(tmux, lambda rows: rows[:1] == ["$"])
            subprocess.run([*tmux, "send-keys", "-l", command_line], check=True)
            subprocess.run([*tmux, "send-keys", *keys], check=True)
            subprocess.run([*tmux, "send-keys", "-l", "@"], check=True)
            screen = self._wait_for(
                tmux, lambda rows: any(r.startswith("$ ") and "@" in r for r in rows))
        finally:
            subprocess.run([*tmux, "kill-server"], capture_output=True)
        rows = [r for r in screen if r.strip()]
        prompts = [i for i, r in enumerate(rows) if r.startswith("$ ") or r == "$"]
        return rows[prompts[-1]], rows[prompts[0] + 1:prompts[-1]]

    @staticmethod
    def _wait_for(tmux, ready, timeout=60):
        deadline = time.monotonic() + timeout
        rows = []
        while time.monotonic() < deadline:
            rows = subprocess.run([*tmux, "capture-pane", "-p"], capture_output=True,
                                  text=True).stdout.splitlines()
            if ready(rows):
                # Keys are handled in order, so the marker appears only after
                # the completion (and any listing) is done; settle once more.
                time.sleep(0.2)
                return subprocess.run([*tmux, "capture-pane", "-p"], capture_output=True,
                                      text=True).stdout.splitlines()
            time.sleep(0.1)
        raise AssertionError("the shell did not get there in time:\n" + "\n".join(rows))


def described(rows):
    """zsh lists "name  -- description" rows; returns (name, description) pairs."""
    pairs = []
    for row in rows:
        name, _, text = row.partition(" -- ")
        pairs.append((name.strip(), text.strip()))
    return pairs


def bash_listing(pairs):
    width = max(len(name) for name, _ in pairs)
    return [f"{name:<{width}}  ({text})" for name, text in pairs]


def bash_listed(rows):
    """Readline lists the replies in columns; returns them sorted as (name,
    description) pairs, the description "" for a bare name."""
    return sorted(re.findall(r"(\S+)(?:\s+\(([^)]*)\))?", "\n".join(rows)))


class RealShells(ShellCase):
    LINES = ["crv ", "crv pu", "crv push ", "crv push --", "crv completion ", "crv help pu"]

    def test_bash(self):
        got = self.bash(*self.LINES)
        self.assertEqual(got["crv "], (bash_listing(SUMMARIES.items()), []))
        self.assertEqual(got["crv pu"], (["push"], []))
        # Nothing to offer: readline's own file-name completion takes over.
        self.assertEqual(got["crv push "], ([], ["-o default"]))
        self.assertEqual(got["crv push --"], (bash_listing(
            [("--debug", DEBUG), ("--help", "help for push")]), []))
        self.assertEqual(got["crv completion "], (bash_listing(SHELLS.items()), []))
        self.assertEqual(got["crv help pu"], (["push"], []))

    def test_bash_without_descriptions(self):
        path = os.path.join(self.dir, "nodesc.bash")
        with open(path, "w") as f:
            f.write(script("bash", "--no-descriptions"))
        got = self.bash("crv ", "crv completion ", script_file=path)
        self.assertEqual(got["crv "], (list(SUMMARIES), []))
        self.assertEqual(got["crv completion "], (list(SHELLS), []))

    def test_fish(self):
        got = self.fish(*self.LINES)
        self.assertEqual(got["crv "], ROOT_COMMANDS.splitlines())
        self.assertEqual(got["crv pu"], PUSH.splitlines())
        self.assertEqual(sorted(got["crv push "]), ["a.txt", "b.md", "sub/"])
        self.assertEqual(got["crv push --"], [f"--debug\t{DEBUG}", "--help\thelp for push"])
        self.assertEqual(got["crv completion "], SHELL_COMMANDS.splitlines())
        self.assertEqual(got["crv help pu"], PUSH.splitlines())

    def test_zsh(self):
        cases = {
            "crv ": ("% crv @", list(SUMMARIES.items())),
            "crv pu": ("% crv push @", []),
            "crv push --": ("% crv push --@", [("--debug", DEBUG), ("--help", "help for push")]),
            "crv completion ": ("% crv completion @", list(SHELLS.items())),
            "crv help pu": ("% crv help push @", []),
        }
        for command_line, (prompt, listing) in cases.items():
            with self.subTest(command_line):
                line, rows = self.zsh(command_line)
                self.assertEqual((line, described(rows)), (prompt, listing))
        with self.subTest("files after push"):
            line, rows = self.zsh("crv push ")
            self.assertEqual(line, "% crv push @")
            self.assertEqual(sorted(" ".join(rows).split()), ["a.txt", "b.md", "sub/"])


class BashTabSettings(ShellCase):
    """Descriptions belong in bash's listing only: whatever readline puts into
    the command line must be the bare words."""

    PUSH_FLAGS = [("--debug", DEBUG), ("--help", "help for push")]

    def test_replies_by_completion_type(self):
        listed = {"crv ": bash_listing(SUMMARIES.items()),
                  "crv push --": bash_listing(self.PUSH_FLAGS), "crv pu": ["push"]}
        bare = {"crv ": list(SUMMARIES), "crv push --": ["--debug", "--help"], "crv pu": ["push"]}
        # COMP_TYPE: "?" second TAB, "!" show-all-if-ambiguous, "@" show-all-if-unmodified,
        # TAB, "%" menu-complete, "*" insert-completions, and a caller that sets none.
        for comp_type, expected in ((63, listed), (33, listed), (64, listed), (9, bare),
                                    (37, bare), (42, bare), (None, bare)):
            with self.subTest(comp_type=comp_type):
                got = self.bash(*expected, comp_type=comp_type)
                self.assertEqual({line: replies for line, (replies, _) in got.items()},
                                 expected)

    def test_keys_in_interactive_bash(self):
        menu = ['"\\t": menu-complete']
        ambiguous = ["set show-all-if-ambiguous on"]
        root = sorted(SUMMARIES.items())
        co = [("compile", SUMMARIES["compile"]), ("completion", SUMMARIES["completion"])]
        # (name, readline settings, typed line, keys, line left, entries listed)
        cases = [
            ("first TAB inserts what the names share", [], "crv co", ["Tab"], "$ crv comp@",
             []),
            ("second TAB lists with descriptions", [], "crv ", ["Tab", "Tab"], "$ crv @", root),
            ("single candidate", [], "crv pu", ["Tab"], "$ crv push @", []),
            ("menu-complete inserts a bare name", menu, "crv ", ["Tab"], "$ crv authorize @",
             []),
            ("menu-complete cycles through bare names", menu, "crv push --", ["Tab", "Tab"],
             "$ crv push --help @", []),
            ("menu-complete lists what it inserts", menu + ambiguous, "crv ", ["Tab"],
             "$ crv authorize @", [(name, "") for name, _ in root]),
            ("show-all-if-ambiguous lists at once", ambiguous, "crv ", ["Tab"], "$ crv @",
             root),
            ("show-all-if-ambiguous inserts what the names share", ambiguous, "crv co",
             ["Tab"], "$ crv comp@", co),
            ("show-all-if-unmodified", ["set show-all-if-unmodified on"], "crv push -",
             ["Tab"], "$ crv push -@", sorted(self.PUSH_FLAGS + [
                 ("-d", DEBUG), ("-h", "help for push")])),
            ("insert-completions on its own key", [], "crv completion ", ["M-*"],
             "$ crv completion bash fish powershell zsh @", []),
            ("insert-completions on TAB", ['"\\t": insert-completions'], "crv push --",
             ["Tab"], "$ crv push --debug --help @", []),
        ]
        for name, settings, typed, keys, line, listing in cases:
            with self.subTest(name):
                got_line, rows = self.bash_keys(settings, typed, keys)
                self.assertEqual((got_line, bash_listed(rows)), (line, listing))


class ShellDirectives(ShellCase):
    """The directive bits as each script honours them, with a stand-in crv."""

    fake = True

    def test_words_passed_to_the_request(self):
        expected = ["[__complete][push][-d][]", "[__complete][push][--debug][pro]",
                    "[__complete][]"]
        self.bash("crv push -d ", "crv push --debug pro", "crv ", answer=":0\n")
        self.assertEqual(self.requests(), expected)
        os.remove(self.log)
        self.fish("crv push -d ", "crv push --debug pro", "crv ", answer=":0\n")
        self.assertEqual(self.requests(), expected)
        os.remove(self.log)
        self.zsh("crv push -d ", answer=":4\n")
        self.assertEqual(self.requests(), expected[:1])

    def test_bash(self):
        cases = [
            ("error", ":1\n", [], []),
            ("no answer", "oops\n", [], []),
            ("nothing at all", "", [], []),
            ("no space", "one\n:2\n", ["one"], ["-o nospace"]),
            ("no file fallback", ":4\n", [], []),
            ("file fallback", ":0\n", [], ["-o default"]),
            ("candidates replace files", "x1\n:0\n", ["x1"], []),
            ("extensions", "txt\n:8\n", ["a.txt", "sub"], ["-o filenames"]),
            ("directories", ":16\n", ["sub"], ["-o filenames"]),
            ("directories inside one", "sub\n:16\n", ["inner"], ["-o filenames"]),
            ("keep order", "zeta\tlast\nbeta\n:32\n", ["zeta  (last)", "beta"], ["-o nosort"]),
        ]
        for name, answer, replies, options in cases:
            with self.subTest(name):
                got = self.bash("crv x ", answer=answer)["crv x "]
                self.assertEqual((sorted(got[0]) if "order" not in name else got[0], got[1]),
                                 (replies, options))

    def test_fish(self):
        cases = [
            ("error", ":1\n", []),
            ("no answer", "oops\n", []),
            ("nothing at all", "", []),
            ("no space", "one\n:2\n", ["one", "one."]),
            ("no file fallback", ":4\n", []),
            ("file fallback", ":0\n", ["a.txt", "b.md", "sub/"]),
            ("candidates replace files", "x1\n:0\n", ["x1"]),
            ("extensions", "txt\n:8\n", ["a.txt", "sub/"]),
            ("directories", ":16\n", ["sub/\tDirectory"]),
            ("directories inside one", "sub\n:16\n", ["inner/\tDirectory"]),
            ("keep order", "zeta\tlast\nbeta\n:32\n", ["zeta\tlast", "beta"]),
        ]
        for name, answer, expected in cases:
            with self.subTest(name):
                got = self.fish("crv x ", answer=answer)["crv x "]
                self.assertEqual(got if "order" in name else sorted(got), expected)

    def test_zsh(self):
        cases = [
            ("error", ":1\n", "% crv x @", []),
            ("no space", "one\n:2\n", "% crv x one@", []),
            ("no file fallback", ":4\n", "% crv x @", []),
            ("file fallback", ":0\n", "% crv x @", ["a.txt", "b.md", "sub/"]),
            ("extensions", "txt\n:8\n", "% crv x @", ["a.txt", "sub/"]),
            ("directories", ":16\n", "% crv x sub/@", []),
            ("directories inside one", "sub\n:16\n", "% crv x inner/@", []),
            ("keep order", "zeta\tlast\nbeta\n:32\n", "% crv x @", ["zeta -- last", "beta"]),
        ]
        for name, answer, prompt, listing in cases:
            with self.subTest(name):
                line, rows = self.zsh("crv x ", answer=answer)
                if "order" in name:
                    rows = [" ".join(r.split()) for r in rows]
                else:
                    rows = sorted(" ".join(rows).split())
                self.assertEqual((line, rows), (prompt, listing))


class Installed(ShellCase):
    """The scripts as `cmake --install` lays them out, found the way each
    shell looks for them."""

    def setUp(self):
        super().setUp()
        build = os.path.dirname(os.path.abspath(CRV))
        if not os.path.exists(os.path.join(build, "cmake_install.cmake")):
            self.skipTest(f"{CRV} is not in a build folder")
        self.prefix = os.path.join(self.dir, "prefix")
        proc = subprocess.run(["cmake", "--install", build, "--prefix", self.prefix],
                              capture_output=True, text=True)
        self.assertEqual(proc.returncode, 0, proc.stderr)
        self.share = os.path.join(self.prefix, "share")

    def test_layout_matches_the_program(self):
        self.assertTrue(os.access(os.path.join(self.prefix, "bin", "crv"), os.X_OK))
        for shell, path in (("bash", "bash-completion/completions/crv"),
                            ("zsh", "zsh/site-functions/_crv"),
                            ("fish", "fish/vendor_completions.d/crv.fish")):
            with self.subTest(shell), open(os.path.join(self.share, path)) as f:
                self.assertEqual(f.read(), script(shell))

    def test_bash_loads_it_on_demand(self):
        # bash-completion looks for a command's script under XDG_DATA_DIRS on first use.
        driver = f"export XDG_DATA_DIRS={self.share}\n_completion_loader crv\n"
        loader = os.path.join(self.dir, "loader.bash")
        with open(loader, "w") as f:
            f.write(driver)
        got = self.bash("crv pu", script_file=loader)
        self.assertEqual(got["crv pu"], (["push"], []))

    def test_fish_finds_vendor_completions(self):
        got = self.fish("crv pu", load=f"set -p fish_complete_path "
                                        f"{self.share}/fish/vendor_completions.d")
        self.assertEqual(got["crv pu"], PUSH.splitlines())

    def test_zsh_autoloads_from_site_functions(self):
        line, rows = self.zsh("crv pu", fpath_dir=os.path.join(self.share, "zsh/site-functions"))
        self.assertEqual((line, rows), ("% crv push @", []))


if __name__ == "__main__":
    unittest.main()
