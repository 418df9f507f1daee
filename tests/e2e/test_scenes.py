# SPDX-License-Identifier: GPL-3.0-or-later
"""Zelvo on a real X desktop, scene by scene, as a user meets it."""

import os
import shutil
import subprocess
import tempfile
import time
import unittest

from desktop import SOUND_PLUGIN, DesktopTestCase, mapped, wait_until
from notebook import plain_notebook, temp_files, usable_cli

MAIN = "Zelvo for Windows"
PROMPT = "Zelvo for windows"  # the password prompt's caption differs from the window's by one letter
LITTLE = "Little Zelvo"


class Scenes(DesktopTestCase):

    def cli(self):
        return usable_cli()

    def add_folder(self, wid, proc, name):
        self.desktop.key("alt+a", wid=wid)
        dlg = self.window("Add new folder", proc)
        self.desktop.type(name)
        self.desktop.key("Return")
        self.gone(dlg)

    def quit(self, wid, proc):
        self.desktop.key("alt+x", wid=wid)
        self.assertEqual(self.exits(proc), 0, "exit status of zelvo after Alt+X")

    # 1 ------------------------------------------------------------------------------------------
    def test_first_start_in_an_empty_folder(self):
        # The program alone in its folder, as `make run` starts the build's: not a portable copy, so the notes
        # go to the user's data folder and the program's folder stays as it was.
        self.require_texts("Add new folder")
        os.unlink(self.zelvo.settings)
        program_files = sorted(os.listdir(self.zelvo.dir))
        data_home = tempfile.mkdtemp(prefix="zelvo-data-")
        self.addCleanup(shutil.rmtree, data_home, True)
        data = os.path.join(data_home, "zelvo")
        notebook, settings = os.path.join(data, "Zelvo.zlv"), os.path.join(data, "Zelvo.ini")
        proc = self.start(env=self.zelvo.env(XDG_DATA_HOME=data_home))
        wid = self.window(MAIN, proc)
        self.shot("empty-notebook")
        # The empty notebook: the text area is disabled, so typing changes nothing; saving it gives
        # a file of CR LF alone.
        self.desktop.type("xyz", wid=wid)
        self.desktop.key("ctrl+s")
        self.file_becomes(notebook, b"\r\n")
        self.assertEqual(os.stat(notebook).st_mode & 0o777, 0o600, "a new data file is the user's only")

        self.add_folder(wid, proc, "Ideas")
        self.desktop.activate(wid)  # activation puts the keyboard focus into the text area
        self.desktop.type("a")
        self.desktop.key("ctrl+s")
        self.shot("one-folder-saved")
        self.file_becomes(notebook, bytes.fromhex("5B 49 64 65 61 73 5D 0D 0A 20 61 0D 0A 0D 0A"))
        self.assertEqual(temp_files(data, keep={"Zelvo.zlv", "notebooks"}), [])

        self.quit(wid, proc)
        with open(settings, "rb") as f:
            self.assertIn(b"[Zelvo for Windows]", f.read())
        self.assertEqual(sorted(os.listdir(self.zelvo.dir)), program_files, "nothing written beside the program")

    # 2 ------------------------------------------------------------------------------------------
    def test_enciphered_notebook_wrong_then_right_password(self):
        self.require_texts("WRONG PASSWORD! Can not decrypt data without correct password.")
        cli = self.cli()
        cli.write(self.zelvo.dir, self.zelvo.notebook, [("Work", "line one\n"), ("Home", "x\n")], "s3cret")
        with open(self.zelvo.notebook, "rb") as f:
            self.assertFalse(f.read().startswith(b"[Work]"), "the notebook is enciphered")

        proc = self.start()
        prompt = self.window(PROMPT, proc)
        self.shot("password-prompt")
        self.desktop.type("wrong", wid=prompt)
        self.desktop.key("Return")
        err = self.window("Error", proc)
        self.shot("wrong-password")
        self.desktop.key("Return", wid=err)
        self.gone(err)
        prompt = self.window(PROMPT, proc)
        self.desktop.type("s3cret", wid=prompt)
        self.desktop.key("Return")
        self.gone(prompt)
        wid = self.window(MAIN, proc)
        self.shot("unlocked")

        # The folders are there: an edit at the end of the first folder, saved, reads back.
        self.desktop.activate(wid)
        self.desktop.key("ctrl+End")
        self.desktop.type("added")
        self.desktop.key("ctrl+s")
        wait_until(lambda: cli.export_folders(self.zelvo.notebook, "s3cret")[0][1] != "line one\n", 10)
        self.assertEqual(cli.export_folders(self.zelvo.notebook, "s3cret"),
                         [("Work", "line one\nadded\n"), ("Home", "x\n")])
        self.quit(wid, proc)

    # 3 ------------------------------------------------------------------------------------------
    def test_second_start_wakes_the_hidden_window(self):
        self.require_texts("Add new folder")
        first = self.start()
        wid = self.window(MAIN, first)
        self.desktop.key("Escape", wid=wid)
        self.gone(wid)
        self.assertIsNone(first.poll(), "Escape hides the window; the program goes on")

        second = self.start()
        started = time.monotonic()
        self.assertEqual(self.window(MAIN, first, timeout=5), wid, "the first program's window comes back")
        self.shot("woken")
        self.exits(second, timeout=5 - (time.monotonic() - started) + 1)
        self.assertEqual(self.desktop.windows(second.pid), [], "the second start showed no window")
        self.assertIsNone(first.poll())
        self.quit(wid, first)

    # 4 ------------------------------------------------------------------------------------------
    def test_tray_icon_shows_the_hidden_window(self):
        self.require_texts("Zelvo for windows", "Show Zelvo at startup")
        proc = self.start()
        wid = self.window(MAIN, proc)
        if not wait_until(lambda: self.desktop.tray_icons(proc.pid), 10):
            self.fail("no tray icon of zelvo in the tray")
        self.desktop.key("Escape", wid=wid)
        self.gone(wid)
        self.shot("hidden-icon-in-tray")
        self.desktop.click_tray_icon(proc.pid)
        self.assertEqual(self.window(MAIN, proc, timeout=5), wid)
        self.quit(wid, proc)

    def test_start_waits_in_the_tray_when_not_shown_at_startup(self):
        self.require_texts("Zelvo for windows", "Show Zelvo at startup")
        notebook = plain_notebook([("Todo", "milk\n")])
        with open(self.zelvo.notebook, "wb") as f:
            f.write(notebook)
        with open(self.zelvo.settings, "w") as f:
            f.write("[Zelvo for Windows]\r\nShow Zelvo at startup=0\r\n")
        proc = self.start()
        if not wait_until(lambda: self.desktop.tray_icons(proc.pid), 15):
            self.fail("no tray icon while the start-up waits in the tray")
        self.no_window(MAIN, proc, timeout=2)
        self.shot("waiting-in-tray")
        # A second start shows the window before the notebook is loaded; the empty list there is not
        # the notebook, so a save now must not write the file.
        second = self.start()
        wid = self.window(MAIN, proc, timeout=5)
        self.exits(second, 5)
        self.shot("shown-while-waiting")
        self.desktop.key("ctrl+s", wid=wid)
        time.sleep(0.5)
        with open(self.zelvo.notebook, "rb") as f:
            self.assertEqual(f.read(), notebook, "a save while waiting in the tray wrote the notebook")
        self.desktop.click_tray_icon(proc.pid)
        wid = self.window(MAIN, proc, timeout=5)
        self.shot("shown-after-click")
        # Now the notebook is loaded: an edit saved lands in the file.
        self.desktop.activate(wid)
        self.desktop.key("ctrl+End")
        self.desktop.type("eggs")
        self.desktop.key("ctrl+s")
        notebook = plain_notebook([("Todo", "milk\neggs\n")])
        self.file_becomes(self.zelvo.notebook, notebook)
        self.quit(wid, proc)
        with open(self.zelvo.notebook, "rb") as f:
            self.assertEqual(f.read(), notebook)

    # 5 ------------------------------------------------------------------------------------------
    def test_compact_mode_and_its_geometry_come_back(self):
        self.require_texts(LITTLE, "Active zelvo form")
        proc = self.start()
        wid = self.window(MAIN, proc)
        self.desktop.key("ctrl+l", wid=wid)
        little = self.window(LITTLE, proc)
        self.shot("little")
        self.desktop.key("ctrl+r", wid=little)
        big = self.window(MAIN, proc)
        self.shot("big-again")
        self.desktop.key("ctrl+l", wid=big)
        little = self.window(LITTLE, proc)
        # Put the compact window somewhere of our own, so that what comes back is what was left.
        self.desktop.xdotool("windowsize", "--sync", str(little), "300", "220")
        self.desktop.xdotool("windowmove", "--sync", str(little), "150", "120")
        time.sleep(0.3)
        before = self.desktop.geometry(little)
        self.shot("little-moved")
        self.quit(little, proc)
        with open(self.zelvo.settings, "rb") as f:
            self.assertIn(b"Active zelvo form=Little Zelvo", f.read())

        proc = self.start()
        little = self.window(LITTLE, proc)
        self.shot("little-after-restart")
        after = self.desktop.geometry(little)
        self.assertEqual(after[2:], before[2:], "size of the compact window after a restart")
        # The window manager's frame may shift the client by its border and title bar.
        self.assertLessEqual(abs(after[0] - before[0]), 30, f"x: {before} -> {after}")
        self.assertLessEqual(abs(after[1] - before[1]), 40, f"y: {before} -> {after}")
        self.no_window(MAIN, proc, timeout=0.5)
        self.quit(little, proc)

    # 6 ------------------------------------------------------------------------------------------
    def test_about_box_plays_its_sound_and_scrolls(self):
        self.require_texts("TAboutDlg")
        proc = self.start()
        wid = self.window(MAIN, proc)
        record = subprocess.Popen(["parec", "-d", f"{self.desktop.SINK}.monitor", "--format=s16le", "--rate=11025",
                                   "--channels=1", "--raw"], env=self.desktop.base_env(),
                                  stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        try:
            time.sleep(0.5)
            # The sound libraries are loaded with the About box's first sound, not at start.
            self.assertFalse(mapped(proc.pid, "libQt6Multimedia"), "Qt Multimedia loaded before any sound")
            self.desktop.key("alt+b", wid=wid)
            about = self.window("About Zelvo for Windows", proc)
            stream = wait_until(lambda: str(proc.pid) in self.desktop.pactl("list", "sink-inputs").stdout, 3)
            first = self.window_pixels(about)
            self.shot("about")
            time.sleep(0.8)
            second = self.window_pixels(about)
            self.shot("about-later")
            time.sleep(1.5)
        finally:
            record.terminate()
            audio = record.communicate(timeout=5)[0]
        loud = max((abs(int.from_bytes(audio[i:i + 2], "little", signed=True)) for i in range(0, len(audio) - 1, 2)),
                   default=0)
        self.assertTrue(stream or loud > 256,
                        f"the null sink got no sound (no stream of pid {proc.pid}; peak {loud} in {len(audio)} bytes)")
        self.assertGreater(loud, 256, f"what reached the sink is silent (peak {loud} in {len(audio)} bytes)")
        self.assertTrue(mapped(proc.pid, SOUND_PLUGIN), "the sound came from the sound plugin")
        self.assertNotEqual(first, second, "the credits did not move in 0.8 s")
        self.desktop.key("Escape", wid=about)
        self.gone(about)
        self.quit(wid, proc)

    def window_pixels(self, wid):
        r = self.desktop.run(["import", "-window", str(wid), "-depth", "8", "rgb:-"], timeout=10, text=False)
        return r.stdout

    # 7 ------------------------------------------------------------------------------------------
    def test_password_set_saved_and_asked_after_restart(self):
        self.require_texts("Change password", "WRONG PASSWORD! Can not decrypt data without correct password.")
        cli = self.cli()
        proc = self.start()
        wid = self.window(MAIN, proc)
        self.add_folder(wid, proc, "Notes")
        self.desktop.activate(wid)
        self.desktop.type("hello")
        self.desktop.key("ctrl+p", wid=wid)
        dlg = self.window("Change password", proc)
        self.shot("change-password")
        self.desktop.type("pw1")  # no password yet: the focus is in the new password's field
        self.desktop.key("Tab")
        self.desktop.type("pw1")
        self.desktop.key("Return")
        self.gone(dlg)
        self.desktop.key("ctrl+s", wid=wid)
        wait_until(lambda: os.path.exists(self.zelvo.notebook), 10)
        time.sleep(0.3)
        with open(self.zelvo.notebook, "rb") as f:
            self.assertFalse(f.read().startswith(b"[Notes]"), "the saved notebook is enciphered")
        self.assertEqual(cli.export_folders(self.zelvo.notebook, "pw1"), [("Notes", "hello\n")])
        self.quit(wid, proc)

        proc = self.start()
        prompt = self.window(PROMPT, proc)
        self.desktop.type("pw1", wid=prompt)
        self.desktop.key("Return")
        self.gone(prompt)
        wid = self.window(MAIN, proc)
        self.shot("reopened")
        self.desktop.activate(wid)
        self.desktop.key("ctrl+End")
        self.desktop.type("again")
        self.desktop.key("ctrl+s")
        self.assertTrue(wait_until(lambda: cli.export_folders(self.zelvo.notebook, "pw1")
                                   == [("Notes", "hello\nagain\n")], 10),
                        cli.export_folders(self.zelvo.notebook, "pw1"))
        self.quit(wid, proc)


if __name__ == "__main__":
    unittest.main()
