# SPDX-License-Identifier: GPL-3.0-or-later
"""Notebook files for the tests: the plain format written by hand, enciphered ones through zelvo-cli."""

import hashlib
import json
import os
import unittest
import subprocess

from desktop import SOUND_PLUGIN, env_path


def plain_notebook(folders):
    """The exact bytes the program writes for `folders` [(name, text)] without a password."""
    out = bytearray()
    for name, text in folders:
        out += b"[" + name.encode() + b"]\r\n"
        lines = text.replace("\r\n", "\n").split("\n")
        if lines and lines[-1] == "":
            lines.pop()
        for line in lines:
            out += b" " + line.encode() + b"\r\n"
    return bytes(out + b"\r\n")


def folders_json(folders):
    return json.dumps({"folders": [{"name": n, "text": t} for n, t in folders]})


def private_dir(home, notebook):
    """The private folder the programs keep for `notebook` in the user's data folder below `home`: named by
    the first 16 bytes of the SHA-256 of its full path, links followed, in hex."""
    key = hashlib.sha256(os.path.realpath(notebook).encode()).hexdigest()[:32]
    return os.path.join(home, ".local", "share", "zelvo", "notebooks", key)


def temp_files(directory, keep=()):
    """Names in `directory` other than those in `keep` and the program's sound plugin: what a save may have
    left behind (a lock file too: the notebook's lock lives in the runtime folder, never beside it)."""
    return sorted(n for n in os.listdir(directory) if n not in keep and n != SOUND_PLUGIN)


def usable_cli():
    """zelvo-cli for a test; the test is skipped, with the reason, when it cannot be used."""
    cli = Cli()
    reason = cli.available()
    if reason:
        raise unittest.SkipTest(reason)
    return cli


class Cli:
    """zelvo-cli as the tests call it."""

    def __init__(self, path=None):
        self.path = path or env_path("ZELVO_CLI")

    def available(self):
        """None when zelvo-cli exists and knows its commands, else the reason it cannot be used."""
        if not self.path:
            return "zelvo-cli was not built (ZELVO_CLI is not set)"
        r = self.run(["export", "/nonexistent/dir/x.zlv"])
        if r.returncode == 0 and not r.stdout and not r.stderr:
            return "this zelvo-cli has no commands yet (export of a missing file printed nothing and succeeded)"
        return None

    def run(self, args, stdin="", timeout=60, env=None, user=None, groups=()):
        """`user` runs it as that uid (and gid), a member of `groups` only."""
        cmd = [self.path, *args]
        if user is not None:
            member = [f"--groups={','.join(map(str, groups))}"] if groups else ["--clear-groups"]
            cmd = ["setpriv", f"--reuid={user}", f"--regid={user}", *member, "--"] + cmd
        try:
            return subprocess.run(cmd, input=stdin.encode(), capture_output=True, timeout=timeout, env=env)
        except subprocess.TimeoutExpired as e:
            return subprocess.CompletedProcess(cmd, 124, e.stdout or b"", (e.stderr or b"") + b"\n(timed out)")

    def import_json(self, json_path, notebook, password=None, force=False, **kw):
        args = ["import"]
        if force:
            args.append("--force")
        args.append("--password-stdin")
        args += [json_path, notebook]
        return self.run(args, stdin=(password or "") + "\n", **kw)

    def passwd(self, notebook, old="", new="", force=False, **kw):
        args = ["passwd", "--password-stdin"] + (["--force"] if force else [])
        # A notebook without a password (old is empty) is asked no current one.
        return self.run(args + [notebook], stdin=(f"{old}\n" if old else "") + f"{new}\n", **kw)

    def export(self, notebook, password=None, **kw):
        args = ["export"]
        stdin = ""
        if password is not None:
            args.append("--password-stdin")
            stdin = password + "\n"
        return self.run(args + [notebook], stdin=stdin, **kw)

    def export_folders(self, notebook, password=None):
        """[(name, text)] of a notebook, or raises AssertionError with zelvo-cli's message."""
        r = self.export(notebook, password)
        if r.returncode != 0:
            raise AssertionError(f"zelvo-cli export {notebook} failed ({r.returncode}): {r.stderr.decode()}")
        data = json.loads(r.stdout)
        return [(f["name"], f["text"]) for f in data["folders"]]

    def write(self, directory, notebook, folders, password=None):
        """Writes `folders` into `notebook` through import (JSON in `directory`)."""
        src = os.path.join(directory, "import.json")
        with open(src, "w") as f:
            f.write(folders_json(folders))
        r = self.import_json(src, notebook, password, force=True)
        os.unlink(src)
        if r.returncode != 0:
            raise AssertionError(f"zelvo-cli import failed ({r.returncode}): {r.stderr.decode()}")
