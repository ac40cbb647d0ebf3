"""End-to-end cases of `crv authorize <email> <machine> <server>`.

The password is typed through a pseudo-terminal on standard input; standard
output is a pipe, so the bytes the prompt draws and the command's messages
arrive exactly as written. One local server plays both the identity service
and the machine registry.
"""
import gzip
import json
import os
import re
import select
import signal
import subprocess
import time
import unittest

from crvtest import WINDOWS, TempHomeCase, crv_command, run_crv, shown_path, started
from servers import Answer, TestServer, closed_port, distrust_test_ca, trust_test_ca

PASSWORD = 'Sekr3t <&>"\\'
ID_TOKEN = "eyJhbGciOiJub25lIn0.id-token-PAYLOAD"
REFRESH_TOKEN = "AMf-refresh-TOKEN-value"
API_KEY = "test-api-key"
SECRETS = [PASSWORD.encode(), ID_TOKEN.encode(), REFRESH_TOKEN.encode(), API_KEY.encode()]

SIGN_IN_PATH = "/v1/accounts:signInWithPassword?key=" + API_KEY
SHOW_CURSOR = b"\x1b[?25h"
# The prompt's line left blank after an abort: up, erase, then an empty line.
BLANKED = b"\x1b[1A\x1b[2K\r\x1b[2K\r\n" + SHOW_CURSOR


def good_sign_in(uid="U1", token=ID_TOKEN):
    return Answer(200, json={"kind": "identitytoolkit#VerifyPasswordResponse", "localId": uid,
                             "email": "a@b.c", "displayName": "", "idToken": token,
                             "registered": True, "refreshToken": REFRESH_TOKEN,
                             "expiresIn": "3600"})


def final_line(password):
    return (b"\x1b[2mWhat's your password\x1b[0m\x1b[2m:\x1b[0m "
            + b"*" * len(password) + b"\n" + SHOW_CURSOR)


def authorization_file(email, machine, server, uid, created_at):
    """The stored form for values that need no escaping."""
    return (f'{{\n  "email": "{email}",\n  "machine": "{machine}",\n  "server": "{server}",\n'
            f'  "user": {{\n    "uid": "{uid}"\n  }},\n  "createdAt": {created_at}\n}}').encode()


def now_ms():
    return time.time_ns() // 1_000_000


class Typed:
    def __init__(self, out, err, status):
        self.out_bytes, self.err_bytes, self.status = out, err, status

    def after_prompt(self):
        """What the command printed once the prompt had drawn its last line."""
        at = self.out_bytes.find(SHOW_CURSOR)
        return self.out_bytes[at + len(SHOW_CURSOR):] if at >= 0 else self.out_bytes


def run_typed(args, keys, env, timeout=30):
    """Runs crv with a pseudo-terminal as standard input, waits for the
    prompt's first drawing, types `keys` and collects everything written.

    Wine's console reads a burst of bytes from a terminal as other keys at
    times (Ctrl-D then a letter as Ctrl-@), so for crv.exe the keys go one at
    a time, each once the prompt has drawn itself again after the last."""
    command = crv_command(*args)

    def attempt(run_env):
        pending = [keys[i:i + 1] for i in range(len(keys))] if WINDOWS else [keys]
        master, slave = os.openpty()
        out_r, out_w = os.pipe()
        proc = subprocess.Popen(command, stdin=slave, stdout=out_w,
                                stderr=subprocess.PIPE, env=run_env, start_new_session=True)
        os.close(slave)
        os.close(out_w)
        out = echoed = b""
        typed_at = 0
        deadline = time.monotonic() + timeout
        try:
            while True:
                left = deadline - time.monotonic()
                if left <= 0:
                    raise AssertionError(f"crv did not finish; output so far {out!r}")
                ready, _, _ = select.select([out_r, master], [], [], left)
                if master in ready:
                    try:
                        echoed += os.read(master, 4096)  # raw mode echoes nothing
                    except OSError:
                        pass
                if out_r in ready:
                    chunk = os.read(out_r, 65536)
                    if not chunk:
                        break
                    out += chunk
                    # Each drawing ends its line; the first comes once the
                    # terminal is raw.
                    if pending and b"\n" in out[typed_at:]:
                        os.write(master, pending.pop(0))
                        typed_at = len(out)
            err = proc.stderr.read()
            status = proc.wait(timeout=max(1, deadline - time.monotonic()))
        finally:
            if proc.poll() is None:
                os.killpg(proc.pid, signal.SIGKILL)
                proc.wait()
            proc.stderr.close()
            os.close(out_r)
            os.close(master)
        return Typed(out, err, status), status, out + echoed, err

    return started(attempt, command, env,
                   mend=lambda typed, err, status: Typed(typed.out_bytes, err, status))


def setUpModule():
    trust_test_ca()


def tearDownModule():
    distrust_test_ca()


class AuthorizeTest(TempHomeCase):
    def setUp(self):
        super().setUp()
        self.config_dir = os.path.join(self.home, ".corvela")
        self.auth_file = os.path.join(self.config_dir, "authorization.js")
        self.server = TestServer()
        self.server.__enter__()
        self.addCleanup(self.server.__exit__, None, None, None)

    def authorize(self, *args, keys=PASSWORD.encode() + b"\r", env=None, command="authorize"):
        return run_typed([command, *args], keys, env or self.server.env(self.home))

    def assert_said(self, run, message):
        """`message` after the prompt, and the status it goes with: 0 when
        the machine was registered, 1 on every path that stopped short."""
        registered = message.startswith(b"Machine ") and message.endswith(b" registered!\n")
        self.assertEqual((run.after_prompt(), run.err_bytes, run.status),
                         (message, b"", 0 if registered else 1))

    def stored(self):
        with open(self.auth_file, "rb") as f:
            return f.read()

    def write_stored(self, data):
        os.makedirs(self.config_dir, exist_ok=True)
        with open(self.auth_file, "wb") as f:
            f.write(data)

    def assert_no_secrets(self, run):
        """No credential on the screen or in any file under the home folder."""
        for secret in SECRETS:
            self.assertNotIn(secret, run.out_bytes)
            self.assertNotIn(secret, run.err_bytes)
        for folder, _, files in os.walk(self.home):
            for name in files:
                with open(os.path.join(folder, name), "rb") as f:
                    data = f.read()
                for secret in SECRETS:
                    self.assertNotIn(secret, data, name)

    def test_registers_the_machine(self):
        for command in ("authorize", "a"):
            with self.subTest(command):
                self.server.requests.clear()
                self.server.queue(good_sign_in(), Answer(200, json={"ok": True}))
                before = now_ms()
                run = self.authorize("a@b.c", "box", "eu", command=command)
                after = now_ms()
                self.assertTrue(run.out_bytes.endswith(
                    final_line(PASSWORD) + b"Machine box registered!\n"), run.out_bytes)
                self.assert_said(run, b"Machine box registered!\n")

                sign_in, registry = self.server.requests
                self.assertEqual((sign_in.method, sign_in.path), ("POST", SIGN_IN_PATH))
                self.assertEqual(sign_in.header("Content-Type"), "application/json")
                self.assertEqual(sign_in.header("Content-Length"), str(len(sign_in.body)))
                self.assertEqual(sign_in.body,
                                 b'{"email":"a@b.c","password":"Sekr3t \\u003c\\u0026\\u003e'
                                 b'\\"\\\\","returnSecureToken":true}')
                self.assertEqual(json.loads(sign_in.body)["password"], PASSWORD)

                self.assertEqual((registry.method, registry.path),
                                 ("PUT", "/users/U1/box.json?auth=" + ID_TOKEN))
                self.assertEqual(registry.header("Content-Type"), "application/json")
                self.assertEqual(registry.header("Content-Length"), str(len(registry.body)))
                match = re.fullmatch(rb'\{"cpuData":(.*),"createdAt":"0","email":"a@b.c",'
                                     rb'"machine":"box","server":"eu"\}', registry.body)
                self.assertIsNotNone(match, registry.body)
                cpu_data = json.loads(match.group(1))
                self.assertTrue(cpu_data is None or isinstance(cpu_data, list), cpu_data)
                for request in (sign_in, registry):
                    self.assertIsNone(request.header("Authorization"))

                stored = json.loads(self.stored())
                self.assertTrue(before <= stored["createdAt"] <= after, stored)
                self.assertEqual(self.stored(), authorization_file(
                    "a@b.c", "box", "eu", "U1", stored["createdAt"]))
                self.assert_no_secrets(run)

    def test_values_are_sent_and_stored_as_typed(self):
        self.server.queue(good_sign_in(), Answer(200))
        run = self.authorize(" a@b.c", "my box/x", "eu west")
        self.assert_said(run, b"Machine my box/x registered!\n")
        sign_in, registry = self.server.requests
        self.assertEqual(json.loads(sign_in.body)["email"], " a@b.c")
        # A blank goes out as %20; a "/" adds a path segment.
        self.assertEqual(registry.path, "/users/U1/my%20box/x.json?auth=" + ID_TOKEN)
        self.assertTrue(registry.body.endswith(
            b'"createdAt":"0","email":" a@b.c","machine":"my box/x","server":"eu west"}'))
        stored = json.loads(self.stored())
        self.assertEqual((stored["email"], stored["machine"], stored["server"]),
                         (" a@b.c", "my box/x", "eu west"))

    def test_answer_keys_in_other_case_and_no_token(self):
        # The registry is then asked with an empty token, and refuses.
        self.server.queue(Answer(200, json={"LOCALID": "U7", "Email": "a@b.c"}),
                          Answer(401, json={"error": "Permission denied"}))
        run = self.authorize("a@b.c", "box", "eu")
        self.assert_said(run, b"Error updating registry: failed to update machine registry: "
                              b"401 Unauthorized\n")
        self.assertEqual(self.server.requests[1].path, "/users/U7/box.json?auth=")
        self.assertEqual(json.loads(self.stored())["user"], {"uid": "U7"})

    def test_empty_password_is_sent(self):
        self.server.queue(Answer(400, json={"error": {"message": "MISSING_PASSWORD"}}))
        run = self.authorize("a@b.c", "box", "eu", keys=b"\r")
        self.assertIn(final_line("") + b"Error: ", run.out_bytes)
        self.assert_said(run, b"Error: authentication failed: 400 Bad Request\n")
        (sign_in,) = self.server.requests
        self.assertEqual(sign_in.body,
                         b'{"email":"a@b.c","password":"","returnSecureToken":true}')

    def test_failed_sign_in_writes_nothing(self):
        earlier = authorization_file("old@b.c", "old", "old", "OLD", 1)
        cases = [
            ("wrong password", Answer(400, json={"error": {"message": "INVALID_PASSWORD"}}),
             b"Error: authentication failed: 400 Bad Request\n"),
            ("201", Answer(201, json={"localId": "U1", "idToken": "T"}),
             b"Error: authentication failed: 201 Created\n"),
            ("204", Answer(204), b"Error: authentication failed: 204 No Content\n"),
            ("custom reason", Answer(503, reason="Try Later"),
             b"Error: authentication failed: 503 Try Later\n"),
            ("empty body", Answer(200), b"Error: EOF\n"),
            ("not JSON", Answer(200, "<html>"),
             b"Error: invalid JSON at offset 0: unexpected character '<'\n"),
            ("token as a number", Answer(200, json={"localId": "U1", "idToken": 5}),
             b'Error: cannot read JSON number as string for "idToken"\n'),
        ]
        for name, answer, message in cases:
            with self.subTest(name):
                self.write_stored(earlier)
                self.server.requests.clear()
                self.server.queue(answer)
                run = self.authorize("a@b.c", "box", "eu")
                self.assert_said(run, message)
                self.assertEqual(len(self.server.requests), 1)
                self.assertEqual(self.stored(), earlier)
                self.assertEqual(os.listdir(self.config_dir), ["authorization.js"])
                self.assert_no_secrets(run)

    def test_redirects_elsewhere_are_refused(self):
        sign_in = f"{self.server.url}/v1/accounts:signInWithPassword"
        port = self.server.port
        other_name = "localhost" if self.server.host == "127.0.0.1" else "127.0.0.1"
        with TestServer() as other:
            cases = [
                ("307 to another port", other.url + "/steal?key=" + API_KEY,
                 f"{other.url}/steal"),
                ("308 to another name of the same server",
                 f"https://{other_name}:{port}/v1/x?key={API_KEY}",
                 f"https://{other_name}:{port}/v1/x"),
                ("scheme-relative", f"//localhost:{other.port}/steal",
                 f"https://localhost:{other.port}/steal"),
                ("another scheme, same host and port",
                 f"http://{self.server.host}:{port}/x?key={API_KEY}",
                 f"http://{self.server.host}:{port}/x"),
            ]
            earlier = authorization_file("old@b.c", "old", "old", "OLD", 1)
            for name, location, shown in cases:
                with self.subTest("sign-in: " + name):
                    self.write_stored(earlier)
                    self.server.requests.clear()
                    status = 308 if name.startswith("308") else 307
                    self.server.queue(Answer(status, headers=[("Location", location)]))
                    run = self.authorize("a@b.c", "box", "eu")
                    self.assert_said(run, f'Error: Post "{sign_in}": redirect to another host '
                                          f'refused: "{shown}"\n'.encode())
                    self.assertEqual(len(self.server.requests), 1)
                    self.assertEqual(other.requests, [])
                    self.assertEqual(self.stored(), earlier)
                    self.assert_no_secrets(run)
            with self.subTest("registry"):
                self.server.requests.clear()
                self.server.queue(good_sign_in(), Answer(307, headers=[(
                    "Location", f"{other.url}/users/U1/box.json?auth={ID_TOKEN}")]))
                run = self.authorize("a@b.c", "box", "eu")
                self.assert_said(run, f'Error updating registry: Put "{self.server.url}/users/U1/'
                                      f'box.json": redirect to another host refused: '
                                      f'"{other.url}/users/U1/box.json"\n'.encode())
                self.assertEqual(len(self.server.requests), 2)
                self.assertEqual(other.requests, [])
                # Saved before the registry write, as on every registry failure.
                self.assertEqual(json.loads(self.stored())["user"], {"uid": "U1"})
                self.assert_no_secrets(run)

    def test_redirects_within_the_origin_are_followed(self):
        self.server.queue(
            Answer(307, headers=[("Location", "/v1/moved?key=" + API_KEY)]), good_sign_in(),
            Answer(308, headers=[("Location", f"{self.server.url}/users/U1/box2.json?auth="
                                              f"{ID_TOKEN}")]), Answer(200))
        run = self.authorize("a@b.c", "box", "eu")
        self.assert_said(run, b"Machine box registered!\n")
        first, moved, registry, registry_moved = self.server.requests
        self.assertEqual((moved.method, moved.path, moved.body),
                         ("POST", "/v1/moved?key=" + API_KEY, first.body))
        self.assertEqual((registry_moved.method, registry_moved.path, registry_moved.body),
                         ("PUT", "/users/U1/box2.json?auth=" + ID_TOKEN, registry.body))
        self.assertEqual(json.loads(self.stored())["user"], {"uid": "U1"})
        self.assert_no_secrets(run)

    def test_oversized_answers_are_refused(self):
        padded = {"localId": "U1", "idToken": ID_TOKEN, "pad": "x" * (1 << 20)}
        bomb = gzip.compress(json.dumps(padded).encode()[:-1] + b" " * (64 << 20) + b"}")
        sign_in = f"{self.server.url}/v1/accounts:signInWithPassword"
        earlier = authorization_file("old@b.c", "old", "old", "OLD", 1)
        cases = [
            ("sign-in beyond 1 MiB", [Answer(200, json=padded)]),
            ("sign-in gzip bomb", [Answer(200, bomb, headers=[("Content-Encoding", "gzip")])]),
        ]
        for name, answers in cases:
            with self.subTest(name):
                self.write_stored(earlier)
                self.server.requests.clear()
                self.server.queue(*answers)
                run = self.authorize("a@b.c", "box", "eu")
                self.assert_said(run, f'Error: Post "{sign_in}": answer larger than 1 MiB '
                                      f'refused\n'.encode())
                self.assertEqual(len(self.server.requests), 1)
                self.assertEqual(self.stored(), earlier)
                self.assert_no_secrets(run)
        with self.subTest("registry beyond 1 MiB"):
            self.server.queue(good_sign_in(), Answer(200, "x" * ((1 << 20) + 1)))
            run = self.authorize("a@b.c", "box", "eu")
            self.assert_said(run, f'Error updating registry: Put "{self.server.url}/users/U1/'
                                  f'box.json": answer larger than 1 MiB refused\n'.encode())
        with self.subTest("sign-in of exactly 1 MiB, gzip"):
            exact = json.dumps({"localId": "U2", "idToken": ID_TOKEN}).encode()
            exact = exact[:-1] + b" " * ((1 << 20) - len(exact)) + b"}"
            self.server.queue(Answer(200, gzip.compress(exact),
                                     headers=[("Content-Encoding", "gzip")]), Answer(200))
            run = self.authorize("a@b.c", "box", "eu")
            self.assert_said(run, b"Machine box registered!\n")
            self.assertEqual(json.loads(self.stored())["user"], {"uid": "U2"})

    def test_aborted_prompt(self):
        cases = [
            ("Ctrl-C", b"ab\x03", b"Prompt failed ^C\n"),
            ("Ctrl-D", b"ab\x04", b"Prompt failed ^D\n"),
        ]
        for name, keys, message in cases:
            with self.subTest(name):
                run = self.authorize("a@b.c", "box", "eu", keys=keys)
                self.assertTrue(run.out_bytes.endswith(BLANKED + message), run.out_bytes)
                self.assert_said(run, message)
                self.assertEqual(self.server.requests, [])
                self.assertFalse(os.path.exists(self.config_dir))

    def test_input_not_a_terminal(self):
        run = run_crv("authorize", "a@b.c", "box", "eu", env=self.server.env(self.home))
        self.assertTrue(run.out_bytes.endswith(BLANKED + b"Prompt failed ^D\n"), run.out_bytes)
        self.assertEqual((run.err_bytes, run.status), (b"", 1))
        self.assertEqual(self.server.requests, [])
        self.assertFalse(os.path.exists(self.config_dir))

    def test_registry_refusal_keeps_the_saved_file(self):
        cases = [
            ("500", Answer(500), b"500 Internal Server Error"),
            ("201", Answer(201), b"201 Created"),
            ("204", Answer(204), b"204 No Content"),
        ]
        for name, answer, status in cases:
            with self.subTest(name):
                self.write_stored(authorization_file("old@b.c", "old", "old", "OLD", 1))
                self.server.queue(good_sign_in(uid="NEW"), answer)
                before = now_ms()
                run = self.authorize("a@b.c", "box", "eu")
                self.assert_said(run, b"Error updating registry: failed to update machine "
                                      b"registry: " + status + b"\n")
                stored = json.loads(self.stored())
                self.assertGreaterEqual(stored["createdAt"], before)
                self.assertEqual(self.stored(), authorization_file(
                    "a@b.c", "box", "eu", "NEW", stored["createdAt"]))
                self.assert_no_secrets(run)

    def test_unformable_registry_address(self):
        self.server.queue(good_sign_in())
        run = self.authorize("a@b.c", "a%zz", "eu")
        self.assert_said(run, f'Error updating registry: Put "{self.server.url}/users/U1/a%zz.json":'
                              f' invalid URL escape "%zz"\n'.encode())
        self.assertEqual(len(self.server.requests), 1)  # nothing sent to the registry
        self.assertEqual(json.loads(self.stored())["machine"], "a%zz")
        self.assert_no_secrets(run)

    def test_unsaved_file_skips_the_registry(self):
        with open(os.path.join(self.home, ".corvela"), "wb") as f:
            f.write(b"not a folder")
        self.server.queue(good_sign_in())
        run = self.authorize("a@b.c", "box", "eu")
        said = f"Error saving config: open {shown_path(self.auth_file)}: "
        if WINDOWS:
            # The cause is the system's own text, worded its own way there.
            self.assertEqual((run.err_bytes, run.status), (b"", 1))
            self.assertRegex(run.after_prompt().decode(), r"\A" + re.escape(said) + r"[^\n]+\n\Z")
        else:
            self.assert_said(run, f"{said}Not a directory\n".encode())
        self.assertEqual(len(self.server.requests), 1)
        self.assert_no_secrets(run)

    def test_services_out_of_reach(self):
        port = closed_port()
        down = f"https://127.0.0.1:{port}"
        with self.subTest("identity service"):
            run = self.authorize("a@b.c", "box", "eu",
                                 env=self.server.env(self.home, CRV_IDENTITY_URL=down))
            said = run.after_prompt()
            self.assertTrue(said.startswith(
                f'Error: Post "{down}/v1/accounts:signInWithPassword": '.encode()), said)
            self.assertNotIn(b"key=", said)
            self.assertEqual(run.status, 1)
            self.assertFalse(os.path.exists(self.config_dir))
            self.assert_no_secrets(run)
        with self.subTest("registry"):
            self.server.queue(good_sign_in())
            run = self.authorize("a@b.c", "box", "eu",
                                 env=self.server.env(self.home, CRV_REGISTRY_URL=down))
            said = run.after_prompt()
            self.assertTrue(said.startswith(
                f'Error updating registry: Put "{down}/users/U1/box.json": '.encode()), said)
            self.assertNotIn(b"auth=", said)
            self.assertEqual(run.status, 1)
            self.assertTrue(os.path.exists(self.auth_file))
            self.assert_no_secrets(run)

    def test_emulators(self):
        with TestServer(tls=False) as emulator:
            emulator.queue(good_sign_in(), Answer(200))
            host = f"127.0.0.1:{emulator.port}"
            env = self.server.env(self.home, FIREBASE_AUTH_EMULATOR_HOST=host,
                                  FIREBASE_DATABASE_EMULATOR_HOST=host,
                                  CRV_REGISTRY_URL="https://demo-crv-default-rtdb.example")
            run = self.authorize("a@b.c", "box", "eu", env=env)
            self.assert_said(run, b"Machine box registered!\n")
            self.assertEqual(
                [(r.method, r.path) for r in emulator.requests],
                [("POST", "/identitytoolkit.googleapis.com" + SIGN_IN_PATH),
                 ("PUT", f"/users/U1/box.json?auth={ID_TOKEN}&ns=demo-crv-default-rtdb")])
        self.assertEqual(self.server.requests, [])

    def test_runs_a_second_apart(self):
        stamps = []
        for _ in range(2):
            self.server.queue(good_sign_in(), Answer(200))
            self.assert_said(self.authorize("a@b.c", "box", "eu"), b"Machine box registered!\n")
            stamps.append(json.loads(self.stored())["createdAt"])
            time.sleep(1)
        self.assertGreaterEqual(stamps[1] - stamps[0], 1000)
        registry_bodies = [r.json() for r in self.server.requests if r.method == "PUT"]
        self.assertEqual([b["createdAt"] for b in registry_bodies], ["0", "0"])

    def test_init_after_authorize(self):
        self.server.queue(good_sign_in(uid="UID-42"), Answer(200))
        self.assert_said(self.authorize("a@b.c", "box", "staging"),
                         b"Machine box registered!\n")
        run = run_crv("init", "shop", "main.mm", env=self.server.env(self.home), cwd=self.work)
        self.assertEqual(run.status, 0)
        with open(os.path.join(self.config_dir, "shop", "config.js"), "rb") as f:
            project = json.loads(f.read())
        self.assertEqual((project["uid"], project["server"]), ("UID-42", "staging"))


if __name__ == "__main__":
    unittest.main()
