# SPDX-License-Identifier: GPL-3.0-or-later
"""Nothing typed is lost: the earlier versions each save keeps, on a real desktop with zelvo-cli."""

import os
import signal
import time
import unittest

from desktop import DesktopTestCase, env_path, wait_until
from notebook import Cli, plain_notebook, private_dir, usable_cli

MAIN = "Zelvo for Windows"
PROMPT = "Zelvo for windows"  # the password prompt's caption


class Versions(DesktopTestCase):
    desktop_sound = False

    def test_a_folder_deleted_and_saved_comes_back_from_a_version(self):
        self.require_texts("Versions size MiB")
        cli = usable_cli()
        env = self.zelvo.env()
        folders = [("Lost", "precious é\n"), ("Keep", "kept\n")]
        cli.write(self.zelvo.dir, self.zelvo.notebook, folders, "pw")
        with open(self.zelvo.notebook, "rb") as f:
            before = f.read()

        proc = self.start()
        wid = self.unlock(proc, "pw")
        self.desktop.key("alt+d", wid=wid)  # the folder shown: the first
        confirm = self.window("Confirm", proc)
        self.desktop.key("Return", wid=confirm)  # Yes is the default
        self.gone(confirm)
        self.desktop.key("ctrl+s", wid=wid)
        self.assertTrue(wait_until(lambda: len(cli.export_folders(self.zelvo.notebook, "pw")) == 1, 10),
                        cli.export_folders(self.zelvo.notebook, "pw"))
        self.desktop.key("alt+x", wid=wid)
        self.assertEqual(self.exits(proc), 0)

        listed = cli.run(["versions", self.zelvo.notebook], env=env)
        self.assertEqual(listed.returncode, 0, listed.stderr)
        # The newest is what the save wrote; the one before it, the file the save replaced.
        lines = listed.stdout.decode().splitlines()
        self.assertEqual(len(lines), 2, lines)
        self.assertEqual([line.split()[0] for line in lines], ["1", "2"])
        self.assertTrue(all(line.endswith(" legacy") for line in lines), lines)
        self.assertIn(f" {len(before)} bytes ", lines[1])
        out = os.path.join(self.zelvo.dir, "restored.zlv")
        restored = cli.run(["restore", self.zelvo.notebook, "2", out], env=env)
        self.assertEqual(restored.returncode, 0, restored.stderr)
        with open(out, "rb") as f:
            self.assertEqual(f.read(), before, "the version is the file as it was, byte for byte")
        self.assertEqual(cli.export_folders(out, "pw"), folders)
        # Beside the notebook there is nothing of it: the versions live in the user's private folder.
        self.assertEqual(sorted(n for n in os.listdir(self.zelvo.dir) if "Zelvo.zlv" in n), ["Zelvo.zlv"])



class Recovery(DesktopTestCase):
    """Typed, the program killed, started again: the unsaved text is offered back."""
    desktop_sound = False

    def recovery_file(self):
        return os.path.join(private_dir(self.desktop.home, self.zelvo.notebook), "recovery.zlv")

    def notebook(self, password=None, strong=False):
        folders = [("Todo", "milk\n")]
        if password is None:
            with open(self.zelvo.notebook, "wb") as f:
                f.write(plain_notebook(folders))
        else:
            cli = usable_cli()
            cli.write(self.zelvo.dir, self.zelvo.notebook, folders, password)
            if strong:
                r = cli.run(["passwd", "--password-stdin", "--strong", self.zelvo.notebook],
                            stdin=f"{password}\n{password}\n")
                self.assertEqual(r.returncode, 0, r.stderr)
        with open(self.zelvo.notebook, "rb") as f:
            return f.read()

    def open_window(self, password):
        proc = self.start()
        if password is not None:
            prompt = self.window(PROMPT, proc, timeout=30)
            self.desktop.type(password, wid=prompt)
            self.desktop.key("Return")
            self.gone(prompt, timeout=30)
        return proc

    def type_and_kill(self, password, text):
        """Types `text` at the end of the folder, waits for the recovery file, and kills the program."""
        proc = self.open_window(password)
        wid = self.window(MAIN, proc, timeout=30)
        self.desktop.activate(wid)
        self.desktop.key("ctrl+End")
        started = time.time()
        self.desktop.type(text)
        recovery = self.recovery_file()
        self.assertTrue(wait_until(lambda: os.path.exists(recovery) and os.stat(recovery).st_mtime > started + 1, 30),
                        "the recovery file is written a moment after the typing stops")
        os.kill(proc.pid, signal.SIGKILL)
        proc.wait(10)
        return recovery

    def test_killed_then_yes_brings_the_text_back(self):
        self.require_texts("without saving the notes you had typed")
        cli = Cli()
        for what, password, strong in (("plain", None, False), ("password", "pw", False), ("strong", "pw", True)):
            with self.subTest(what):
                before = self.notebook(password, strong)
                typed = f"typed {what} [x]"
                recovery = self.type_and_kill(password, typed)
                with open(recovery, "rb") as f:
                    kept = f.read()
                if password is not None:
                    self.assertNotIn(typed.encode(), kept, "the recovery file holds none of the text in the clear")
                    self.assertNotIn(b"milk", kept)
                if strong:
                    self.assertTrue(kept.startswith(before[:8]), "the recovery file is as strong as the notebook")
                with open(self.zelvo.notebook, "rb") as f:
                    self.assertEqual(f.read(), before, "the killed program saved nothing")

                proc = self.open_window(password)
                question = self.window("Confirm", proc, timeout=30)
                self.desktop.key("Return", wid=question)  # Yes, the default
                self.gone(question)
                wid = self.window(MAIN, proc)
                self.desktop.key("ctrl+s", wid=wid)
                expected = [("Todo", f"milk\n{typed}\n")]
                self.assertTrue(wait_until(lambda: cli.export_folders(self.zelvo.notebook, password) == expected, 30),
                                cli.export_folders(self.zelvo.notebook, password))
                self.assertTrue(wait_until(lambda: not os.path.exists(recovery), 10), "the save removes it")
                self.desktop.key("alt+x", wid=wid)
                self.assertEqual(self.exits(proc, 30), 0)

    def test_killed_then_no_keeps_the_notes_aside(self):
        self.require_texts("without saving the notes you had typed")
        before = self.notebook()
        recovery = self.type_and_kill(None, "kept aside")
        proc = self.open_window(None)
        question = self.window("Confirm", proc)
        self.desktop.key("alt+n", wid=question)
        self.gone(question)
        time.sleep(0.5)
        self.desktop.key("Return")  # the box that says where the notes were put
        wid = self.window(MAIN, proc)
        self.desktop.key("alt+x", wid=wid)
        self.assertEqual(self.exits(proc), 0, "nothing unsaved: no question at the exit")
        with open(self.zelvo.notebook, "rb") as f:
            self.assertEqual(f.read(), before)
        self.assertFalse(os.path.exists(recovery))
        private = private_dir(self.desktop.home, self.zelvo.notebook)
        aside = [n for n in os.listdir(private) if n.startswith("unsaved-")]
        self.assertEqual(len(aside), 1, os.listdir(private))
        self.assertEqual(Cli().export_folders(os.path.join(private, aside[0])), [("Todo", "milk\nkept aside\n")])

    def test_failing_recovery_and_version_writes_lose_and_block_nothing(self):
        self.require_texts("without saving the notes you had typed")
        shim = env_path("ZELVO_SHIM")
        if not shim:
            self.skipTest("the write-failure shim (target zelvo_fail_shim) is not built")
        self.notebook()
        data = os.path.join(self.desktop.home, ".local", "share", "zelvo")
        os.makedirs(data, exist_ok=True)
        env = self.zelvo.env(LD_PRELOAD=shim, ZELVO_FAIL_DIR=data, ZELVO_FAIL_AFTER="0", ZELVO_FAIL_LINK="1",
                             ASAN_OPTIONS=os.environ.get("ASAN_OPTIONS", "") + ":verify_asan_link_order=0")
        proc = self.start(env=env)
        wid = self.window(MAIN, proc)
        self.desktop.activate(wid)
        self.desktop.key("ctrl+End")
        self.desktop.type("one")
        time.sleep(3)  # a recovery write is tried, and fails
        self.desktop.type(" two")
        self.desktop.key("ctrl+s", wid=wid)
        err = self.window("Error", proc)  # once: the file the save replaced was not kept
        self.desktop.key("Return", wid=err)
        self.gone(err)
        self.file_becomes(self.zelvo.notebook, plain_notebook([("Todo", "milk\none two\n")]))
        self.assertFalse(os.path.exists(self.recovery_file()))
        self.desktop.type(" three")
        self.desktop.key("ctrl+s", wid=wid)
        self.file_becomes(self.zelvo.notebook, plain_notebook([("Todo", "milk\none two three\n")]))
        self.no_window("Error", proc, timeout=2)
        self.desktop.key("alt+x", wid=wid)
        self.assertEqual(self.exits(proc), 0)
        self.assertIn("recovery file", self.zelvo.output(proc), "the failing recovery write is told once")


if __name__ == "__main__":
    unittest.main()
