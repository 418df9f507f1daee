# SPDX-License-Identifier: GPL-3.0-or-later
"""A password notebook on a real X desktop: the lock after the idle time, from the tray and when a real
screen saver locks the screen, and the strong format chosen in the "Change password" dialog."""

import os
import subprocess
import time
import unittest

from desktop import DesktopTestCase, SessionBusTestCase, missing_tools, stop_process, wait_until
from notebook import usable_cli

MAIN = "Zelvo for Windows"
PROMPT = "Zelvo for windows"  # the password prompt's caption differs from the window's by one letter
STRONG_MAGIC = b"\x01Zelvo-strong\x02"  # the strong header's name and version
NONCE = slice(48, 72)  # where the strong header keeps the nonce of the last save
SAVE_COUNTER = slice(72, 80)  # and the count of saves, little-endian


def memory_hits(pid, needles):
    """Where the process's memory holds any of `needles`: a list of (needle, address, guarded), guarded when the
    bytes lie in libsodium's guarded memory (a writable mapping with an inaccessible page right before and right
    after it). Reads /proc/PID/mem, as root may even of a process that keeps itself out of core dumps."""
    maps = []
    with open(f"/proc/{pid}/maps") as f:
        for line in f:
            fields = line.split()
            start, end = (int(x, 16) for x in fields[0].split("-"))
            maps.append((start, end, fields[1], fields[5] if len(fields) > 5 else ""))
    hits = []
    with open(f"/proc/{pid}/mem", "rb", buffering=0) as mem:
        for i, (start, end, perms, name) in enumerate(maps):
            if not perms.startswith("rw") or name in ("[vvar]", "[vsyscall]"):
                continue
            try:
                mem.seek(start)
                data = mem.read(end - start)
            except OSError:
                continue
            guarded = (0 < i < len(maps) - 1 and maps[i - 1][1] == start and maps[i - 1][2].startswith("---")
                       and maps[i + 1][0] == end and maps[i + 1][2].startswith("---"))
            for needle in needles:
                at = data.find(needle)
                while at >= 0:
                    hits.append((needle, start + at, guarded))
                    at = data.find(needle, at + 1)
    return hits


class NotebookSteps:
    """The steps of a password notebook's scene, for a DesktopTestCase."""

    def cli(self):
        return usable_cli()

    def quit(self, wid, proc):
        self.desktop.key("alt+x", wid=wid)
        self.assertEqual(self.exits(proc), 0, "exit status of zelvo after Alt+X")

    def append(self, wid, text):
        """Types `text` at the end of the folder shown."""
        self.desktop.activate(wid)
        self.desktop.key("ctrl+End")
        self.desktop.type(text)

    def notebook_bytes(self):
        with open(self.zelvo.notebook, "rb") as f:
            return f.read()


class Privacy(NotebookSteps, DesktopTestCase):

    def test_idle_time_saves_locks_and_hides(self):
        self.require_texts("Lock after seconds")
        cli = self.cli()
        cli.write(self.zelvo.dir, self.zelvo.notebook, [("Bank", "PIN 1234\n")], "s3cret")
        with open(self.zelvo.settings, "w") as f:
            f.write("[Zelvo for Windows]\r\nLock after seconds=3\r\n")
        proc = self.start()
        wid = self.unlock(proc, "s3cret")
        self.append(wid, "card 5678")
        typed = time.monotonic()
        # No input for the idle time: the change is saved, the window hides.
        self.gone(wid, timeout=10)
        self.assertGreaterEqual(time.monotonic() - typed, 2.5, "locked before the idle time was over")
        self.shot("locked")
        self.assertEqual(cli.export_folders(self.zelvo.notebook, "s3cret"), [("Bank", "PIN 1234\ncard 5678\n")])
        self.assertIsNone(proc.poll(), "the lock ends nothing")
        # The next show asks for the password first.
        self.desktop.click_tray_icon(proc.pid)
        wid = self.unlock(proc, "s3cret")
        self.shot("unlocked-again")
        self.quit(wid, proc)

    def test_tray_lock_item(self):
        self.require_texts("Loc&k")
        cli = self.cli()
        cli.write(self.zelvo.dir, self.zelvo.notebook, [("Bank", "PIN 1234\n")], "s3cret")
        proc = self.start()
        wid = self.unlock(proc, "s3cret")
        if not wait_until(lambda: self.desktop.tray_icons(proc.pid), 10):
            self.fail("no tray icon of zelvo in the tray")
        self.desktop.click_tray_icon(proc.pid, button=3)
        time.sleep(0.5)
        self.shot("tray-menu")
        self.desktop.key("k")
        self.gone(wid)
        self.desktop.click_tray_icon(proc.pid)
        prompt = self.window(PROMPT, proc)
        self.shot("prompt-after-lock")
        self.desktop.type("s3cret", wid=prompt)
        self.desktop.key("Return")
        wid = self.window(MAIN, proc)
        self.quit(wid, proc)

    def test_idle_lock_closes_the_question_about_a_conflict_copy(self):
        self.require_texts("Lock after seconds")
        cli = self.cli()
        cli.write(self.zelvo.dir, self.zelvo.notebook, [("Bank", "PIN 1234\n")], "s3cret")
        with open(self.zelvo.settings, "w") as f:
            f.write("[Zelvo for Windows]\r\nLock after seconds=5\r\n")
        proc = self.start()
        wid = self.unlock(proc, "s3cret")
        # A copy with another password, written elsewhere and moved in whole, as a sync tool does.
        staged = os.path.join(self.zelvo.dir, "copy.staged")
        cli.write(self.zelvo.dir, staged, [("Bank", "PIN 1234\n"), ("Theirs", "t\n")], "other")
        stem = os.path.splitext(os.path.basename(self.zelvo.notebook))[0]
        copy = os.path.join(self.zelvo.dir, f"{stem}.sync-conflict-20261231-101010-ABCDEF7.zlv")
        os.replace(staged, copy)
        # The window asks about it by itself; with no input the idle lock closes that box and locks.
        box = self.window(MAIN, proc, exclude=(wid,))
        self.shot("copy-question")
        self.gone(box, timeout=15)
        self.gone(wid)
        self.assertTrue(os.path.exists(copy), "the copy stays until it is merged")
        # After the unlock the question comes back, and the copy is merged.
        self.desktop.click_tray_icon(proc.pid)
        wid = self.unlock(proc, "s3cret")
        box = self.window(MAIN, proc, exclude=(wid,))
        self.desktop.activate(box)
        self.desktop.key("Return")
        self.gone(box)
        self.unlock(proc, "other")
        merged = self.window(MAIN, proc, exclude=(wid,))
        self.shot("copy-merged")
        self.desktop.activate(merged)
        self.desktop.key("Return")
        self.gone(merged)
        self.assertFalse(os.path.exists(copy), "the merged copy is removed")
        self.assertIn(("Theirs", "t\n"), cli.export_folders(self.zelvo.notebook, "other"))
        self.quit(wid, proc)

    def test_strong_format_chosen_in_the_dialog_stays_strong(self):
        self.require_texts("&Strong encryption")
        cli = self.cli()
        cli.write(self.zelvo.dir, self.zelvo.notebook, [("Bank", "PIN 1234\n")], "old pass")
        self.assertIn("format: legacy", cli.run(["info", self.zelvo.notebook]).stdout.decode())
        proc = self.start()
        wid = self.unlock(proc, "old pass")
        # Change password: the current one, the new one twice, then the check box (Tab order) and Confirm.
        self.desktop.key("alt+c", wid=wid)
        dialog = self.window("Change password", proc)
        self.desktop.type("old pass", wid=dialog)
        self.desktop.key("Tab")
        self.desktop.type("new pass")
        self.desktop.key("Tab")
        self.desktop.type("new pass")
        self.desktop.key("Tab", "space")
        self.shot("strong-checked")
        self.desktop.key("Return")
        self.gone(dialog)
        self.desktop.key("ctrl+s", wid=wid)
        self.quit(wid, proc)
        first = self.assert_strong([("Bank", "PIN 1234\n")], "new pass", cli)
        self.assertNotEqual(cli.export(self.zelvo.notebook, "old pass").returncode, 0, "the old password still opens it")

        # Restarted, unlocked with the new password, changed and saved: the notebook keeps its format.
        proc = self.start()
        wid = self.unlock(proc, "new pass")
        self.append(wid, "card 5678")
        self.desktop.key("ctrl+s", wid=wid)
        self.quit(wid, proc)
        second = self.assert_strong([("Bank", "PIN 1234\ncard 5678\n")], "new pass", cli)
        self.assertNotEqual(first[NONCE], second[NONCE], "a second save sealed the notes with the same nonce")
        counters = [int.from_bytes(data[SAVE_COUNTER], "little") for data in (first, second)]
        self.assertEqual(counters[1], counters[0] + 1, "the second save did not count on from the first")

    def test_memory_holds_the_password_only_in_guarded_memory_and_nothing_after_a_lock(self):
        if os.environ.get("ZELVO_SANITIZED", "").upper() in ("1", "ON", "TRUE", "YES"):
            self.skipTest("AddressSanitizer's allocator keeps freed memory and maps terabytes of shadow memory: "
                          "the memory scan is made on the normal build")
        self.require_texts("Loc&k")
        cli = self.cli()
        password, note = "Qx7-pass-9183", "PIN-5550-note"
        cli.write(self.zelvo.dir, self.zelvo.notebook, [("Bank", note + "\n"), ("Plans-4471-old", "x\n")], password)
        proc = self.start()
        wid = self.unlock(proc, password)
        time.sleep(0.5)
        unguarded = [hex(at) for needle, at, guarded in memory_hits(proc.pid, [password.encode()]) if not guarded]
        self.assertEqual(unguarded, [], "the password in ordinary memory while the notebook is open")
        # Find, and a folder renamed: the text looked for and the old name are notes too.
        self.desktop.key("ctrl+f", wid=wid)
        find = self.window("Find text", proc)
        self.desktop.type("Find-6619-text", wid=find)
        self.desktop.key("Return")  # not found: a box says so
        time.sleep(0.5)
        self.desktop.key("Escape")
        time.sleep(0.3)
        self.desktop.key("Escape", wid=find)
        self.gone(find)
        self.desktop.key("ctrl+Tab", wid=wid)  # to the folder "Plans-4471-old"
        self.desktop.key("alt+n", wid=wid)
        rename = self.window("Edit current folder name", proc)
        self.desktop.key("ctrl+a", wid=rename)
        self.desktop.type("Plans-new")
        self.desktop.key("Return")
        self.gone(rename)
        self.desktop.key("ctrl+s", wid=wid)
        time.sleep(0.5)
        # Locked from the tray: neither the password nor what was looked for nor the old name is left.
        self.desktop.click_tray_icon(proc.pid, button=3)
        time.sleep(0.5)
        self.desktop.key("k")
        self.gone(wid)
        time.sleep(0.5)
        secrets = [password, "Find-6619-text", "Plans-4471-old"]
        left = sorted({needle.decode() for needle, _, _ in memory_hits(proc.pid, [s.encode() for s in secrets] +
                                                                        [s.encode("utf-16-le") for s in secrets])})
        self.assertEqual(left, [], "left in memory after the lock")
        self.desktop.click_tray_icon(proc.pid)
        wid = self.unlock(proc, password)
        self.quit(wid, proc)
        self.assertEqual(cli.export_folders(self.zelvo.notebook, password), [("Plans-new", "x\n"), ("Bank", note + "\n")])

    def assert_strong(self, folders, password, cli):
        """Checks the notebook is strong and holds `folders`; returns its bytes."""
        info = cli.run(["info", self.zelvo.notebook])
        self.assertEqual(info.returncode, 0, info.stderr.decode())
        self.assertIn("format: strong", info.stdout.decode())
        self.assertIn("Argon2id", info.stdout.decode())
        data = self.notebook_bytes()
        # Byte 1 first: no line of the legacy format holds it, so an older version refuses the file.
        self.assertTrue(data.startswith(STRONG_MAGIC), data[:16])
        self.assertNotIn(b"PIN", data)
        self.assertEqual(cli.export_folders(self.zelvo.notebook, password), folders)
        return data


class ScreenSaverLock(NotebookSteps, SessionBusTestCase):
    """The lock when the screen locks: MATE's screen saver, started on the desktop's own session bus, locks
    the screen, announces it with ActiveChanged, and the notebook locks too when locks are on."""

    desktop_tray = True
    bus_tools = SessionBusTestCase.bus_tools + ("mate-screensaver", "mate-screensaver-command")

    def start_screen_saver(self):
        env = self.bus_env(GSETTINGS_BACKEND="memory")
        log = open(os.path.join(self.desktop.log_dir, f"mate-screensaver-{time.monotonic_ns()}.log"), "wb")
        proc = subprocess.Popen(["mate-screensaver", "--no-daemon"], env=env, stdout=log, stderr=subprocess.STDOUT,
                                stdin=subprocess.DEVNULL, start_new_session=True)
        self.addCleanup(log.close)
        self.addCleanup(stop_process, proc)
        if not wait_until(lambda: self.has_owner("org.mate.ScreenSaver"), 10, 0.1):
            self.fail("mate-screensaver did not take its name on the session bus")
        return proc

    def lock_screen(self):
        r = self.desktop.run(["mate-screensaver-command", "--lock"], env=self.bus_env())
        self.assertEqual(r.returncode, 0, r.stderr)
        if not wait_until(lambda: "is active" in self.desktop.run(["mate-screensaver-command", "--query"],
                                                                  env=self.bus_env()).stdout, 10, 0.1):
            self.fail("mate-screensaver did not lock the screen")

    def screen_lock_scene(self, lock_after_seconds):
        """Locks the screen over an unlocked notebook with an unsaved edit; returns (zelvo, its window, cli)
        with the screen unlocked again."""
        self.require_texts("Lock after seconds")
        cli = self.cli()
        cli.write(self.zelvo.dir, self.zelvo.notebook, [("Bank", "PIN 1234\n")], "s3cret")
        with open(self.zelvo.settings, "w") as f:
            f.write(f"[Zelvo for Windows]\r\nLock after seconds={lock_after_seconds}\r\n")
        saver = self.start_screen_saver()
        proc = self.start_zelvo()
        wid = self.unlock(proc, "s3cret")
        self.append(wid, "card 5678")
        self.lock_screen()
        self.shot("screen-locked")
        return saver, proc, wid, cli

    def test_screen_lock_saves_and_locks_the_notebook(self):
        saver, proc, wid, cli = self.screen_lock_scene(600)
        # Long before the idle time: the screen's lock did it, and saved the edit first.
        self.gone(wid)
        self.assertEqual(cli.export_folders(self.zelvo.notebook, "s3cret"), [("Bank", "PIN 1234\ncard 5678\n")])
        stop_process(saver)  # the screen is unlocked: its grab of keyboard and mouse ends
        self.assertIsNone(proc.poll(), "the lock ends nothing")
        # The next show asks for the password, and the notes are all there.
        self.desktop.click_tray_icon(proc.pid)
        wid = self.unlock(proc, "s3cret")
        self.append(wid, "after")
        self.desktop.key("ctrl+s", wid=wid)
        self.quit(wid, proc)
        self.assertEqual(cli.export_folders(self.zelvo.notebook, "s3cret"),
                         [("Bank", "PIN 1234\ncard 5678\nafter\n")])

    def test_screen_lock_leaves_the_notebook_open_when_locks_are_off(self):
        saver, proc, wid, cli = self.screen_lock_scene(0)
        time.sleep(2)  # the signal came at once; a lock would have hidden the window by now
        self.assertTrue(self.desktop.is_viewable(wid), "the notebook locked with \"Lock after seconds\" at 0")
        stop_process(saver)
        self.desktop.key("ctrl+s", wid=wid)
        self.quit(wid, proc)
        self.assertEqual(cli.export_folders(self.zelvo.notebook, "s3cret"), [("Bank", "PIN 1234\ncard 5678\n")])

if __name__ == "__main__":
    unittest.main()
