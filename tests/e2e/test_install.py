# SPDX-License-Identifier: GPL-3.0-or-later
"""Zelvo installed like a desktop program: `cmake --install` into a prefix, then the installed
program started by a user who cannot write into its folder and by the folder's owner."""

import configparser
import glob
import os
import shutil
import stat
import subprocess
import tempfile
import unittest

from desktop import as_other_user_reason, DesktopTestCase, Zelvo, binary_has, wait_until

NOBODY = 65534
MAIN = "Zelvo for Windows"


class Installed(DesktopTestCase):

    desktop_sound = False

    @classmethod
    def setUpClass(cls):
        build = os.environ.get("ZELVO_BUILD_DIR")
        cmake = os.environ.get("ZELVO_CMAKE") or shutil.which("cmake")
        if not build or not cmake:
            raise unittest.SkipTest("ZELVO_BUILD_DIR / ZELVO_CMAKE not set")
        cls.prefix = tempfile.mkdtemp(prefix="zelvo-prefix-")
        os.chmod(cls.prefix, 0o755)
        r = subprocess.run([cmake, "--install", build, "--prefix", cls.prefix], capture_output=True, text=True,
                           timeout=120)
        if r.returncode != 0:
            shutil.rmtree(cls.prefix, True)
            raise AssertionError(f"cmake --install failed: {r.stdout}{r.stderr}")
        super().setUpClass()

    @classmethod
    def tearDownClass(cls):
        super().tearDownClass()
        shutil.rmtree(cls.prefix, True)

    def test_programs_desktop_entry_and_icon_are_in_place(self):
        for name in ("zelvo", "zelvo-cli"):
            path = os.path.join(self.prefix, "bin", name)
            self.assertTrue(os.access(path, os.X_OK), f"{path} is installed and executable")
        entries = glob.glob(os.path.join(self.prefix, "share", "applications", "*.desktop"))
        self.assertEqual(len(entries), 1, f"one desktop entry in share/applications: {entries}")
        entry = configparser.ConfigParser(interpolation=None)
        entry.optionxform = str
        entry.read(entries[0])
        de = entry["Desktop Entry"]
        self.assertEqual(de.get("Type"), "Application")
        self.assertIn("Zelvo", de.get("Name", ""), "the menu shows the program by its name")
        self.assertEqual(de.get("Exec", "").split()[0].rsplit("/", 1)[-1], "zelvo")
        icon = de.get("Icon", "")
        self.assertTrue(icon, "the entry names an icon")
        icons = glob.glob(os.path.join(self.prefix, "share", "icons", "hicolor", "*", "apps", icon + ".*"))
        self.assertTrue(icons, f"icon {icon!r} is installed under share/icons/hicolor")
        metainfo = glob.glob(os.path.join(self.prefix, "share", "metainfo", "*.metainfo.xml"))
        self.assertEqual(len(metainfo), 1, f"one AppStream file in share/metainfo: {metainfo}")
        if shutil.which("appstreamcli"):
            r = subprocess.run(["appstreamcli", "validate", "--no-net", metainfo[0]], capture_output=True, text=True,
                               timeout=60)
            self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        for name in ("zelvo", "zelvo-cli"):
            page = os.path.join(self.prefix, "share", "man", "man1", name + ".1")
            self.assertTrue(os.path.isfile(page), f"the manual page {page} is installed")
            r = subprocess.run(["groff", "-man", "-ww", "-z", page], capture_output=True, text=True, timeout=30)
            self.assertEqual((r.returncode, r.stderr), (0, ""), f"{page} is a manual page without warnings")
        for name in ("zelvo", "zelvo-cli"):
            r = subprocess.run([os.path.join(self.prefix, "bin", name), "--version"], capture_output=True, text=True,
                               timeout=10, env={"PATH": os.environ.get("PATH", "")})
            self.assertEqual((r.returncode, r.stdout), (0, f"{name} 1.5\n"), r.stderr)
        if shutil.which("desktop-file-validate"):
            r = subprocess.run(["desktop-file-validate", entries[0]], capture_output=True, text=True, timeout=10)
            self.assertEqual(r.returncode, 0, r.stdout + r.stderr)

    def test_an_installed_program_keeps_its_files_in_the_users_data_folder(self):
        exe = os.path.join(self.prefix, "bin", "zelvo")
        if not binary_has(exe, "Add new folder"):
            self.skipTest("this build of zelvo lacks the folder commands (no text 'Add new folder')")
        # A user who cannot write the program's folder, and its owner, who can (an install into ~/.local, root
        # running a program of /usr/local): neither keeps notes beside the program.
        for user in (NOBODY, None):
            with self.subTest("another user" if user is not None else "the folder's owner"):
                if user is not None and as_other_user_reason():
                    self.skipTest(as_other_user_reason())
                self.check_notes_in_the_data_folder(exe, user)

    def check_notes_in_the_data_folder(self, exe, uid):
        home = tempfile.mkdtemp(prefix="zelvo-home-")
        self.addCleanup(shutil.rmtree, home, True)
        data_home = os.path.join(home, ".local", "share")
        os.makedirs(data_home)
        user = Zelvo(self.desktop, None, root=os.path.join(self.prefix, "bin"))
        self.addCleanup(user.cleanup)
        if uid is not None:
            for dirpath, dirnames, _ in os.walk(home):
                os.chown(dirpath, uid, uid)
            os.chown(user.runtime_dir, uid, uid)
        env = user.env(HOME=home, XDG_DATA_HOME=data_home, XDG_CONFIG_HOME=os.path.join(home, ".config"))
        proc = user.start(exe=exe, env=env, user=uid)
        self.zelvo = user  # for the failure report
        wid = self.window(MAIN, proc)
        self.desktop.key("alt+a", wid=wid)
        dlg = self.window("Add new folder", proc)
        self.desktop.type("Installed")
        self.desktop.key("Return")
        self.gone(dlg)
        self.desktop.activate(wid)
        self.desktop.type("works")
        self.desktop.key("ctrl+s")
        self.shot("installed-saved")

        def found(name):
            return glob.glob(os.path.join(data_home, "**", name), recursive=True)
        notebooks = wait_until(lambda: found("Zelvo.zlv"), 10)
        self.assertTrue(notebooks, f"no Zelvo.zlv under {data_home}")
        self.assertEqual(os.path.dirname(notebooks[0]), os.path.join(data_home, "zelvo"),
                         "the user's data folder of the program, as the README says")
        self.assertEqual(stat.S_IMODE(os.stat(os.path.dirname(notebooks[0])).st_mode), 0o700,
                         "the notes' folder is the user's alone")
        with open(notebooks[0], "rb") as f:
            self.assertEqual(f.read(), b"[Installed]\r\n works\r\n\r\n")
        self.desktop.key("alt+x", wid=wid)
        self.assertEqual(self.exits(proc), 0)
        self.assertTrue(found("Zelvo.ini"), f"no Zelvo.ini under {data_home}")
        self.assertEqual(os.path.dirname(found("Zelvo.ini")[0]), os.path.dirname(notebooks[0]))
        self.assertEqual(sorted(os.listdir(os.path.join(self.prefix, "bin"))), ["zelvo", "zelvo-cli"])

if __name__ == "__main__":
    unittest.main()
