"""One notebook on two machines: two real Syncthing instances keep a folder in step, each machine's
notebook is written by Zelvo, and a conflict made while one machine was away ends merged."""

import os
import shutil
import time
import unittest

from desktop import wait_until
from notebook import Cli
from syncthing import SyncPair

NOTEBOOK = "Zelvo.zlv"


def conflict_copies(folder):
    # Not Syncthing's own temporary files (".syncthing.NAME.tmp"): a pull of a copy that was merged and
    # removed meanwhile leaves one behind, for Syncthing to reuse or clean up later.
    return sorted(n for n in os.listdir(folder)
                  if ".sync-conflict-" in n and not (n.startswith(".syncthing.") and n.endswith(".tmp")))


class TwoMachines(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        if shutil.which("syncthing") is None:
            raise unittest.SkipTest("syncthing is not installed (scripts/setup.sh test installs it)")
        cls.cli = Cli()
        reason = cls.cli.available()
        if reason:
            raise unittest.SkipTest(reason)

    def setUp(self):
        self.pair = SyncPair().start()
        self.addCleanup(self.pair.close)
        self.a = os.path.join(self.pair.a.folder, NOTEBOOK)
        self.b = os.path.join(self.pair.b.folder, NOTEBOOK)

    def folders(self, path, password="pw"):
        try:
            return self.cli.export_folders(path, password)
        except (AssertionError, ValueError):
            return None

    def arrives(self, path, expected, timeout=60):
        got = wait_until(lambda: self.folders(path) == expected, timeout, interval=0.3)
        self.assertTrue(got, f"{path} holds {expected} (it holds {self.folders(path)})\n" +
                        self.pair.a.log_tail() + self.pair.b.log_tail())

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
        self.assertTrue(copies, "Syncthing made a conflict copy\n" + self.pair.a.log_tail() + self.pair.b.log_tail())
        side = self.pair.a if conflict_copies(self.pair.a.folder) else self.pair.b
        notebook = os.path.join(side.folder, NOTEBOOK)
        paths = [os.path.join(side.folder, n) for n in conflict_copies(side.folder)]
        r = self.cli.run(["--password-stdin", "merge", notebook, *paths], stdin="pw\n")
        self.assertEqual(r.returncode, 0, r.stderr.decode())
        self.pair.rescan(side)

        # Both sides' edits, in one notebook, on both machines, and no conflict copy anywhere.
        def merged(path):
            folders = self.folders(path)
            if not folders:
                return False
            texts = "".join(t for _, t in folders)
            return all(s in texts for s in ("eggs", "send report", "paint"))
        for path in (self.a, self.b):
            self.assertTrue(wait_until(lambda: merged(path), 60, interval=0.3),
                            f"{path}: {self.folders(path)}")
        self.assertTrue(wait_until(lambda: not conflict_copies(self.pair.a.folder) and
                                   not conflict_copies(self.pair.b.folder), 60, interval=0.3),
                        f"no conflict copy left: {conflict_copies(self.pair.a.folder)} {conflict_copies(self.pair.b.folder)}")
        self.assertEqual(self.folders(self.a), self.folders(self.b))


if __name__ == "__main__":
    unittest.main()
