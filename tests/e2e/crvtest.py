"""Shared helpers for the end-to-end suites: run the real crv binary.

CRV_BIN names the binary. For a Windows build (crv.exe) CRV_RUNNER is the
command that runs it under Wine, ending in the launcher that applies the
CRV_WINE_SET_<NAME> and CRV_WINE_UNSET variables (Wine sets USERPROFILE
itself); WINDOWS is then true and paths that crv shows or stores take their
Windows form through shown_path(). For a Linux build for another processor
(arm64) CRV_RUNNER is its emulator (qemu), and EMULATED is true.
"""
import contextlib
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
import unittest

CRV = os.environ.get("CRV_BIN") or os.path.join(
    os.path.dirname(__file__), "..", "..", "build", "crv")
RUNNER = shlex.split(os.environ.get("CRV_RUNNER", ""))
WINDOWS = CRV.endswith(".exe")
EMULATED = bool(RUNNER) and not WINDOWS


def shown_path(path):
    """A host path as crv names it: under Wine the host's / is drive Z:.
    A trailing separator is kept."""
    if not WINDOWS:
        return path
    trailing = "\\" if path.endswith("/") and path != "/" else ""
    return "Z:" + os.path.abspath(path).replace("/", "\\") + trailing


def crv_command(*args, binary=None):
    """The argument list that runs crv (or `binary`) with these words."""
    binary = binary or CRV
    return [*RUNNER, shown_path(binary) if RUNNER else binary, *args]


def check_peak(case, check):
    """Runs `check`, the assertions on a measured peak memory, as a subtest
    of `case`: under an emulator that subtest is skipped and says why, and
    the rest of the case (what crv printed, wrote and ended with) runs."""
    with case.subTest("peak memory"):
        if EMULATED:
            case.skipTest("the memory of a process under qemu is the emulator's as well as crv's")
        check()


def program_file(folder, binary=None):
    """A program in `folder` that runs crv (or `binary`) with its words, for
    a shell or another program that starts crv by itself: crv itself, or
    under an emulator a script that starts it there (the system cannot run
    it without binfmt_misc)."""
    binary = os.path.abspath(binary or CRV)
    if not EMULATED:
        return binary
    path = os.path.join(folder, "crv-emulated")
    with open(path, "w") as f:
        f.write(f'#!/bin/sh\nexec {shlex.join(RUNNER)} {shlex.quote(binary)} "$@"\n')
    os.chmod(path, 0o755)
    return path


# Wine now and then ends a run that it was asked to start before the
# program's first instruction: with status 1 and nothing on either stream,
# and the launcher's start mark (tests/wine/launch.cpp) never made; or, for
# the program that the launcher starts, with the launcher's word that it
# cannot start it. tests/wine/output-loss counts both beside a minimal
# program. Such a run, and no other, is run once more, whether its streams
# are pipes or a terminal (started()), and each time it is said on standard
# error, which the Windows stage's summary (tests/wine/suite-summary) shows.
WINE_RETRY = "Wine did not start this run; it runs once more:"
_LAUNCH_FAILED = re.compile(rb"crv_launch: cannot start the program: error \d+\r?\n")

# Now and then, as a Wine process ends, the host's own loader (the Linux C
# library's) reports a broken list of loaded libraries, on the run's standard
# error, after the Windows program has ended; when that process is the
# launcher's, the loader's exit status (127) replaces the program's. It was
# seen after a run of crv.exe that starts no thread and loads no library of
# its own. That one line is taken out of the run's standard error, the
# status is the one the launcher recorded (its end mark), and it is said as
# WINE_RETRY is said; the run is not run again, since it did run.
WINE_LOADER_LINE = "Wine's host loader wrote a line of its own as a process ended; taken out:"
_LOADER_LINE = re.compile(rb"Inconsistency detected by ld\.so: dl-fini\.c: \d+: _dl_fini: "
                          rb"Assertion `[^\n]*' failed!\r?\n\Z")


def _why_not_started(status, launched, out, err):
    """Why a run with this outcome is one that Wine did not start, or None."""
    if status == 1 and not launched and not out and not err:
        return "status 1, no output, the launcher never started"
    if status == 126 and launched and not out and _LAUNCH_FAILED.fullmatch(err):
        return "the launcher could not start the program: " + err.decode().strip()
    return None


def started(attempt, command, env=None, mend=None):
    """attempt(env) runs `command` with the environment env and returns
    (result, status, everything it wrote to standard output or a terminal,
    what it wrote to standard error). Returns the result, after a second
    attempt when Wine did not start the first (see WINE_RETRY); elsewhere
    after the one attempt. mend(result, err, status), when given, returns the
    result with this standard error and status, for the line of Wine's host
    loader (see WINE_LOADER_LINE)."""
    env = dict(os.environ if env is None else env)
    if not (WINDOWS and RUNNER):
        return attempt(env)[0]
    words = command[len(RUNNER):] if command[:len(RUNNER)] == RUNNER else command
    for attempt_number in (1, 2):
        with tempfile.TemporaryDirectory() as folder:
            mark, end_mark = os.path.join(folder, "started"), os.path.join(folder, "ended")
            result, status, out, err = attempt({**env, "CRV_WINE_START_MARK": shown_path(mark),
                                                "CRV_WINE_END_MARK": shown_path(end_mark)})
            launched = os.path.exists(mark)
            ended = None
            if os.path.exists(end_mark):
                with open(end_mark) as f:
                    ended = int(f.read() or "-1")
        why = _why_not_started(status, launched, out or b"", err or b"")
        if why is None or attempt_number == 2:
            loader_line = _LOADER_LINE.search(err or b"") if mend else None
            if why is None and loader_line:
                if status == 127 and ended is not None:
                    status = ended
                result = mend(result, err[:loader_line.start()], status)
                print(f"\n{WINE_LOADER_LINE} {loader_line.group().decode().strip()}: "
                      f"{shlex.join(words)}", file=sys.stderr, flush=True)
            return result
        print(f"\n{WINE_RETRY} {why}: {shlex.join(words)}", file=sys.stderr, flush=True)


def run_started(command, *, env=None, **kwargs):
    """subprocess.run(command, env=env, **kwargs), once more for a run that
    Wine did not start (see WINE_RETRY); elsewhere simply once."""
    def attempt(run_env):
        proc = subprocess.run(command, env=run_env, **kwargs)
        return proc, proc.returncode, proc.stdout, proc.stderr

    def mend(proc, err, status):
        proc.stderr, proc.returncode = err, status
        return proc

    return started(attempt, command, env, mend)


class Run:
    def __init__(self, out: bytes, err: bytes, status: int):
        self.out_bytes, self.err_bytes, self.status = out, err, status
        self.out = out.decode("utf-8", "replace")
        self.err = err.decode("utf-8", "replace")


def clean_env(home=None, **extra):
    """An environment without the variables that change crv's behaviour."""
    env = {k: v for k, v in os.environ.items()
           if not k.startswith("CRV_") and k not in (
               "HOME", "USERPROFILE", "BASH_COMP_DEBUG_FILE",
               "HTTP_PROXY", "HTTPS_PROXY", "http_proxy", "https_proxy",
               "NO_PROXY", "no_proxy", "ALL_PROXY", "all_proxy")}
    if WINDOWS:
        if home is None:
            env["CRV_WINE_UNSET"] = "USERPROFILE"
        else:
            env["CRV_WINE_SET_USERPROFILE"] = shown_path(home) if home else ""
    elif home is not None:
        env["HOME"] = home
    env.update({k: v for k, v in extra.items() if v is not None})
    return env


def sanitized():
    """True for a build under AddressSanitizer, whose own bookkeeping makes
    the process's memory no measure of crv's."""
    global _SANITIZED
    if _SANITIZED is None:
        with open(CRV, "rb") as f:
            _SANITIZED = b"__asan_init" in f.read()
    return _SANITIZED


_SANITIZED = None


# Started afresh for each measured run: the peak memory that the system
# counts for a process includes what its parent held when it was forked,
# and a test process may hold a great deal. This one holds little.
_MEASURE = """
import os, sys
pid = os.posix_spawn(sys.argv[2], sys.argv[2:], os.environ)
_, status, usage = os.wait4(pid, 0)
with open(sys.argv[1], "w") as f:
    f.write(str(usage.ru_maxrss * 1024))
sys.exit(os.waitstatus_to_exitcode(status))
"""


def run_crv_measured(*args, env=None, cwd=None, stdout=subprocess.PIPE, timeout=300):
    """Runs crv as run_crv does and returns (Run, peak resident memory in
    bytes, within the few MiB of a small Python process that starts it).
    The output goes to `stdout` when a file is given (Run.out is then
    empty)."""
    with tempfile.TemporaryDirectory() as folder:
        report = os.path.join(folder, "peak")
        command = crv_command(*args)
        command[0] = shutil.which(command[0]) or command[0]
        proc = run_started([sys.executable, "-c", _MEASURE, report, *command],
                           env=env if env is not None else clean_env(), cwd=cwd,
                           stdin=subprocess.DEVNULL, stdout=stdout, stderr=subprocess.PIPE,
                           timeout=timeout)
        with open(report) as f:
            peak = int(f.read())
    return Run(proc.stdout or b"", proc.stderr, proc.returncode), peak


def run_crv(*args, env=None, cwd=None, stdin=subprocess.DEVNULL, timeout=60, binary=None):
    proc = run_started(crv_command(*args, binary=binary),
                       env=env if env is not None else clean_env(), cwd=cwd, stdin=stdin,
                       capture_output=True, timeout=timeout)
    return Run(proc.stdout, proc.stderr, proc.returncode)


class TempHomeCase(unittest.TestCase):
    """A test case with a fresh home folder and working folder per test.
    Each subTest is a table row that stands alone: when the case has a test
    server as .server, the answers a row queues and leaves unused are dropped
    as it ends, so that one failed row shows as one failure."""

    @contextlib.contextmanager
    def subTest(self, *args, **params):
        server = getattr(self, "server", None)
        with super().subTest(*args, **params), \
                (server.row() if hasattr(server, "row") else contextlib.nullcontext()):
            yield

    def setUp(self):
        self._tmp = tempfile.TemporaryDirectory()
        self.home = os.path.join(self._tmp.name, "home")
        self.work = os.path.join(self._tmp.name, "work")
        os.makedirs(self.home)
        os.makedirs(self.work)

    def tearDown(self):
        self._tmp.cleanup()

    def env(self, **extra):
        return clean_env(self.home, **extra)
