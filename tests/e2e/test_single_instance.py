# SPDX-License-Identifier: GPL-3.0-or-later
"""One Zelvo per user: many starts at once, stale locks after a crash, and a socket that only the
user can use."""

import os
import re
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import time
import unittest

from desktop import as_other_user_reason, DesktopTestCase, wait_until
from notebook import usable_cli

MAIN = "Zelvo for Windows"
NOBODY = 65534
LOCK_NAME = "Zelvo for Windows 1.5 by Vasket"
WAKE_UP = "wake-up\\n"  # what a second start sends

# A client of the wake-up socket: connects and sends what a second start would send.
CLIENT = r"""
import socket, sys
s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
s.settimeout(3)
try:
    s.connect(sys.argv[1])
except OSError as e:
    print("connect:", e.strerror)
    sys.exit(3)
for payload in sys.argv[2:]:
    try:
        s.sendall(payload.encode().decode("unicode_escape").encode("latin-1"))
    except OSError:
        break
reply = b""
try:
    reply = s.recv(100)
except OSError:
    pass
print("connected", reply.decode(errors="replace").strip())
"""


class SingleInstance(DesktopTestCase):

    desktop_sound = False
    ROUNDS = 20
    STARTS = 20

    def setUp(self):
        super().setUp()
        self.require_texts(LOCK_NAME, "Add new folder")

    def alive(self, procs):
        return [p for p in procs if p.poll() is None]

    def test_many_starts_at_once_leave_exactly_one_program(self):
        slowest_exit = 0.0
        for rnd in range(self.ROUNDS):
            started = time.monotonic()
            procs = [self.start() for _ in range(self.STARTS)]
            wait_until(lambda: len(self.alive(procs)) <= 1, 5 + 2, 0.05)
            left = self.alive(procs)
            slowest_exit = max(slowest_exit, time.monotonic() - started)
            self.assertEqual(len(left), 1, f"round {rnd}: {len(left)} programs still run after 7 s")
            # The one that runs at once, also after the previous round's kill -9 left its lock behind.
            self.window(MAIN, left[0], timeout=10)
            if rnd == 0:
                self.shot("one-of-twenty")
            for p in procs:
                if p is not left[0]:
                    self.assertEqual(p.returncode, 0, f"round {rnd}: a second start ends quietly")
            os.kill(left[0].pid, signal.SIGKILL)
            left[0].wait(5)
            self.zelvo.stop_all()
        self.assertLess(slowest_exit, 5.5, "the other starts exit within 5 s")
        print(f"\n{self.ROUNDS} rounds of {self.STARTS} starts: the others were gone within {slowest_exit:.2f} s")

    def wake_up_folder(self, proc):
        """The folder of the wake-up socket that a process listens on, or None."""
        inodes = set()
        fd_dir = f"/proc/{proc.pid}/fd"
        for fd in os.listdir(fd_dir):
            try:
                target = os.readlink(os.path.join(fd_dir, fd))
            except OSError:
                continue
            if target.startswith("socket:["):
                inodes.add(target[8:-1])
        with open("/proc/net/unix") as f:
            for line in f.readlines()[1:]:
                parts = line.split()
                if len(parts) < 8 or parts[6] not in inodes:
                    continue
                # Bound under a temporary name (in a folder of its own) and then renamed to TDravena.
                for folder in (os.path.dirname(parts[7]), os.path.dirname(os.path.dirname(parts[7]))):
                    if os.path.exists(os.path.join(folder, "TDravena")):
                        return folder
        return None

    def test_a_lock_file_without_a_live_owner_is_stale(self):
        lock = os.path.join(self.zelvo.runtime_dir, LOCK_NAME + ".lock")
        for what, left in (("empty", b""), ("garbage", b"\xff\x00 not a lock\n")):
            with self.subTest(what):
                with open(lock, "wb") as f:
                    f.write(left)
                proc = self.start()
                wid = self.window(MAIN, proc)
                second = self.start()
                self.assertEqual(self.exits(second, 5), 0, f"{what}: the second start wakes the first")
                self.desktop.key("alt+x", wid=wid)
                self.exits(proc)
                self.zelvo.stop_all()

    def test_a_running_copy_that_does_not_answer_is_reported(self):
        # The running copy's compact window stays on top: the box must come up above it, with the focus.
        with open(self.zelvo.settings, "w") as f:
            f.write("[Zelvo for Windows]\r\nActive zelvo form=Little Zelvo\r\n")
        proc = self.start()
        wid = self.window("Little Zelvo", proc)
        self.desktop.activate(wid)
        os.kill(proc.pid, signal.SIGSTOP)  # alive and holding its lock, but deaf
        try:
            started = time.monotonic()
            second = self.start()
            box = self.window(MAIN, second, timeout=10)
            waited = time.monotonic() - started
            self.shot("does-not-answer")
            self.assertLess(waited, 8, "told within a few seconds")
            self.assertIsNone(second.poll(), "the second start waits for the message to be read")
            self.assertTrue(wait_until(lambda: self.desktop.active_window() == box, 5), "the box has the focus")
            stacking = [int(v, 16) for v in re.findall(r"0x[0-9a-f]+", self.desktop.run(
                ["xprop", "-root", "_NET_CLIENT_LIST_STACKING"]).stdout)]
            self.assertGreater(stacking.index(box), stacking.index(wid), f"the box is below the window: {stacking}")
            self.desktop.key("Return", wid=box)
            self.assertEqual(self.exits(second, 5), 1)
        finally:
            os.kill(proc.pid, signal.SIGCONT)
        self.desktop.key("alt+x", wid=wid)
        self.exits(proc)

    def test_the_lock_and_socket_live_only_in_a_folder_of_the_users_own(self):
        if as_other_user_reason():
            self.skipTest(as_other_user_reason())
        # A shared temporary folder of the test's own, so that squatting it harms no other program.
        shared = tempfile.mkdtemp(prefix="zelvo-shared-tmp-")
        self.addCleanup(shutil.rmtree, shared, True)
        os.chmod(shared, 0o1777)
        user = os.environ.get("USER") or "root"
        squatted = os.path.join(shared, f"runtime-{user}")
        os.makedirs(squatted)
        for d in (shared, squatted):  # empty locks where a start would fall back to
            with open(os.path.join(d, LOCK_NAME + ".lock"), "wb"):
                pass
        os.chown(squatted, NOBODY, NOBODY)
        os.chmod(squatted, 0o777)
        open_dir = tempfile.mkdtemp(prefix="zelvo-open-run-")
        others = tempfile.mkdtemp(prefix="zelvo-others-run-")
        for d in (open_dir, others):
            self.addCleanup(shutil.rmtree, d, True)
        os.chmod(open_dir, 0o777)
        os.chown(others, NOBODY, NOBODY)
        base = {k: v for k, v in self.zelvo.env().items() if k != "XDG_RUNTIME_DIR"}
        base.update(TMPDIR=shared, USER=user)
        for what, xdg in (("XDG_RUNTIME_DIR unset, the shared folder squatted", None),
                          ("XDG_RUNTIME_DIR open to everyone", open_dir),
                          ("XDG_RUNTIME_DIR another user's", others)):
            with self.subTest(what):
                env = dict(base, **({"XDG_RUNTIME_DIR": xdg} if xdg else {}))
                self.addCleanup(self.zelvo.stop_all)
                proc = self.start(env=env)
                wid = self.window(MAIN, proc)
                folder = wait_until(lambda: self.wake_up_folder(proc), 5)
                self.assertTrue(folder, f"{what}: the program listens for wake-ups")
                st = os.stat(folder)
                self.assertEqual((st.st_uid, stat.S_IMODE(st.st_mode)), (os.geteuid(), 0o700), f"{what}: {folder}")
                for bad in (shared, open_dir, others):
                    self.assertFalse(folder.startswith(bad), f"{what}: the socket is in {folder}")
                self.assertTrue(os.path.exists(os.path.join(folder, LOCK_NAME + ".lock")), what)
                second = self.start(env=env)
                self.assertEqual(self.exits(second, 5), 0, f"{what}: a second start finds the first")
                self.assertEqual(self.window(MAIN, proc, timeout=5), wid)
                self.desktop.key("alt+x", wid=wid)
                self.exits(proc)
                self.zelvo.stop_all()

    def test_the_notebooks_lock_is_in_the_runtime_folder_and_zelvo_cli_meets_it(self):
        cli = usable_cli()
        with open(self.zelvo.notebook, "wb") as f:
            f.write(b"[Todo]\r\n milk\r\n\r\n")
        # Lock files that an older Zelvo left beside the notebook, and a sync tool's copy of one.
        beside = os.path.dirname(self.zelvo.notebook)
        old = {".Zelvo.zlv.lock": b"4321 zelvo\n",
               ".Zelvo.zlv.sync-conflict-20261231-101010-ABCDEF7.lock": b"99 zelvo-cli\n",
               ".Zelvo.zlv.sync-conflict-20261231-101011-ABCDEF7.lock": b"not a lock of ours\n"}
        for name, text in old.items():
            with open(os.path.join(beside, name), "wb") as f:
                f.write(text)
        proc = self.start()
        wid = self.window(MAIN, proc)
        locks = [n for n in os.listdir(self.zelvo.runtime_dir) if n.startswith("notebook-")]
        self.assertEqual(len(locks), 1, os.listdir(self.zelvo.runtime_dir))
        with open(os.path.join(self.zelvo.runtime_dir, locks[0]), "rb") as f:
            self.assertEqual(f.read(), f"{proc.pid} zelvo\n".encode())
        self.assertEqual(sorted(n for n in os.listdir(beside) if n.endswith(".lock")),
                         [".Zelvo.zlv.sync-conflict-20261231-101011-ABCDEF7.lock"])
        r = cli.passwd(self.zelvo.notebook, new="new", env=self.zelvo.env())
        self.assertNotEqual(r.returncode, 0)
        self.assertIn(f"is open in zelvo (process {proc.pid})", r.stderr.decode())
        with open(self.zelvo.notebook, "rb") as f:
            self.assertEqual(f.read(), b"[Todo]\r\n milk\r\n\r\n")
        self.desktop.key("alt+x", wid=wid)
        self.exits(proc)
        self.assertEqual([n for n in os.listdir(self.zelvo.runtime_dir) if n.startswith("notebook-")], [])

    def sockets(self):
        found = []
        for dirpath, _, files in os.walk(self.zelvo.runtime_dir):
            for name in files:
                path = os.path.join(dirpath, name)
                if stat.S_ISSOCK(os.lstat(path).st_mode):
                    found.append(path)
        return found

    def run_client(self, path, user=None, payloads=(WAKE_UP,)):
        cmd = [sys.executable, "-c", CLIENT, path, *payloads]
        if user is not None:
            cmd = ["setpriv", f"--reuid={user}", f"--regid={user}", "--clear-groups", "--"] + cmd
        return subprocess.run(cmd, capture_output=True, text=True, timeout=10)

    def test_the_wake_up_socket_is_the_users_only(self):
        if as_other_user_reason():
            self.skipTest(as_other_user_reason())
        proc = self.start()
        wid = self.window(MAIN, proc)
        socks = wait_until(self.sockets, 5)
        self.assertTrue(socks, f"no socket in the runtime directory: {os.listdir(self.zelvo.runtime_dir)}")
        sock = socks[0]
        mode = stat.S_IMODE(os.stat(sock).st_mode)
        dir_mode = stat.S_IMODE(os.stat(os.path.dirname(sock)).st_mode)
        self.assertTrue(mode & 0o077 == 0 or dir_mode & 0o077 == 0,
                        f"socket {sock} is {mode:o} in a folder of mode {dir_mode:o}")

        self.desktop.key("Escape", wid=wid)
        self.gone(wid)
        # Another user cannot even reach the socket as it is.
        r = self.run_client(sock, NOBODY)
        self.assertFalse(r.stdout.startswith("connected"), f"another user connected to the socket: {r.stdout}")
        # And where the file system would let it through, the program itself refuses the stranger.
        for d in {os.path.dirname(sock), self.zelvo.runtime_dir}:
            os.chmod(d, 0o711)
        os.chmod(sock, 0o777)
        r = self.run_client(sock, NOBODY)
        self.assertEqual(r.stdout.strip(), "connected", f"the stranger reaches the socket: {r.stdout}{r.stderr}")
        self.assertFalse(self.desktop.find_window(MAIN, pid=proc.pid, timeout=1.5),
                         "a connection from another user woke the program")
        # The same words from the user's own client do wake it.
        r = self.run_client(sock)
        self.assertEqual(r.stdout.strip(), "connected ok", r.stdout + r.stderr)
        self.assertEqual(self.window(MAIN, proc, timeout=5), wid)
        self.desktop.key("Escape", wid=wid)
        self.gone(wid)
        # And so does a second start, once the runtime directory is the user's alone again.
        os.chmod(self.zelvo.runtime_dir, 0o700)
        second = self.start()
        self.assertEqual(self.window(MAIN, proc, timeout=5), wid)
        self.exits(second, 5)
        self.desktop.key("alt+x", wid=wid)
        self.exits(proc)


if __name__ == "__main__":
    unittest.main()
