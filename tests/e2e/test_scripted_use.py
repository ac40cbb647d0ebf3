"""crv in a job, as the README's "Using crv in CI and scripts" gives it: the
job's script run as it stands with an authorization made on a workstation,
and the request trace (CRV_DEBUG=http) a user adds to a bug report, against
local HTTPS servers."""
import base64
import json
import os
import re
import subprocess
import unittest

from crvtest import CRV, EMULATED, WINDOWS, TempHomeCase, program_file, run_crv
from servers import Answer, TestServer, closed_port
from test_authorize import API_KEY, ID_TOKEN, PASSWORD, REFRESH_TOKEN, good_sign_in, run_typed

README = os.path.join(os.path.dirname(__file__), "..", "..", "README.md")
SECRETS = [PASSWORD, ID_TOKEN, REFRESH_TOKEN, API_KEY]
PUSHED = Answer(200, json={"results": [{"type": "map", "content": "M1"}]})


def job_script():
    """The README's job script: the first sh block of its CI section."""
    with open(README, encoding="utf-8") as f:
        section = f.read().split("\n## Using crv in CI and scripts\n", 1)[1].split("\n## ", 1)[0]
    return section.split("```sh\n", 1)[1].split("\n```", 1)[0]


# crv.exe traces through the same wrapper, which its unit tests check under
# Wine; this short suite would put the test CA into the shared Wine prefix
# and take it out again while the long suites still use theirs.
ON_WINE = "runs crv here: crv.exe's trace is the same code, unit-tested under Wine"


class ServerCase(TempHomeCase):
    def setUp(self):
        super().setUp()
        self.server = TestServer()
        self.server.__enter__()
        self.addCleanup(self.server.__exit__, None, None, None)

    def authorize(self, uid="U7", env=None):
        """authorize as on a workstation: the password typed at a terminal."""
        self.server.queue(good_sign_in(uid=uid), Answer(200, json={"ok": True}))
        typed = run_typed(["authorize", "a@b.c", "workstation", "eu"], PASSWORD.encode() + b"\r",
                          env or self.server.env(self.home))
        self.assertEqual(typed.status, 0, typed.out_bytes + typed.err_bytes)
        return typed


@unittest.skipIf(WINDOWS, ON_WINE)
class JobScriptTest(ServerCase):
    """The workstation's authorization.js, handed to a job that has no
    terminal, makes init, push, check and generate work there."""

    def run_job(self):
        workspace = os.path.join(self.work, "job")
        os.makedirs(os.path.join(workspace, "maps", "shop"))
        with open(os.path.join(workspace, "maps", "shop", "main.mm"), "w") as f:
            f.write("<map/>")
        runner_home = os.path.join(self.work, "runner")
        os.makedirs(runner_home)
        env = self.server.env(runner_home, AUTHORIZATION_JS=os.path.join(
            self.home, ".corvela", "authorization.js"))
        # The job starts crv by name; under an emulator that name runs the
        # emulator with it.
        folder = os.path.dirname(os.path.abspath(CRV))
        if EMULATED:
            folder = os.path.join(self.work, "bin")
            os.makedirs(folder)
            os.symlink(program_file(self.work), os.path.join(folder, "crv"))
        env["PATH"] = folder + os.pathsep + env["PATH"]
        proc = subprocess.run(["bash", "-c", job_script()], cwd=workspace, env=env,
                              stdin=subprocess.DEVNULL, capture_output=True, timeout=120)
        return proc, workspace

    def test_the_readme_job_runs_with_the_workstation_file(self):
        self.authorize()
        generated = bytes(range(256)) * 4
        self.server.requests.clear()
        self.server.queue(PUSHED, Answer(200, json={}), Answer(200, json={"results": [
            {"type": "base64", "content": base64.b64encode(generated).decode()}]}))
        proc, workspace = self.run_job()
        self.assertEqual((proc.returncode, proc.stderr), (0, b""), proc.stdout)
        self.assertIn(b"Map integrity checked!\n", proc.stdout)
        with open(os.path.join(workspace, "out.zip"), "rb") as f:
            self.assertEqual(f.read(), generated)
        paths = [request.path for request in self.server.requests]
        self.assertEqual(paths, ["/api/generator/map/U7/shop", "/api/generator/map/U7/M1/check",
                                 "/api/generator/map/U7/M1/java/spring"])
        # The job's own home holds its records; the workstation's is untouched.
        stored = os.path.join(workspace, "ci-home", ".corvela", "shop", "config.js")
        with open(stored, encoding="utf-8") as f:
            self.assertEqual(json.load(f)["uid"], "U7")
        self.assertEqual(os.listdir(os.path.join(self.home, ".corvela")), ["authorization.js"])

    def test_a_failed_command_stops_the_job_with_1(self):
        self.authorize()
        self.server.requests.clear()
        self.server.queue(PUSHED, Answer(404, json={"results": []}))
        proc, workspace = self.run_job()
        self.assertEqual(proc.returncode, 1, proc.stdout + proc.stderr)
        self.assertEqual(len(self.server.requests), 2)  # push and check; generate never ran
        self.assertFalse(os.path.exists(os.path.join(workspace, "out.zip")))


@unittest.skipIf(WINDOWS, ON_WINE)
class TraceTest(ServerCase):
    """Two lines per request on standard error, with no secret in them."""

    START = r"crv: http: (POST|PUT) https://[^ ?]+( via proxy [^ ]+)?\n"
    END = (r"crv: http: (POST|PUT) https://[^ ?]+: ([0-9]{3}[^,]*|failed: [^\n]*), [0-9]+ bytes "
           r"sent, [0-9]+ bytes received, [0-9]+ ms(; body[^\n]*)?\n")

    def write_project(self):
        folder = os.path.join(self.home, ".corvela", "shop")
        os.makedirs(folder)
        with open(os.path.join(folder, "config.js"), "w") as f:
            json.dump({"uid": "U1", "server": "", "project": "shop", "mainMindMap": "main.mm",
                       "mainMindMapHome": self.work}, f)
        with open(os.path.join(self.work, "main.mm"), "w") as f:
            f.write("<map/>")

    def assert_no_secrets(self, *texts):
        for text in texts:
            for secret in SECRETS + ["proxy-password"]:
                self.assertNotIn(secret, text)

    def test_a_failed_push_is_traced_and_its_output_unchanged(self):
        self.write_project()
        answer = Answer(503, body="upstream unavailable")
        self.server.queue(answer)
        plain = run_crv("push", "shop", cwd=self.work, env=self.server.env(self.home))
        self.server.queue(answer)
        traced = run_crv("push", "shop", cwd=self.work,
                         env=self.server.env(self.home, CRV_DEBUG="http"))
        self.assertEqual((traced.out_bytes, traced.status), (plain.out_bytes, plain.status))
        self.assertNotIn("crv: http:", plain.err)
        host = self.server.host_template.replace("{server}", "all")
        sent = len(self.server.requests[1].body)
        lines = traced.err.splitlines(keepends=True)
        trace = [line for line in lines if line.startswith("crv: http:")]
        self.assertEqual(trace[0], f"crv: http: POST https://{host}/api/generator/map/U1/shop\n")
        self.assertRegex(trace[1], "^" + re.escape(
            f"crv: http: POST https://{host}/api/generator/map/U1/shop: 503 Service Unavailable, "
            f"{sent} bytes sent, 20 bytes received, ") + r"[0-9]+ ms; body: upstream unavailable\n$")
        self.assertEqual("".join(line for line in lines if not line.startswith("crv: http:")),
                         plain.err)

    def test_authorize_traces_without_a_secret(self):
        # The registry refuses and echoes the token it was given: masked.
        self.server.queue(good_sign_in(uid="U1"),
                          Answer(401, json={"error": "Permission denied for " + ID_TOKEN}))
        typed = run_typed(["authorize", "a@b.c", "box", "eu"], PASSWORD.encode() + b"\r",
                          self.server.env(self.home, CRV_DEBUG="http"))
        err = typed.err_bytes.decode()
        self.assertRegex(err, "^" + (self.START + self.END) * 2 + "$")
        self.assertIn('; body: {"error":"Permission denied for ..."}\n', err)
        self.assertIn(f"https://{self.server.host}:{self.server.port}/users/U1/box.json: 401 ", err)
        self.assert_no_secrets(err, typed.out_bytes.decode("utf-8", "replace"))

    def test_a_proxy_is_named_without_its_credentials(self):
        self.write_project()
        port = closed_port()
        proxy = f"http://user:proxy-password@127.0.0.1:{port}"
        run = run_crv("check", "shop", cwd=self.work, env=self.server.env(
            self.home, CRV_DEBUG="http", HTTPS_PROXY=proxy))
        # The project was never pushed: nothing is sent and nothing traced.
        self.assertNotIn("crv: http:", run.err)
        run = run_crv("push", "shop", cwd=self.work, env=self.server.env(
            self.home, CRV_DEBUG="http", HTTPS_PROXY=proxy))
        self.assertEqual(run.status, 1)
        self.assertRegex(run.err, "^" + self.START + self.END)
        self.assertIn(f" via proxy 127.0.0.1:{port}\n", run.err)
        self.assertIn(": failed: Post ", run.err)
        self.assert_no_secrets(run.err, run.out)
        self.assertEqual(self.server.requests, [])


if __name__ == "__main__":
    unittest.main()
