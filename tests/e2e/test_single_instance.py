"""One Zelvo per user: many starts at once, stale locks after a crash, and a socket that only the
user can use."""

import os
import signal
import stat
import subprocess
import sys
import time
import unittest

from desktop import as_other_user_reason, DesktopTestCase, wait_until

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
