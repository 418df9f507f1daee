# SPDX-License-Identifier: GPL-3.0-or-later
"""A notebook that another program changes while the window has it open: zelvo-cli's import --force
and passwd, and a sync tool that replaces the file by a rename. The window reloads the file while it
has nothing unsaved, and merges it folder by folder at the next save otherwise."""

import os
import time
import unittest

from desktop import DesktopTestCase, wait_until
from notebook import plain_notebook, private_dir, usable_cli

MAIN = "Zelvo for Windows"
PROMPT = "Zelvo for windows"
ELSEWHERE = " (changed elsewhere)"
# How long the tests give the window to notice a change (it waits a moment for a burst to settle).
NOTICE = 1.5


class ChangedElsewhere(DesktopTestCase):

    desktop_sound = False

    def setUp(self):
        super().setUp()
        self.require_texts("Another program changed the data file")
        self.cli = usable_cli()

    def open_window(self, folders, password=None):
        if password is None:
            with open(self.zelvo.notebook, "wb") as f:
                f.write(plain_notebook(folders))
        else:
            self.cli.write(self.zelvo.dir, self.zelvo.notebook, folders, password)
        proc = self.start()
        if password is not None:
            self.gone(self.enter_password(proc, password))
        return proc, self.window(MAIN, proc)

    def enter_password(self, proc, password):
        prompt = self.window(PROMPT, proc)
        self.desktop.type(password, wid=prompt)
        self.desktop.key("Return")
        return prompt

    def answer(self, box, key="Return"):
        self.desktop.key(key, wid=box)
        self.gone(box)

    def replace_by_rename(self, folders):
        """What a sync tool does: the new version written beside the file, then renamed over it."""
        temp = os.path.join(self.zelvo.dir, ".Zelvo.zlv.syncthing.tmp")
        with open(temp, "wb") as f:
            f.write(plain_notebook(folders))
            f.flush()
            os.fsync(f.fileno())
        os.replace(temp, self.zelvo.notebook)

    def passwd(self, old, new):
        """zelvo-cli passwd on the open notebook (with --force where the CLI asks for it)."""
        stdin = (f"{old}\n" if old else "") + f"{new or ''}\n"  # no current password for a plain notebook
        r = self.cli.run(["passwd", "--force", "--password-stdin", self.zelvo.notebook], stdin=stdin)
        if r.returncode == 2:  # a zelvo-cli whose passwd has no --force
            r = self.cli.run(["passwd", "--password-stdin", self.zelvo.notebook], stdin=stdin)
        self.assertEqual(r.returncode, 0, r.stderr.decode())

    def recovery_file(self):
        return os.path.join(private_dir(self.desktop.home, self.zelvo.notebook), "recovery.zlv")

    def type_at_end(self, wid, text):
        """Types `text` at the end of the folder shown, and returns once the window holds it as an unsaved
        change: the keys reach the window after xdotool returns, so a file changed at once could otherwise
        find the notes unchanged and be reloaded under them. The recovery file, written a moment after the
        typing stops, tells."""
        recovery = self.recovery_file()
        started = time.time()
        self.desktop.activate(wid)
        self.desktop.key("ctrl+End")
        self.desktop.type(text)
        self.assertTrue(wait_until(lambda: os.path.exists(recovery) and os.stat(recovery).st_mtime > started, 30),
                        f"the window has {text!r} as an unsaved change")

    def save(self, wid):
        self.desktop.key("ctrl+s", wid=wid)

    def saved_folders(self, password=None, expected=None, timeout=10):
        """The notebook's folders once they are `expected` (or the timeout has passed)."""
        def now():
            try:
                return self.cli.export_folders(self.zelvo.notebook, password)
            except AssertionError:  # not saved yet: the file still has the other password
                return None
        if expected is not None:
            wait_until(lambda: now() == expected, timeout)
        return self.cli.export_folders(self.zelvo.notebook, password)

    def message(self, proc, wid):
        """The window's one plain message box (it carries the window's title)."""
        return self.window(MAIN, proc, exclude=(wid,))

    def no_message(self, proc, wid, timeout=2):
        if self.desktop.find_window(MAIN, pid=proc.pid, timeout=timeout, exclude=(wid,)):
            self.shot("unexpected-message")
            self.fail("a message box appeared")

    def quit(self, wid, proc):
        self.desktop.key("alt+x", wid=wid)
        self.assertEqual(self.exits(proc), 0)

    # ----------------------------------------------------------------------------------------------
    def test_import_force_while_nothing_is_unsaved_reloads_and_keeps_the_current_folder(self):
        proc, wid = self.open_window([("Work", "w\n"), ("Home", "h\n")])
        self.cli.write(self.zelvo.dir, self.zelvo.notebook,
                       [("Home", "h from cli\n"), ("Work", "w from cli\n"), ("New", "n\n")])
        time.sleep(NOTICE)
        self.shot("reloaded")
        # Typed into the reloaded text of the folder that was current: no merge is needed at the save.
        self.type_at_end(wid, "typed")
        self.save(wid)
        expected = [("Work", "w from cli\ntyped\n"), ("Home", "h from cli\n"), ("New", "n\n")]
        self.assertEqual(self.saved_folders(expected=expected), expected)
        self.no_message(proc, wid)
        self.quit(wid, proc)

    def test_renames_by_a_sync_tool_are_seen_one_after_the_other(self):
        proc, wid = self.open_window([("Work", "w\n")])
        for i in range(3):  # each rename makes a new file: the watch must follow it every time
            self.replace_by_rename([("Work", f"version {i}\n"), (f"Added {i}", "x\n")])
            time.sleep(NOTICE)
        self.type_at_end(wid, "mine")
        self.save(wid)
        expected = [("Work", "version 2\nmine\n"), ("Added 2", "x\n")]
        self.assertEqual(self.saved_folders(expected=expected), expected)
        self.no_message(proc, wid)
        self.quit(wid, proc)

    def test_unsaved_notes_are_merged_with_the_import_at_the_save(self):
        proc, wid = self.open_window([("Work", "w\n"), ("Home", "h\n"), ("Old", "o\n")])
        self.type_at_end(wid, "mine")  # Work, unsaved
        self.cli.write(self.zelvo.dir, self.zelvo.notebook,
                       [("Work", "w\ntheirs\n"), ("Home", "h changed\n"), ("Extra", "e\n")])
        time.sleep(NOTICE)
        self.no_message(proc, wid, timeout=0.5)  # nothing happens before the save
        self.save(wid)
        box = self.message(proc, wid)
        self.shot("merged")
        self.answer(box)
        # Work changed on both sides: kept twice. Home changed there only; Old deleted there and
        # unchanged here; Extra added there. The new folders follow the window's, in the file's order.
        expected = [("Work", "w\nmine\n"), ("Home", "h changed\n"), ("Work" + ELSEWHERE, "w\ntheirs\n"),
                    ("Extra", "e\n")]
        self.assertEqual(self.saved_folders(expected=expected), expected)
        # The window shows the merge: another save changes nothing and asks nothing.
        with open(self.zelvo.notebook, "rb") as f:
            before = f.read()
        self.save(wid)
        self.no_message(proc, wid)
        with open(self.zelvo.notebook, "rb") as f:
            self.assertEqual(f.read(), before)
        self.quit(wid, proc)

    def test_passwd_while_open_asks_for_the_new_password_at_the_save(self):
        proc, wid = self.open_window([("Work", "w\n"), ("Home", "h\n")], password="first")
        self.passwd("first", "second")
        time.sleep(NOTICE)  # another password: the window cannot reload it and waits for the save
        self.type_at_end(wid, "mine")
        self.save(wid)
        info = self.message(proc, wid)
        self.shot("other-password")
        self.answer(info)
        self.enter_password(proc, "wrong")
        self.answer(self.window("Error", proc))
        self.gone(self.enter_password(proc, "second"))
        # Merged and saved with the newer password, the one just typed; the message says so.
        self.answer(self.message(proc, wid))
        expected = [("Work", "w\nmine\n"), ("Home", "h\n")]
        self.assertEqual(self.saved_folders("second", expected), expected)
        # A later save goes on with it, asking nothing.
        self.type_at_end(wid, "again")
        self.save(wid)
        self.no_message(proc, wid, timeout=1)
        expected = [("Work", "w\nmineagain\n"), ("Home", "h\n")]
        self.assertEqual(self.saved_folders("second", expected), expected)
        self.quit(wid, proc)

    def test_cancel_at_the_changed_files_password_keeps_the_notes_and_the_file(self):
        proc, wid = self.open_window([("Work", "w\n")])
        self.passwd(None, "theirs")
        with open(self.zelvo.notebook, "rb") as f:
            changed = f.read()
        time.sleep(NOTICE)
        self.type_at_end(wid, "mine")
        self.save(wid)
        self.answer(self.message(proc, wid))
        self.answer(self.window(PROMPT, proc), "Escape")
        err = self.window("Error", proc)
        self.shot("save-refused")
        self.answer(err)
        with open(self.zelvo.notebook, "rb") as f:
            self.assertEqual(f.read(), changed, "the file is as zelvo-cli left it")
        # The notes are still there and unsaved: the exit asks, and this time the password is given.
        self.desktop.key("alt+x", wid=wid)
        self.answer(self.message(proc, wid))  # Yes, save
        self.answer(self.message(proc, wid))
        self.enter_password(proc, "theirs")
        self.answer(self.message(proc, wid))  # saved with the file's new password
        self.assertEqual(self.exits(proc), 0)
        self.assertEqual(self.saved_folders("theirs"), [("Work", "w\nmine\n")])

    def test_a_file_read_only_in_part_is_never_merged_and_the_end_keeps_the_notes_beside_it(self):
        rows = [("an empty first line", b"\r\n"), ("an end-of-file mark part-way", None)]
        for name, prefix in rows:
            with self.subTest(name):
                self.zelvo.stop_all()  # whatever the row before left running
                for leftover in os.listdir(self.zelvo.dir):
                    if ".unsaved-" in leftover:
                        os.unlink(os.path.join(self.zelvo.dir, leftover))
                # The row before left its typing in the recovery file too: the next start would offer it.
                recovery = self.recovery_file()
                if os.path.exists(recovery):
                    os.unlink(recovery)
                proc, wid = self.open_window([("A", "a\n"), ("B", "b\n"), ("C", "c\n")])
                time.sleep(NOTICE)
                self.type_at_end(wid, "mine")
                whole = plain_notebook([("A", "a\n"), ("B", "b\n"), ("C", "c\n"), ("New", "n\n")])
                cut = whole.replace(b"[B]", b"\x1a[B]") if prefix is None else prefix + whole
                temp = os.path.join(self.zelvo.dir, ".other")
                with open(temp, "wb") as f:
                    f.write(cut)
                os.replace(temp, self.zelvo.notebook)
                time.sleep(NOTICE)
                self.save(wid)
                self.answer(self.window("Error", proc))  # not saved: nothing of the unread part deleted
                with open(self.zelvo.notebook, "rb") as f:
                    self.assertEqual(f.read(), cut)
                # The session's end writes the notes beside the file, and leaves the file as it is.
                proc.terminate()
                self.assertEqual(self.exits(proc), 0)
                with open(self.zelvo.notebook, "rb") as f:
                    self.assertEqual(f.read(), cut)
                rescued = [n for n in os.listdir(self.zelvo.dir) if n.startswith("Zelvo.zlv.unsaved-")]
                self.assertEqual(len(rescued), 1, os.listdir(self.zelvo.dir))
                folders = self.cli.export_folders(os.path.join(self.zelvo.dir, rescued[0]))
                self.assertEqual(folders, [("A", "a\nmine\n"), ("B", "b\n"), ("C", "c\n")])

    def test_a_notebook_made_strong_elsewhere_stays_strong_at_the_save(self):
        proc, wid = self.open_window([("Work", "w\n")], password="pw")
        time.sleep(NOTICE)
        self.type_at_end(wid, "mine")
        r = self.cli.run(["passwd", "--force", "--strong", "--password-stdin", self.zelvo.notebook], stdin="pw\npw\n")
        self.assertEqual(r.returncode, 0, r.stderr.decode())
        time.sleep(NOTICE)
        self.save(wid)
        box = self.message(proc, wid)  # says that the strong format was kept
        self.shot("strong-kept")
        self.answer(box)
        info = self.cli.run(["info", self.zelvo.notebook]).stdout.decode()
        self.assertIn("format: strong", info)
        self.assertEqual(self.saved_folders("pw"), [("Work", "w\nmine\n")])
        self.quit(wid, proc)

    def test_after_a_password_change_a_change_with_the_old_password_merges_without_asking(self):
        proc, wid = self.open_window([("Work", "w\n")], password="first")
        time.sleep(NOTICE)
        self.type_at_end(wid, "mine")
        self.desktop.key("alt+c", wid=wid)
        dialog = self.window("Change password", proc)
        self.desktop.type("first", wid=dialog)
        self.desktop.key("Tab")
        self.desktop.type("second")
        self.desktop.key("Tab")
        self.desktop.type("second")
        self.desktop.key("Return")
        self.gone(dialog)
        self.cli.write(self.zelvo.dir, self.zelvo.notebook, [("Work", "w\n"), ("Theirs", "t\n")], "first")
        time.sleep(NOTICE)
        self.save(wid)
        self.no_window(PROMPT, proc, timeout=3)  # the file's password is the one it was read with
        self.answer(self.message(proc, wid))  # what came from the file
        expected = [("Work", "w\nmine\n"), ("Theirs", "t\n")]
        self.assertEqual(self.saved_folders("second", expected), expected)
        self.quit(wid, proc)


if __name__ == "__main__":
    unittest.main()
