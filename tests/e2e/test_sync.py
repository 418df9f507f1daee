# SPDX-License-Identifier: GPL-3.0-or-later
"""One notebook on several machines: real Syncthing instances keep a folder in step, each machine's
notebook is written by zelvo-cli, and a conflict made while machines were away ends merged by
zelvo-cli merge (the windows' part is in test_sync_windows)."""

import os
import shutil
import time
import unittest

from desktop import wait_until
from notebook import folders_json, usable_cli
from syncthing import SyncGroup, SyncPair

NOTEBOOK = "Zelvo.zlv"


def conflict_copies(folder):
    # Not Syncthing's own temporary files (".syncthing.NAME.tmp"): a pull of a copy that was merged and
    # removed meanwhile leaves one behind, for Syncthing to reuse or clean up later.
    return sorted(n for n in os.listdir(folder)
                  if ".sync-conflict-" in n and not (n.startswith(".syncthing.") and n.endswith(".tmp")))


class SyncScene:
    """Machines (two, or more): a SyncGroup started for each test, the notebook's path on each (`a`, `b`,
    ...), and zelvo-cli."""

    @staticmethod
    def require_tools():
        if shutil.which("syncthing") is None:
            raise unittest.SkipTest("syncthing is not installed (scripts/setup.sh test installs it)")
        return usable_cli()

    def start_pair(self, machines=2):
        self.pair = (SyncPair() if machines == 2 else SyncGroup(machines)).start()
        self.addCleanup(self.pair.close)
        self.paths = [os.path.join(m.folder, NOTEBOOK) for m in self.pair.machines]
        for letter, path in zip("abcdefgh", self.paths):
            setattr(self, letter, path)

    def folders(self, path, password="pw"):
        try:
            return self.cli.export_folders(path, password)
        except (AssertionError, ValueError):
            return None

    def arrives(self, path, expected, timeout=60):
        got = wait_until(lambda: self.folders(path) == expected, timeout, interval=0.3)
        self.assertTrue(got, f"{path} holds {expected} (it holds {self.folders(path)})\n" + self.pair.log_tails())

    def copies_left(self):
        return [n for m in self.pair.machines for n in conflict_copies(m.folder)]

    def ends_merged(self, *edits):
        """Both sides' edits in one notebook, the same on both machines, and no conflict copy anywhere."""
        def merged(path):
            folders = self.folders(path)
            texts = "".join(t for _, t in folders or [])
            return bool(folders) and all(s in texts for s in edits)
        for path in (self.a, self.b):
            self.assertTrue(wait_until(lambda: merged(path), 60, interval=0.3),
                            f"{path}: {self.folders(path)}\n" + self.pair.log_tails())
        self.assertTrue(wait_until(lambda: not self.copies_left(), 60, interval=0.3),
                        f"no conflict copy left: {self.copies_left()}")
        self.assertTrue(wait_until(lambda: self.folders(self.a) == self.folders(self.b), 30, interval=0.3),
                        f"{self.folders(self.a)} != {self.folders(self.b)}")


class TwoMachines(SyncScene, unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.cli = cls.require_tools()

    def setUp(self):
        self.start_pair()

    def test_a_change_on_one_machine_reaches_the_other(self):
        self.cli.write(self.pair.root, self.a, [("Shopping", "milk\n")], "pw")
        self.pair.rescan(self.pair.a)
        self.arrives(self.b, [("Shopping", "milk\n")])
        self.cli.write(self.pair.root, self.b, [("Shopping", "milk\nbread\n")], "pw")
        self.pair.rescan(self.pair.b)
        self.arrives(self.a, [("Shopping", "milk\nbread\n")])

    def test_edits_made_apart_end_merged_on_both_machines(self):
        start = [("Shopping", "milk\n"), ("Work", "call Ann\n")]
        self.cli.write(self.pair.root, self.a, start, "pw")
        self.pair.rescan(self.pair.a)
        self.arrives(self.b, start)

        # Machine b goes away; both sides edit the notebook.
        self.pair.stop(self.pair.b)
        self.cli.write(self.pair.root, self.a, [("Shopping", "milk\neggs\n"), ("Work", "call Ann\n")], "pw")
        self.pair.rescan(self.pair.a)  # machine a knows of its edit before the two meet again
        time.sleep(1.1)  # the later edit keeps the name; the earlier one becomes the conflict copy
        self.cli.write(self.pair.root, self.b, [("Shopping", "milk\n"), ("Work", "call Ann\nsend report\n"),
                                                ("Home", "paint\n")], "pw")
        self.pair.restart(self.pair.b)

        copies = wait_until(lambda: conflict_copies(self.pair.a.folder) or conflict_copies(self.pair.b.folder),
                            60, interval=0.3)
        self.assertTrue(copies, "Syncthing made a conflict copy\n" + self.pair.log_tails())
        side = self.pair.a if conflict_copies(self.pair.a.folder) else self.pair.b
        notebook = os.path.join(side.folder, NOTEBOOK)
        paths = [os.path.join(side.folder, n) for n in conflict_copies(side.folder)]
        r = self.cli.run(["--password-stdin", "merge", notebook, *paths], stdin="pw\n")
        self.assertEqual(r.returncode, 0, r.stderr.decode())
        self.pair.rescan(side)

        self.ends_merged("eggs", "send report", "paint")


def day():
    """The day in a conflict copy's folder name: the day Syncthing made the copy, on this machine's clock."""
    return time.strftime("%Y-%m-%d")


S, W = ("Shopping", "milk\n"), ("Work", "call Ann\n")


class MergedAsAUserExpects(SyncScene, unittest.TestCase):
    """Each row: both machines start from one notebook; while machine b is away, zelvo-cli writes machine
    a's edit, then (a moment later, so that it keeps the name) machine b's; once they meet, zelvo-cli merge
    on the machine that has the conflict copy. Every machine then holds exactly the expected folders and
    texts, under the expected password, and no conflict copy is left."""

    ROWS = [
        ("different folders", [S, W],
         [("Shopping", "milk\neggs\n"), W], [S, ("Work", "call Ann\nreport\n")],
         lambda: [("Shopping", "milk\neggs\n"), ("Work", "call Ann\nreport\n")]),
        ("the same folder", [S, W],
         [("Shopping", "milk\neggs\n"), W], [("Shopping", "milk\nbread\n"), W],
         lambda: [("Shopping", "milk\nbread\n"), W, (f"Shopping (conflict copy {day()})", "milk\neggs\n")]),
        ("rename and edit", [S, W],
         [S, ("Job", "call Ann\n")], [S, ("Work", "call Ann\nreport\n")],
         lambda: [S, ("Job", "call Ann\nreport\n")]),
        ("delete and edit", [S, W],
         [S], [S, ("Work", "call Ann\nreport\n")],
         lambda: [S, ("Work", "call Ann\nreport\n")]),
        ("delete and an unrelated edit", [S, W],
         [S], [("Shopping", "milk\nbread\n"), W],
         lambda: [("Shopping", "milk\nbread\n")]),
        ("a deleted conflict folder", [S, W, ("Work (conflict copy 2026-12-30)", "old\n")],
         [S, W], [("Shopping", "milk\nbread\n"), W, ("Work (conflict copy 2026-12-30)", "old\n")],
         lambda: [("Shopping", "milk\nbread\n"), W]),
    ]

    @classmethod
    def setUpClass(cls):
        cls.cli = cls.require_tools()

    def meet_and_merge(self, passwords):
        copies = wait_until(lambda: conflict_copies(self.pair.a.folder) or conflict_copies(self.pair.b.folder),
                            60, interval=0.3)
        self.assertTrue(copies, "Syncthing made a conflict copy\n" + self.pair.log_tails())
        side = self.pair.a if conflict_copies(self.pair.a.folder) else self.pair.b
        paths = [os.path.join(side.folder, n) for n in conflict_copies(side.folder)]
        r = self.cli.run(["--password-stdin", "merge", os.path.join(side.folder, NOTEBOOK), *paths],
                         stdin="".join(p + "\n" for p in passwords))
        self.assertEqual(r.returncode, 0, r.stderr.decode())
        self.pair.rescan(side)
        return r.stdout.decode()

    def merge_until_none_is_left(self, timeout=150):
        """Once the machines met: zelvo-cli merge on a machine that has conflict copies, as long as one has
        any; each merge once the machines are in step, so that every copy has reached every machine."""
        self.assertTrue(wait_until(self.copies_left, 60, interval=0.3),
                        "Syncthing made a conflict copy\n" + self.pair.log_tails())
        out = ""
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            for machine in self.pair.machines:
                self.pair.rescan(machine)
            if not wait_until(self.pair.in_step, 30, interval=0.5):
                continue
            side = next((m for m in self.pair.machines if conflict_copies(m.folder)), None)
            if side is None:
                return out
            paths = [os.path.join(side.folder, n) for n in conflict_copies(side.folder)]
            r = self.cli.run(["--password-stdin", "merge", os.path.join(side.folder, NOTEBOOK), *paths],
                             stdin="pw\n")
            self.assertEqual(r.returncode, 0, r.stderr.decode())
            out += r.stdout.decode()
        self.fail(f"conflict copies still left after {timeout}s: {self.copies_left()}\n" + self.pair.log_tails())

    def both_hold(self, expected, password="pw"):
        self.assertTrue(wait_until(lambda: not self.copies_left(), 60, interval=0.3),
                        f"no conflict copy left: {self.copies_left()}")
        for path in self.paths:
            got = wait_until(lambda: self.folders(path, password) == expected, 60, interval=0.3)
            self.assertTrue(got, f"{path} holds {expected} (it holds {self.folders(path, password)})")

    def write(self, path, folders, password, strong=False):
        if not strong:
            return self.cli.write(self.pair.root, path, folders, password)
        src = os.path.join(self.pair.root, "import.json")
        with open(src, "w") as f:
            f.write(folders_json(folders))
        r = self.cli.run(["import", "--force", "--strong", "--password-stdin", src, path], stdin=password + "\n")
        os.unlink(src)
        self.assertEqual(r.returncode, 0, r.stderr.decode())

    def round(self, a_edit, b_edit, b_password="pw", passwords=("pw",), strong=False):
        self.pair.stop(self.pair.b)
        self.write(self.a, a_edit, "pw", strong)
        self.pair.rescan(self.pair.a)  # machine a knows of its edit before the two meet again
        time.sleep(1.1)  # the later edit keeps the name; the earlier one becomes the conflict copy
        self.write(self.b, b_edit, b_password, strong)
        self.pair.restart(self.pair.b)
        # The other machine's strong file is never an older copy put back, though it was saved fewer times
        # than the one this machine wrote: zelvo-cli merge needs no --force.
        return self.meet_and_merge(passwords)

    def start_from(self, folders, strong=False):
        self.start_pair()
        self.write(self.a, folders, "pw", strong)
        self.pair.rescan(self.pair.a)
        self.arrives(self.b, folders)
        self.arrives(self.a, folders)  # each machine has read the version both start from

    def test_each_scenario_ends_as_a_user_expects_on_both_machines(self):
        for what, start, a_edit, b_edit, expected in self.ROWS:
            with self.subTest(what):
                self.start_from(start)
                out = self.round(a_edit, b_edit)
                self.assertNotIn("two-way", out)
                self.both_hold(expected())
                self.pair.close()

    def test_strong_notebooks_merge_alike(self):
        for what, start, a_edit, b_edit, expected in self.ROWS[:2]:
            with self.subTest(what):
                self.start_from(start, strong=True)
                out = self.round(a_edit, b_edit, strong=True)
                self.assertNotIn("two-way", out)
                self.both_hold(expected())
                self.pair.close()

    def test_another_password_on_the_machine_that_wrote_last_is_kept(self):
        self.start_from([S, W])
        out = self.round([("Shopping", "milk\neggs\n"), W], [S, ("Work", "call Ann\nreport\n")], b_password="new",
                         passwords=("new", "pw"))
        self.assertNotIn("two-way", out)
        self.both_hold([("Shopping", "milk\neggs\n"), ("Work", "call Ann\nreport\n")], password="new")

    def test_three_machines_apart_end_with_every_edit_on_every_machine(self):
        H = ("Home", "paint\n")
        rows = [
            ("each edits another folder",
             [("Shopping", "milk\neggs\n"), W, H], [S, ("Work", "call Ann\nreport\n"), H],
             [S, W, ("Home", "paint\nwalls\n")],
             lambda: [("Shopping", "milk\neggs\n"), ("Work", "call Ann\nreport\n"), ("Home", "paint\nwalls\n")]),
            # Machine c wrote last and keeps the name; a's copy, the older, is merged first.
            ("two edit one folder",
             [("Shopping", "milk\neggs\n"), W, H], [("Shopping", "milk\nbread\n"), W, H],
             [S, ("Work", "call Ann\nreport\n"), H],
             lambda: [("Shopping", "milk\neggs\n"), ("Work", "call Ann\nreport\n"), H,
                      (f"Shopping (conflict copy {day()})", "milk\nbread\n")]),
        ]
        for what, a_edit, b_edit, c_edit, expected in rows:
            with self.subTest(what):
                self.start_pair(machines=3)
                self.write(self.a, [S, W, H], "pw")
                self.pair.rescan(self.pair.a)
                for path in self.paths:
                    self.arrives(path, [S, W, H])
                self.pair.stop(self.pair.b)
                self.pair.stop(self.pair.c)
                self.write(self.a, a_edit, "pw")
                self.pair.rescan(self.pair.a)
                for path, edit in ((self.b, b_edit), (self.c, c_edit)):
                    time.sleep(1.1)  # each later than the one before
                    self.write(path, edit, "pw")
                self.pair.restart(self.pair.b)
                self.pair.restart(self.pair.c)
                out = self.merge_until_none_is_left()
                self.assertNotIn("two-way", out)
                self.both_hold(expected())
                self.pair.close()

    def test_five_rounds_with_nobody_cleaning_up_do_not_grow(self):
        self.start_from([S, W])
        shopping, work = "milk\n", "call Ann\n"
        for n in range(5):
            shopping += f"a{n}\n"
            work += f"b{n}\n"
            previous = self.folders(self.b)
            self.round([("Shopping", shopping), previous[1]], [previous[0], ("Work", work)])
            self.both_hold([("Shopping", shopping), ("Work", work)])
            time.sleep(1.1)  # the next round's writes come later than this merge


if __name__ == "__main__":
    unittest.main()
