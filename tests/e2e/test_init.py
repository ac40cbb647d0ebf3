"""End-to-end cases of `crv init <project> <mainMindMap>`."""
import os
import shutil
import subprocess
import unittest

from crvtest import CRV, WINDOWS, TempHomeCase, clean_env, run_crv, shown_path

NO_AUTH = b"Error loading authorization. Have you run 'corvela authorize' yet?\n"

AUTHORIZATION = (b'{\n  "email": "a@b.c",\n  "machine": "box",\n  "server": "prod",\n'
                 b'  "user": {\n    "uid": "U1"\n  },\n  "createdAt": 1712000000000\n}')


def configured(project, main_mind_map, home):
    return (f"Project {project} configured:\n"
            f"  with main mind map: {main_mind_map}\n"
            f"  located at home folder: {home}\n").encode()


def project_file(uid, server, project, main_mind_map, home):
    """The stored form for values that need no escaping but the backslashes
    of a Windows path."""
    home = home.replace("\\", "\\\\")
    return (f'{{\n  "uid": "{uid}",\n  "server": "{server}",\n  "project": "{project}",\n'
            f'  "mainMindMap": "{main_mind_map}",\n  "mainMindMapHome": "{home}"\n}}').encode()


NSS_WRAPPER = "/usr/lib/x86_64-linux-gnu/libnss_wrapper.so"


def with_password_home(env, home, folder):
    """`env` in which the password database names `home` as this user's home
    folder (through the NSS wrapper library, its files written in `folder`);
    skips without the library."""
    if not os.path.exists(NSS_WRAPPER):
        raise unittest.SkipTest(f"needs {NSS_WRAPPER} (package libnss-wrapper)")
    passwd, group = os.path.join(folder, "passwd"), os.path.join(folder, "group")
    with open(passwd, "w") as f:
        f.write(f"user:x:{os.getuid()}:{os.getgid()}:user:{home}:/bin/sh\n")
    with open(group, "w") as f:
        f.write(f"user:x:{os.getgid()}:\n")
    env = dict(env, LD_PRELOAD=NSS_WRAPPER, NSS_WRAPPER_PASSWD=passwd, NSS_WRAPPER_GROUP=group)
    # A sanitizer build wants its runtime loaded first; the wrapper comes
    # before it here, which is harmless.
    env["ASAN_OPTIONS"] = env.get("ASAN_OPTIONS", "") + ":verify_asan_link_order=0"
    return env


class InitTest(TempHomeCase):
    def setUp(self):
        super().setUp()
        self.config_dir = os.path.join(self.home, ".corvela")
        self.cwd = shown_path(os.path.realpath(self.work))

    def write_authorization(self, data=AUTHORIZATION, config_dir=None):
        config_dir = config_dir or self.config_dir
        os.makedirs(config_dir, exist_ok=True)
        with open(os.path.join(config_dir, "authorization.js"), "wb") as f:
            f.write(data)

    def read(self, *parts):
        with open(os.path.join(self.config_dir, *parts), "rb") as f:
            return f.read()

    def init(self, *args, cwd=None, env=None):
        return run_crv(*args, env=env or self.env(), cwd=cwd or self.work)

    def assert_run(self, run, out, status=0):
        self.assertEqual((run.out_bytes, run.err_bytes, run.status), (out, b"", status))

    def assert_failed(self, run, out):
        self.assert_run(run, out, 1)

    def test_before_authorize(self):
        for name, args in [("init", ("init", "shop", "main.mm")), ("alias", ("i", "shop", "m"))]:
            with self.subTest(name):
                self.assert_failed(self.init(*args), NO_AUTH)
                self.assertFalse(os.path.exists(self.config_dir))

    def test_after_authorize(self):
        self.write_authorization()
        for name, args in [("init", ("init", "shop", "main.mm")), ("alias", ("i", "shop", "main.mm"))]:
            with self.subTest(name):
                self.assert_run(self.init(*args), configured("shop", "main.mm", self.cwd))
                text = self.read("shop", "config.js")
                self.assertEqual(text, project_file("U1", "prod", "shop", "main.mm", self.cwd))
                self.assertEqual(text[-1:], b"}")
                if WINDOWS:
                    continue  # no permission bits there
                self.assertEqual(os.stat(os.path.join(self.config_dir, "shop")).st_mode & 0o777, 0o755)
                self.assertEqual(
                    os.stat(os.path.join(self.config_dir, "shop", "config.js")).st_mode & 0o777, 0o644)
                self.assertEqual(sorted(os.listdir(self.config_dir)), ["authorization.js", "shop"])

    def test_second_init_from_another_folder_drops_last_push(self):
        self.write_authorization()
        os.makedirs(os.path.join(self.config_dir, "shop"))
        pushed = project_file("OLD", "old", "shop", "x.mm", "/elsewhere")[:-2] + (
            b',\n  "lastPush": {\n    "results": [\n      {\n        "type": "T",\n'
            b'        "content": "C"\n      }\n    ]\n  }\n}')
        with open(os.path.join(self.config_dir, "shop", "config.js"), "wb") as f:
            f.write(pushed)
        other = os.path.join(self.work, "other")
        os.makedirs(other)
        shown = shown_path(os.path.realpath(other))
        self.assert_run(self.init("init", "shop", "main.mm", cwd=other),
                        configured("shop", "main.mm", shown))
        self.assertEqual(self.read("shop", "config.js"),
                         project_file("U1", "prod", "shop", "main.mm", shown))

    def test_stored_values(self):
        cases = [
            ("empty server",
             AUTHORIZATION.replace(b'"server": "prod"', b'"server": ""'),
             ("shop", "main.mm"), "shop",
             project_file("U1", "", "shop", "main.mm", self.cwd)),
            ("null server and keys in capitals",
             b'{"SERVER":null,"User":{"UID":"U2"},"extra":[1]}',
             ("shop", "main.mm"), "shop",
             project_file("U2", "", "shop", "main.mm", self.cwd)),
            ("project name with a blank", AUTHORIZATION, ("my shop", "main.mm"), "my shop",
             project_file("U1", "prod", "my shop", "main.mm", self.cwd)),
            ("escaped characters", AUTHORIZATION, ("p", 'a<b>&"c\\d\u00e9\u2028.mm'), "p",
             project_file("U1", "prod", "p", 'a\\u003cb\\u003e\\u0026\\"c\\\\d\u00e9\\u2028.mm',
                          self.cwd)),
            ("nested project name", AUTHORIZATION, ("a/b", "m"), os.path.join("a", "b"),
             project_file("U1", "prod", "a/b", "m", self.cwd)),
        ]
        for name, authorization, args, folder, want in cases:
            with self.subTest(name):
                self.write_authorization(authorization)
                self.assert_run(self.init("init", *args), configured(*args, self.cwd))
                self.assertEqual(self.read(folder, "config.js"), want)

    def test_names_outside_ascii(self):
        self.write_authorization()
        folder = os.path.join(self.work, "carte \u5730\u56f3")
        os.makedirs(folder)
        shown = shown_path(os.path.realpath(folder))
        self.assert_run(self.init("init", "caf\u00e9", "\u5730\u56f3.mm", cwd=folder),
                        configured("caf\u00e9", "\u5730\u56f3.mm", shown))
        self.assertEqual(self.read("caf\u00e9", "config.js"),
                         project_file("U1", "prod", "caf\u00e9", "\u5730\u56f3.mm", shown))

    @unittest.skipIf(WINDOWS, "the password database is a POSIX one")
    def test_home_from_the_password_database_without_home(self):
        pw_home = os.path.join(self._tmp.name, "pw-home")
        self.write_authorization(config_dir=os.path.join(pw_home, ".corvela"))
        for name, env in [("empty", clean_env("")), ("unset", clean_env())]:
            with self.subTest(name):
                run = self.init("init", "shop", "m", env=with_password_home(env, pw_home, self._tmp.name))
                self.assert_run(run, configured("shop", "m", self.cwd))
                with open(os.path.join(pw_home, ".corvela", "shop", "config.js"), "rb") as f:
                    self.assertEqual(f.read(), project_file("U1", "prod", "shop", "m", self.cwd))
                # Nothing of the account lands in the folder the command ran in.
                self.assertEqual(os.listdir(self.work), [])
                shutil.rmtree(os.path.join(pw_home, ".corvela", "shop"))

    def test_relative_config_folder_without_any_home(self):
        if not WINDOWS:
            # The password database knows no home folder either.
            def no_home(env):
                return with_password_home(env, "", self._tmp.name)
        else:
            def no_home(env):
                return env
        local = os.path.join(self.work, ".corvela")
        self.write_authorization(config_dir=local)
        for name, env in [("empty", clean_env("")), ("unset", clean_env())]:
            with self.subTest(name):
                self.assert_run(self.init("init", "shop", "m", env=no_home(env)),
                                configured("shop", "m", self.cwd))
                with open(os.path.join(local, "shop", "config.js"), "rb") as f:
                    self.assertEqual(f.read(), project_file("U1", "prod", "shop", "m", self.cwd))
                shutil.rmtree(os.path.join(local, "shop"))
        # Another working folder has no .corvela of its own.
        other = os.path.join(self._tmp.name, "other")
        os.makedirs(other)
        self.assert_failed(self.init("init", "shop", "m", cwd=other, env=no_home(clean_env(""))),
                           NO_AUTH)
        self.assertEqual(os.listdir(other), [])

    def test_unusable_authorization(self):
        cases = [
            ("empty file", b""),
            ("not JSON", b"authorized"),
            ("createdAt as text", b'{"createdAt":"1712000000000"}'),
            ("uid as number", b'{"user":{"uid":7}}'),
            ("byte-order mark", b"\xef\xbb\xbf" + AUTHORIZATION),
            ("trailing data", AUTHORIZATION + b"x"),
            ("NUL after the value", AUTHORIZATION + b"\0"),
            ("NUL and a second record", AUTHORIZATION + b'\0{"user":{"uid":"EVIL"}}'),
            ("NUL after white space", AUTHORIZATION + b"  \n\0xyz"),
        ]
        for name, data in cases:
            with self.subTest(name):
                self.write_authorization(data)
                self.assert_failed(self.init("init", "shop", "m"), NO_AUTH)
                self.assertEqual(os.listdir(self.config_dir), ["authorization.js"])

    def test_unreadable_authorization(self):
        os.makedirs(os.path.join(self.config_dir, "authorization.js"))
        with self.subTest("folder in its place"):
            self.assert_failed(self.init("init", "shop", "m"), NO_AUTH)
        os.rmdir(os.path.join(self.config_dir, "authorization.js"))
        if os.geteuid() == 0:
            return  # root reads files whatever their permission bits
        self.write_authorization()
        os.chmod(os.path.join(self.config_dir, "authorization.js"), 0)
        with self.subTest("no read permission"):
            self.assert_failed(self.init("init", "shop", "m"), NO_AUTH)
            self.assertEqual(os.listdir(self.config_dir), ["authorization.js"])

    def test_project_folder_cannot_be_made(self):
        self.write_authorization()
        with open(os.path.join(self.config_dir, "shop"), "wb") as f:
            f.write(b"x")
        with open(os.path.join(self.config_dir, "a"), "wb") as f:
            f.write(b"x")
        config_dir = shown_path(self.config_dir)
        sep = "\\" if WINDOWS else "/"
        # None: the reason is the system's own wording, whatever it is.
        not_a_folder = None if WINDOWS else "Not a directory"
        cases = [
            ("file in the project folder's place", "shop",
             f"open {config_dir}{sep}shop{sep}config.js: ", not_a_folder),
            ("file in a parent folder's place", "a/b",
             f"mkdir {config_dir}{sep}a: ", "not a directory"),
        ]
        for name, project, error, reason in cases:
            with self.subTest(name):
                run = self.init("init", project, "m")
                prefix = f"Error saving project configuration: {error}".encode()
                if reason is None:
                    self.assertEqual((run.err_bytes, run.status), (b"", 1))
                    self.assertTrue(run.out_bytes.startswith(prefix), run.out_bytes)
                    self.assertRegex(run.out_bytes[len(prefix):], rb"^[^\n]+\n$")
                else:
                    self.assert_failed(run, prefix + reason.encode() + b"\n")
                self.assertEqual(self.read("shop"), b"x")
                self.assertEqual(sorted(os.listdir(self.config_dir)),
                                 ["a", "authorization.js", "shop"])

    def test_names_that_leave_the_configuration_folder_are_refused(self):
        self.write_authorization()
        outside = os.path.join(self.home, "x")
        cases = [
            ("parent element", "../x"),
            ("two levels up", "../../x"),
            ("up inside a nested name", "a/../../x"),
            ("the parent itself", ".."),
            ("absolute", outside),
        ]
        if WINDOWS:
            cases += [("backslash parent", "..\\x"), ("drive relative", "C:x")]
        for name, project in cases:
            with self.subTest(name):
                run = self.init("init", project, "m")
                self.assert_failed(run, (
                    f'Error saving project configuration: project name "{project}" must name '
                    f"a folder inside the configuration folder\n").encode())
                self.assertEqual(os.listdir(self.config_dir), ["authorization.js"])
                self.assertFalse(os.path.exists(os.path.join(self.home, "x")))
                self.assertFalse(os.path.exists(os.path.join(self.work, "x")))
        # Nested names and names that only look odd stay inside.
        for project in ["a/b", "a/./b", "..x"]:
            with self.subTest(project):
                self.assert_run(self.init("init", project, "m"), configured(project, "m", self.cwd))
                self.assertTrue(os.path.isfile(
                    os.path.join(self.config_dir, *project.split("/"), "config.js")))
        self.assertEqual(os.listdir(os.path.join(self.config_dir, "a")), ["b"])
        self.assertEqual(sorted(os.listdir(os.path.join(self.config_dir, "a", "b"))),
                         ["config.js", "config.js.lock"])

    def test_other_commands_read_escaping_names_as_not_initialized(self):
        # A project file outside the configuration folder, where "../x" would
        # lead, is never read.
        os.makedirs(os.path.join(self.home, "x"))
        with open(os.path.join(self.home, "x", "config.js"), "wb") as f:
            f.write(project_file("U1", "", "x", "m", self.cwd)[:-2] +
                    b',\n  "lastPush": {"results": [{"type": "t", "content": "C"}]}\n}')
        for command in ["push", "check", "load"]:
            with self.subTest(command):
                self.assert_failed(self.init(command, "../x"), b"Project ../x not initialized!\n")
        run = self.init("generate", "../x", "java", "spring")
        self.assertEqual((run.out_bytes, run.err_bytes, run.status),
                         (b"", b"Project ../x not initialized!\n", 1))

    @unittest.skipIf(WINDOWS, "named pipes and devices are made differently there")
    def test_stored_files_that_are_not_regular_are_refused_at_once(self):
        os.makedirs(os.path.join(self.config_dir, "shop"))
        os.mkfifo(os.path.join(self.config_dir, "authorization.js"))
        os.mkfifo(os.path.join(self.config_dir, "shop", "config.js"))
        os.makedirs(os.path.join(self.config_dir, "dev"))
        os.symlink("/dev/zero", os.path.join(self.config_dir, "dev", "config.js"))
        # Each would block or read forever if it were opened as a file.
        self.assert_failed(self.init("init", "shop", "m"), NO_AUTH)
        self.assert_failed(self.init("check", "shop"), b"Project shop not initialized!\n")
        self.assert_failed(self.init("check", "dev"), b"Project dev not initialized!\n")

    @unittest.skipIf(WINDOWS, "sparse files are made differently there")
    def test_oversized_stored_files_are_refused(self):
        os.makedirs(os.path.join(self.config_dir, "big"))
        with open(os.path.join(self.config_dir, "authorization.js"), "wb") as f:
            f.truncate(65 << 20)
        with open(os.path.join(self.config_dir, "big", "config.js"), "wb") as f:
            f.truncate(65 << 20)
        self.assert_failed(self.init("init", "shop", "m"), NO_AUTH)
        self.assert_failed(self.init("check", "big"), b"Project big not initialized!\n")

    @unittest.skipIf(WINDOWS, "process ids are checked through other calls there")
    def test_save_removes_temporary_files_of_dead_saves(self):
        self.write_authorization()
        folder = os.path.join(self.config_dir, "shop")
        os.makedirs(folder)
        gone = subprocess.Popen(["true"])
        gone.wait()
        stale = [f"config.js.tmp{gone.pid}-1", f"config.js.tmp{gone.pid}-22"]
        kept = [f"config.js.tmp{os.getpid()}-3",  # a save still in progress
                f"other.js.tmp{gone.pid}-4", "config.js.tmpx-5", "notes.txt"]
        for name in stale + kept:
            with open(os.path.join(folder, name), "wb") as f:
                f.write(b"{")
        self.assert_run(self.init("init", "shop", "m"), configured("shop", "m", self.cwd))
        self.assertEqual(sorted(os.listdir(folder)),
                         sorted(kept + ["config.js", "config.js.lock"]))

    @unittest.skipIf(WINDOWS, "Wine hands over a name that is not UTF-8 converted")
    def test_names_that_are_not_utf8_are_refused(self):
        self.write_authorization()
        folder = os.path.join(self.work.encode(), b"caf\xe9")
        os.makedirs(folder)
        cwd = os.path.realpath(folder).decode("utf-8", "backslashreplace")
        cases = [
            ("working folder", folder, "m",
             f'the working folder "{cwd}" is not valid UTF-8'),
            ("main mind map", self.work, b"m\xff.mm",
             'the main mind map name "m\\xff.mm" is not valid UTF-8'),
        ]
        for name, where, main_mind_map, reason in cases:
            with self.subTest(name):
                run = self.init("init", "shop", main_mind_map, cwd=where)
                self.assert_failed(
                    run, f"Error saving project configuration: {reason}\n".encode())
                self.assertEqual(os.listdir(self.config_dir), ["authorization.js"])

    @unittest.skipIf(WINDOWS, "Windows cannot remove a process's working folder")
    def test_working_folder_gone(self):
        self.write_authorization()
        gone = os.path.join(self.work, "gone")
        os.makedirs(gone)
        proc = subprocess.run(
            ["sh", "-c", 'cd "$1" && rmdir "$1" && exec "$2" init shop m', "sh", gone, CRV],
            env=self.env(), capture_output=True, timeout=60)
        self.assertEqual((proc.stdout, proc.stderr, proc.returncode),
                         (b"Error getting current directory: getwd: No such file or directory\n",
                          b"", 1))
        self.assertEqual(os.listdir(self.config_dir), ["authorization.js"])


if __name__ == "__main__":
    unittest.main()
