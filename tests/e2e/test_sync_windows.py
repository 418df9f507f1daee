# SPDX-License-Identifier: GPL-3.0-or-later
"""One notebook on two machines with the window open: two real Syncthing instances keep a folder in
step, and a conflict made while one machine was away, or edits left unsaved on both sides, end merged
by the windows. A module of its own, so that CTest runs it beside test_sync."""

import time
import unittest

from desktop import DesktopTestCase, Zelvo, wait_until
from test_sync import S, W, SyncScene

MAIN = "Zelvo for Windows"


class WindowScene(SyncScene, DesktopTestCase):
    """Two machines, and a desktop for the windows."""

    desktop_sound = False

    @classmethod
    def setUpClass(cls):
        cls.cli = cls.require_tools()
        super().setUpClass()

    def setUp(self):
        super().setUp()
        self.require_texts("conflict copies of the data file")
        self.start_pair()

    def open_on(self, zelvo, path):
        """The window of the program folder `zelvo` on the notebook at `path` (its "Data file" setting)."""
        with open(zelvo.settings, "w") as f:
            f.write(f"[Zelvo for Windows]\r\nData file={path}\r\n")
        proc = zelvo.start()
        return proc, self.unlock(proc, "pw")


class WindowOnOneMachine(WindowScene):
    """The window has machine a's notebook open; zelvo-cli writes machine b's."""

    def open_window(self, folders):
        self.cli.write(self.pair.root, self.a, folders, "pw")
        self.pair.rescan(self.pair.a)
        self.arrives(self.b, folders)
        return self.open_on(self.zelvo, self.a)

    def type_and_save(self, wid, text):
        self.desktop.activate(wid)
        self.desktop.key("ctrl+End")
        self.desktop.type(text)
        self.desktop.key("ctrl+s", wid=wid)

    def quit(self, wid, proc):
        self.desktop.key("alt+x", wid=wid)
        self.assertEqual(self.exits(proc), 0)

    def test_a_change_on_the_other_machine_reaches_the_open_window(self):
        proc, wid = self.open_window([("Shopping", "milk\n")])
        self.cli.write(self.pair.root, self.b, [("Shopping", "milk\nbread\n")], "pw")
        self.pair.rescan(self.pair.b)
        self.arrives(self.a, [("Shopping", "milk\nbread\n")])
        time.sleep(1.5)  # the window notices the rename and reloads
        self.shot("reloaded")
        # Typed into the text the window reloaded, and saved without a merge: it goes back to machine b.
        self.type_and_save(wid, "typed")
        self.arrives(self.a, [("Shopping", "milk\nbread\ntyped\n")])
        self.pair.rescan(self.pair.a)
        self.arrives(self.b, [("Shopping", "milk\nbread\ntyped\n")])
        self.assertFalse(self.desktop.find_window(MAIN, pid=proc.pid, timeout=1, exclude=(wid,)),
                         "no message: nothing was merged")
        self.quit(wid, proc)

    def test_edits_made_apart_are_merged_by_the_open_window(self):
        proc, wid = self.open_window([("Shopping", "milk\n"), ("Work", "call Ann\n")])

        # Machine b goes away; the window saves an edit, zelvo-cli another on machine b.
        self.pair.stop(self.pair.b)
        self.type_and_save(wid, "eggs")
        self.arrives(self.a, [("Shopping", "milk\neggs\n"), ("Work", "call Ann\n")])
        self.pair.rescan(self.pair.a)  # machine a knows of its edit before the two meet again
        time.sleep(1.1)  # the later edit keeps the name; the window's becomes the conflict copy
        self.cli.write(self.pair.root, self.b, [("Shopping", "milk\n"), ("Work", "call Ann\nsend report\n"),
                                                ("Home", "paint\n")], "pw")
        self.pair.restart(self.pair.b)

        # The window reloads machine b's version, merges the copy in and says what came from it.
        box = self.desktop.find_window(MAIN, pid=proc.pid, timeout=90, exclude=(wid,))
        self.shot("merged")
        self.assertTrue(box, "the window told what came from the conflict copy\n" +
                        self.pair.log_tails())
        self.desktop.key("Return", wid=box)
        self.gone(box)
        self.ends_merged("eggs", "send report", "paint")
        self.quit(wid, proc)

    def test_a_save_after_a_conflict_merges_against_the_version_both_grew_from(self):
        proc, wid = self.open_window([S, W])
        self.pair.stop(self.pair.b)
        self.type_and_save(wid, "eggs")
        self.arrives(self.a, [("Shopping", "milk\neggs\n"), W])
        self.pair.rescan(self.pair.a)
        time.sleep(1.1)  # machine b's edit keeps the name; the window's save becomes the conflict copy
        self.cli.write(self.pair.root, self.b, [S, ("Work", "call Ann\nreport\n")], "pw")
        # Typed, not saved, when the other machine's file comes: the merge at the save needs the fork as
        # its base, since the file did not grow from the window's last save.
        self.desktop.activate(wid)
        self.desktop.key("ctrl+End")
        self.desktop.type(" bread")
        self.pair.restart(self.pair.b)

        # Two messages: what came from the file at the save of the merge, and that nothing came from the
        # copy (the window's own save).
        for what in ("from the file", "from the copy"):
            box = self.desktop.find_window(MAIN, pid=proc.pid, timeout=90, exclude=(wid,))
            self.shot("merged " + what)
            self.assertTrue(box, f"the window told what came {what}\n" + self.pair.log_tails())
            self.desktop.key("Return", wid=box)
            self.gone(box)
        self.pair.rescan(self.pair.a)
        expected = [("Shopping", "milk\neggs bread\n"), ("Work", "call Ann\nreport\n")]
        self.assertTrue(wait_until(lambda: not self.copies_left(), 60, interval=0.3),
                        f"no conflict copy left: {self.copies_left()}")
        for path in (self.a, self.b):
            self.arrives(path, expected)
        self.quit(wid, proc)


class WindowsOnBothMachines(WindowScene):
    """A window on each machine's notebook, each in a program folder of its own."""

    def type_into(self, wid, text, keys=()):
        self.desktop.activate(wid)
        for key in keys:
            self.desktop.key(key, wid=wid)
        self.desktop.key("ctrl+End", wid=wid)
        self.desktop.type(text, wid=wid)

    def saved_with_a_message(self, proc, wid):
        """Ctrl+S; the window tells what came from the other machine's file."""
        self.desktop.key("ctrl+s", wid=wid)
        box = self.desktop.find_window(MAIN, pid=proc.pid, timeout=60, exclude=(wid,))
        self.shot("merged")
        self.assertTrue(box, "the window told what came from the other machine\n" + self.pair.log_tails())
        self.desktop.key("Return", wid=box)
        self.gone(box)

    def test_unsaved_edits_on_both_sides_end_in_one_notebook_on_both(self):
        self.cli.write(self.pair.root, self.a, [S, W], "pw")
        self.pair.rescan(self.pair.a)
        self.arrives(self.b, [S, W])
        other = Zelvo(self.desktop, self.binary)
        self.addCleanup(other.cleanup)
        proc_a, wid_a = self.open_on(self.zelvo, self.a)
        proc_b, wid_b = self.open_on(other, self.b)

        # Each window has an unsaved edit of another folder (b's Work, through Ctrl+Tab) when the other
        # side's save reaches it.
        self.type_into(wid_b, "report", keys=("ctrl+Tab",))
        self.type_into(wid_a, "eggs")
        self.desktop.key("ctrl+s", wid=wid_a)
        self.arrives(self.a, [("Shopping", "milk\neggs\n"), W])
        self.pair.rescan(self.pair.a)
        self.arrives(self.b, [("Shopping", "milk\neggs\n"), W])
        self.type_into(wid_a, " and bread")
        self.saved_with_a_message(proc_b, wid_b)
        self.pair.rescan(self.pair.b)
        self.arrives(self.a, [("Work", "call Ann\nreport\n"), ("Shopping", "milk\neggs\n")])
        self.saved_with_a_message(proc_a, wid_a)
        self.pair.rescan(self.pair.a)

        expected = [("Shopping", "milk\neggs and bread\n"), ("Work", "call Ann\nreport\n")]
        for path in self.paths:
            self.arrives(path, expected)
        self.assertFalse(self.copies_left())
        for proc, wid in ((proc_a, wid_a), (proc_b, wid_b)):
            self.desktop.key("alt+x", wid=wid)
            self.assertEqual(self.exits(proc), 0)


if __name__ == "__main__":
    unittest.main()
