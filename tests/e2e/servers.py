"""Local test servers for the end-to-end suites: HTTPS on 127.0.0.1 with a
certificate authority made at test time. Nothing here reaches beyond the
loopback interface.

API
---
    from servers import TestServer, Answer, SilentServer, UnansweredServer, closed_port

    with TestServer() as server:                  # HTTPS, ephemeral port
        server.queue(Answer(200, json={"results": []}))
        run = run_crv("check", "shop", env=server.env(home))
        req = server.requests[0]                  # what crv sent

TestServer(tls=True)
    A threaded HTTP/1.1 server on 127.0.0.1 (TLS unless tls=False). Start and
    stop it with `with`. Attributes and methods:
      .port, .host         the port, and the name crv reaches the server by:
                           "127.0.0.1", or "localhost" for crv.exe (Wine
                           matches a certificate's DNS names only)
      .url                 "https://HOST:PORT" (http:// when tls=False)
      .host_template       "{server}.localhost:PORT": crv fills the slot with
                           the project's server word ("all" when empty);
                           SERVER_WORDS are on the certificate, and every
                           "<word>.localhost" resolves to loopback (for
                           crv.exe only with tests/wine/with-test-names; see
                           names_missing()).
      .queue(*answers)     answers given out in order, one per request.
      .row()               a `with` block for one table row: the answers
                           queued inside it and not given out by its end are
                           dropped then, so that a row that fails never hands
                           them to the next (TempHomeCase.subTest opens one on
                           the case's .server for each subTest).
      .handler             or a function Request -> Answer, used when the
                           queue is empty (default: 500 "no answer queued").
      .requests            list of Request, in arrival order.
      .read_pause          seconds to wait after each 64 KiB of a request
                           body read, for a slow uplink (default 0).
      .env(home, **extra)  the environment for crv: clean_env(home) plus
                           SSL_CERT_FILE (the test CA), CRV_GENERATOR_HOST
                           (.host_template), CRV_IDENTITY_URL and
                           CRV_REGISTRY_URL (.url), CRV_IDENTITY_API_KEY
                           ("test-api-key"); **extra adds or (with None)
                           removes variables.

Request: .method, .path (with its query), .version ("HTTP/1.1"),
    .headers (list of (name, value) as received), .header(name) (first value,
    any letter case, or None), .body (bytes), .json() (body parsed),
    .answered (a threading.Event set once the server is done with the answer),
    .answer_sent (bytes of the answer's body written before the client hung
    up, or all of them).

Answer(status=200, body=b"", *, json=None, reason=None, headers=(),
       close=False, raw=None, delay=0, linger=0, hold=False)
    status/reason: the status line; reason None gives the standard phrase,
        "" a line without one ("HTTP/1.1 404 \\r\\n"), any text a custom one.
    body: bytes or str (UTF-8); json: an object sent as compact JSON with
        Content-Type application/json.
    headers: extra (name, value) pairs; Content-Length is added unless given.
    close=True: close the connection without answering.
    raw: bytes (or an iterable of bytes pieces) written as they are, then
        the connection is closed (for broken answers, e.g. a head promising
        more body than is sent).
    linger: seconds to keep the connection open after writing raw bytes.
    delay: seconds to wait before answering.
    hold=True: after raw (b"" for none) keep the connection open and say
        nothing more until the server stops: a server that stalls.

SilentServer(): a TCP listener on 127.0.0.1 that accepts connections and
    never says anything (a stalled TLS handshake); .port; use with `with`.
UnansweredServer(): a port on 127.0.0.1 whose connections are never set up:
    its listener's queue is full, so the system drops further attempts
    unanswered; .port; use with `with`.
closed_port(): a port on 127.0.0.1 where nothing listens.
ca_file(): path of the test CA certificate (PEM).
SERVER_WORDS: server words "<word>.localhost" on the server certificate.
names_missing(): None when every "<word>.localhost" reaches crv's servers,
    or why not (for skipIf).
trust_test_ca(), distrust_test_ca(): for crv.exe, which does not read
    SSL_CERT_FILE, put the test CA into the Wine prefix's root store (and
    check that it is there: ca_in_root_store()) and take it out again
    (setUpModule / tearDownModule); elsewhere nothing.
"""
import atexit
import contextlib
import http.server
import json as jsonlib
import os
import re
import shutil
import socket
import socketserver
import ssl
import subprocess
import sys
import tempfile
import threading
import time

from crvtest import RUNNER, WINDOWS, clean_env, run_started, shown_path

SERVER_WORDS = ("all", "eu", "us", "staging")

_certs = None
_certs_lock = threading.Lock()


def _signature_of_full_length(pem):
    """Whether both numbers of the certificate's ECDSA signature fill their
    32 bytes. Wine refuses the TLS connection (WinHTTP error 12157) to a
    server whose certificate is signed with a shorter one, as about one
    signature in 128 is, though the certificate is sound: every connection
    to it, each time. Such a signature is made again."""
    text = subprocess.run(["openssl", "x509", "-in", pem, "-noout", "-text"], check=True,
                          capture_output=True, text=True).stdout
    value = bytes.fromhex(re.sub(r"[^0-9a-f]", "", text.rsplit("Signature Value:", 1)[1]))
    # SEQUENCE { INTEGER r, INTEGER s }, each with a 00 before a high bit.
    r_length = value[3]
    r, s = value[4:4 + r_length], value[6 + r_length:]
    return all(len(number.lstrip(b"\0")) == 32 for number in (r, s))


def _make_certificates():
    """A CA and a server certificate for loopback names, made once per run."""
    folder = tempfile.mkdtemp(prefix="crv-test-ca-")
    atexit.register(shutil.rmtree, folder, True)

    def openssl(*args):
        subprocess.run(["openssl", *args], cwd=folder, check=True,
                       capture_output=True)

    ec = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
    while True:
        openssl("req", "-x509", *ec, "-keyout", "ca.key", "-out", "ca.pem",
                "-days", "2", "-subj", "/CN=crv test CA",
                "-addext", "basicConstraints=critical,CA:TRUE",
                "-addext", "keyUsage=critical,keyCertSign,cRLSign")
        if _signature_of_full_length(os.path.join(folder, "ca.pem")):
            break
    openssl("req", *ec, "-keyout", "server.key", "-out", "server.csr",
            "-subj", "/CN=localhost")
    names = ["DNS:localhost"] + [f"DNS:{w}.localhost" for w in SERVER_WORDS]
    names += ["IP:127.0.0.1", "IP:::1"]
    with open(os.path.join(folder, "server.ext"), "w") as ext:
        ext.write("subjectAltName=" + ",".join(names) + "\n"
                  "basicConstraints=CA:FALSE\n"
                  "keyUsage=critical,digitalSignature,keyEncipherment\n"
                  "extendedKeyUsage=serverAuth\n")
    while True:
        openssl("x509", "-req", "-in", "server.csr", "-CA", "ca.pem",
                "-CAkey", "ca.key", "-CAcreateserial", "-out", "server.pem",
                "-days", "2", "-extfile", "server.ext")
        if _signature_of_full_length(os.path.join(folder, "server.pem")):
            break
    return {name: os.path.join(folder, name)
            for name in ("ca.pem", "server.pem", "server.key")}


def _certificates():
    global _certs
    with _certs_lock:
        if _certs is None:
            _certs = _make_certificates()
        return _certs


def ca_file():
    return _certificates()["ca.pem"]


def _trust(action):
    """Runs the trust helper beside the launcher in the test's Wine prefix."""
    if not (WINDOWS and RUNNER):
        return
    trust = os.path.join(os.path.dirname(RUNNER[-1]), "crv_trust.exe")
    # Through the launcher, so that a run that Wine did not start is run
    # once more, as a run of crv.exe is.
    proc = run_started([*RUNNER, shown_path(trust), action, shown_path(ca_file())],
                       stdin=subprocess.DEVNULL, capture_output=True, timeout=120)
    if proc.returncode != 0:
        raise RuntimeError(f"crv_trust.exe {action}: status {proc.returncode}: "
                           + (proc.stderr or proc.stdout).decode(errors="replace"))


def ca_in_root_store():
    """Whether the test CA is in the root store of the test's Wine prefix."""
    fingerprint = subprocess.run(["openssl", "x509", "-in", ca_file(), "-noout", "-fingerprint",
                                  "-sha1"], check=True, capture_output=True, text=True).stdout
    thumbprint = fingerprint.strip().split("=", 1)[1].replace(":", "").upper()
    key = "HKLM\\Software\\Microsoft\\SystemCertificates\\Root\\Certificates\\" + thumbprint
    return subprocess.run([*RUNNER[:-1], "reg.exe", "query", key], stdin=subprocess.DEVNULL,
                          capture_output=True, timeout=120).returncode == 0


def tls_account(server):
    """What the test side knows of a TLS connection that failed: the
    server's failed handshakes and, under Wine, whether the test CA is in
    the root store now. Wine words a refused certificate and a failed
    handshake alike (WinHTTP error 12157)."""
    account = f"the server's failed handshakes: {server.handshake_failures}"
    if WINDOWS and RUNNER:
        account += ("; the test CA is in the root store" if ca_in_root_store()
                    else "; the test CA is not in the root store")
    return account


def trust_test_ca():
    """The test CA into the prefix's root store, and found there. Added by
    several suites side by side as Wine starts, it was seen missing at
    times, every TLS case of the suite then failing: it is added once
    more then, and said."""
    _trust("add")
    if not (WINDOWS and RUNNER) or ca_in_root_store():
        return
    print("\ntest CA missing from the Wine prefix's root store after it was added; added again",
          file=sys.stderr, flush=True)
    _trust("add")
    if not ca_in_root_store():
        raise RuntimeError("the test CA does not stay in the Wine prefix's root store")


def distrust_test_ca():
    _trust("remove")


def names_missing():
    """None when crv resolves every "<word>.localhost" to 127.0.0.1; else why
    not. crv's Linux client does that itself; Wine asks the system, which
    then needs the names in the hosts file of the test's mount namespace."""
    if not WINDOWS:
        return None
    for word in SERVER_WORDS:
        name = f"{word}.localhost"
        try:
            addresses = {a[4][0] for a in socket.getaddrinfo(name, None, socket.AF_INET)}
        except OSError:
            addresses = set()
        if "127.0.0.1" not in addresses:
            why = os.environ.get("CRV_TEST_NAMES_MISSING") or \
                "run the suite through tests/wine/with-test-names"
            return f"{name} does not resolve to 127.0.0.1 ({why})"
    return None


class Request:
    def __init__(self, method, path, version, headers, body):
        self.method, self.path, self.version = method, path, version
        self.headers, self.body = headers, body
        self.answered = threading.Event()
        self.answer_sent = 0

    def header(self, name):
        for key, value in self.headers:
            if key.lower() == name.lower():
                return value
        return None

    def json(self):
        return jsonlib.loads(self.body)

    def __repr__(self):
        return f"Request({self.method} {self.path} {self.headers} {self.body!r})"


class Answer:
    def __init__(self, status=200, body=b"", *, json=None, reason=None,
                 headers=(), close=False, raw=None, delay=0, linger=0, hold=False):
        self.status, self.reason = status, reason
        self.headers = list(headers)
        if json is not None:
            body = jsonlib.dumps(json, separators=(",", ":"))
            if not any(k.lower() == "content-type" for k, _ in self.headers):
                self.headers.append(("Content-Type", "application/json"))
        self.body = body.encode() if isinstance(body, str) else body
        self.close, self.raw, self.delay, self.linger = close, raw, delay, linger
        self.hold = hold


def _default_handler(request):
    return Answer(500, "no answer queued\n")


class _Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):  # keep test output clean
        pass

    def _serve(self):
        owner = self.server.owner
        length = int(self.headers.get("Content-Length") or 0)
        piece_size = 65536 if owner.read_pause else length
        body = b""
        while len(body) < length:
            piece = self.rfile.read(min(length - len(body), piece_size))
            if not piece:
                break
            body += piece
            time.sleep(owner.read_pause)
        request = Request(self.command, self.path, self.request_version,
                          list(self.headers.items()), body)
        try:
            self._answer(request, owner._next_answer(request))
        finally:
            request.answered.set()

    def _answer(self, request, answer):
        if answer.delay:
            time.sleep(answer.delay)
        if answer.close or answer.raw is not None:
            if answer.raw is not None:
                pieces = [answer.raw] if isinstance(answer.raw, bytes) else answer.raw
                try:
                    for piece in pieces:
                        self.wfile.write(piece)
                        request.answer_sent += len(piece)
                    self.wfile.flush()
                except OSError:
                    pass  # the client hung up
                time.sleep(answer.linger)
            if answer.hold:
                self.server.stopping.wait()
            self.close_connection = True
            return
        if answer.reason is None:
            self.send_response_only(answer.status)
        else:
            self.send_response_only(answer.status, answer.reason)
        names = {k.lower() for k, _ in answer.headers}
        for name, value in answer.headers:
            self.send_header(name, value)
        if "content-length" not in names:
            self.send_header("Content-Length", str(len(answer.body)))
        self.end_headers()
        # In parts, so that a client that hangs up early shows how far it read.
        body, part = memoryview(answer.body), 1 << 20
        for at in range(0, len(body), part):
            self.wfile.write(body[at:at + part])
            request.answer_sent = min(at + part, len(body))
        self.wfile.flush()

    do_POST = do_PUT = do_GET = do_PATCH = do_DELETE = _serve


class _Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def finish_request(self, request, client_address):
        # The handshake runs on the connection's own thread so that one
        # stalled client cannot hold up the others.
        if self.owner._context is not None:
            try:
                request = self.owner._context.wrap_socket(request, server_side=True)
            except (ssl.SSLError, OSError) as failure:
                # Kept, so that a client's failed handshake can be told from
                # its side and from this one.
                with self.owner._lock:
                    self.owner.handshake_failures.append(repr(failure))
                return
        try:
            super().finish_request(request, client_address)
        finally:
            try:
                request.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
            request.close()

    def handle_error(self, request, client_address):
        pass  # a client that hangs up is part of the tests


class TestServer:
    def __init__(self, tls=True):
        self._context = None
        if tls:
            certs = _certificates()
            self._context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            self._context.load_cert_chain(certs["server.pem"], certs["server.key"])
        self._lock = threading.Lock()
        self._answers = []  # (row, answer): the row that queued it, or None
        self._row = None
        self.handler = _default_handler
        self.requests = []
        self.handshake_failures = []
        self.read_pause = 0
        self._server = _Server(("127.0.0.1", 0), _Handler)
        self._server.owner = self
        self._server.stopping = threading.Event()
        self.port = self._server.server_address[1]
        scheme = "https" if tls else "http"
        self.host = "localhost" if WINDOWS else "127.0.0.1"
        self.url = f"{scheme}://{self.host}:{self.port}"
        self.host_template = f"{{server}}.localhost:{self.port}"
        self._thread = None

    def __enter__(self):
        self._thread = threading.Thread(target=self._server.serve_forever,
                                        kwargs={"poll_interval": 0.05},
                                        daemon=True)
        self._thread.start()
        return self

    def __exit__(self, *exc):
        self._server.stopping.set()
        self._server.shutdown()
        self._server.server_close()
        self._thread.join(timeout=5)

    def queue(self, *answers):
        with self._lock:
            self._answers.extend((self._row, answer) for answer in answers)

    @contextlib.contextmanager
    def row(self):
        token = object()
        with self._lock:
            outer, self._row = self._row, token
        try:
            yield self
        finally:
            with self._lock:
                self._row = outer
                self._answers = [(row, a) for row, a in self._answers if row is not token]

    def _next_answer(self, request):
        with self._lock:
            self.requests.append(request)
            if self._answers:
                return self._answers.pop(0)[1]
        return self.handler(request)

    def env(self, home=None, **extra):
        values = {
            "SSL_CERT_FILE": ca_file(),
            "CRV_GENERATOR_HOST": self.host_template,
            "CRV_IDENTITY_URL": self.url,
            "CRV_REGISTRY_URL": self.url,
            "CRV_IDENTITY_API_KEY": "test-api-key",
        }
        values.update(extra)
        env = clean_env(home)
        for name, value in values.items():
            if value is None:
                env.pop(name, None)
            else:
                env[name] = value
        return env


class SilentServer:
    """Accepts TCP connections on 127.0.0.1 and never sends a byte."""

    def __init__(self):
        self._listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self._listener.bind(("127.0.0.1", 0))
        self._listener.listen(8)
        self.port = self._listener.getsockname()[1]
        self._held = []
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._accept, daemon=True)

    def _accept(self):
        self._listener.settimeout(0.05)
        while not self._stop.is_set():
            try:
                conn, _ = self._listener.accept()
                self._held.append(conn)
            except OSError:
                continue

    def __enter__(self):
        self._thread.start()
        return self

    def __exit__(self, *exc):
        self._stop.set()
        self._thread.join(timeout=5)
        for conn in self._held:
            conn.close()
        self._listener.close()


class UnansweredServer:
    """A loopback port whose connections are never set up: the listener's
    queue of waiting connections is full and nothing accepts from it, so the
    system drops every further attempt without a word."""

    def __init__(self):
        self._listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self._listener.bind(("127.0.0.1", 0))
        self._listener.listen(0)
        self.port = self._listener.getsockname()[1]
        self._fillers = []

    def __enter__(self):
        # A queue of length 0 still holds one connection; two more make sure.
        for _ in range(2):
            filler = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            filler.setblocking(False)
            filler.connect_ex(("127.0.0.1", self.port))
            self._fillers.append(filler)
        time.sleep(0.2)
        return self

    def __exit__(self, *exc):
        for filler in self._fillers:
            filler.close()
        self._listener.close()


def closed_port():
    """A loopback port that was free a moment ago; nothing listens there."""
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]
