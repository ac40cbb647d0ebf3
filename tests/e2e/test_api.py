"""End-to-end cases of the generator operations check, load, compile and
generate against a local HTTPS server."""
import base64
import gzip
import json
import os
import shutil
import socket
import subprocess
import threading
import unittest

import re
import sys
import time

from crvtest import WINDOWS, TempHomeCase, crv_command, run_crv, run_started
from servers import (Answer, SilentServer, TestServer, ca_file, closed_port, tls_account,
                     distrust_test_ca, names_missing, trust_test_ca)

CLIENT_ERROR = ("Sorry we got an unexpected client error! Please try again, or contact our "
                "support team.\n")
STRANGE_ERROR = ("Sorry we got a strange error! Check your network connections, and try again, "
                 "if the problem persist, contact our support team.\n")
OUTPUT_ERROR = ("Sorry we got an unexpected output error! Please try again, or contact our "
                "support team.\n")

# Each operation: its command line for project "shop", the path after the
# map, and its success line.
OPERATIONS = [
    (["check", "shop"], "check", "Map integrity checked!\n"),
    (["k", "shop"], "check", "Map integrity checked!\n"),
    (["load", "shop"], "load", "Map data structure loaded!\n"),
    (["l", "shop"], "load", "Map data structure loaded!\n"),
    (["compile", "shop", "java", "spring"], "java/spring/compile", "Generator compiled!\n"),
    (["c", "shop", "java", "spring"], "java/spring/compile", "Generator compiled!\n"),
    (["generate", "shop", "java", "spring"], "java/spring", ""),
    (["g", "shop", "java", "spring"], "java/spring", ""),
]

CHECK = ["check", "shop"]
COMPILE = ["compile", "shop", "java", "spring"]
GENERATE = ["generate", "shop", "java", "spring"]

PUSHED = {"results": [{"type": "map", "content": "M1"}]}


def not_pushed(project):
    return (f"Project {project} not pushed to corvela cloud!\nmaybe you forget to run:\n \n"
            f"   corvela push {project}\n")


def results(*pairs):
    return {"results": [{"type": t, "content": c} for t, c in pairs]}


def setUpModule():
    trust_test_ca()


def tearDownModule():
    distrust_test_ca()


@unittest.skipIf(names_missing(), names_missing())
class ApiCase(TempHomeCase):
    def setUp(self):
        super().setUp()
        self.server = TestServer()
        self.server.__enter__()
        self.addCleanup(self.server.__exit__, None, None, None)

    def write_project(self, project="shop", *, uid="U1", server="", main="main.mm",
                      last_push=PUSHED, raw=None):
        folder = os.path.join(self.home, ".corvela", project)
        os.makedirs(folder, exist_ok=True)
        record = {"uid": uid, "server": server, "project": project, "mainMindMap": main,
                  "mainMindMapHome": self.work}
        if last_push is not None:
            record["lastPush"] = last_push
        with open(os.path.join(folder, "config.js"), "wb") as f:
            f.write(raw if raw is not None else json.dumps(record, indent=2).encode())

    def crv(self, *args, binary=None, **env):
        return run_crv(*args, env=self.server.env(self.home, **env), cwd=self.work, binary=binary)

    def host(self, word="all"):
        return f"{word}.localhost:{self.server.port}"

    def address(self, path, word="all"):
        return f"https://{self.host(word)}/api/generator/map/{path}"

    def assert_run(self, run, out, status=0, err=b""):
        out = out.encode() if isinstance(out, str) else out
        err = err.encode() if isinstance(err, str) else err
        seen = (run.out_bytes, run.err_bytes, run.status)
        self.assertEqual(seen, (out, err, status),
                         tls_account(self.server) if seen != (out, err, status) else None)

    def assert_outcome(self, run, args, text, status):
        """`text` on standard output, except for a failed generate: its
        messages go to standard error, so that its output stays empty."""
        if status != 0 and args[0] in ("generate", "g"):
            self.assert_run(run, b"", status, text)
        else:
            self.assert_run(run, text, status)


class RequestTest(ApiCase):
    def test_each_operation_sends_one_exact_request(self):
        self.write_project(main="main.mm")
        body = b'{"parameters":[{"name":"rootMM","value":"main.mm"}]}'
        for args, suffix, success in OPERATIONS:
            with self.subTest(args=args):
                self.server.requests.clear()
                self.server.queue(Answer(200, json=results(("boolean", "true"))))
                self.assert_run(self.crv(*args), success)
                self.assertEqual(len(self.server.requests), 1)
                request = self.server.requests[0]
                self.assertEqual((request.method, request.path, request.version),
                                 ("POST", f"/api/generator/map/U1/M1/{suffix}", "HTTP/1.1"))
                headers = [("Host", self.host()), ("Content-Type", "application/json"),
                           ("Accept-Encoding", "gzip"), ("Content-Length", str(len(body)))]
                if WINDOWS:
                    # WinHTTP puts Host after the caller's headers.
                    self.assertEqual(sorted(request.headers), sorted(headers))
                else:
                    self.assertEqual(request.headers, headers)
                self.assertEqual(request.body, body)

    def test_server_word_picks_the_host(self):
        for server, word in [("", "all"), ("eu", "eu"), ("staging", "staging")]:
            with self.subTest(server=server):
                self.write_project(server=server)
                self.server.requests.clear()
                self.server.queue(Answer(200, json={}))
                self.assert_run(self.crv(*CHECK), "Map integrity checked!\n")
                self.assertEqual(self.server.requests[0].header("Host"), self.host(word))

    def test_generate_parameters(self):
        self.write_project(main='m<&>"\u00e9.mm')
        cases = [
            ("split at the first equals sign", ["a=1", "b", "c=2=3", "=v"],
             [("a", "1"), ("c", "2=3"), ("", "v")]),
            ("no extra words", [], []),
            ("second rootMM and empty value", ["rootMM=x", "k="], [("rootMM", "x"), ("k", "")]),
            ("text escaped as JSON", ["n=<\u2028\t\\>"], [("n", "<\u2028\t\\>")]),
        ]
        for name, words, extra in cases:
            with self.subTest(name):
                self.server.requests.clear()
                self.server.queue(Answer(200, json={"results": None}))
                self.assert_run(self.crv(*GENERATE, *words), "")
                request = self.server.requests[0]
                self.assertEqual(request.json(), {"parameters": [
                    {"name": n, "value": v}
                    for n, v in [("rootMM", 'm<&>"\u00e9.mm')] + extra]})
        self.server.requests.clear()
        self.server.queue(Answer(200, json={}))
        self.crv(*GENERATE, "n=<&>")
        self.assertEqual(self.server.requests[0].body,
                         b'{"parameters":[{"name":"rootMM","value":"m\\u003c\\u0026\\u003e\\"'
                         b'\xc3\xa9.mm"},{"name":"n","value":"\\u003c\\u0026\\u003e"}]}')

    def test_url_parts_are_not_escaped_by_crv(self):
        cases = [
            ("blank and non-ASCII are percent-encoded on the wire", "a b\u00e9", "x y",
             "/api/generator/map/a%20b%C3%A9/M1/x%20y/spring/compile"),
            ("question mark starts the query", "U?k=1", "java",
             "/api/generator/map/U?k=1/M1/java/spring/compile"),
            ("hash starts a fragment that is not sent", "U#f", "java", "/api/generator/map/U"),
            ("slashes in a word add path levels", "U", "a/b",
             "/api/generator/map/U/M1/a/b/spring/compile"),
        ]
        for name, uid, language, path in cases:
            with self.subTest(name):
                self.write_project(uid=uid)
                self.server.requests.clear()
                self.server.queue(Answer(200, json={}))
                self.assert_run(self.crv("compile", "shop", language, "spring"),
                                "Generator compiled!\n")
                self.assertEqual(self.server.requests[0].path, path)


class StoredProjectTest(ApiCase):
    def test_not_initialized(self):
        self.write_project("other")
        os.makedirs(os.path.join(self.home, ".corvela", "folder only"))
        self.write_project("broken", raw=b"{not json")
        # Read, it would be a pushed project: anything after its value but
        # white space makes it unreadable instead.
        self.write_project("nul", raw=b'{"uid":"U1","mainMindMap":"m","lastPush":{"results":'
                           b'[{"type":"map","content":"M1"}]}}\0{"uid":"EVIL"}')
        for args in (["load", "shop"], ["check", "folder only"], ["g", "broken", "j", "s"],
                     ["check", "nul"]):
            with self.subTest(args=args):
                self.assert_outcome(self.crv(*args), args, f"Project {args[1]} not initialized!\n",
                                    1)
        self.assertEqual(self.server.requests, [])

    def test_not_pushed(self):
        cases = [("no last push", None), ("results null", {"results": None}),
                 ("results empty", {"results": []}), ("last push null", "null")]
        for name, last_push in cases:
            with self.subTest(name):
                if last_push == "null":
                    self.write_project(raw=b'{"uid":"U1","lastPush":null}')
                else:
                    self.write_project(last_push=last_push)
                for args in (CHECK, COMPILE, GENERATE + ["a=1"]):
                    self.assert_outcome(self.crv(*args), args, not_pushed("shop"), 1)
        self.assertEqual(self.server.requests, [])

    def test_map_id_is_the_first_results_content_whatever_its_type(self):
        self.write_project(last_push=results(("error", "MAP-9"), ("map", "other")))
        self.server.queue(Answer(200, json={}))
        self.assert_run(self.crv(*CHECK), "Map integrity checked!\n")
        self.assertEqual(self.server.requests[0].path, "/api/generator/map/U1/MAP-9/check")


class AnswerTest(ApiCase):
    def test_answer_table(self):
        big_error = "e" * 10000
        cases = [
            # name, args, answer, output, status
            ("no results: empty object", CHECK, Answer(200, json={}),
             "Map integrity checked!\n", 0),
            ("no results: null", CHECK, Answer(200, "null"), "Map integrity checked!\n", 0),
            ("no results: empty list", COMPILE, Answer(201, json={"results": []}),
             "Generator compiled!\n", 0),
            ("boolean false still succeeds", CHECK, Answer(200, json=results(("boolean", "false"))),
             "Map integrity checked!\n", 0),
            ("key letter case is ignored", CHECK,
             Answer(200, '{"RESULTS":[{"Type":"boolean","CONTENT":"1"}]}'),
             "Map integrity checked!\n", 0),
            ("anything after the first value is ignored", CHECK,
             Answer(200, '{"results":[{"type":"boolean"}]} {"results":5} junk'),
             "Map integrity checked!\n", 0),
            ("numbers of any size in members that are not read", CHECK,
             Answer(200, '{"n":1e400,"results":[{"type":"boolean","x":[-1e400]}]}'),
             "Map integrity checked!\n", 0),
            ("2xx other than 200", CHECK, Answer(299, json={}), "Map integrity checked!\n", 0),
            ("type compared exactly", CHECK, Answer(200, json=results(("Boolean", "true"))),
             OUTPUT_ERROR, 1),
            ("unknown type", GENERATE, Answer(200, json=results(("text", "x"))), OUTPUT_ERROR, 1),
            ("base64 to compile", COMPILE, Answer(200, json=results(("base64", "aGk="))),
             OUTPUT_ERROR, 1),
            ("base64 to check", CHECK, Answer(200, json=results(("base64", "aGk="))),
             OUTPUT_ERROR, 1),
            ("error prints every content", CHECK,
             Answer(200, json=results(("error", "bad map"), ("boolean", "true"), ("x", "")))
             , "bad map\ntrue\n\n", 1),
            ("long error", GENERATE, Answer(200, json=results(("error", big_error))),
             big_error + "\n", 1),
            ("only the first type decides", CHECK,
             Answer(200, json=results(("boolean", "x"), ("error", "ignored"))),
             "Map integrity checked!\n", 0),
            ("empty body", CHECK, Answer(200), OUTPUT_ERROR, 1),
            ("204 without body", CHECK, Answer(204, headers=[("Content-Length", "0")]),
             OUTPUT_ERROR, 1),
            ("not JSON", CHECK, Answer(200, "<html>"), OUTPUT_ERROR, 1),
            ("results of the wrong type", GENERATE, Answer(200, json={"results": "x"}),
             OUTPUT_ERROR, 1),
            ("content of the wrong type", CHECK,
             Answer(200, '{"results":[{"type":"boolean","content":1}]}'), OUTPUT_ERROR, 1),
            ("cut-off value", CHECK, Answer(200, '{"results":[{"type":"boolean"}'),
             OUTPUT_ERROR, 1),
            ("gzip answer is undone", CHECK,
             Answer(200, gzip.compress(json.dumps(results(("boolean", "t"))).encode()),
                    headers=[("Content-Encoding", "gzip")]), "Map integrity checked!\n", 0),
            ("gzip error answer is undone", GENERATE,
             Answer(200, gzip.compress(json.dumps(results(("error", "bad"))).encode()),
                    headers=[("Content-Encoding", "gzip")]), "bad\n", 1),
            ("gzip server error body is undone", CHECK,
             Answer(503, gzip.compress(b"down"), headers=[("Content-Encoding", "gzip")]),
             "Sorry we got an unexpected server error:503 ! Please try again, or contact our "
             "support team.\ndown\n", 1),
            ("broken gzip answer", CHECK,
             Answer(200, b"\x1f\x8b not gzip", headers=[("Content-Encoding", "gzip")]),
             OUTPUT_ERROR, 1),
            ("server error with body", CHECK, Answer(503, "down for maintenance"),
             "Sorry we got an unexpected server error:503 ! Please try again, or contact our "
             "support team.\ndown for maintenance\n", 1),
            ("server error without body", COMPILE, Answer(500),
             "Sorry we got an unexpected server error:500 ! Please try again, or contact our "
             "support team.\n\n", 1),
            ("server error 599 with JSON", GENERATE, Answer(599, json=results(("error", "x"))),
             "Sorry we got an unexpected server error:599 ! Please try again, or contact our "
             'support team.\n{"results":[{"type":"error","content":"x"}]}\n', 1),
            ("not found", CHECK, Answer(404, json=results(("boolean", "t"))), STRANGE_ERROR, 1),
            ("bad request", GENERATE, Answer(400, "no"), STRANGE_ERROR, 1),
            ("redirect without a target", CHECK, Answer(302), STRANGE_ERROR, 1),
            ("status above 599", CHECK, Answer(600, reason="Odd"), STRANGE_ERROR, 1),
        ]
        self.write_project()
        for name, args, answer, out, status in cases:
            with self.subTest(name):
                self.server.queue(answer)
                self.assert_outcome(self.crv(*args), args, out, status)

    def test_generate_writes_decoded_bytes_only(self):
        data = bytes(range(256)) * 3 + b"\r\n\n"
        encoded = base64.b64encode(data).decode()
        # Line breaks inside a JSON string come escaped.
        wrapped = "\\r\\n".join(encoded[i:i + 76] for i in range(0, len(encoded), 76))
        cases = [
            ("plain", encoded, data),
            ("line breaks", wrapped + "\\n", data),
            ("slashes escaped", encoded.replace("/", "\\/"), data),
            ("empty", "", b""),
        ]
        self.write_project()
        for name, content, want in cases:
            with self.subTest(name):
                body = '{"results":[{"type":"base64","content":"%s"},{"type":"x"}]}' % content
                self.server.queue(Answer(200, body))
                self.assert_run(self.crv(*GENERATE, "p=1"), want)

    def test_generate_writes_nothing_of_malformed_content(self):
        # Long enough to be decoded in many pieces: the fault comes after
        # plenty of good groups.
        good = base64.b64encode(os.urandom(300000)).decode()
        cases = [
            ("character outside the alphabet", "aGVsbG8h@@@@aGk=", 8),
            ("url alphabet", "aGVsbG8h-_8=", 8),
            ("text after padding", "aGk=aGk=", 4),
            ("unpadded last group", "aGVsbG8hYQ", 10),
            ("last group of one character", "aGVsbG8hY", 9),
            ("escaped character beyond ASCII", "aGVs\\u00e9bG8=", 4),
            ("fault at the end of a long value", good + "*", len(good)),
            ("long value cut inside a group", good[:-1], len(good) - 1),
        ]
        self.write_project()
        for name, content, offset in cases:
            with self.subTest(name):
                body = '{"results":[{"type":"base64","content":"%s"}]}' % content
                self.server.queue(Answer(200, body))
                err = f"Error decoding the generated output: malformed base64 at offset {offset}\n"
                self.assert_run(self.crv(*GENERATE), b"", 1, err.encode())

    def test_failed_generate_leaves_the_redirected_file_empty(self):
        """crv generate ... > out.zip: on any failure out.zip stays empty, the
        message is on standard error and the status is 1."""
        cases = [
            # name, project set-up, answer, message
            ("not initialized", {"project": "other"}, None, "Project shop not initialized!\n"),
            ("not pushed", {"last_push": None}, None, not_pushed("shop")),
            ("no answer", {}, Answer(close=True), CLIENT_ERROR),
            ("server error", {}, Answer(503, "down"),
             "Sorry we got an unexpected server error:503 ! Please try again, or contact our "
             "support team.\ndown\n"),
            ("client error", {}, Answer(404), STRANGE_ERROR),
            ("answer cut short", {}, Answer(200, '{"results":[{"type":"base64","content":"aGk'),
             OUTPUT_ERROR),
            ("unexpected type", {}, Answer(200, json=results(("zip", "aGk="))), OUTPUT_ERROR),
            ("error results", {}, Answer(200, json=results(("error", "no such generator"))),
             "no such generator\n"),
            ("malformed base64", {}, Answer(200, json=results(("base64", "aGk*"))),
             "Error decoding the generated output: malformed base64 at offset 3\n"),
        ]
        target = os.path.join(self.work, "out.zip")
        for name, project, answer, message in cases:
            with self.subTest(name):
                shutil.rmtree(os.path.join(self.home, ".corvela"), ignore_errors=True)
                self.write_project(**project)
                if answer is not None:
                    self.server.queue(answer)
                with open(target, "wb") as out:
                    proc = run_started(crv_command(*GENERATE), stdout=out,
                                       stderr=subprocess.PIPE, cwd=self.work,
                                       env=self.server.env(self.home), timeout=60)
                with open(target, "rb") as out:
                    self.assertEqual(out.read(), b"")
                self.assertEqual(proc.returncode, 1)
                self.assertTrue(proc.stderr.decode().startswith(message), proc.stderr)

    def test_generate_large_output(self):
        data = os.urandom(3 << 20)
        self.write_project()
        self.server.queue(Answer(200, json=results(("base64", base64.b64encode(data).decode()))))
        run = self.crv("g", "shop", "java", "spring")
        self.assertEqual((run.status, run.err_bytes, len(run.out_bytes)), (0, b"", len(data)))
        self.assertTrue(run.out_bytes == data)

    def test_reading_stops_where_the_answer_is_read(self):
        # Far more than the connection holds in flight: had crv read on, the
        # server would have written all of it.
        junk = b"<html>" + b"x" * (48 << 20)
        cases = [
            ("not JSON from its first byte", CHECK, junk, OUTPUT_ERROR, 1),
            ("JSON that turns to garbage", GENERATE, b'{"results":[{"type":"base64",' + junk,
             OUTPUT_ERROR, 1),
            ("text after the first value", COMPILE,
             b'{"results":[{"type":"boolean","content":"true"}]}' + junk,
             "Generator compiled!\n", 0),
        ]
        self.write_project()
        for name, args, body, out, status in cases:
            with self.subTest(name):
                self.server.requests.clear()
                self.server.queue(Answer(200, body))
                self.assert_outcome(self.crv(*args), args, out, status)
                request = self.server.requests[0]
                self.assertTrue(request.answered.wait(60))
                self.assertLess(request.answer_sent, len(body))

    def test_generate_gzip_answer(self):
        # Beyond the bound of the push answer: the generator's has none.
        data = bytes(range(256)) * (80 << 10)
        body = json.dumps(results(("base64", base64.b64encode(data).decode()))).encode()
        self.write_project()
        self.server.queue(Answer(200, gzip.compress(body), headers=[("Content-Encoding", "gzip")]))
        run = self.crv(*GENERATE)
        self.assertEqual((run.status, run.err_bytes, len(run.out_bytes)), (0, b"", len(data)))
        self.assertTrue(run.out_bytes == data)
        self.assertEqual(self.server.requests[0].header("Accept-Encoding"), "gzip")


class TunnelProxy:
    """An HTTP proxy on 127.0.0.1 that records each CONNECT line and tunnels
    the connection to the loopback port it names."""

    def __init__(self, refusal=None):
        self.lines = []
        self.refusal = refusal  # a status line to refuse every tunnel with
        self._listener = socket.socket()
        self._listener.bind(("127.0.0.1", 0))
        self._listener.listen(8)
        self.port = self._listener.getsockname()[1]
        threading.Thread(target=self._accept, daemon=True).start()

    def _accept(self):
        while True:
            try:
                client, _ = self._listener.accept()
            except OSError:
                return
            threading.Thread(target=self._serve, args=(client,), daemon=True).start()

    def _serve(self, client):
        head = b""
        while b"\r\n\r\n" not in head:
            chunk = client.recv(4096)
            if not chunk:
                client.close()
                return
            head += chunk
        line = head.split(b"\r\n")[0].decode()
        if not line.startswith("CONNECT "):
            client.close()
            return
        self.lines.append(line)
        if self.refusal:
            client.sendall(self.refusal.encode() + b"\r\nContent-Length: 0\r\n\r\n")
            client.close()
            return
        port = int(line.split()[1].rsplit(":", 1)[1])
        upstream = socket.create_connection(("127.0.0.1", port))
        client.sendall(b"HTTP/1.1 200 Connection established\r\n\r\n")

        def pipe(source, sink):
            try:
                while data := source.recv(65536):
                    sink.sendall(data)
            except OSError:
                pass
            for s in (source, sink):
                try:
                    s.shutdown(socket.SHUT_RDWR)
                except OSError:
                    pass

        back = threading.Thread(target=pipe, args=(upstream, client), daemon=True)
        back.start()
        pipe(client, upstream)
        back.join(timeout=10)
        upstream.close()
        client.close()

    def close(self):
        self._listener.close()


class ClientTest(ApiCase):
    def client_error(self, run, address):
        """The two client-error lines for `address`; returns the cause."""
        prefix = CLIENT_ERROR + f'  Post "{address}": '
        self.assertTrue(run.out.startswith(prefix), run.out)
        self.assertEqual((run.out.count("\n"), run.out[-1:], run.err, run.status),
                         (2, "\n", "", 1), run.out)
        return run.out[len(prefix):-1]

    def test_server_closes_without_answer(self):
        self.write_project()
        self.server.queue(Answer(close=True))
        cause = self.client_error(self.crv(*CHECK), self.address("U1/M1/check"))
        self.assertNotEqual(cause, "")
        self.assertEqual(len(self.server.requests), 1)

    def test_nothing_listens(self):
        port = closed_port()
        self.write_project(uid="U1?auth=secret-token")
        run = self.crv(*COMPILE, CRV_GENERATOR_HOST=f"{{server}}.localhost:{port}")
        self.client_error(run, f"https://all.localhost:{port}/api/generator/map/U1")
        self.assertNotIn("secret-token", run.out)

    def test_address_that_forms_no_request(self):
        port = self.server.port
        cases = [
            ("blank in the server word", {"server": "bad host"}, {},
             f'"https://bad host.localhost:{port}/api/generator/map/U1/M1/check": '
             'invalid character " " in host name'),
            ("port out of range", {}, {"CRV_GENERATOR_HOST": "{server}.localhost:99999"},
             '"https://all.localhost:99999/api/generator/map/U1/M1/check": '
             'invalid port ":99999" after host'),
            ("broken escape in the map", {"last_push": results(("m", "a%zz"))}, {},
             f'"https://all.localhost:{port}/api/generator/map/U1/a%zz/check": '
             'invalid URL escape "%zz"'),
        ]
        for name, project, env, message in cases:
            with self.subTest(name):
                self.write_project(**project)
                self.assert_run(self.crv(*CHECK, **env),
                                CLIENT_ERROR + "  Post " + message + "\n", 1)
        self.assertEqual(self.server.requests, [])

    def test_redirects_are_followed_up_to_ten(self):
        self.write_project()
        self.server.queue(Answer(307, headers=[("Location", "/moved?x=1")]),
                          Answer(200, json=results(("boolean", "true"))))
        self.assert_run(self.crv(*CHECK), "Map integrity checked!\n")
        moved = self.server.requests[1]
        self.assertEqual((moved.method, moved.path, moved.body),
                         ("POST", "/moved?x=1", self.server.requests[0].body))

        self.server.requests.clear()
        self.server.handler = lambda request: Answer(307, headers=[("Location", "/again")])
        cause = self.client_error(self.crv(*CHECK), self.address("U1/M1/check"))
        self.assertIn("10", cause)
        self.assertEqual(len(self.server.requests), 11)

    def test_redirects_to_other_hosts_are_followed(self):
        self.write_project()
        self.server.queue(Answer(307, headers=[("Location", self.address("U1/M1/x", "eu"))]),
                          Answer(200, json=results(("boolean", "true"))))
        self.assert_run(self.crv(*CHECK), "Map integrity checked!\n")
        moved = self.server.requests[1]
        self.assertEqual((moved.header("Host"), moved.path),
                         (self.host("eu"), "/api/generator/map/U1/M1/x"))

    def test_no_redirect_from_https_to_plain_http(self):
        self.write_project()
        with TestServer(tls=False) as plain:
            self.server.queue(Answer(307, headers=[("Location", plain.url + "/moved")]))
            self.client_error(self.crv(*CHECK), self.address("U1/M1/check"))
            self.assertEqual(plain.requests, [])

    @unittest.skipIf(WINDOWS, "crv.exe reads neither variable: the system's root store decides "
                              "there (test_root_store)")
    def test_trust_store(self):
        self.write_project()
        certs = os.path.join(self._tmp.name, "certs")
        os.makedirs(certs)
        with open(ca_file(), "rb") as src, open(os.path.join(certs, "test-ca.pem"), "wb") as dst:
            dst.write(src.read())
        subprocess.run(["openssl", "rehash", certs], check=True, capture_output=True)
        with self.subTest("certificate folder"):
            self.server.queue(Answer(200, json={}))
            self.assert_run(self.crv(*CHECK, SSL_CERT_FILE=None, SSL_CERT_DIR=certs),
                            "Map integrity checked!\n")
        with self.subTest("system store does not know the test CA"):
            self.client_error(self.crv(*CHECK, SSL_CERT_FILE=None), self.address("U1/M1/check"))
        with self.subTest("a certificate file that does not hold it"):
            other = os.path.join(self._tmp.name, "other.pem")
            subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                            "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
                            os.path.join(self._tmp.name, "other.key"), "-out", other,
                            "-days", "1", "-subj", "/CN=other"], check=True, capture_output=True)
            self.client_error(self.crv(*CHECK, SSL_CERT_FILE=other), self.address("U1/M1/check"))

    @unittest.skipUnless(WINDOWS, "the root store of the test's Wine prefix")
    def test_root_store(self):
        self.write_project()
        empty = os.path.join(self._tmp.name, "certs")
        os.makedirs(empty)
        with self.subTest("certificate variables are not read"):
            self.server.queue(Answer(200, json={}))
            self.assert_run(self.crv(*CHECK, SSL_CERT_FILE=os.path.join(empty, "none.pem"),
                                     SSL_CERT_DIR=empty), "Map integrity checked!\n")
        with self.subTest("root store without the test CA"):
            distrust_test_ca()
            try:
                self.client_error(self.crv(*CHECK), self.address("U1/M1/check"))
            finally:
                trust_test_ca()
            self.assertEqual(len(self.server.requests), 1)

    def test_the_set_up_is_given_up_at_its_real_limit(self):
        """The program's own limits: a server that accepts and stays silent
        is given up at the handshake's 10 s, under Wine (whose WinHTTP
        reports the connection only once the handshake is done) at the
        set-up's 30 s. Every phase at small limits is in the transports'
        unit tests. The time to the message is shown, not bounded above."""
        self.write_project()
        with SilentServer() as stalled:
            port = stalled.port
            started = time.monotonic()
            run = self.crv(*CHECK, CRV_GENERATOR_HOST=f"{{server}}.localhost:{port}")
            elapsed = time.monotonic() - started
        print(f"\n  given up after {elapsed:.1f} s", file=sys.stderr)
        cause = self.client_error(run, f"https://all.localhost:{port}/api/generator/map/U1/M1/check")
        if WINDOWS:
            connect = re.fullmatch(rf"Failed to connect to all\.localhost port {port} after (\d+) ms: "
                                   "Timeout was reached", cause)
            self.assertTrue(connect, cause)
            self.assertGreaterEqual(int(connect.group(1)), 30000)
        else:
            self.assertEqual(cause, "TLS handshake timeout")
            self.assertGreaterEqual(elapsed, 10)

    def test_proxies_from_the_environment(self):
        self.write_project()
        proxy = TunnelProxy()
        self.addCleanup(proxy.close)
        url = f"http://127.0.0.1:{proxy.port}"
        connect = f"CONNECT {self.host()} HTTP/1.1"
        cases = [
            ("upper case", {"HTTPS_PROXY": url}, [connect]),
            ("lower case", {"https_proxy": url}, [connect]),
            ("host excluded", {"HTTPS_PROXY": url, "NO_PROXY": "localhost"}, []),
            ("excluded in lower case", {"https_proxy": url, "no_proxy": "all.localhost"}, []),
            ("plain-HTTP proxy variable is not for HTTPS", {"HTTP_PROXY": url}, []),
        ]
        for name, env, lines in cases:
            with self.subTest(name):
                proxy.lines.clear()
                self.server.queue(Answer(200, json={}))
                self.assert_run(self.crv(*CHECK, **env), "Map integrity checked!\n")
                self.assertEqual(proxy.lines, lines)

    def test_a_proxy_that_refuses_the_tunnel(self):
        self.write_project()
        for status in (403, 407):
            with self.subTest(status):
                proxy = TunnelProxy(f"HTTP/1.1 {status} Refused")
                self.addCleanup(proxy.close)
                run = self.crv(*CHECK, HTTPS_PROXY=f"http://127.0.0.1:{proxy.port}")
                cause = self.client_error(run, self.address("U1/M1/check"))
                self.assertEqual(proxy.lines, [f"CONNECT {self.host()} HTTP/1.1"])
                self.assertIn(cause, (f"CONNECT tunnel failed, response {status}",
                                      f"the proxy 127.0.0.1:{proxy.port} refused the tunnel"))
                print(f"\n  tunnel refused with {status}: {cause}", file=sys.stderr)
        self.assertEqual(self.server.requests, [])

    @unittest.skipIf(WINDOWS, "Wine's WinHTTP takes an answer head of any size; Windows bounds "
                              "it (64 KB by default), and crv.exe words that as Linux does")
    def test_an_answer_header_beyond_the_bound(self):
        self.write_project()
        self.server.queue(Answer(raw=b"HTTP/1.1 200 OK\r\nX-Long: " + b"a" * 200_000 +
                                 b"\r\nContent-Length: 2\r\n\r\n{}"))
        cause = self.client_error(self.crv(*CHECK), self.address("U1/M1/check"))
        self.assertEqual(cause, "answer header too large")


if __name__ == "__main__":
    unittest.main()
