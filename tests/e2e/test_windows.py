# SPDX-License-Identifier: GPL-3.0-or-later
"""The Windows build under Wine: zelvo.exe on an X desktop, and the Linux and Windows zelvo-cli reading
each other's notebooks. Run by scripts/windows/build.sh (make windows), which names the Windows programs'
folder (ZELVO_WINDOWS_BIN), the portable zip (ZELVO_WINDOWS_ZIP) and the Linux zelvo-cli (ZELVO_CLI); scripts/windows/wine-run.sh runs Wine."""

import json
import os
import shutil
import subprocess
import tempfile
import unittest
import zipfile

from desktop import Desktop, DesktopError, env_path, missing_tools, stop_process, wait_until
from notebook import Cli, plain_notebook

HERE = os.path.dirname(os.path.abspath(__file__))
WINE_RUN = os.path.join(HERE, "..", "..", "scripts", "windows", "wine-run.sh")
MAIN = "Zelvo for Windows"

# Folders that a change of line ends, of code pages or of the streams' text mode would alter.
FOLDERS = [
    ("Work", "line one\r\nline two\nlast\n"),
    ("Caf\u00e9 \u2013 \u65e5\u672c", "\u00fc\u00f1\u00ee\u00e7\u00f8d\u00e9 \U0001F600\n"),
    ("Empty", ""),
    ("Long", "x" * 70000 + "\n" + "0123456789" * 500 + "\n"),
]


def windows_bin():
    path = env_path("ZELVO_WINDOWS_BIN")
    if not path:
        raise unittest.SkipTest("ZELVO_WINDOWS_BIN names no Windows build (make windows)")
    return path


class WineCli(Cli):
    """zelvo-cli.exe, run under Wine."""

    def run(self, args, stdin="", timeout=120, env=None, user=None, groups=()):
        cmd = [WINE_RUN, self.path, *args]
        try:
            return subprocess.run(cmd, input=stdin.encode(), capture_output=True, timeout=timeout, env=env)
        except subprocess.TimeoutExpired as e:
            return subprocess.CompletedProcess(cmd, 124, e.stdout or b"", (e.stderr or b"") + b"\n(timed out)")


class CliAcrossSystems(unittest.TestCase):
    """Each zelvo-cli reads what the other wrote, to the byte."""

    def setUp(self):
        self.linux = Cli()
        self.windows = WineCli(os.path.join(windows_bin(), "zelvo-cli.exe"))
        if self.linux.available():
            self.skipTest(self.linux.available())
        self.dir = tempfile.mkdtemp(prefix="zelvo-windows-cli-")
        self.addCleanup(shutil.rmtree, self.dir, ignore_errors=True)
        self.json = os.path.join(self.dir, "in.json")
        with open(self.json, "w", encoding="utf-8") as f:
            json.dump({"folders": [{"name": n, "text": t} for n, t in FOLDERS]}, f)

    def test_each_reads_what_the_other_wrote(self):
        clis = {"linux": self.linux, "windows": self.windows}
        for writer, reader in (("linux", "windows"), ("windows", "linux")):
            for password, extra in ((None, []), ("s3cr\u00e9t", []), ("s3cr\u00e9t", ["--strong"])):
                with self.subTest(writer=writer, password=password, extra=extra):
                    notebook = os.path.join(self.dir, f"{writer}-{len(extra)}-{password is None}.zlv")
                    stdin = (password or "") + "\n"
                    made = clis[writer].run(["import", *extra, "--password-stdin", self.json, notebook], stdin=stdin)
                    self.assertEqual(made.returncode, 0, made.stderr.decode(errors="replace"))
                    own = clis[writer].export(notebook, password)
                    other = clis[reader].export(notebook, password)
                    self.assertEqual(own.returncode, 0, own.stderr.decode(errors="replace"))
                    self.assertEqual(other.returncode, 0, other.stderr.decode(errors="replace"))
                    self.assertEqual(other.stdout, own.stdout)
                    self.assertEqual([(f["name"], f["text"]) for f in json.loads(other.stdout)["folders"]],
                                     [(n, t.replace("\r\n", "\n")) for n, t in FOLDERS])
                    if password is None:  # the plain format: the bytes themselves are the same
                        with open(notebook, "rb") as f:
                            self.assertEqual(f.read(), plain_notebook(FOLDERS))
                    wrong = clis[reader].export(notebook, "wrong")
                    if password is not None:
                        self.assertNotEqual(wrong.returncode, 0)


class WindowOnWine(unittest.TestCase):
    """zelvo.exe as a user meets it: start, add a folder, type, Ctrl+S; the file is the notebook that the
    Linux zelvo-cli reads."""

    @classmethod
    def setUpClass(cls):
        cls.bin = windows_bin()
        missing = missing_tools("Xvfb", "openbox", "xdotool", "xwininfo", "import", "trayer")
        if missing:
            raise unittest.SkipTest("tools missing: " + " ".join(missing))
        try:
            cls.desktop = Desktop(tray=True, sound=False).start()
        except DesktopError as e:
            raise unittest.SkipTest(f"no desktop: {e}")

    @classmethod
    def tearDownClass(cls):
        cls.desktop.stop()

    def setUp(self):
        # The portable copy as a user unpacks it (ZELVO_WINDOWS_ZIP), else the programs with their DLLs and
        # plugins; a Zelvo.ini beside them keeps the notes there.
        root = tempfile.mkdtemp(prefix="zelvo-windows-prog-")
        self.addCleanup(shutil.rmtree, root, ignore_errors=True)
        archive = env_path("ZELVO_WINDOWS_ZIP")
        if archive:
            with zipfile.ZipFile(archive) as z:
                z.extractall(root)
            self.dir = os.path.join(root, "Zelvo")
        else:
            self.dir = root
            shutil.copytree(self.bin, self.dir, dirs_exist_ok=True,
                            ignore=shutil.ignore_patterns("*_test.exe", "Qt6Test.dll"))
        open(os.path.join(self.dir, "Zelvo.ini"), "wb").close()
        self.notebook = os.path.join(self.dir, "Zelvo.zlv")

    def start(self):
        env = self.desktop.base_env()
        if os.environ.get("ZELVO_WINEPREFIX"):
            env["ZELVO_WINEPREFIX"] = os.environ["ZELVO_WINEPREFIX"]
        self.log = open(os.path.join(self.desktop.log_dir, "zelvo-exe.log"), "w+b")
        proc = subprocess.Popen([WINE_RUN, os.path.join(self.dir, "zelvo.exe")], cwd=self.dir, env=env,
                                stdout=self.log, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL,
                                start_new_session=True)
        self.addCleanup(self.log.close)
        self.addCleanup(stop_process, proc)
        return proc

    def window(self, title, timeout=60):
        wid = self.desktop.find_window(title, timeout=timeout)
        if not wid:
            self.desktop.screenshot(f"windows-no-{title}")
            self.log.seek(0)
            self.fail(f"no window {title!r} of zelvo.exe within {timeout}s:\n{self.desktop.describe()}\n"
                      f"{self.log.read()[-3000:].decode(errors='replace')}")
        return wid

    def file_is(self, expected, timeout=20):
        def now():
            try:
                with open(self.notebook, "rb") as f:
                    return f.read()
            except OSError:
                return None
        wait_until(lambda: now() == expected, timeout)
        self.assertEqual(now(), expected)

    def test_add_type_save_and_the_linux_cli_reads_it(self):
        cli = Cli()
        if cli.available():
            self.skipTest(cli.available())
        proc = self.start()
        wid = self.window(MAIN)
        self.desktop.key("alt+a", wid=wid)
        dialog = self.window("Add new folder")
        self.desktop.type("Ideas")
        self.desktop.key("Return")
        self.assertTrue(self.desktop.window_gone(dialog, 15), "the Add dialog stays")
        self.desktop.activate(wid)  # activation puts the keyboard focus into the text area
        self.desktop.type("typed on Windows")
        self.desktop.key("ctrl+s")
        self.file_is(plain_notebook([("Ideas", "typed on Windows")]))
        self.assertEqual(cli.export_folders(self.notebook), [("Ideas", "typed on Windows\n")])
        self.desktop.screenshot("windows-saved")
        self.desktop.key("alt+x", wid=wid)
        try:
            status = proc.wait(30)
        except subprocess.TimeoutExpired:
            self.fail("zelvo.exe still runs 30s after Alt+X")
        if status != 0:
            self.log.seek(0)
            self.fail(f"zelvo.exe ended with {status} after Alt+X:\n{self.log.read()[-4000:].decode(errors='replace')}")
        self.assertEqual(sorted(n for n in os.listdir(self.dir) if n.startswith(".Zelvo.zlv")), [],
                         "no temporary or lock file is left beside the notebook")


if __name__ == "__main__":
    unittest.main()
