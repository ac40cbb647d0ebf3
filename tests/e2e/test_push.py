"""End-to-end cases of `crv push <project>` against the local HTTPS server:
the request, the archive inside it as real zip readers see it, the messages,
the failures and what is stored as "lastPush"."""
import base64
import fcntl
import gzip
import io
import json
import os
import re
import select
import shutil
import signal
import struct
import subprocess
import tempfile
import termios
import threading
import time
import unittest
import zipfile

from crvtest import WINDOWS, TempHomeCase, crv_command, run_crv, shown_path, started
from servers import Answer, TestServer, closed_port, distrust_test_ca, names_missing, trust_test_ca

PUSHED = b"Map structure pushed!\n"
CLIENT_ERROR = (b"Sorry we got an unexpected client error! Please try again, or contact our "
                b"support team.\n")
SERVER_ERROR = (b"Sorry we got an unexpected server error! Please try again, or contact our "
                b"support team.\n")
STRANGE_ERROR = (b"Sorry we got a strange error! Check your network connections, and try again, "
                 b"if the problem persist, contact our support team.\n")
DECODE_ERROR = b"Error decoding server response.\n"


def project_file(home, server="", uid="U1", project="shop", last_push=None):
    """The stored form for values that need no escaping but the map home (a
    path of this machine, in the form crv shows it); `last_push` is the
    already indented text of the "lastPush" value."""
    text = (f'{{\n  "uid": "{uid}",\n  "server": "{server}",\n  "project": "{project}",\n'
            f'  "mainMindMap": "main.mm",\n  "mainMindMapHome": {json.dumps(shown_path(home))}')
    if last_push is not None:
        text += f',\n  "lastPush": {last_push}'
    return (text + "\n}").encode()


LAST_PUSH_ONE = ('{\n    "results": [\n      {\n        "type": "map",\n'
                 '        "content": "M1"\n      }\n    ]\n  }')


def run_on_terminal(args, env, columns, timeout=120, interrupt_on=None):
    """Runs crv with a pseudo-terminal of `columns` columns as its standard
    output and error, and returns what the terminal got and the status. With
    `interrupt_on`, crv gets the interrupt that Ctrl-C sends once the
    terminal shows those bytes."""
    command = crv_command(*args)

    def attempt(run_env):
        interrupt = interrupt_on
        master, slave = os.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 24, columns, 0, 0))
        proc = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=slave,
                                stderr=slave, env=run_env, start_new_session=True)
        os.close(slave)
        screen = b""
        deadline = time.monotonic() + timeout
        try:
            while True:
                left = deadline - time.monotonic()
                if left <= 0:
                    raise AssertionError(f"crv did not finish; the terminal shows {screen!r}")
                ready, _, _ = select.select([master], [], [], left)
                try:
                    chunk = os.read(master, 65536) if ready else b""
                except OSError:  # the last holder of the terminal's other side closed it
                    break
                if ready and not chunk:
                    break
                screen += chunk
                if interrupt is not None and interrupt in screen:
                    interrupt = None
                    os.killpg(proc.pid, signal.SIGINT)
            status = proc.wait(timeout=max(1, deadline - time.monotonic()))
        finally:
            if proc.poll() is None:
                os.killpg(proc.pid, signal.SIGKILL)
                proc.wait()
            os.close(master)
        return (screen, status), status, screen, b""

    return started(attempt, command, env)


def shown(*parts):
    """A path under the map folder as crv shows it."""
    return shown_path(os.path.join(*parts))


# The system's words for a missing file; Windows has its own, so under Wine
# only the text before them is compared.
NO_SUCH_FILE = "No such file or directory"


def archive_of(request):
    """The zip bytes inside a push request's body."""
    body = json.loads(request.body)
    return base64.b64decode(body["content"], validate=True)


def setUpModule():
    trust_test_ca()


def tearDownModule():
    distrust_test_ca()


@unittest.skipIf(names_missing(), names_missing())
class PushTest(TempHomeCase):
    def setUp(self):
        super().setUp()
        self.config_dir = os.path.join(self.home, ".corvela")
        self.maps = os.path.join(self.work, "maps")
        os.makedirs(self.maps)
        self.server = TestServer()
        self.server.__enter__()
        self.addCleanup(self.server.__exit__, None, None, None)

    # --- helpers ---

    def write_project(self, home=None, server="", project="shop", data=None):
        folder = os.path.join(self.config_dir, project)
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "config.js"), "wb") as f:
            f.write(data if data is not None else project_file(home or self.maps, server))

    def read_project(self, project="shop"):
        with open(os.path.join(self.config_dir, project, "config.js"), "rb") as f:
            return f.read()

    def file(self, relative, data=b"", root=None):
        path = os.path.join(root or self.maps, relative)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def push(self, *args, **env):
        return run_crv("push", "shop", *args, env=self.server.env(self.home, **env),
                       timeout=120)

    def assert_run(self, run, out, status=0):
        self.assertEqual((run.out_bytes, run.err_bytes, run.status), (out, b"", status))

    def assert_stopped(self, run, announced, where, cause):
        """The push announced `announced`, then stopped at `where` (the call
        and the path) for `cause`, and sent nothing."""
        line = f"{announced}Error processing files: {where}: "
        if WINDOWS and cause == NO_SUCH_FILE:
            self.assertEqual((run.err_bytes, run.status), (b"", 1))
            self.assertTrue(run.out.startswith(line), run.out)
            self.assertRegex(run.out[len(line):], r"\A[^\n]+\n\Z")
        else:
            self.assert_run(run, (line + cause + "\n").encode(), 1)
        self.assertEqual(self.server.requests, [])

    def ok(self):
        return Answer(200, json={"results": [{"type": "map", "content": "M1"}]})

    def assert_valid_zip(self, data):
        """unzip and zipinfo read the archive without complaint."""
        with tempfile.NamedTemporaryFile(suffix=".zip") as f:
            f.write(data)
            f.flush()
            tested = subprocess.run(["unzip", "-t", f.name], capture_output=True)
            self.assertEqual(tested.returncode, 0, tested.stdout + tested.stderr)
            info = subprocess.run(["zipinfo", "-v", f.name], capture_output=True)
            self.assertEqual(info.returncode, 0, info.stdout + info.stderr)
            return info.stdout.decode("utf-8", "replace")

    # --- the request and the archive ---

    def test_request_and_archive_of_the_example_tree(self):
        self.file("B.txt", b"capital B\n" * 100)
        self.file("a.txt", b"small a")
        self.file("sub/c.txt", b"c" * 5000)
        os.makedirs(os.path.join(self.maps, "empty"))
        self.write_project()
        self.server.queue(self.ok())
        self.assert_run(self.push(), PUSHED)

        self.assertEqual(len(self.server.requests), 1)
        req = self.server.requests[0]
        self.assertEqual((req.method, req.path), ("POST", "/api/generator/map/U1/shop"))
        self.assertEqual(req.header("Host"), f"all.localhost:{self.server.port}")
        self.assertEqual(req.header("Content-Type"), "application/json")
        self.assertEqual(req.header("Accept-Encoding"), "gzip")
        self.assertEqual(req.header("Content-Length"), str(len(req.body)))
        self.assertIsNone(req.header("Authorization"))
        self.assertTrue(req.body.startswith(b'{"content":"'), req.body[:20])
        self.assertTrue(req.body.endswith(b'"}'))
        self.assertEqual(list(json.loads(req.body)), ["content"])
        text = json.loads(req.body)["content"]
        self.assertEqual(len(text) % 4, 0)
        self.assertNotIn("\n", text)

        data = archive_of(req)
        zipinfo = self.assert_valid_zip(data)
        self.assertIn("minimum software version required to extract:   2.0", zipinfo)
        with zipfile.ZipFile(io.BytesIO(data)) as z:
            self.assertIsNone(z.testzip())
            self.assertEqual(z.namelist(), ["B.txt", "a.txt", "sub/c.txt"])
            self.assertEqual(z.read("B.txt"), b"capital B\n" * 100)
            self.assertEqual(z.read("a.txt"), b"small a")
            self.assertEqual(z.read("sub/c.txt"), b"c" * 5000)
            for info in z.infolist():
                with self.subTest(info.filename):
                    self.assertEqual(info.compress_type, zipfile.ZIP_DEFLATED)
                    self.assertEqual(info.flag_bits, 0x0008)
                    self.assertEqual((info.create_version, info.create_system), (20, 0))
                    self.assertEqual(info.extract_version, 20)
                    self.assertEqual(info.date_time, (1980, 0, 0, 0, 0, 0))
                    self.assertEqual((info.extra, info.comment), (b"", b""))
                    self.assertEqual((info.internal_attr, info.external_attr), (0, 0))
                    # Local header: zero time, date, CRC and sizes, no extra field.
                    local = data[info.header_offset:info.header_offset + 30]
                    sig, version, flags, method, time, date, crc, csize, usize, nlen, xlen = \
                        struct.unpack("<IHHHHHIIIHH", local)
                    self.assertEqual((sig, version, flags, method), (0x04034b50, 20, 8, 8))
                    self.assertEqual((time, date, crc, csize, usize, xlen), (0, 0, 0, 0, 0, 0))
                    # Data descriptor with its signature right after the data.
                    at = info.header_offset + 30 + nlen + info.compress_size
                    self.assertEqual(struct.unpack("<IIII", data[at:at + 16]),
                                     (0x08074b50, info.CRC, info.compress_size, info.file_size))
            self.assertEqual(z.comment, b"")
        self.assertEqual(self.read_project(), project_file(self.maps, last_push=LAST_PUSH_ONE))

    def test_server_word_picks_the_host(self):
        self.file("a.txt", b"a")
        for server in ["eu", "staging"]:
            with self.subTest(server):
                self.write_project(server=server)
                self.server.queue(self.ok())
                self.assert_run(self.push(), PUSHED)
                self.assertEqual(self.server.requests[-1].header("Host"),
                                 f"{server}.localhost:{self.server.port}")

    def test_utf8_flag_only_on_names_that_need_it(self):
        names = {"plain.txt": 0, "caf\u00e9.txt": 0x800, "a~b": 0x800, "back\\slash": 0x800,
                 "z}": 0}
        if WINDOWS:
            with self.subTest("back\\slash"):
                self.skipTest("a backslash separates folders on Windows: Wine shows such a "
                              "name in another form")
            del names["back\\slash"]
        for name in names:
            self.file(name, name.encode())
        self.write_project()
        self.server.queue(self.ok())
        self.assert_run(self.push(), PUSHED)
        data = archive_of(self.server.requests[0])
        self.assert_valid_zip(data)
        with zipfile.ZipFile(io.BytesIO(data)) as z:
            self.assertEqual(z.namelist(), sorted(names, key=lambda n: n.encode()))
            for info in z.infolist():
                self.assertEqual(info.flag_bits, 0x0008 | names[info.filename], info.filename)
                self.assertEqual(z.read(info), info.filename.encode())

    @unittest.skipIf(WINDOWS, "Windows file names are UTF-16: Wine hands a name that is not "
                              "UTF-8 to crv.exe already converted")
    def test_invalid_utf8_name_gets_no_flag(self):
        os.makedirs(os.fsencode(self.maps), exist_ok=True)
        with open(os.path.join(os.fsencode(self.maps), b"caf\xe9"), "wb") as f:
            f.write(b"latin")
        self.write_project()
        self.server.queue(self.ok())
        self.assert_run(self.push(), PUSHED)
        data = archive_of(self.server.requests[0])
        with zipfile.ZipFile(io.BytesIO(data)) as z:
            info = z.infolist()[0]
            self.assertEqual(info.flag_bits, 0x0008)
            self.assertEqual(info.orig_filename.encode("cp437"), b"caf\xe9")

    def test_empty_map_home_sends_an_empty_archive(self):
        os.makedirs(os.path.join(self.maps, "only", "empty", "folders"))
        self.write_project()
        self.server.queue(self.ok())
        self.assert_run(self.push(), PUSHED)
        data = archive_of(self.server.requests[0])
        self.assertEqual(data, b"PK\x05\x06" + b"\0" * 18)
        with zipfile.ZipFile(io.BytesIO(data)) as z:
            self.assertEqual(z.namelist(), [])

    @unittest.skipIf(WINDOWS, "crv.exe has zlib linked in, and LD_DEBUG is the Linux loader's")
    def test_push_loads_zlib_when_it_packs(self):
        self.file("m.mm", b"<map/>")
        self.write_project()
        self.server.queue(self.ok())
        run = self.push(LD_DEBUG="libs")
        self.assertEqual(run.out_bytes, PUSHED)
        self.assertIn("libz.so.1", run.err)

    def test_map_home_that_is_a_file_gives_one_unnamed_entry(self):
        path = self.file("single.mm", b"<map/>")
        self.write_project(home=path)
        self.server.queue(self.ok())
        self.assert_run(self.push("--debug"),
                        f"Pushing {shown_path(path)} to server  /\n".encode() + PUSHED)
        with zipfile.ZipFile(io.BytesIO(archive_of(self.server.requests[0]))) as z:
            self.assertEqual([i.filename for i in z.infolist()], [""])
            self.assertEqual(z.read(z.infolist()[0]), b"<map/>")

    def test_map_home_written_with_a_trailing_slash(self):
        self.file("sub/c.txt", b"c")
        self.write_project(home=self.maps + "/")
        self.server.queue(self.ok())
        self.assert_run(self.push(), PUSHED)
        with zipfile.ZipFile(io.BytesIO(archive_of(self.server.requests[0]))) as z:
            self.assertEqual(z.namelist(), ["sub/c.txt"])

    def test_map_folder_deeper_than_260_characters(self):
        # Past the old limit of Windows paths, both the map folder itself and
        # the files in it; the project is stored in a short home as usual.
        deep = os.path.join(self.maps, *["folder-of-a-deep-map"] * 13)
        self.assertGreater(len(shown_path(deep)), 260)
        self.file(os.path.join(deep, "a.mm"), b"deep a")
        self.file(os.path.join(deep, "sub", "b.mm"), b"deeper b" * 100)
        self.write_project(home=deep)
        self.server.queue(self.ok())
        self.assert_run(self.push("--debug"),
                        (f"Pushing {shown(deep, 'a.mm')} to server  /a.mm\n"
                         f"Pushing {shown(deep, 'sub', 'b.mm')} to server  /sub/b.mm\n").encode()
                        + PUSHED)
        with zipfile.ZipFile(io.BytesIO(archive_of(self.server.requests[0]))) as z:
            self.assertEqual(z.namelist(), ["a.mm", "sub/b.mm"])
            self.assertEqual(z.read("a.mm"), b"deep a")
            self.assertEqual(z.read("sub/b.mm"), b"deeper b" * 100)
        self.assertEqual(self.read_project(), project_file(deep, last_push=LAST_PUSH_ONE))

    def test_hidden_files_and_symbolic_links(self):
        self.file(".hidden/h.txt", b"hidden")
        target = self.file("target.txt", b"target bytes", root=self.work)
        os.symlink(target, os.path.join(self.maps, "link.txt"))
        self.write_project()
        self.server.queue(self.ok())
        self.assert_run(self.push(), PUSHED)
        with zipfile.ZipFile(io.BytesIO(archive_of(self.server.requests[0]))) as z:
            self.assertEqual(z.namelist(), [".hidden/h.txt", "link.txt"])
            self.assertEqual(z.read("link.txt"), b"target bytes")

    def test_debug_lines_in_walk_order(self):
        self.file("B.txt", b"B")
        self.file("a.txt", b"a")
        self.file("sub/c.txt", b"c")
        os.makedirs(os.path.join(self.maps, "sub", "empty"))
        m = self.maps
        for server, args in [("", ("--debug",)), ("eu", ("-d",))]:
            with self.subTest(server or "empty server"):
                self.write_project(server=server)
                self.server.queue(self.ok())
                run = run_crv("push", *args, "shop", env=self.server.env(self.home))
                self.assert_run(run, (f"Pushing {shown(m, 'B.txt')} to server {server} /B.txt\n"
                                      f"Pushing {shown(m, 'a.txt')} to server {server} /a.txt\n"
                                      f"Pushing {shown(m, 'sub', 'c.txt')} to server {server} "
                                      "/sub/c.txt\n").encode() + PUSHED)

    def test_alias(self):
        self.file("a.txt", b"a")
        self.write_project()
        self.server.queue(self.ok())
        self.assert_run(run_crv("p", "shop", env=self.server.env(self.home)), PUSHED)
        self.assertEqual(len(self.server.requests), 1)

    def test_one_thread_and_two_threads_send_the_same_body(self):
        for folder in range(6):
            for i in range(40):
                text = "".join(f'<node id="{i * j}">text {folder}</node>\n' for j in range(i * 20))
                self.file(f"f{folder}/n{i:03}.xml", text.encode())
        self.file("noise.bin", os.urandom(300000))
        self.file("large.xml", b"<x/>" * (2 << 20))
        self.write_project()
        bodies = []
        for threads in ["1", None]:
            self.server.queue(self.ok())
            self.assert_run(self.push(CRV_PUSH_THREADS=threads), PUSHED)
            bodies.append(self.server.requests[-1].body)
        self.assertEqual(bodies[0], bodies[1])
        with zipfile.ZipFile(io.BytesIO(archive_of(self.server.requests[-1]))) as z:
            self.assertIsNone(z.testzip())
            self.assertEqual(len(z.namelist()), 242)

    # --- progress on a terminal ---

    def slow_push_set_up(self):
        """A map that does not deflate and a server that takes its body in
        slowly, so the upload lasts well beyond half a second. The body (8
        MiB) is larger than the connection's buffers take in at once."""
        self.file("noise.bin", os.urandom(6 << 20))
        self.write_project()
        self.server.read_pause = 0.02
        self.server.handler = lambda request: self.ok()

    @unittest.skipIf(WINDOWS, "Wine's console adds its own escape sequences to what a pseudo-terminal "
                              "shows; test_windows draws the line on Wine's console instead")
    def test_a_slow_push_shows_its_progress_on_a_terminal(self):
        self.slow_push_set_up()
        screen, status = run_on_terminal(["push", "shop"], self.server.env(self.home, TERM="xterm"),
                                         columns=40)
        self.assertEqual(status, 0)
        # Each drawing goes back to the first column and erases what the
        # one before left; the last takes the line away before the message
        # (the terminal turns its line feed into CR LF).
        self.assertTrue(screen.endswith(b"\r\x1b[KMap structure pushed!\r\n"), screen[-200:])
        drawn = re.findall(rb"\r([^\r\x1b]*)\x1b\[K", screen[:-len(b"Map structure pushed!\r\n")])
        lines = [line for line in drawn if line]
        uploading = rb"Uploading: [0-9.]+ (B|KiB|MiB) of 8\.0 MiB(, [0-9.]+ (B|KiB|MiB)/s)?"
        self.assertTrue(any(re.fullmatch(uploading, line) for line in lines), drawn)
        # Cut to the terminal's width, the last column left free.
        for line in lines:
            self.assertLess(len(line), 40, line)
        self.assertEqual(len(self.server.requests), 1)
        self.assertEqual(self.read_project(), project_file(self.maps, last_push=LAST_PUSH_ONE))

    @unittest.skipIf(WINDOWS, "Wine's console adds its own escape sequences to what a pseudo-terminal "
                              "shows; test_windows draws the line on Wine's console instead")
    def test_ctrl_c_takes_the_line_away_and_ends_as_an_interrupt_does(self):
        self.slow_push_set_up()
        screen, status = run_on_terminal(["push", "shop"], self.server.env(self.home, TERM="xterm"),
                                         columns=60, interrupt_on=b"Uploading: ")
        self.assertEqual(status, -signal.SIGINT)
        # The last drawing is taken away: the terminal is left at the start
        # of an empty row, with nothing printed after it.
        last = screen.rindex(b"\r")
        self.assertEqual(screen[last:], b"\r\x1b[K", screen[-200:])
        self.assertRegex(screen[:last], rb"Uploading: [^\r]*\x1b\[K$")
        self.assertEqual(self.read_project(), project_file(self.maps))

    def test_off_a_terminal_a_slow_push_prints_what_it_always_did(self):
        self.slow_push_set_up()
        self.assert_run(self.push(TERM="xterm"), PUSHED)

    @unittest.skipIf(WINDOWS, "Wine's console adds its own escape sequences to what a pseudo-terminal "
                              "shows; test_windows draws the line on Wine's console instead")
    def test_on_a_dumb_terminal_a_slow_push_prints_what_it_always_did(self):
        self.slow_push_set_up()
        screen, status = run_on_terminal(["push", "shop"], self.server.env(self.home, TERM="dumb"),
                                         columns=80)
        self.assertEqual((screen, status), (b"Map structure pushed!\r\n", 0))

    # --- failures ---

    def test_project_not_initialized(self):
        for name, data in [("missing", None), ("empty file", b""), ("not JSON", b"{")]:
            with self.subTest(name):
                if data is not None:
                    self.write_project(data=data)
                self.assert_run(self.push(), b"Project shop not initialized!\n", 1)
                self.assertEqual(self.server.requests, [])

    def test_walk_errors_send_nothing(self):
        gone = os.path.join(self.work, "gone")
        self.file("a.txt", b"a")
        self.file("sub/b.txt", b"b")
        os.makedirs(os.path.join(self.work, "folder"))
        os.symlink(os.path.join(self.work, "folder"), os.path.join(self.maps, "c-folder-link"))
        os.symlink(os.path.join(self.work, "nowhere"), os.path.join(self.maps, "d-broken"))
        m = self.maps
        cases = [
            ("missing map home", gone, "", f"stat {shown_path(gone)}", NO_SUCH_FILE),
            ("link to a folder", m,
             f"Pushing {shown(m, 'a.txt')} to server  /a.txt\n"
             f"Pushing {shown(m, 'c-folder-link')} to server  /c-folder-link\n",
             f"read {shown(m, 'c-folder-link')}",
             "is a folder (links to folders are not followed)"),
        ]
        for name, home, debug, where, cause in cases:
            with self.subTest(name):
                self.write_project(home=home)
                before = self.read_project()
                self.assert_stopped(self.push(), "", where, cause)
                # In debug mode the files up to the failing one are announced.
                self.assert_stopped(self.push("--debug"), debug, where, cause)
                self.assertEqual(self.read_project(), before)
        os.remove(os.path.join(self.maps, "c-folder-link"))
        with self.subTest("broken link"):
            if WINDOWS:
                self.skipTest("Wine leaves a broken link out of the folder listing")
            self.write_project()
            self.assert_stopped(self.push(), "", f"stat {shown(m, 'd-broken')}", NO_SUCH_FILE)

    @unittest.skipUnless(os.path.isfile("/proc/version"), "needs a /proc file system")
    def test_file_read_other_than_walked_sends_nothing(self):
        # A /proc file says it is empty and yet reads bytes: a stand-in, the
        # same on every run, for a file that grew while it was packed. One
        # byte past the walked size proves it.
        size = 1
        self.file("a.txt", b"a")
        self.file("z.txt", b"z")
        os.symlink("/proc/version", os.path.join(self.maps, "b-kernel"))
        m = self.maps
        cases = [
            ("link in the map home", m, shown(m, "b-kernel")),
            ("map home that is such a file", "/proc/version", shown_path("/proc/version")),
        ]
        for name, home, path in cases:
            for threads in ["1", None]:
                with self.subTest(name, threads=threads or "default"):
                    self.write_project(home=home)
                    before = self.read_project()
                    self.assert_run(self.push(CRV_PUSH_THREADS=threads),
                                    (f"Error processing files: read {path}: changed during the "
                                     f"push (walked 0 bytes, read {size})\n").encode(), 1)
                    self.assertEqual(self.server.requests, [])
                    self.assertEqual(self.read_project(), before)

    @unittest.skipIf(WINDOWS, "the Linux /proc file system")
    @unittest.skipUnless(os.path.exists("/proc/self/pagemap"), "needs a /proc file system")
    def test_files_without_end_are_not_read_on(self):
        """A file that keeps growing while the push reads it, or one that
        reports no size and reads without end, ends the push at once: it is
        read one byte past its walked size, never to its end."""
        self.file("a.txt", b"a")
        # Reports size 0 and reads 256 GiB; the system refuses a read of less
        # than 8 bytes from it, which ends the push as any read error does.
        os.symlink("/proc/self/pagemap", os.path.join(self.maps, "b-pagemap"))
        self.write_project()
        self.assert_run(self.push(), (f"Error processing files: read {self.maps}/b-pagemap: "
                                      f"Invalid argument\n").encode(), 1)
        self.assertEqual(self.server.requests, [])
        os.remove(os.path.join(self.maps, "b-pagemap"))

        # Extended without end while the push runs (sparse, so it costs no disk).
        growing = os.path.join(self.maps, "b-growing")
        stop, grown = threading.Event(), threading.Event()

        def extend():
            with open(growing, "wb") as f:
                size = 1 << 20
                while not stop.is_set() and size < (1 << 40):
                    os.ftruncate(f.fileno(), size)
                    grown.set()
                    size += 64 << 20
                    time.sleep(0.001)

        extender = threading.Thread(target=extend)
        extender.start()
        # A push that walked before the file was there sends the rest.
        grown.wait(timeout=60)
        try:
            run = self.push()
        finally:
            stop.set()
            extender.join()
        said = re.fullmatch(r"Error processing files: read .*b-growing: changed during the push "
                            r"\(walked (\d+) bytes, read (\d+)\)\n", run.out)
        self.assertIsNotNone(said, run.out)
        self.assertEqual(int(said[2]), int(said[1]) + 1)
        self.assertEqual((run.err, run.status), ("", 1))
        self.assertEqual(self.server.requests, [])

    def test_no_answer(self):
        self.file("a.txt", b"a")
        self.write_project()
        port = closed_port()
        run = self.push(CRV_GENERATOR_HOST=f"{{server}}.localhost:{port}")
        url = f"https://all.localhost:{port}/api/generator/map/U1/shop"
        self.assertEqual(run.status, 1)
        lines = run.out_bytes.split(b"\n")
        self.assertEqual(lines[0] + b"\n", CLIENT_ERROR)
        self.assertTrue(lines[1].startswith(f'  Post "{url}": '.encode()), run.out)
        self.assertEqual(lines[2:], [b""])
        self.assertEqual(self.read_project(), project_file(self.maps))

    def test_answers_that_change_nothing(self):
        self.file("a.txt", b"a")
        cases = [
            ("500", Answer(500, "boom"), SERVER_ERROR),
            ("503 with JSON", Answer(503, json={"results": []}), SERVER_ERROR),
            ("599", Answer(599, "x"), SERVER_ERROR),
            ("404", Answer(404, json={"results": []}), STRANGE_ERROR),
            ("300 without a location", Answer(300, "x"), STRANGE_ERROR),
            ("600", Answer(600, "x"), STRANGE_ERROR),
            ("200 not JSON", Answer(200, "pushed"), DECODE_ERROR),
            ("200 empty", Answer(200, ""), DECODE_ERROR),
            ("204", Answer(204), DECODE_ERROR),
            ("200 results of the wrong type", Answer(200, json={"results": "M1"}), DECODE_ERROR),
        ]
        for name, answer, out in cases:
            with self.subTest(name):
                self.write_project()
                self.server.queue(answer)
                self.assert_run(self.push(), out, 1)
                self.assertEqual(self.read_project(), project_file(self.maps))

    def test_oversized_answer_changes_nothing(self):
        self.file("a.txt", b"a")
        url = f"https://all.localhost:{self.server.port}/api/generator/map/U1/shop"
        big = json.dumps({"results": [{"type": "map", "content": "M" * (16 << 20)}]}).encode()
        cases = [
            ("beyond 16 MiB", Answer(200, big)),
            ("gzip beyond 16 MiB", Answer(200, gzip.compress(big),
                                          headers=[("Content-Encoding", "gzip")])),
        ]
        for name, answer in cases:
            with self.subTest(name):
                self.write_project()
                self.server.queue(answer)
                self.assert_run(self.push(), CLIENT_ERROR + f'  Post "{url}": answer larger '
                                                            f'than 16 MiB refused\n'.encode(), 1)
                self.assertEqual(self.read_project(), project_file(self.maps))

    # --- what is stored ---

    def test_stored_last_push(self):
        self.file("a.txt", b"a")
        cases = [
            ("empty list", {"results": []}, '{\n    "results": []\n  }'),
            ("no results", {}, '{\n    "results": null\n  }'),
            ("null results", {"results": None}, '{\n    "results": null\n  }'),
            ("every result as received, escaped", {"results": [
                {"type": "map", "content": "M<1>", "extra": 1},
                {"Type": "second", "CONTENT": "caf\u00e9"}]},
             '{\n    "results": [\n      {\n        "type": "map",\n'
             '        "content": "M\\u003c1\\u003e"\n      },\n      {\n'
             '        "type": "second",\n        "content": "caf\u00e9"\n      }\n    ]\n  }'),
        ]
        for name, answer, stored in cases:
            with self.subTest(name):
                self.write_project()
                self.server.queue(Answer(201, json=answer))
                self.assert_run(self.push(), PUSHED)
                self.assertEqual(self.read_project(), project_file(self.maps, last_push=stored))
                self.assertEqual(self.read_project()[-1:], b"}")

    def test_gzip_answer_is_stored(self):
        self.file("a.txt", b"a")
        self.write_project()
        packed = gzip.compress(b'{"results":[{"type":"map","content":"M1"}]}')
        self.server.queue(Answer(200, packed, headers=[("Content-Encoding", "gzip")]))
        self.assert_run(self.push(), PUSHED)
        self.assertEqual(self.read_project(), project_file(self.maps, last_push=LAST_PUSH_ONE))
        self.assertEqual(self.server.requests[0].header("Accept-Encoding"), "gzip")

    def test_second_push_replaces_last_push_and_drops_unknown_members(self):
        self.file("a.txt", b"a")
        first = project_file(self.maps)[:-2] + b',\n  "Extra": true,\n  "MAINMINDMAP": "x"\n}'
        self.write_project(data=first)
        self.server.queue(Answer(200, json={"results": [{"type": "t", "content": "old"},
                                                        {"type": "t", "content": "more"}]}),
                          self.ok())
        self.assert_run(self.push(), PUSHED)
        self.assertNotIn(b"Extra", self.read_project())
        self.assertIn(b'"mainMindMap": "x"', self.read_project())
        self.assert_run(self.push(), PUSHED)
        stored = project_file(self.maps, last_push=LAST_PUSH_ONE).replace(
            b'"mainMindMap": "main.mm"', b'"mainMindMap": "x"')
        self.assertEqual(self.read_project(), stored)

    def test_failed_save_still_reports_the_push(self):
        self.file("a.txt", b"a")
        self.write_project()
        config = os.path.join(self.config_dir, "shop", "config.js")

        def block_the_save(request):
            # A folder in the file's place makes the save fail.
            os.remove(config)
            os.makedirs(config)
            return self.ok()

        self.server.handler = block_the_save
        run = self.push()
        self.assertEqual((run.out_bytes, run.status), (PUSHED, 1))
        self.assertTrue(run.err.startswith("Warning: the push result was not saved: "), run.err)
        self.assertEqual(run.err.count("\n"), 1, run.err)
        self.assertTrue(os.path.isdir(config))
        self.assertEqual(sorted(os.listdir(os.path.join(self.config_dir, "shop"))),
                         ["config.js", "config.js.lock"])

    def test_init_during_the_push_is_kept(self):
        self.file("a.txt", b"a")
        self.write_project()
        with open(os.path.join(self.config_dir, "authorization.js"), "wb") as f:
            f.write(b'{"email": "a@b.c", "machine": "m", "server": "eu", "user": {"uid": "U2"}}')
        other = os.path.join(self.work, "other")
        os.makedirs(other)

        def init_meanwhile(request):
            run = run_crv("init", "shop", "other.mm", env=self.server.env(self.home), cwd=other)
            self.assertEqual(run.status, 0, run.out)
            return self.ok()

        self.server.handler = init_meanwhile
        before_init = self.read_project()
        run = self.push()
        self.assertEqual((run.out_bytes, run.status), (PUSHED, 1))
        self.assertEqual(
            run.err, "Warning: project shop changed during the push; the push result was not saved\n")
        stored = self.read_project()
        self.assertNotEqual(stored, before_init)
        self.assertIn(b'"mainMindMap": "other.mm"', stored)
        self.assertIn(b'"uid": "U2"', stored)
        self.assertNotIn(b"lastPush", stored)

    def test_push_during_the_push_still_stores_the_later_answer(self):
        # Only a changed project stops the store: a last push written by
        # another push meanwhile is simply replaced.
        self.file("a.txt", b"a")
        self.write_project()

        def other_push_meanwhile(request):
            self.write_project(data=project_file(self.maps, last_push=LAST_PUSH_ONE.replace(
                "M1", "EARLIER")))
            return self.ok()

        self.server.handler = other_push_meanwhile
        self.assert_run(self.push(), PUSHED)
        self.assertEqual(self.read_project(), project_file(self.maps, last_push=LAST_PUSH_ONE))

    def test_project_removed_during_the_push(self):
        self.file("a.txt", b"a")
        self.write_project()

        def remove_meanwhile(request):
            shutil.rmtree(os.path.join(self.config_dir, "shop"))
            return self.ok()

        self.server.handler = remove_meanwhile
        run = self.push()
        self.assertEqual((run.out_bytes, run.status), (PUSHED, 1))
        self.assertEqual(
            run.err, "Warning: project shop changed during the push; the push result was not saved\n")
        self.assertFalse(os.path.exists(os.path.join(self.config_dir, "shop")))


if __name__ == "__main__":
    unittest.main()
