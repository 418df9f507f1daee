# SPDX-License-Identifier: GPL-3.0-or-later
"""A notebook file that someone who cannot know its password puts in its place, weaker than the notebook
was: no password, the legacy format for the strong one, a cheaper key, an older genuine save put back.
The window never takes it silently: not on the reload of an unchanged window, not at the unlock after a
lock, not in the merge at the save, not at the start. It asks, and No (the default) keeps the notes and
their format; nothing is deleted on the word of such a file."""

import ctypes
import ctypes.util
import json
import os
import time
import unittest

from desktop import DesktopTestCase, wait_until
from notebook import folders_json, plain_notebook, usable_cli

MAIN = "Zelvo for Windows"
PROMPT = "Zelvo for windows"  # the password prompt's caption differs from the window's by one letter
CONFIRM = "Confirm"
PASSWORD = "s3cret"
NOTES = [("Bank", "PIN 1234\n"), ("Keep", "kept\n")]
PLANTED = [("Bank", "planted\n")]  # every planted file lacks "Keep": a merge that trusts it deletes it
NOTICE = 2.0  # the window sees a change of the file within this


def _sodium():
    name = ctypes.util.find_library("sodium") or "libsodium.so.23"
    try:
        lib = ctypes.CDLL(name)
    except OSError:
        return None
    return lib if lib.sodium_init() >= 0 else None


def strong_file(folders, password, passes, memory, counter):
    """A valid strong notebook (docs/FILE_FORMAT.md) with the given key cost and save counter."""
    sodium = _sodium()
    if sodium is None:
        raise unittest.SkipTest("libsodium cannot be loaded to write a strong file")
    salt, nonce = os.urandom(16), os.urandom(24)
    key = ctypes.create_string_buffer(32)
    pw = password.encode()
    if sodium.crypto_pwhash(key, ctypes.c_ulonglong(32), pw, ctypes.c_ulonglong(len(pw)), salt,
                            ctypes.c_ulonglong(passes), ctypes.c_size_t(memory), ctypes.c_int(2)) != 0:
        raise unittest.SkipTest("not enough memory to derive a key")
    header = (b"\x01Zelvo-strong" + bytes([2, 2, 0]) + passes.to_bytes(8, "little") + memory.to_bytes(8, "little")
              + salt + nonce + counter.to_bytes(8, "little"))
    plain = plain_notebook(folders)
    sealed = ctypes.create_string_buffer(len(plain) + 16)
    size = ctypes.c_ulonglong()
    sodium.crypto_aead_xchacha20poly1305_ietf_encrypt(sealed, ctypes.byref(size), plain, ctypes.c_ulonglong(len(plain)),
                                                      header, ctypes.c_ulonglong(len(header)), None, nonce, key)
    return header + sealed.raw[:size.value]


class Attack:
    """One way of putting a weaker file in place of the notebook."""

    def __init__(self, name, strong, planted_needs_password, why):
        self.name, self.strong, self.planted_needs_password, self.why = name, strong, planted_needs_password, why


ATTACKS = [
    Attack("plain for strong", True, False, "no password now"),
    Attack("plain for legacy with a password", False, False, "no password now"),
    Attack("legacy for strong", True, True, "legacy format now"),
    Attack("rolled-back strong", True, True, "older copy"),
    Attack("lower limits", True, True, "cheaper to guess"),
]


class WeakerFile(DesktopTestCase):

    desktop_sound = False

    def setUp(self):
        super().setUp()
        self.cli = usable_cli()

    # -- the notebook, and what is planted in its place --------------------------------------------
    def cli_run(self, args, stdin="", **kw):
        # The user's own zelvo-cli on this machine: it shares the window's private folder.
        return self.cli.run(args, stdin=stdin, env=self.zelvo.env(), **kw)

    def import_notes(self, attack, folders):
        src = os.path.join(self.zelvo.dir, "import.json")
        with open(src, "w") as f:
            f.write(folders_json(folders))
        args = ["import", "--force", "--password-stdin"] + (["--strong"] if attack.strong else [])
        r = self.cli_run(args + [src, self.zelvo.notebook], PASSWORD + "\n")
        os.unlink(src)
        self.assertEqual(r.returncode, 0, r.stderr.decode())

    def make(self, attack):
        """The genuine notebook; for the roll-back, an older genuine save is kept to put back later."""
        if attack.name == "rolled-back strong":
            self.import_notes(attack, PLANTED)
            self.older = self.notebook_bytes()
        self.import_notes(attack, NOTES)

    def planted_bytes(self, attack):
        if attack.name.startswith("plain"):
            return plain_notebook(PLANTED)
        if attack.name == "legacy for strong":
            # Another machine's zelvo-cli: its private folder knows nothing of this notebook.
            other = os.path.join(self.zelvo.dir, "other.zlv")
            src = os.path.join(self.zelvo.dir, "other.json")
            with open(src, "w") as f:
                f.write(folders_json(PLANTED))
            r = self.cli.run(["import", "--password-stdin", src, other], stdin=PASSWORD + "\n",
                             env=self.zelvo.env(XDG_DATA_HOME=os.path.join(self.zelvo.dir, "elsewhere")))
            self.assertEqual(r.returncode, 0, r.stderr.decode())
            with open(other, "rb") as f:
                data = f.read()
            os.unlink(other)
            os.unlink(src)
            return data
        if attack.name == "rolled-back strong":
            return self.older
        return strong_file(PLANTED, PASSWORD, 2, 64 << 20, 1000)  # libsodium's interactive cost, a high counter

    def plant(self, attack):
        data = self.planted_bytes(attack)
        temp = os.path.join(self.zelvo.dir, ".planted")
        with open(temp, "wb") as f:
            f.write(data)
        os.replace(temp, self.zelvo.notebook)
        return data

    def notebook_bytes(self):
        with open(self.zelvo.notebook, "rb") as f:
            return f.read()

    # -- steps --------------------------------------------------------------------------------------
    def enter_password(self, proc):
        prompt = self.window(PROMPT, proc)
        self.desktop.type(PASSWORD, wid=prompt)
        self.desktop.key("Return")
        self.gone(prompt)

    def open_window(self, attack):
        proc = self.start()
        self.enter_password(proc)
        wid = self.window(MAIN, proc)
        time.sleep(NOTICE)  # the notebook read and watched
        return proc, wid

    def refuse_weaker(self, proc, attack):
        """The question names what changed; Return gives its default, No."""
        box = self.window(CONFIRM, proc)
        self.shot("asked")
        self.desktop.key("Return", wid=box)
        self.gone(box)

    def assert_kept_strong(self, attack):
        """The notebook as the window kept it: its format, its password, and the folder the planted file lacks."""
        info = self.cli_run(["info", self.zelvo.notebook]).stdout.decode()
        self.assertIn("format: strong" if attack.strong else "password: yes", info)
        r = self.cli_run(["export", "--password-stdin", self.zelvo.notebook], PASSWORD + "\n")
        self.assertEqual(r.returncode, 0, r.stderr.decode())
        names = [f["name"] for f in json.loads(r.stdout)["folders"]]
        self.assertIn("Keep", names)

    def end_with_sigterm(self, proc):
        """The session's end: the notes are saved without a question."""
        proc.terminate()
        self.assertEqual(self.exits(proc), 0)

    # -- the table ------------------------------------------------------------------------------------
    def test_reload_of_an_unchanged_window_asks_and_keeps_the_notes(self):
        for attack in ATTACKS:
            with self.subTest(attack.name):
                self.zelvo.stop_all()  # whatever the row before left running
                self.make(attack)
                proc, wid = self.open_window(attack)
                planted = self.plant(attack)
                self.refuse_weaker(proc, attack)
                time.sleep(NOTICE)
                self.assertEqual(self.notebook_bytes(), planted, "nothing saved over the file before a save")
                self.end_with_sigterm(proc)
                self.assert_kept_strong(attack)

    def test_unlock_after_a_lock_asks_and_opens_the_notebook_as_it_was_locked(self):
        for attack in ATTACKS:
            with self.subTest(attack.name):
                self.zelvo.stop_all()  # whatever the row before left running
                self.make(attack)
                proc, wid = self.open_window(attack)
                if not wait_until(lambda: self.desktop.tray_icons(proc.pid), 10):
                    self.fail("no tray icon of zelvo in the tray")
                self.desktop.click_tray_icon(proc.pid, button=3)
                time.sleep(0.5)
                self.desktop.key("k")  # Lock
                self.gone(wid)
                planted = self.plant(attack)
                self.desktop.click_tray_icon(proc.pid)
                if attack.planted_needs_password:
                    self.enter_password(proc)
                self.refuse_weaker(proc, attack)
                self.enter_password(proc)  # the notebook's own, as it was locked
                wid = self.window(MAIN, proc)
                time.sleep(NOTICE)
                self.assertEqual(self.notebook_bytes(), planted, "nothing saved over the file before a save")
                self.end_with_sigterm(proc)
                self.assert_kept_strong(attack)

    def test_merge_at_the_save_deletes_nothing_and_keeps_the_format(self):
        for attack in ATTACKS:
            with self.subTest(attack.name):
                self.zelvo.stop_all()  # whatever the row before left running
                self.make(attack)
                proc, wid = self.open_window(attack)
                self.desktop.activate(wid)
                self.desktop.key("ctrl+End")
                self.desktop.type("typed")
                self.plant(attack)
                time.sleep(NOTICE)
                self.desktop.key("ctrl+s", wid=wid)
                box = self.window(MAIN, proc, exclude=(wid,))
                self.shot("merged")
                self.desktop.key("Return", wid=box)
                self.gone(box)
                self.assert_kept_strong(attack)
                self.end_with_sigterm(proc)

    def test_start_asks_and_no_leaves_the_file_as_it_is(self):
        for attack in ATTACKS:
            with self.subTest(attack.name):
                self.zelvo.stop_all()  # whatever the row before left running
                self.make(attack)
                proc, wid = self.open_window(attack)  # this machine sees the notebook as it is
                self.desktop.key("alt+x", wid=wid)
                self.assertEqual(self.exits(proc), 0)
                planted = self.plant(attack)
                proc = self.start()
                if attack.planted_needs_password:
                    self.enter_password(proc)
                self.refuse_weaker(proc, attack)
                self.exits(proc)
                self.assertEqual(self.notebook_bytes(), planted)


if __name__ == "__main__":
    unittest.main()
