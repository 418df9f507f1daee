# SPDX-License-Identifier: GPL-3.0-or-later
"""Proof that a save never loses a note: kills, failing writes, a full disk, bad destinations,
damaged files, and the settings file.

Unless a case says otherwise a failed save must: report an error naming the file, leave the data
file byte-identical, leave no temporary file behind, and let a later save succeed.
"""

import grp
import json
import os
import random
import shutil
import signal
import stat
import subprocess
import tempfile
import time
import unittest

from desktop import as_other_user_reason, DesktopTestCase, env_path, missing_tools, wait_until
from notebook import Cli, usable_cli, folders_json, plain_notebook, private_dir, temp_files

NOBODY = 65534
MAIN = "Zelvo for Windows"


def fill_disk(mnt):
    """Fills the file system at `mnt` to the last byte with a file "filler"; returns its path."""
    filler = os.path.join(mnt, "filler")
    with open(filler, "wb", buffering=0) as f:
        try:
            while True:
                f.write(b"x" * 1024)
                f.flush()
        except OSError:
            pass
    return filler


def big_folders(seed, count=300, size=3000):
    rnd = random.Random(seed)
    words = ["note", "milk", "über", "call", "Zürich", "tea", "[x]", "plan", "\tindent", "éclair"]
    folders = []
    for i in range(count):
        lines = []
        while sum(len(l) + 1 for l in lines) < size:
            lines.append(" ".join(rnd.choice(words) for _ in range(rnd.randint(1, 12))))
        folders.append((f"folder {i} of {seed}", "\n".join(lines) + "\n"))
    return folders


class CliTestCase(unittest.TestCase):

    def setUp(self):
        self.cli = usable_cli()
        self.tmp = tempfile.mkdtemp(prefix="zelvo-rel-")
        self.addCleanup(shutil.rmtree, self.tmp, True)
        os.chmod(self.tmp, 0o755)
        self.src = os.path.join(self.tmp, "src")  # the JSON files, away from the notebooks' folders
        os.makedirs(self.src, mode=0o755)

    def json_file(self, name, folders):
        path = os.path.join(self.src, name)
        with open(path, "w") as f:
            f.write(folders_json(folders))
        os.chmod(path, 0o644)
        return path

    def notebook_dir(self, name="nb"):
        path = os.path.join(self.tmp, name)
        os.makedirs(path)
        return path

    def read(self, path):
        with open(path, "rb") as f:
            return f.read()

    def assert_failed_cleanly(self, r, path, before, directory, what):
        err = r.stderr.decode(errors="replace")
        self.assertEqual(r.returncode, 1, f"{what}: exit status (stderr: {err})")
        self.assertIn(os.path.basename(path), err, f"{what}: the message names the file")
        self.assertEqual(err.strip().count("\n"), 0, f"{what}: one line on standard error: {err!r}")
        if before is None:
            self.assertFalse(os.path.exists(path), f"{what}: nothing was created")
        else:
            self.assertEqual(self.read(path), before, f"{what}: the old file is byte-identical")
        keep = {os.path.basename(path)} if before is not None else set()
        if os.path.isdir(directory):
            self.assertEqual(temp_files(directory, keep), [], f"{what}: temporary files left")


class KillDuringSave(CliTestCase):

    ROUNDS = 200

    def test_kill_9_leaves_the_old_or_the_new_notebook(self):
        a, b = big_folders("A"), big_folders("B")
        ja, jb = self.json_file("a.json", a), self.json_file("b.json", b)
        d = self.notebook_dir()
        nb = os.path.join(d, "Zelvo.zlv")
        ref = self.notebook_dir("ref")
        images = {}
        for name, src in (("A", ja), ("B", jb)):
            path = os.path.join(ref, name + ".zlv")
            started = time.monotonic()
            r = self.cli.import_json(src, path, "key")
            duration = time.monotonic() - started
            self.assertEqual(r.returncode, 0, r.stderr)
            images[self.read(path)] = name
        self.assertEqual(len(images), 2)
        r = self.cli.import_json(ja, nb, "key")
        self.assertEqual(r.returncode, 0, r.stderr)

        rnd = random.Random(10)
        seen = {"old": 0, "new": 0}
        current = "A"
        for i in range(self.ROUNDS):
            target = "B" if current == "A" else "A"  # every round would change the file
            src = jb if target == "B" else ja
            proc = subprocess.Popen([self.cli.path, "import", "--force", "--password-stdin", src, nb],
                                    stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            proc.stdin.write(b"key\n")
            proc.stdin.flush()
            time.sleep(rnd.uniform(0, duration * 1.2))
            proc.send_signal(signal.SIGKILL)
            proc.wait(10)
            proc.stdin.close()
            now = self.read(nb)
            self.assertIn(now, images, f"round {i}: the notebook is neither the old nor the new one "
                                       f"({len(now)} bytes)")
            current = images[now]
            seen["new" if current == target else "old"] += 1
            if i % 20 == 0:
                self.assertEqual(len(self.cli.export_folders(nb, "key")), 300, f"round {i}: export")
        print(f"\nkill -9 rounds: {seen} (what each kill left; an import takes {duration * 1000:.0f} ms)")
        self.assertEqual(self.cli.import_json(ja, nb, "key", force=True).returncode, 0)
        left = temp_files(d, {"Zelvo.zlv"})
        self.assertEqual(left, [], f"{len(left)} temporary files of killed saves are still there after the next "
                                   "successful save")


class TwoNamespaces(CliTestCase):

    ROUNDS = 20

    def test_saves_from_two_pid_namespaces_never_mix(self):
        # Each save runs as process 1 of a namespace of its own: the process id alone cannot tell
        # their temporary files apart.
        probe = subprocess.run(["unshare", "--pid", "--fork", "sh", "-c", "echo $$"], capture_output=True,
                               text=True, timeout=10) if shutil.which("unshare") else None
        if probe is None or probe.stdout.strip() != "1":
            self.skipTest("unshare cannot make a process-id namespace here (it needs root or user namespaces): "
                          + (probe.stderr.strip() if probe else "unshare is not installed"))
        d = self.notebook_dir()
        nb = os.path.join(d, "Zelvo.zlv")
        ref = self.notebook_dir("ref")
        sources, images = [], set()
        for name in ("A", "B"):
            src = self.json_file(name + ".json", big_folders(name))
            path = os.path.join(ref, name + ".zlv")
            self.assertEqual(self.cli.import_json(src, path, "key").returncode, 0)
            images.add(self.read(path))
            sources.append(src)
        for i in range(self.ROUNDS):
            procs = [subprocess.Popen(["unshare", "--pid", "--fork", self.cli.path, "import", "--force",
                                       "--password-stdin", src, nb], stdin=subprocess.PIPE,
                                      stdout=subprocess.DEVNULL, stderr=subprocess.PIPE) for src in sources]
            for proc in procs:
                proc.stdin.write(b"key\n")
                proc.stdin.close()
            results = [(proc.wait(60), proc.stderr.read().decode(errors="replace")) for proc in procs]
            for proc in procs:
                proc.stderr.close()
            self.assertEqual([status for status, _ in results], [0, 0], f"round {i}: {results}")
            self.assertIn(self.read(nb), images, f"round {i}: the notebook is neither save's whole notebook")
        self.assertEqual(temp_files(d, {"Zelvo.zlv"}), [], "temporary files left")


class WriteFailures(CliTestCase):

    def setUp(self):
        super().setUp()
        self.shim = env_path("ZELVO_SHIM")
        if not self.shim:
            self.skipTest("the write-failure shim (target zelvo_fail_shim) is not built")

    def test_failing_writes_sync_and_rename_keep_the_old_file(self):
        old = [("Old", "kept\n")]
        new = big_folders("N", count=20, size=500)
        jnew = self.json_file("new.json", new)
        d = self.notebook_dir()
        nb = os.path.join(d, "Zelvo.zlv")
        ref = os.path.join(self.notebook_dir("ref"), "new.zlv")
        self.assertEqual(self.cli.import_json(jnew, ref).returncode, 0)
        size = len(self.read(ref))
        expected = self.read(ref)
        cases = []
        for err in ("ENOSPC", "EIO", "EFBIG"):
            for at in (0, 1, size // 2, size - 1):
                cases.append((f"write fails with {err} after {at} bytes",
                              {"ZELVO_FAIL_ERRNO": err, "ZELVO_FAIL_AFTER": str(at)}))
        cases.append(("fsync fails with EIO", {"ZELVO_FAIL_FSYNC": "1", "ZELVO_FAIL_ERRNO": "EIO"}))
        cases.append(("rename fails with EIO", {"ZELVO_FAIL_RENAME": "1", "ZELVO_FAIL_ERRNO": "EIO"}))
        for what, fail in cases:
            with self.subTest(what):
                self.cli.write(self.src, nb, old)
                before = self.read(nb)
                env = dict(os.environ, LD_PRELOAD=self.shim, ZELVO_FAIL_DIR=d, **fail)
                env["ASAN_OPTIONS"] = env.get("ASAN_OPTIONS", "") + ":verify_asan_link_order=0"
                r = self.cli.import_json(jnew, nb, force=True, env=env)
                self.assert_failed_cleanly(r, nb, before, d, what)
                self.assertEqual(self.cli.import_json(jnew, nb, force=True).returncode, 0,
                                 f"{what}: the save succeeds once the fault is gone")
                self.assertEqual(self.read(nb), expected)


class FullDisk(CliTestCase):

    def mount_small(self, size):
        mnt = os.path.join(self.tmp, "small")
        os.makedirs(mnt)
        r = subprocess.run(["mount", "-t", "tmpfs", "-o", f"size={size},mode=0755", "tmpfs", mnt],
                           capture_output=True, text=True, timeout=10)
        if r.returncode != 0:
            self.skipTest(f"cannot mount a small tmpfs here ({r.stderr.strip() or r.returncode}): "
                          "the full-disk case needs root or CAP_SYS_ADMIN")
        self.addCleanup(subprocess.run, ["umount", "-l", mnt], capture_output=True, timeout=10)
        return mnt

    def test_a_real_full_disk(self):
        mnt = self.mount_small("64k")
        nb = os.path.join(mnt, "Zelvo.zlv")
        small = [("Small", "fits\n")]
        self.cli.write(self.src, nb, small)
        before = self.read(nb)
        big = self.json_file("big.json", big_folders("F", count=40, size=2000))  # about 80 KB
        r = self.cli.import_json(big, nb, force=True)
        self.assert_failed_cleanly(r, nb, before, mnt, "a notebook larger than the disk")

        # Fill the disk to the last byte: even a small save fails, and succeeds once space is freed.
        filler = fill_disk(mnt)
        medium = self.json_file("medium.json", [("Medium", "x" * 3000 + "\n")])
        r = self.cli.import_json(medium, nb, force=True)
        self.assertEqual(r.returncode, 1, r.stderr)
        self.assertEqual(self.read(nb), before)
        os.unlink(filler)
        r = self.cli.import_json(medium, nb, force=True)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(self.cli.export_folders(nb), [("Medium", "x" * 3000 + "\n")])
        self.assertEqual(temp_files(mnt, {"Zelvo.zlv"}), [])


class BadDestinations(CliTestCase):

    def test_bad_destinations_are_refused_and_change_nothing(self):
        if as_other_user_reason():
            self.skipTest(as_other_user_reason())
        src = self.json_file("n.json", [("New", "text\n")])
        old = plain_notebook([("Old", "kept\n")])

        def read_only_folder():
            d = self.notebook_dir("ro-folder")
            os.chmod(d, 0o755)  # root's: nobody cannot write into it
            return os.path.join(d, "Zelvo.zlv"), None, d

        def read_only_file():
            d = self.notebook_dir("ro-file")
            os.chown(d, NOBODY, NOBODY)
            nb = os.path.join(d, "Zelvo.zlv")
            with open(nb, "wb") as f:
                f.write(old)
            os.chown(nb, NOBODY, NOBODY)
            os.chmod(nb, 0o444)
            return nb, old, d

        def a_folder():
            d = self.notebook_dir("is-folder")
            os.makedirs(os.path.join(d, "Zelvo.zlv"))
            return os.path.join(d, "Zelvo.zlv"), None, d

        def parent_missing():
            d = self.notebook_dir("no-parent")
            return os.path.join(d, "missing", "Zelvo.zlv"), None, d

        for what, make, user in (("read-only folder", read_only_folder, NOBODY),
                                 ("read-only file", read_only_file, NOBODY),
                                 ("the path is a folder", a_folder, None),
                                 ("the parent folder is missing", parent_missing, None)):
            with self.subTest(what):
                nb, before, d = make()
                r = self.cli.import_json(src, nb, force=True, user=user)
                err = r.stderr.decode(errors="replace")
                self.assertEqual(r.returncode, 1, f"{what}: {err}")
                self.assertIn("Zelvo.zlv", err, f"{what}: the message names the file")
                if what == "the path is a folder":
                    self.assertTrue(os.path.isdir(nb))
                    self.assertEqual(os.listdir(nb), [])
                elif before is not None:
                    self.assertEqual(self.read(nb), before)
                else:
                    self.assertFalse(os.path.exists(nb))
                self.assertEqual(temp_files(d, {"Zelvo.zlv"}), [], f"{what}: temporary files left")

    def test_new_files_are_the_users_only_and_old_ones_keep_their_mode(self):
        src = self.json_file("n.json", [("New", "text\n")])
        d = self.notebook_dir()
        nb = os.path.join(d, "Zelvo.zlv")
        old_umask = os.umask(0o022)
        try:
            self.assertEqual(self.cli.import_json(src, nb).returncode, 0)
            self.assertEqual(stat.S_IMODE(os.stat(nb).st_mode), 0o600)
            os.chmod(nb, 0o640)
            self.assertEqual(self.cli.import_json(src, nb, force=True).returncode, 0)
            self.assertEqual(stat.S_IMODE(os.stat(nb).st_mode), 0o640, "a save keeps the file's own mode")
        finally:
            os.umask(old_umask)


class DamagedFiles(CliTestCase):

    def check_no_crash(self, path, password, what):
        r = self.cli.export(path, password, timeout=20)
        err = r.stderr.decode(errors="replace")
        self.assertIn(r.returncode, (0, 1), f"{what}: exit status {r.returncode}, stderr {err[-800:]}")
        if r.returncode == 0:
            json.loads(r.stdout)
        else:
            self.assertTrue(err.strip(), f"{what}: a failure says why")
            self.assertEqual(err.strip().count("\n"), 0, f"{what}: one line: {err!r}")
        return r

    def test_cut_random_and_wrong_password(self):
        d = self.notebook_dir()
        folders = [("A", "one\ntwo\n"), ("[B]", "[x]\n\tt\n"), ("Ünï", "ç\n" * 5)]
        images = {}
        for pw in ("", "pw"):
            nb = os.path.join(d, f"full{pw}.zlv")
            self.cli.write(self.src, nb, folders, pw)
            images[pw] = self.read(nb)
        cut = os.path.join(d, "cut.zlv")
        for pw, data in images.items():
            ends = [i + 2 for i in range(len(data)) if data[i:i + 2] == b"\r\n"]
            for end in [0, 1] + ends + [e - 1 for e in ends]:
                with open(cut, "wb") as f:
                    f.write(data[:end])
                r = self.check_no_crash(cut, pw, f"cut at {end} (password {pw!r})")
                # Five lines or more deciphered right before the cut: the damaged line is named.
                complete = data[:end].count(b"\r\n")
                if pw and complete >= 5 and end < len(data):
                    self.assertIn(f"is damaged at line {complete + 1}", r.stderr.decode(errors="replace"),
                                  f"cut at {end}")
        rnd = random.Random(7)
        for i in range(60):
            blob = bytes(rnd.randrange(256) for _ in range(rnd.randrange(1, 3000)))
            with open(cut, "wb") as f:
                f.write(blob)
            self.check_no_crash(cut, "pw", f"random bytes #{i}")
        r = self.cli.export(os.path.join(d, "fullpw.zlv"), "wrong")
        self.assertEqual(r.returncode, 1, "a wrong password is refused")
        self.assertEqual(self.read(os.path.join(d, "fullpw.zlv")), images["pw"])


class LinksAndNames(CliTestCase):
    """Symbolic links, hard links and long names, with zelvo-cli."""

    def test_a_symbolic_link_stays_and_its_target_is_saved(self):
        real, links = self.notebook_dir("real"), self.notebook_dir("links")
        target = os.path.join(real, "Zelvo.zlv")
        self.cli.write(self.src, target, [("Secret", "kept\n")], "old")
        link = os.path.join(links, "Zelvo.zlv")
        os.symlink("../real/Zelvo.zlv", link)
        r = self.cli.passwd(link, "old", "new")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertTrue(os.path.islink(link), "the link is still a link")
        self.assertEqual(os.readlink(link), "../real/Zelvo.zlv")
        self.assertEqual(self.cli.export_folders(target, "new"), [("Secret", "kept\n")],
                         "the target has the new password")
        self.assertEqual(temp_files(real, {"Zelvo.zlv"}), [])
        self.assertEqual(temp_files(links, {"Zelvo.zlv"}), [])

    def test_a_dangling_link_is_an_error_naming_its_target(self):
        d = self.notebook_dir()
        link = os.path.join(d, "Zelvo.zlv")
        target = os.path.join(self.tmp, "unmounted", "Notes.zlv")
        os.symlink(target, link)
        src = self.json_file("n.json", [("New", "text\n")])
        for what, r in (("import --force", self.cli.import_json(src, link, force=True)),
                        ("export", self.cli.export(link, ""))):
            with self.subTest(what):
                err = r.stderr.decode(errors="replace")
                self.assertEqual(r.returncode, 1, err)
                self.assertIn(target, err, "the message names the link's target")
        self.assertTrue(os.path.islink(link))
        self.assertFalse(os.path.exists(os.path.dirname(target)), "nothing was created")
        self.assertEqual(temp_files(d, {"Zelvo.zlv"}), [])

    def test_several_hard_links_need_force(self):
        d = self.notebook_dir()
        nb, other = os.path.join(d, "Zelvo.zlv"), os.path.join(d, "backup.zlv")
        self.cli.write(self.src, nb, [("Secret", "kept\n")], "old")
        os.link(nb, other)
        before = self.read(nb)
        r = self.cli.passwd(nb, "old", "new")
        err = r.stderr.decode(errors="replace")
        self.assertEqual(r.returncode, 1, err)
        self.assertIn("2 hard links", err)
        self.assertIn("--force", err)
        self.assertEqual(err.strip().count("\n"), 0, err)
        self.assertEqual(self.read(nb), before)
        self.assertEqual(os.stat(nb).st_ino, os.stat(other).st_ino, "both names are still the one file")
        r = self.cli.passwd(nb, "old", "new", force=True)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(self.cli.export_folders(nb, "new"), [("Secret", "kept\n")])
        self.assertEqual(self.read(other), before, "the other name keeps the old notebook, as the message said")
        self.assertEqual(temp_files(d, {"Zelvo.zlv", "backup.zlv"}), [])

    def test_names_of_250_and_255_bytes_can_be_saved(self):
        d = self.notebook_dir()
        for name in ("n" * 246 + ".zlv", "ü" * 125 + ".zl", "n" * 251 + ".zlv"):
            with self.subTest(len(name.encode())):
                nb = os.path.join(d, name)
                self.cli.write(self.src, nb, [("Long", "name\n")], "pw")
                r = self.cli.passwd(nb, "pw", "other")
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(self.cli.export_folders(nb, "other"), [("Long", "name\n")])
                self.assertEqual(temp_files(d, {name}), [])
                os.unlink(nb)


class GroupsAndAccessLists(CliTestCase):
    """A save keeps the file's group and access list, or makes the file its owner's alone."""

    def make_group(self):
        if os.geteuid() != 0 or missing_tools("groupadd", "groupdel", "setpriv"):
            self.skipTest("creating a group and saving as another user need root, groupadd and setpriv")
        name = f"zelvo{os.getpid()}"
        r = subprocess.run(["groupadd", name], capture_output=True, text=True, timeout=30)
        if r.returncode != 0:
            self.skipTest(f"groupadd failed: {r.stderr.strip()}")
        self.addCleanup(subprocess.run, ["groupdel", name], capture_output=True, timeout=30)
        return grp.getgrnam(name).gr_gid

    def test_the_group_is_kept_or_access_narrowed(self):
        gid = self.make_group()
        d = self.notebook_dir()
        os.chown(d, NOBODY, NOBODY)
        nb = os.path.join(d, "Zelvo.zlv")
        src = self.json_file("n.json", [("New", "text\n")])
        for what, groups, expect_gid, expect_mode in (
                ("a member of the file's group", (gid,), gid, 0o640),
                ("not a member: only the owner may read the new file", (), NOBODY, 0o600)):
            with self.subTest(what):
                self.cli.write(self.src, nb, [("Old", "kept\n")])
                os.chown(nb, NOBODY, gid)
                os.chmod(nb, 0o640)
                r = self.cli.import_json(src, nb, force=True, user=NOBODY, groups=groups)
                self.assertEqual(r.returncode, 0, r.stderr)
                st = os.stat(nb)
                self.assertEqual((st.st_gid, stat.S_IMODE(st.st_mode)), (expect_gid, expect_mode))
                self.assertEqual(self.cli.export_folders(nb), [("New", "text\n")])
                self.assertEqual(temp_files(d, {"Zelvo.zlv"}), [])

    def test_an_access_list_entry_is_kept(self):
        if missing_tools("setfacl", "getfacl"):
            self.skipTest("setfacl and getfacl (Debian package acl) are not installed")
        d = self.notebook_dir()
        nb = os.path.join(d, "Zelvo.zlv")
        self.cli.write(self.src, nb, [("Shared", "with nobody\n")], "pw")
        r = subprocess.run(["setfacl", "-m", f"u:{NOBODY}:r", nb], capture_output=True, text=True, timeout=10)
        if r.returncode != 0:
            self.skipTest(f"this file system keeps no access control lists: {r.stderr.strip()}")
        r = self.cli.passwd(nb, "pw", "new")
        self.assertEqual(r.returncode, 0, r.stderr)
        acl = subprocess.run(["getfacl", "-n", "-p", nb], capture_output=True, text=True, timeout=10).stdout
        self.assertIn(f"user:{NOBODY}:r--", acl)
        self.assertEqual(self.cli.export_folders(nb, "new"), [("Shared", "with nobody\n")])


class SpecialFiles(CliTestCase):
    """What is no regular file is neither read (no hang, no memory exhausted) nor replaced."""

    def test_a_named_pipe_and_dev_zero_are_refused(self):
        d = self.notebook_dir()
        fifo, zero = os.path.join(d, "fifo.zlv"), os.path.join(d, "zero.zlv")
        os.mkfifo(fifo)
        os.symlink("/dev/zero", zero)
        src = self.json_file("n.json", [("New", "text\n")])
        for path, kind in ((fifo, "named pipe"), (zero, "character device")):
            for what, run in (("list", lambda: self.cli.run(["list", path], timeout=10)),
                              ("export", lambda: self.cli.export(path, "", timeout=10)),
                              ("import --force", lambda: self.cli.import_json(src, path, force=True, timeout=10))):
                with self.subTest(f"{what} {kind}"):
                    r = run()
                    err = r.stderr.decode(errors="replace")
                    self.assertEqual(r.returncode, 1, f"exit status {r.returncode}: {err[-300:]}")
                    self.assertIn(f"It is a {kind}, not a regular file.", err)
        self.assertTrue(stat.S_ISFIFO(os.lstat(fifo).st_mode))
        self.assertEqual(os.readlink(zero), "/dev/zero")
        self.assertEqual(temp_files(d, {"fifo.zlv", "zero.zlv"}), [])

    def test_a_file_beyond_the_size_limit_is_refused(self):
        nb = os.path.join(self.notebook_dir(), "Zelvo.zlv")
        with open(nb, "wb") as f:
            f.truncate(128 * 1024 * 1024 + 1)  # sparse
        r = self.cli.export(nb, "", timeout=20)
        err = r.stderr.decode(errors="replace")
        self.assertEqual(r.returncode, 1, err)
        self.assertIn("Zelvo reads files of up to 128 MiB", err)
        self.assertEqual(r.stdout, b"")


class InTheProgram(DesktopTestCase):
    """The same promises where the user meets them: in the running program."""

    desktop_sound = False

    def setUp(self):
        super().setUp()
        self.require_texts("Add new folder")

    def folder_notebook(self, folders=(("Todo", "milk\n"),)):
        data = plain_notebook(list(folders))
        with open(self.zelvo.notebook, "wb") as f:
            f.write(data)
        return data

    def edit_and_save(self, wid, text="more"):
        self.desktop.activate(wid)
        self.desktop.key("ctrl+End")
        self.desktop.type(text)
        self.desktop.key("ctrl+s")

    def test_paste_from_a_clipboard_whose_owner_has_gone(self):
        if missing_tools("xclip"):
            self.skipTest("xclip is missing (scripts/setup.sh test installs it)")
        self.folder_notebook()
        proc = self.start()
        wid = self.window(MAIN, proc)
        self.type_unsaved(wid, "typed")
        for selection in ("clipboard", "primary"):
            with self.subTest(selection):
                # Another program copies, then ends: the clipboard has no owner left.
                owner = subprocess.Popen(["xclip", "-selection", selection, "-i", "-quiet"], stdin=subprocess.PIPE,
                                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                         env=self.desktop.base_env())
                owner.stdin.write(b"gone")
                owner.stdin.close()
                if not wait_until(lambda: self.desktop.x11.selection_owner(selection.upper()), 5):
                    self.fail(f"xclip did not take the {selection} selection")
                owner.kill()
                owner.wait()
                self.desktop.activate(wid)
                self.desktop.key("ctrl+v", "shift+Insert")
                x, y, w, h = self.desktop.geometry(wid)
                self.desktop.click(x + w // 2, y + h // 2, button=2)  # the selection's paste
                self.desktop.key("ctrl+End")
                time.sleep(0.5)
                self.assertIsNone(proc.poll(), f"zelvo ended at a paste (exit status {proc.poll()})")
        self.desktop.key("ctrl+s", wid=wid)
        self.desktop.key("alt+x", wid=wid)
        self.assertEqual(self.exits(proc), 0)
        self.assertEqual(self.read(self.zelvo.notebook), plain_notebook([("Todo", "milk\ntyped\n")]))

    def test_a_failed_save_is_reported_and_keeps_the_changes(self):
        shim = env_path("ZELVO_SHIM")
        if not shim:
            self.skipTest("the write-failure shim (target zelvo_fail_shim) is not built")
        before = self.folder_notebook()
        env = self.zelvo.env(LD_PRELOAD=shim, ZELVO_FAIL_DIR=self.zelvo.dir, ZELVO_FAIL_ERRNO="ENOSPC",
                             ZELVO_FAIL_AFTER="5", ASAN_OPTIONS=os.environ.get("ASAN_OPTIONS", "")
                             + ":verify_asan_link_order=0")
        proc = self.start(env=env)
        wid = self.window(MAIN, proc)
        self.edit_and_save(wid)
        err = self.window("Error", proc)
        self.shot("save-failed")
        self.desktop.key("Return", wid=err)
        self.gone(err)
        with open(self.zelvo.notebook, "rb") as f:
            self.assertEqual(f.read(), before, "the data file is byte-identical")
        self.assertEqual(temp_files(self.zelvo.dir, {"zelvo", "Zelvo.zlv", "Zelvo.ini"}), [])
        # The changes are still unsaved: the exit asks about them (Escape answers Cancel).
        self.desktop.key("alt+x", wid=wid)
        ask = self.window(MAIN, proc, timeout=5, exclude=(wid,))  # the save question
        self.shot("save-question")
        self.assertIsNone(proc.poll(), "the program did not end with unsaved changes")
        self.desktop.key("Escape", wid=ask)
        self.gone(ask)

    def test_full_disk_then_space_freed(self):
        mnt = tempfile.mkdtemp(prefix="zelvo-full-")
        r = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=64k", "tmpfs", mnt], capture_output=True, text=True)
        if r.returncode != 0:
            shutil.rmtree(mnt, True)
            self.skipTest(f"cannot mount a small tmpfs here: {r.stderr.strip()}")
        self.addCleanup(shutil.rmtree, mnt, True)
        self.addCleanup(subprocess.run, ["umount", "-l", mnt], capture_output=True)
        nb = os.path.join(mnt, "Notes.zlv")
        before = plain_notebook([("Todo", "milk\n")])
        with open(nb, "wb") as f:
            f.write(before)
        with open(self.zelvo.settings, "w") as f:
            f.write(f"[Zelvo for Windows]\r\nData file={nb}\r\n")
        filler = fill_disk(mnt)
        proc = self.start()
        wid = self.window(MAIN, proc)
        self.edit_and_save(wid, "x" * 40)
        err = self.window("Error", proc)
        self.shot("disk-full")
        self.desktop.key("Return", wid=err)
        self.gone(err)
        with open(nb, "rb") as f:
            self.assertEqual(f.read(), before)
        self.assertEqual(temp_files(mnt, {"Notes.zlv", "filler"}), [])
        os.unlink(filler)
        self.desktop.key("ctrl+s", wid=wid)
        self.file_becomes(nb, plain_notebook([("Todo", "milk\n" + "x" * 40 + "\n")]))
        self.desktop.key("alt+x", wid=wid)
        self.exits(proc)

    def test_an_unreadable_notebook_is_reported_and_not_replaced_unasked(self):
        if as_other_user_reason():
            self.skipTest(as_other_user_reason())
        # As another user, so that the file's permissions count (root reads everything).
        before = self.folder_notebook()
        os.chown(self.zelvo.notebook, NOBODY, NOBODY)
        os.chmod(self.zelvo.notebook, 0o200)  # writable but not readable: a save could replace it
        home = tempfile.mkdtemp(prefix="zelvo-home-")
        self.addCleanup(shutil.rmtree, home, True)
        for path in (self.zelvo.dir, self.zelvo.runtime_dir, home):
            os.chown(path, NOBODY, NOBODY)
        os.chown(self.zelvo.exe, NOBODY, NOBODY)
        env = self.zelvo.env(HOME=home, XDG_DATA_HOME=os.path.join(home, "data"),
                             XDG_CONFIG_HOME=os.path.join(home, "config"))
        self.check_unreadable_notebook(before, self.start(env=env, user=NOBODY))

    def test_a_read_error_is_reported_and_the_file_not_replaced_unasked(self):
        shim = env_path("ZELVO_SHIM")
        if not shim:
            self.skipTest("the write-failure shim (target zelvo_fail_shim) is not built")
        before = self.folder_notebook()
        env = self.zelvo.env(LD_PRELOAD=shim, ZELVO_FAIL_DIR=self.zelvo.dir, ZELVO_FAIL_READ="1",
                             ZELVO_FAIL_ERRNO="EIO",
                             ASAN_OPTIONS=os.environ.get("ASAN_OPTIONS", "") + ":verify_asan_link_order=0")
        self.check_unreadable_notebook(before, self.start(env=env))

    def check_unreadable_notebook(self, before, proc):
        err = self.window("Error", proc)
        self.shot("cannot-read")
        self.desktop.key("Return", wid=err)
        self.gone(err)
        wid = self.window(MAIN, proc)
        self.desktop.key("alt+a", wid=wid)
        dlg = self.window("Add new folder", proc)
        self.desktop.type("New")
        self.desktop.key("Return")
        self.gone(dlg)
        self.desktop.key("ctrl+s", wid=wid)
        ask = self.window("Confirm", proc, timeout=5)
        self.shot("save-over-unreadable")
        self.desktop.key("Escape", wid=ask)  # No
        self.gone(ask)
        time.sleep(0.3)
        with open(self.zelvo.notebook, "rb") as f:
            self.assertEqual(f.read(), before, "the unreadable file was replaced")
        self.desktop.key("ctrl+s", wid=wid)
        ask = self.window("Confirm", proc, timeout=5)
        self.desktop.key("y", wid=ask)  # Yes: the user chose to replace it
        self.file_becomes(self.zelvo.notebook, plain_notebook([("New", "")]))

    def test_a_linked_notebook_and_settings_file_stay_links(self):
        real = tempfile.mkdtemp(prefix="zelvo-real-")
        self.addCleanup(shutil.rmtree, real, True)
        target, ini = os.path.join(real, "Notes.zlv"), os.path.join(real, "Zelvo.ini")
        with open(target, "wb") as f:
            f.write(plain_notebook([("Todo", "milk\n")]))
        with open(ini, "w", newline="") as f:
            f.write("[Mine]\r\nkeep=this line\r\n")
        os.symlink(target, self.zelvo.notebook)
        os.unlink(self.zelvo.settings)
        os.symlink(ini, self.zelvo.settings)
        proc = self.start()
        wid = self.window(MAIN, proc)
        self.edit_and_save(wid, "eggs")
        self.file_becomes(target, plain_notebook([("Todo", "milk\neggs\n")]))
        self.desktop.key("alt+x", wid=wid)
        self.exits(proc)
        self.assertTrue(os.path.islink(self.zelvo.notebook) and os.path.islink(self.zelvo.settings),
                        "both links are still links")
        with open(ini) as f:
            settings = f.read()
        self.assertIn("keep=this line", settings)
        self.assertIn("[Zelvo for Windows]", settings, "the settings were written to the link's target")
        self.assertEqual(temp_files(real, {"Notes.zlv", "Zelvo.ini"}), [])

    def test_a_hard_linked_notebook_asks_before_it_is_saved(self):
        before = self.folder_notebook()
        other = os.path.join(self.zelvo.dir, "backup.zlv")
        os.link(self.zelvo.notebook, other)
        proc = self.start()
        wid = self.window(MAIN, proc)
        self.edit_and_save(wid, "eggs")
        ask = self.window("Confirm", proc, timeout=5)
        self.shot("save-over-hard-links")
        self.desktop.key("Escape", wid=ask)  # No: the notes stay unsaved
        self.gone(ask)
        time.sleep(0.3)
        self.assertEqual(self.read(self.zelvo.notebook), before)
        self.assertEqual(os.stat(self.zelvo.notebook).st_ino, os.stat(other).st_ino)
        self.desktop.key("ctrl+s", wid=wid)
        ask = self.window("Confirm", proc, timeout=5)
        self.desktop.key("y", wid=ask)
        self.file_becomes(self.zelvo.notebook, plain_notebook([("Todo", "milk\neggs\n")]))
        self.assertEqual(self.read(other), before, "the other name keeps the old notebook")
        self.desktop.key("alt+x", wid=wid)
        self.exits(proc)

    def test_special_files_in_the_notebooks_place_are_reported_at_start_up(self):
        for what, make in (("a named pipe", os.mkfifo),
                           ("/dev/zero through a link", lambda path: os.symlink("/dev/zero", path))):
            with self.subTest(what):
                make(self.zelvo.notebook)
                try:
                    proc = self.start()
                    err = self.window("Error", proc)  # "... could not be read: It is ..., not a regular file."
                    self.shot("special-file")
                    self.desktop.key("Return", wid=err)
                    self.gone(err)
                    wid = self.window(MAIN, proc)
                    self.desktop.key("alt+x", wid=wid)
                    self.exits(proc)
                    self.assertFalse(os.path.isfile(self.zelvo.notebook), "nothing replaced it")
                finally:
                    self.zelvo.stop_all()
                    os.unlink(self.zelvo.notebook)

    def read(self, path):
        with open(path, "rb") as f:
            return f.read()

    def type_unsaved(self, wid, text):
        self.desktop.activate(wid)
        self.desktop.key("ctrl+End")
        self.desktop.type(text)
        time.sleep(0.3)  # the last keys reach the program

    def test_a_termination_signal_saves_the_notes_and_the_settings(self):
        for sig in (signal.SIGTERM, signal.SIGHUP, signal.SIGINT):
            with self.subTest(sig.name):
                self.folder_notebook()
                if os.path.exists(self.zelvo.settings):
                    os.unlink(self.zelvo.settings)
                proc = self.start()
                wid = self.window(MAIN, proc)
                self.type_unsaved(wid, f"after {sig.name}")
                os.kill(proc.pid, sig)
                self.assertEqual(self.exits(proc, 10), 0, f"{sig.name}: the program ends by itself")
                with open(self.zelvo.notebook, "rb") as f:
                    self.assertEqual(f.read(), plain_notebook([("Todo", f"milk\nafter {sig.name}\n")]),
                                     f"{sig.name}: the unsaved text is in the file")
                with open(self.zelvo.settings, "rb") as f:
                    self.assertIn(b"[Zelvo for Windows]", f.read(), f"{sig.name}: the settings are written")
                self.assertEqual(temp_files(self.zelvo.dir, {"zelvo", "Zelvo.zlv", "Zelvo.ini"}), [])
                self.zelvo.stop_all()

    def test_a_termination_signal_with_a_failing_save_asks_nothing_and_loses_nothing(self):
        shim = env_path("ZELVO_SHIM")
        if not shim:
            self.skipTest("the write-failure shim (target zelvo_fail_shim) is not built")
        before = self.folder_notebook()
        data = private_dir(self.desktop.home, self.zelvo.notebook)
        rescues = lambda: {n for n in os.listdir(data) if n.startswith("Zelvo.zlv.unsaved-")} if os.path.isdir(data) else set()
        earlier = rescues()
        env = self.zelvo.env(LD_PRELOAD=shim, ZELVO_FAIL_DIR=self.zelvo.dir, ZELVO_FAIL_RENAME="1",
                             ZELVO_FAIL_ERRNO="EIO",
                             ASAN_OPTIONS=os.environ.get("ASAN_OPTIONS", "") + ":verify_asan_link_order=0")
        proc = self.start(env=env)
        wid = self.window(MAIN, proc)
        self.type_unsaved(wid, "rescued")
        os.kill(proc.pid, signal.SIGTERM)
        self.assertEqual(self.exits(proc, 10), 0, "no question or message box holds the end up")
        with open(self.zelvo.notebook, "rb") as f:
            self.assertEqual(f.read(), before, "the data file is as it was")
        rescued = sorted(rescues() - earlier)
        self.assertEqual(len(rescued), 1, f"the notes went to the notebook's private folder: {rescued}")
        cli = Cli()
        if not cli.available():
            self.assertEqual(cli.export_folders(os.path.join(data, rescued[0])), [("Todo", "milk\nrescued\n")])
        output = self.zelvo.output(proc)
        self.assertIn("the notes could not be saved", output)
        self.assertIn(rescued[0], output, "standard error says where the notes are")

    def test_a_termination_signal_past_the_size_limit_rescues_the_notes(self):
        limit = 128 * 1024 * 1024
        line = " " + "x" * 1000 + "\r\n"
        small = plain_notebook([("Todo", "milk\n")])
        head = b"[Big]\r\n"
        lines = (limit - len(small) - len(head) - 16) // len(line)
        big_text = ("x" * 1000 + "\n") * lines
        folders = [("Todo", "milk\n"), ("Big", big_text)]
        before = self.folder_notebook(folders)
        self.assertLess(limit - len(before), 1100, "the notebook is just below the limit")
        proc = self.start()
        wid = self.window(MAIN, proc, timeout=60)
        self.type_unsaved(wid, "x" * 1100)  # past the limit now
        os.kill(proc.pid, signal.SIGTERM)
        self.assertEqual(self.exits(proc, 60), 0, "the notes were kept, beside the notebook")
        self.assertEqual(self.read(self.zelvo.notebook), before, "the data file is as it was")
        rescued = [n for n in os.listdir(self.zelvo.dir) if n.startswith("Zelvo.zlv.unsaved-")]
        self.assertEqual(len(rescued), 1, f"no rescue file beside the notebook: {os.listdir(self.zelvo.dir)}")
        with open(os.path.join(self.zelvo.dir, rescued[0]), "rb") as f:
            self.assertEqual(f.read(), plain_notebook([("Todo", "milk\n" + "x" * 1100 + "\n"), ("Big", big_text)]))
        self.assertNotIn("nor anywhere else", self.zelvo.output(proc))

    def test_the_cli_does_not_write_a_notebook_that_the_window_holds(self):
        cli = Cli()
        if cli.available():
            self.skipTest(cli.available())
        before = self.folder_notebook()
        proc = self.start()
        wid = self.window(MAIN, proc)
        passwd = ["--password-stdin", "passwd", self.zelvo.notebook]
        env = self.zelvo.env()  # the lock lies in the runtime folder, which a session's programs share
        r = cli.run(passwd, stdin="new\n", env=env)  # a plain notebook: the new password alone
        err = r.stderr.decode(errors="replace")
        self.assertEqual(r.returncode, 1, err)
        self.assertIn(f"is open in zelvo (process {proc.pid})", err, "the message names who holds it")
        self.assertIn("--force", err)
        with open(self.zelvo.notebook, "rb") as f:
            self.assertEqual(f.read(), before)
        r = cli.run(["--force"] + passwd, stdin="new\n", env=env)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(cli.export_folders(self.zelvo.notebook, "new"), [("Todo", "milk\n")])
        self.desktop.key("alt+x", wid=wid)
        self.exits(proc)
        # Once the window has let it go, no --force is needed.
        r = cli.run(passwd, stdin="new\n\n", env=env)
        self.assertEqual(r.returncode, 0, r.stderr)

    def test_kill_9_while_the_settings_are_written(self):
        self.require_texts("Active zelvo form")
        self.folder_notebook()
        old = "[Zelvo for Windows]\r\nShow Zelvo at startup=1\r\n[Mine]\r\nkeep=this line\r\n"
        rnd = random.Random(3)
        for i in range(12):
            with open(self.zelvo.settings, "w", newline="") as f:
                f.write(old)
            proc = self.start()
            wid = self.window(MAIN, proc)
            self.desktop.key("alt+x", wid=wid)
            time.sleep(rnd.uniform(0, 0.08))
            os.kill(proc.pid, signal.SIGKILL)
            proc.wait(5)
            with open(self.zelvo.settings, "rb") as f:
                now = f.read().decode()
            self.assertIn("[Mine]", now, f"round {i}: other sections are kept: {now!r}")
            self.assertIn("keep=this line", now, f"round {i}")
            self.assertTrue(now.endswith("\n"), f"round {i}: a whole file: {now!r}")
            self.zelvo.stop_all()
        proc = self.start()
        self.desktop.key("alt+x", wid=self.window(MAIN, proc))
        self.exits(proc)
        self.assertEqual(temp_files(self.zelvo.dir, {"zelvo", "Zelvo.zlv", "Zelvo.ini"}), [])

    def test_an_unwritable_settings_file_never_stops_the_notebook_save(self):
        self.folder_notebook()
        os.unlink(self.zelvo.settings)
        os.makedirs(self.zelvo.settings)  # a folder: not even root can write a file there
        proc = self.start()
        wid = self.window(MAIN, proc)
        self.edit_and_save(wid, "eggs")
        self.file_becomes(self.zelvo.notebook, plain_notebook([("Todo", "milk\neggs\n")]))
        self.desktop.key("alt+x", wid=wid)
        box = self.window(MAIN, proc, timeout=5, exclude=(wid,))  # "Unable to write file ..."
        self.shot("settings-unwritable")
        self.desktop.key("Return", wid=box)
        self.exits(proc)


if __name__ == "__main__":
    unittest.main()
