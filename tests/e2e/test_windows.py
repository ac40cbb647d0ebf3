"""What only the Windows build does, run against crv.exe under Wine: the
start-up guard against a launch from the desktop shell, and authorize with
the password typed on Wine's console (a pseudo-terminal here) and HTTPS to a
local server whose test CA is in the root store of the test's Wine prefix.

Wine checks a server certificate's DNS names only, so the servers are
addressed as localhost, not 127.0.0.1. Wine's processor class has no
Stepping property, so the inventory is null there (one unreadable property
spoils it).
"""
import base64
import contextlib
import gzip
import json
import os
import re
import select
import shutil
import signal
import subprocess
import tempfile
import io
import zipfile
import time
import unittest

from crvtest import (CRV, RUNNER, WINDOWS, WINE_LOADER_LINE, TempHomeCase, clean_env, crv_command,
                     run_crv, shown_path, started)
from servers import Answer, TestServer, closed_port, distrust_test_ca, trust_test_ca

ESCAPES = re.compile(rb"\x1b\[[0-9;?]*[A-Za-z]")
MARK = "\u2588".encode()


def setUpModule():
    trust_test_ca()


def tearDownModule():
    distrust_test_ca()


def run_on_console(args, keys, env, timeout=90):
    """Runs crv.exe with a pseudo-terminal as its console, waits for the
    prompt's first drawing, types `keys` one by one, and returns what the
    console showed with its escape sequences taken out, and the status."""
    master, slave = os.openpty()
    proc = subprocess.Popen(crv_command(*args), stdin=slave, stdout=slave, stderr=slave,
                            env=env, start_new_session=True)
    os.close(slave)
    shown = b""
    pending = list(keys)
    deadline = time.monotonic() + timeout
    try:
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                raise AssertionError(f"crv.exe did not finish; the console showed {shown!r}")
            ready, _, _ = select.select([master], [], [], min(left, 0.3))
            if ready:
                try:
                    chunk = os.read(master, 65536)
                except OSError:
                    chunk = b""
                if not chunk:
                    break
                shown += chunk
            elif pending and MARK in ESCAPES.sub(b"", shown):
                os.write(master, pending.pop(0))
        status = proc.wait(timeout=max(1, deadline - time.monotonic()))
    finally:
        if proc.poll() is None:
            os.killpg(proc.pid, signal.SIGKILL)
            proc.wait()
        os.close(master)
    return ESCAPES.sub(b"", shown), status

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


@unittest.skipUnless(WINDOWS and RUNNER, "needs crv.exe and the Wine launcher")
class AuthorizeOnTheConsole(TempHomeCase):
    def setUp(self):
        super().setUp()
        self.server = TestServer()
        self.server.__enter__()
        self.addCleanup(self.server.__exit__, None, None, None)
        url = f"https://localhost:{self.server.port}"
        self.environment = self.server.env(self.home, CRV_IDENTITY_URL=url,
                                           CRV_REGISTRY_URL=url, TERM="xterm")

    def test_masked_password_is_handed_over(self):
        self.server.queue(Answer(200, json={"localId": "U1", "idToken": "TOKEN"}), Answer(200))
        keys = [b"p", b"w", b"x", b"\x7f", b"d", b"\r"]
        shown, status = run_on_console(["authorize", "a@b.c", "box", "eu"], keys,
                                       self.environment)
        self.assertEqual(status, 0, shown)
        # One asterisk per character, the edit mark after them; Backspace
        # takes one away; the final line keeps the asterisks only.
        echoes = re.findall(rb"(\**)" + MARK, shown)
        for echo in (b"", b"*", b"**", b"***"):
            self.assertIn(echo, echoes)
        self.assertIn(b"What's your password: ***\r\r\n", shown)
        self.assertTrue(shown.rstrip().endswith(b"Machine box registered!"), shown)
        for typed in (b"pw", b"wx", b"pwd"):
            self.assertNotIn(typed, shown)

        sign_in, registry = self.server.requests
        self.assertEqual(json.loads(sign_in.body)["password"], "pwd")
        self.assertEqual((registry.method, registry.path), ("PUT", "/users/U1/box.json?auth=TOKEN"))
        self.assertEqual(json.loads(registry.body)["cpuData"], None)
        with open(os.path.join(self.home, ".corvela", "authorization.js"), "rb") as f:
            stored = json.loads(f.read())
        self.assertEqual((stored["email"], stored["user"]["uid"]), ("a@b.c", "U1"))

    def authorize(self):
        """authorize with the password typed; returns what the console showed,
        line breaks taken out (Wine breaks long lines at the console's width).
        The status is 0 when the machine was registered, else 1."""
        shown, status = run_on_console(["authorize", "a@b.c", "box", "eu"], [b"p", b"\r"],
                                       self.environment)
        self.assertEqual(status, 0 if shown.rstrip().endswith(b" registered!") else 1, shown)
        return shown.replace(b"\r", b"").replace(b"\n", b"")

    def stored_file(self):
        return os.path.join(self.home, ".corvela", "authorization.js")

    def test_redirects_elsewhere_are_refused(self):
        url = f"https://localhost:{self.server.port}"
        with TestServer() as other:
            elsewhere = f"https://localhost:{other.port}"
            self.server.queue(Answer(307, headers=[("Location", elsewhere + "/steal?key=k")]))
            shown = self.authorize()
            self.assertTrue(shown.endswith(
                f'Error: Post "{url}/v1/accounts:signInWithPassword": redirect to another host '
                f'refused: "{elsewhere}/steal"'.encode()), shown)
            self.assertFalse(os.path.exists(self.stored_file()))

            self.server.queue(Answer(200, json={"localId": "U1", "idToken": "TOKEN"}),
                              Answer(308, headers=[("Location", elsewhere + "/x?auth=TOKEN")]))
            shown = self.authorize()
            self.assertTrue(shown.endswith(
                f'Error updating registry: Put "{url}/users/U1/box.json": redirect to another '
                f'host refused: "{elsewhere}/x"'.encode()), shown)
            self.assertNotIn(b"TOKEN", shown)
            self.assertEqual(other.requests, [])
        self.assertEqual(len(self.server.requests), 3)

    def test_redirects_within_the_origin_are_followed(self):
        url = f"https://localhost:{self.server.port}"
        self.server.queue(Answer(307, headers=[("Location", "moved?key=k")]),
                          Answer(200, json={"localId": "U1", "idToken": "TOKEN"}),
                          Answer(308, headers=[("Location", url + "/users/U1/box2.json?auth=T")]),
                          Answer(200))
        shown = self.authorize()
        self.assertTrue(shown.endswith(b"Machine box registered!"), shown)
        first, moved, registry, registry_moved = self.server.requests
        self.assertEqual((moved.method, moved.path, moved.body),
                         ("POST", "/v1/moved?key=k", first.body))
        self.assertEqual((registry_moved.method, registry_moved.path, registry_moved.body),
                         ("PUT", "/users/U1/box2.json?auth=T", registry.body))

    def test_redirects_within_the_origin_stop_after_ten(self):
        url = f"https://localhost:{self.server.port}"
        self.server.handler = lambda request: Answer(307, headers=[("Location", "/again")])
        shown = self.authorize()
        self.assertTrue(shown.endswith(
            f'Error: Post "{url}/v1/accounts:signInWithPassword": stopped after 10 '
            f'redirects'.encode()), shown)
        self.assertEqual(len(self.server.requests), 11)

    def test_oversized_sign_in_answer_is_refused(self):
        url = f"https://localhost:{self.server.port}"
        bomb = gzip.compress(b'{"localId":"U1"' + b" " * (64 << 20) + b"}")
        self.server.queue(Answer(200, bomb, headers=[("Content-Encoding", "gzip")]))
        shown = self.authorize()
        self.assertTrue(shown.endswith(
            f'Error: Post "{url}/v1/accounts:signInWithPassword": answer larger than 1 MiB '
            f'refused'.encode()), shown)
        self.assertFalse(os.path.exists(self.stored_file()))

    def test_ctrl_c_interrupts(self):
        shown, status = run_on_console(["authorize", "a@b.c", "box", "eu"],
                                       [b"a", b"b", b"\x03"], self.environment)
        self.assertEqual(status, 1, shown)
        self.assertTrue(shown.rstrip().endswith(b"Prompt failed ^C"), shown)
        self.assertEqual(self.server.requests, [])

    def test_input_that_is_no_console(self):
        run = run_crv("authorize", "a@b.c", "box", "eu", env=self.environment)
        self.assertEqual(run.status, 1)
        self.assertTrue(run.out_bytes.endswith(b"Prompt failed ^D\n"), run.out_bytes)
        self.assertEqual(self.server.requests, [])


@unittest.skipUnless(WINDOWS and RUNNER, "needs crv.exe and the Wine launcher")
class GeneratorOperations(TempHomeCase):
    def setUp(self):
        super().setUp()
        self.server = TestServer()
        self.server.__enter__()
        self.addCleanup(self.server.__exit__, None, None, None)
        folder = os.path.join(self.home, ".corvela", "shop")
        os.makedirs(folder)
        with open(os.path.join(folder, "config.js"), "w") as f:
            json.dump({"uid": "U1", "server": "", "project": "shop", "mainMindMap": "main.mm",
                       "mainMindMapHome": "C:\\maps",
                       "lastPush": {"results": [{"type": "map", "content": "M1"}]}}, f)

    def crv(self, *args, host=None):
        host = host or f"localhost:{self.server.port}"
        return run_crv(*args, env=self.server.env(self.home, CRV_GENERATOR_HOST=host),
                       cwd=self.work)

    def test_check_sends_the_request(self):
        self.server.queue(Answer(200, json={"results": [{"type": "boolean", "content": "x"}]}))
        run = self.crv("check", "shop")
        self.assertEqual((run.out_bytes, run.err_bytes, run.status),
                         (b"Map integrity checked!\n", b"", 0))
        request, = self.server.requests
        self.assertEqual((request.method, request.path), ("POST", "/api/generator/map/U1/M1/check"))
        self.assertEqual(request.header("Content-Type"), "application/json")
        self.assertEqual(request.header("Accept-Encoding"), "gzip")
        self.assertEqual(request.header("Content-Length"), str(len(request.body)))
        self.assertEqual(request.body, b'{"parameters":[{"name":"rootMM","value":"main.mm"}]}')

    def test_generate_writes_bytes_unchanged(self):
        data = b"line\nnext\r\nzero\x00high\xff\xfe end"
        self.server.queue(Answer(200, json={"results": [
            {"type": "base64", "content": base64.b64encode(data).decode()}]}))
        run = self.crv("generate", "shop", "java", "spring", "name=x")
        self.assertEqual((run.out_bytes, run.err_bytes, run.status), (data, b"", 0))
        self.assertEqual(json.loads(self.server.requests[0].body)["parameters"][1],
                         {"name": "name", "value": "x"})

    def test_gzip_answers_are_undone(self):
        data = bytes(range(256)) * 64
        for args, answer, out in [
                (["check", "shop"], {"results": [{"type": "boolean", "content": "x"}]},
                 b"Map integrity checked!\n"),
                (["generate", "shop", "java", "spring"],
                 {"results": [{"type": "base64", "content": base64.b64encode(data).decode()}]},
                 data)]:
            with self.subTest(args[0]):
                self.server.queue(Answer(200, gzip.compress(json.dumps(answer).encode()),
                                         headers=[("Content-Encoding", "gzip")]))
                run = self.crv(*args)
                self.assertEqual((run.out_bytes, run.err_bytes, run.status), (out, b"", 0))
                self.assertEqual(self.server.requests[-1].header("Accept-Encoding"), "gzip")

    def test_redirects_to_another_host_are_followed(self):
        with TestServer() as other:
            other.queue(Answer(200, json={"results": [{"type": "boolean", "content": "x"}]}))
            self.server.queue(Answer(307, headers=[
                ("Location", f"https://localhost:{other.port}/moved")]))
            run = self.crv("check", "shop")
            self.assertEqual((run.out_bytes, run.err_bytes, run.status),
                             (b"Map integrity checked!\n", b"", 0))
            self.assertEqual(other.requests[0].path, "/moved")

    def test_no_answer(self):
        port = closed_port()
        run = self.crv("check", "shop", host=f"localhost:{port}")
        self.assertEqual(run.status, 1)
        first, second = run.out_bytes.decode().split("\n", 1)
        self.assertEqual(first, "Sorry we got an unexpected client error! Please try again, or "
                                "contact our support team.")
        self.assertTrue(second.startswith(
            f'  Post "https://localhost:{port}/api/generator/map/U1/M1/check": '), second)


@unittest.skipUnless(WINDOWS and RUNNER, "needs crv.exe and the Wine launcher")
class Push(TempHomeCase):
    def setUp(self):
        super().setUp()
        self.server = TestServer()
        self.server.__enter__()
        self.addCleanup(self.server.__exit__, None, None, None)
        self.maps = os.path.join(self.work, "carte \u5730\u56f3")
        for relative, data in [("B.txt", b"b"), ("a.txt", b"a\r\nb\n"),
                               (os.path.join("sub", "m\u00e9moire.mm"), b"<map/>"),
                               (os.path.join("empty", ""), None)]:
            path = os.path.join(self.maps, relative)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            if data is not None:
                with open(path, "wb") as f:
                    f.write(data)
        self.config = os.path.join(self.home, ".corvela", "caf\u00e9", "config.js")
        os.makedirs(os.path.dirname(self.config))
        with open(self.config, "w", encoding="utf-8") as f:
            json.dump({"uid": "U1", "server": "", "project": "caf\u00e9",
                       "mainMindMap": "main.mm", "mainMindMapHome": shown_path(self.maps)}, f,
                      ensure_ascii=False)

    def test_push_of_a_small_tree(self):
        answer = {"results": [{"type": "map", "content": "M1"}]}
        self.server.queue(Answer(200, json=answer))
        run = run_crv("--debug", "push", "caf\u00e9",
                      env=self.server.env(self.home,
                                          CRV_GENERATOR_HOST=f"localhost:{self.server.port}"),
                      cwd=self.work)
        home = shown_path(self.maps)
        self.assertEqual(run.out, f"Pushing {home}\\B.txt to server  /B.txt\n"
                                  f"Pushing {home}\\a.txt to server  /a.txt\n"
                                  f"Pushing {home}\\sub\\m\u00e9moire.mm to server  "
                                  f"/sub/m\u00e9moire.mm\n"
                                  "Map structure pushed!\n")
        self.assertEqual((run.err, run.status), ("", 0))
        request, = self.server.requests
        self.assertEqual(request.path, "/api/generator/map/U1/caf%C3%A9")
        archive = zipfile.ZipFile(io.BytesIO(base64.b64decode(json.loads(request.body)["content"])))
        self.assertEqual(archive.namelist(), ["B.txt", "a.txt", "sub/m\u00e9moire.mm"])
        self.assertEqual(archive.read("a.txt"), b"a\r\nb\n")
        with open(self.config, "rb") as f:
            stored = json.loads(f.read())
        self.assertEqual(stored["lastPush"], answer)
        self.assertEqual(stored["mainMindMapHome"], home)

    def test_a_slow_push_shows_its_progress_on_the_console(self):
        # A body larger than the connection's buffers, taken in slowly: the
        # upload is written in pieces and told on the console as it goes.
        noise = os.urandom(6 << 20)
        with open(os.path.join(self.maps, "noise.bin"), "wb") as f:
            f.write(noise)
        self.server.read_pause = 0.02
        self.server.queue(Answer(200, json={"results": [{"type": "map", "content": "M1"}]}))
        shown, status = run_on_console(
            ["push", "caf\u00e9"], [],
            self.server.env(self.home, CRV_GENERATOR_HOST=f"localhost:{self.server.port}"),
            timeout=180)
        self.assertEqual(status, 0)
        self.assertRegex(shown, rb"Uploading: [0-9.]+ (B|KiB|MiB) of 8\.0 MiB")
        self.assertTrue(shown.rstrip().endswith(b"Map structure pushed!"), shown[-300:])
        request, = self.server.requests
        archive = zipfile.ZipFile(io.BytesIO(base64.b64decode(json.loads(request.body)["content"])))
        self.assertEqual(archive.read("noise.bin"), noise)

    def push(self):
        return run_crv("push", "caf\u00e9",
                       env=self.server.env(self.home,
                                           CRV_GENERATOR_HOST=f"localhost:{self.server.port}"),
                       cwd=self.work)

    def test_gzip_answer_is_stored(self):
        answer = {"results": [{"type": "map", "content": "M1"}]}
        self.server.queue(Answer(200, gzip.compress(json.dumps(answer).encode()),
                                 headers=[("Content-Encoding", "gzip")]))
        run = self.push()
        self.assertEqual((run.out, run.err, run.status), ("Map structure pushed!\n", "", 0))
        with open(self.config, "rb") as f:
            self.assertEqual(json.loads(f.read())["lastPush"], answer)

    def test_oversized_answer_changes_nothing(self):
        with open(self.config, "rb") as f:
            before = f.read()
        big = json.dumps({"results": [{"type": "map", "content": "M" * (16 << 20)}]}).encode()
        url = f"https://localhost:{self.server.port}/api/generator/map/U1/caf\u00e9"
        for name, answer in [("plain", Answer(200, big)),
                             ("gzip", Answer(200, gzip.compress(big),
                                             headers=[("Content-Encoding", "gzip")]))]:
            with self.subTest(name):
                self.server.queue(answer)
                run = self.push()
                self.assertEqual(run.out, "Sorry we got an unexpected client error! Please try "
                                          "again, or contact our support team.\n"
                                          f'  Post "{url}": answer larger than 16 MiB refused\n')
                with open(self.config, "rb") as f:
                    self.assertEqual(f.read(), before)


LOADER_LINE = (b"Inconsistency detected by ld.so: dl-fini.c: 87: _dl_fini: Assertion "
               b"`ns != LM_ID_BASE || i == nloaded' failed!\n")


@unittest.skipUnless(WINDOWS and RUNNER, "needs crv.exe and the Wine launcher")
class WineHostLoaderLine(unittest.TestCase):
    """The one line of Wine's host loader is taken out of a run's standard
    error, and the launcher's status put back, and nothing else is touched."""

    def test_the_launcher_records_the_status(self):
        with tempfile.TemporaryDirectory() as folder:
            mark = os.path.join(folder, "ended")
            proc = subprocess.run(crv_command("push", "x", "--=x"),
                                  env={**clean_env(), "CRV_WINE_END_MARK": shown_path(mark)},
                                  stdin=subprocess.DEVNULL, capture_output=True, timeout=120)
            self.assertEqual(proc.returncode, 1)
            with open(mark) as f:
                self.assertEqual(f.read(), "1")

    def test_only_the_loaders_last_line_is_taken_out(self):
        cases = [
            # name, what the run wrote to standard error, its status, the
            # launcher's end mark, then the standard error and status seen
            ("the launcher's exit", b"Error: x\n" + LOADER_LINE, 127, "1", b"Error: x\n", 1),
            ("the program's exit", b"Error: x\n" + LOADER_LINE, 1, "1", b"Error: x\n", 1),
            ("no end mark", LOADER_LINE, 127, None, b"", 127),
            ("the line is not last", LOADER_LINE + b"more\n", 1, "1", LOADER_LINE + b"more\n", 1),
            ("another assertion", b"Inconsistency detected by ld.so: dl-open.c: 1: x\n", 127,
             "1", b"Inconsistency detected by ld.so: dl-open.c: 1: x\n", 127),
        ]
        for name, err, status, end, want_err, want_status in cases:
            with self.subTest(name):
                def attempt(env):
                    if end is not None:
                        host_path = env["CRV_WINE_END_MARK"][2:].replace("\\", "/")
                        with open(host_path, "w") as f:
                            f.write(end)
                    with open(env["CRV_WINE_START_MARK"][2:].replace("\\", "/"), "w"):
                        pass
                    return [err, status], status, b"out", err

                said = io.StringIO()
                with contextlib.redirect_stderr(said):
                    result = started(attempt, [*RUNNER, "crv.exe", "check"],
                                     mend=lambda _, err, status: [err, status])
                self.assertEqual(result, [want_err, want_status])
                self.assertEqual(WINE_LOADER_LINE in said.getvalue(), want_err != err)
