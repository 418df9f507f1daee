"""A password notebook on a real X desktop: the lock after the idle time and from the tray, and the
strong format chosen in the "Change password" dialog."""

import time
import unittest

from desktop import DesktopTestCase, wait_until
from notebook import Cli

MAIN = "Zelvo for Windows"
PROMPT = "Zelvo for windows"  # the password prompt's caption differs from the window's by one letter


class Privacy(DesktopTestCase):

    def cli(self):
        cli = Cli()
        reason = cli.available()
        if reason:
            self.skipTest(reason)
        return cli

    def unlock(self, proc, password):
        prompt = self.window(PROMPT, proc)
        self.desktop.type(password, wid=prompt)
        self.desktop.key("Return")
        self.gone(prompt)
        return self.window(MAIN, proc)

    def quit(self, wid, proc):
        self.desktop.key("alt+x", wid=wid)
        self.assertEqual(self.exits(proc), 0, "exit status of zelvo after Alt+X")

    def test_idle_time_saves_locks_and_hides(self):
        self.require_texts("Lock after seconds")
        cli = self.cli()
        cli.write(self.zelvo.dir, self.zelvo.notebook, [("Bank", "PIN 1234\n")], "s3cret")
        with open(self.zelvo.settings, "w") as f:
            f.write("[Zelvo for Windows]\r\nLock after seconds=3\r\n")
        proc = self.start()
        wid = self.unlock(proc, "s3cret")
        self.desktop.activate(wid)
        self.desktop.key("ctrl+End")
        self.desktop.type("card 5678")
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


if __name__ == "__main__":
    unittest.main()
