# SPDX-License-Identifier: GPL-3.0-or-later
"""Syncthing instances on this machine (two, or more) that keep one folder in step, as machines would.

Each instance has a home of its own and a configuration written here: listen and GUI addresses on
127.0.0.1 only, global and local discovery, relays, NAT traversal, STUN, usage reports, crash
reports and upgrades off, rescans every 2 seconds. Where the tests run as root with `ip netns`,
both instances run in a network namespace of their own that has nothing but a loopback device, so
no packet can leave 127.0.0.1 whatever Syncthing would try; elsewhere the configuration alone keeps
them there. Every process is started here and ended by its PID.
"""

import json
import os
import shutil
import signal
import socket
import subprocess
import tempfile
import time
import urllib.request
import uuid

FOLDER_ID = "zelvo-notes"


def free_ports(count):
    socks, ports = [], []
    for _ in range(count):
        s = socket.socket()
        s.bind(("127.0.0.1", 0))
        socks.append(s)
        ports.append(s.getsockname()[1])
    for s in socks:
        s.close()
    return ports


def _netns_usable():
    return os.geteuid() == 0 and shutil.which("ip") is not None and shutil.which("unshare") is not None


class Instance:
    def __init__(self, root, name, folder):
        self.name = name
        self.home = os.path.join(root, "home-" + name)
        self.folder = folder
        self.proc = None
        self.log_path = os.path.join(root, f"syncthing-{name}.log")
        self.listen_port, self.gui_port = free_ports(2)
        self.api_key = uuid.uuid4().hex
        os.makedirs(self.folder, exist_ok=True)
        r = subprocess.run(["syncthing", "generate", "--home=" + self.home, "--no-default-folder"],
                           capture_output=True, text=True, timeout=60)
        if r.returncode != 0:
            raise RuntimeError(f"syncthing generate failed: {r.stdout}{r.stderr}")
        r = subprocess.run(["syncthing", "serve", "--home=" + self.home, "--device-id"],
                           capture_output=True, text=True, timeout=30)
        self.device_id = r.stdout.strip()
        if r.returncode != 0 or len(self.device_id) != 63:
            raise RuntimeError(f"syncthing serve --device-id gave {r.stdout!r} {r.stderr!r}")

    def write_config(self, peers):
        devices = "".join(f'<device id="{d.device_id}"></device>' for d in (self, *peers))
        peer_devices = "".join(f"""
    <device id="{peer.device_id}" name="{peer.name}" compression="metadata">
        <address>tcp://127.0.0.1:{peer.listen_port}</address>
    </device>""" for peer in peers)
        config = f"""<configuration version="36">
    <folder id="{FOLDER_ID}" label="notes" path="{self.folder}" type="sendreceive" rescanIntervalS="2"
            fsWatcherEnabled="false" ignorePerms="false" autoNormalize="true">
        {devices}
        <minDiskFree unit="%">0</minDiskFree>
        <maxConflicts>10</maxConflicts>
    </folder>
    <device id="{self.device_id}" name="{self.name}" compression="metadata">
        <address>tcp://127.0.0.1:{self.listen_port}</address>
    </device>{peer_devices}
    <gui enabled="true" tls="false">
        <address>127.0.0.1:{self.gui_port}</address>
        <apikey>{self.api_key}</apikey>
    </gui>
    <options>
        <listenAddress>tcp://127.0.0.1:{self.listen_port}</listenAddress>
        <globalAnnounceEnabled>false</globalAnnounceEnabled>
        <localAnnounceEnabled>false</localAnnounceEnabled>
        <relaysEnabled>false</relaysEnabled>
        <natEnabled>false</natEnabled>
        <stunKeepaliveStartS>0</stunKeepaliveStartS>
        <urAccepted>-1</urAccepted>
        <autoUpgradeIntervalH>0</autoUpgradeIntervalH>
        <crashReportingEnabled>false</crashReportingEnabled>
        <startBrowser>false</startBrowser>
        <reconnectionIntervalS>1</reconnectionIntervalS>
        <minHomeDiskFree unit="%">0</minHomeDiskFree>
    </options>
</configuration>
"""
        with open(os.path.join(self.home, "config.xml"), "w") as f:
            f.write(config)

    def start(self, netns=None):
        env = dict(os.environ, STNOUPGRADE="1", STNORESTART="1", STNODEFAULTFOLDER="1", HOME=self.home)
        cmd = ["syncthing", "serve", "--home=" + self.home, "--no-browser", "--no-restart", "--no-upgrade",
               "--logflags=3"]
        if netns:
            cmd = ["ip", "netns", "exec", netns] + cmd
        log = open(self.log_path, "ab")
        self.proc = subprocess.Popen(cmd, env=env, stdout=log, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL,
                                     start_new_session=True)
        log.close()

    def stop(self):
        if self.proc is None:
            return
        if self.proc.poll() is None:
            os.killpg(self.proc.pid, signal.SIGTERM)
            try:
                self.proc.wait(15)
            except subprocess.TimeoutExpired:
                os.killpg(self.proc.pid, signal.SIGKILL)
                self.proc.wait(5)
        self.proc = None

    def api(self, path, netns=None, method="GET"):
        """A call of the instance's REST interface; inside a namespace it is made from within it."""
        url = f"http://127.0.0.1:{self.gui_port}{path}"
        if netns:
            r = subprocess.run(["ip", "netns", "exec", netns, "curl", "-s", "-f", "-X", method, "-H",
                                f"X-API-Key: {self.api_key}", url], capture_output=True, timeout=10)
            if r.returncode != 0:
                raise OSError(f"curl {url}: {r.returncode}")
            return json.loads(r.stdout or b"null")
        req = urllib.request.Request(url, method=method, headers={"X-API-Key": self.api_key})
        with urllib.request.urlopen(req, timeout=5) as resp:
            body = resp.read()
        return json.loads(body or b"null")

    def log_tail(self):
        try:
            with open(self.log_path, "rb") as f:
                return f.read()[-3000:].decode(errors="replace")
        except OSError:
            return ""


class SyncGroup:
    """Instances sharing one folder, each connected to every other: `machines[i].folder` is machine i's."""

    def __init__(self, count=2):
        self.root = tempfile.mkdtemp(prefix="zelvo-sync-")
        self.netns = None
        self.machines = [Instance(self.root, "machine-" + "abcdefgh"[i], os.path.join(self.root, "abcdefgh"[i]))
                         for i in range(count)]
        for machine in self.machines:
            machine.write_config([m for m in self.machines if m is not machine])
        for letter, machine in zip("abcdefgh", self.machines):
            setattr(self, letter, machine)

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.close()

    def start(self):
        if _netns_usable() and shutil.which("curl"):
            name = "zelvo-sync-" + uuid.uuid4().hex[:8]
            if subprocess.run(["ip", "netns", "add", name], capture_output=True).returncode == 0:
                self.netns = name
                subprocess.run(["ip", "netns", "exec", name, "ip", "link", "set", "lo", "up"], check=True)
        for instance in self.machines:
            instance.start(self.netns)
        if not all(self.wait_connected(m, 90) for m in self.machines):
            raise RuntimeError("the Syncthing instances did not connect:\n" + self.log_tails())
        return self

    def close(self):
        for instance in self.machines:
            instance.stop()
        if self.netns:
            subprocess.run(["ip", "netns", "delete", self.netns], capture_output=True)
            self.netns = None
        shutil.rmtree(self.root, ignore_errors=True)

    def log_tails(self):
        return "\n".join(m.log_tail() for m in self.machines)

    def api(self, instance, path, method="GET"):
        return instance.api(path, self.netns, method)

    def wait_connected(self, instance, timeout):
        """Whether `instance` is connected to every other instance that runs, within `timeout` seconds."""
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            try:
                connections = self.api(instance, "/rest/system/connections")["connections"]
                if all(connections.get(m.device_id, {}).get("connected") for m in self.machines
                       if m is not instance and m.proc is not None):
                    return True
            except (OSError, ValueError, KeyError):
                pass
            time.sleep(0.3)
        return False

    def in_step(self):
        """Whether every running instance is idle, needs nothing, and knows every other to need nothing."""
        running = [m for m in self.machines if m.proc is not None]
        try:
            for m in running:
                status = self.api(m, f"/rest/db/status?folder={FOLDER_ID}")
                if status.get("state") != "idle" or status.get("needTotalItems", 0) or status.get("pullErrors", 0):
                    return False
                for peer in running:
                    if peer is not m:
                        done = self.api(m, f"/rest/db/completion?folder={FOLDER_ID}&device={peer.device_id}")
                        if done.get("needItems", 0) or done.get("completion", 100) < 100:
                            return False
        except (OSError, ValueError, KeyError):
            return False
        return True

    def rescan(self, instance):
        try:
            self.api(instance, f"/rest/db/scan?folder={FOLDER_ID}", method="POST")
        except OSError:
            pass  # the next periodic rescan comes within 2 seconds

    def stop(self, instance):
        instance.stop()

    def restart(self, instance):
        instance.start(self.netns)
        if not self.wait_connected(instance, 90):
            raise RuntimeError(f"{instance.name} did not reconnect:\n" + instance.log_tail())


class SyncPair(SyncGroup):
    """Two instances `a` and `b` sharing one folder; `a.folder` and `b.folder` are the two machines'."""

    def __init__(self):
        super().__init__(2)
