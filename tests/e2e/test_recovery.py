"""Nothing typed is lost: the earlier versions each save keeps, on a real desktop with zelvo-cli."""

import os
import unittest

from desktop import DesktopTestCase, wait_until
from notebook import usable_cli

MAIN = "Zelvo for Windows"
PROMPT = "Zelvo for windows"  # the password prompt's caption


class Versions(DesktopTestCase):
    desktop_sound = False

    def unlock(self, proc, password):
        prompt = self.window(PROMPT, proc)
        self.desktop.type(password, wid=prompt)
        self.desktop.key("Return")
        self.gone(prompt)
        return self.window(MAIN, proc)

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
        lines = listed.stdout.decode().splitlines()
        self.assertEqual(len(lines), 1, lines)
        self.assertEqual(lines[0].split()[0], "1")
        self.assertTrue(lines[0].endswith(" legacy"), lines[0])
        out = os.path.join(self.zelvo.dir, "restored.zlv")
        restored = cli.run(["restore", self.zelvo.notebook, "1", out], env=env)
        self.assertEqual(restored.returncode, 0, restored.stderr)
        with open(out, "rb") as f:
            self.assertEqual(f.read(), before, "the version is the file as it was, byte for byte")
        self.assertEqual(cli.export_folders(out, "pw"), folders)
        # Beside the notebook there is nothing of it: the versions live in the user's private folder.
        self.assertEqual(sorted(n for n in os.listdir(self.zelvo.dir) if "Zelvo.zlv" in n), ["Zelvo.zlv"])


if __name__ == "__main__":
    unittest.main()
