# SPDX-License-Identifier: GPL-3.0-or-later
"""A private X desktop for the desktop tests, and the Zelvo processes that run on it.

Desktop starts Xvfb on a free display, openbox as the window manager, trayer as the system tray and
PulseAudio with one null sink, all in a temporary directory, and stops them again. Zelvo runs a copy
of the built program in a folder of its own, made a portable copy by an empty Zelvo.ini (the program
then keeps Zelvo.zlv and Zelvo.ini beside its executable), with a runtime directory of its own (the single-instance lock and socket live there).

Everything waits with a timeout; nothing here can block a test forever.
"""

import contextlib
import ctypes
import ctypes.util
import os
import re
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))


def env_path(name):
    """A path handed over by CTest in the environment, or None."""
    value = os.environ.get(name, "")
    return value if value and os.path.exists(value) else None


def artifacts_dir():
    path = os.environ.get("ZELVO_ARTIFACTS") or os.path.join(tempfile.gettempdir(), "zelvo-e2e-artifacts")
    os.makedirs(path, exist_ok=True)
    return path


def wait_until(predicate, timeout, interval=0.05):
    """Polls predicate until it returns a true value (returned) or the timeout passes (None)."""
    end = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() >= end:
            return None
        time.sleep(interval)


def as_other_user_reason():
    """None when the tests can run a child as another user (nobody), else why not."""
    if os.geteuid() != 0:
        return "running a child as another user (setpriv) needs root"
    if shutil.which("setpriv") is None:
        return "setpriv is not installed"
    return None


def missing_tools(*tools):
    return [t for t in tools if shutil.which(t) is None]


class DesktopError(RuntimeError):
    pass


class _X11:
    """The few Xlib calls the command-line tools do not offer (selection owners)."""

    def __init__(self, display):
        name = ctypes.util.find_library("X11") or "libX11.so.6"
        self.lib = ctypes.CDLL(name)
        self.lib.XOpenDisplay.restype = ctypes.c_void_p
        self.lib.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.lib.XInternAtom.restype = ctypes.c_ulong
        self.lib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        self.lib.XGetSelectionOwner.restype = ctypes.c_ulong
        self.lib.XGetSelectionOwner.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        self.lib.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.display = display

    def selection_owner(self, selection):
        dpy = self.lib.XOpenDisplay(self.display.encode())
        if not dpy:
            return 0
        try:
            atom = self.lib.XInternAtom(dpy, selection.encode(), 0)
            return self.lib.XGetSelectionOwner(dpy, atom)
        finally:
            self.lib.XCloseDisplay(dpy)


class Desktop:
    """Xvfb + openbox + trayer + PulseAudio (null sink), started and stopped by the test."""

    WIDTH, HEIGHT = 1280, 800
    SINK = "zelvo_null"

    def __init__(self, tray=True, sound=True):
        self.want_tray = tray
        self.want_sound = sound
        self.root = tempfile.mkdtemp(prefix="zelvo-desktop-")
        self.procs = {}
        self.display = None
        self.pulse_server = None
        self.log_dir = os.path.join(self.root, "logs")
        os.makedirs(self.log_dir)
        self.home = os.path.join(self.root, "home")
        os.makedirs(self.home)

    # -- start and stop --------------------------------------------------------------------------
    def start(self):
        missing = missing_tools("Xvfb", "openbox", "xdotool", "xwininfo", "xprop", "import")
        if self.want_tray:
            missing += missing_tools("trayer")
        if self.want_sound:
            missing += missing_tools("pulseaudio", "pactl", "parec")
        if missing:
            raise DesktopError("missing tools: " + " ".join(missing))
        try:
            self._start_x()
            self._spawn("openbox", ["openbox", "--sm-disable"])
            if not wait_until(self._wm_running, 10):
                raise DesktopError("openbox did not start")
            if self.want_tray:
                self._spawn("trayer", ["trayer", "--edge", "bottom", "--align", "right", "--widthtype", "request",
                                       "--height", "32", "--SetDockType", "true", "--transparent", "false",
                                       "--expand", "true", "--tint", "0x808080"])
                if not wait_until(lambda: self.x11.selection_owner("_NET_SYSTEM_TRAY_S0"), 10):
                    raise DesktopError("trayer did not take the system tray selection")
            if self.want_sound:
                self._start_pulse()
        except Exception:
            self.stop()
            raise
        return self

    def _start_x(self):
        r, w = os.pipe()
        try:
            self._spawn("Xvfb", ["Xvfb", "-displayfd", str(w), "-screen", "0", f"{self.WIDTH}x{self.HEIGHT}x24",
                                 "-nolisten", "tcp", "-noreset"], pass_fds=(w,))
            os.close(w)
            w = -1
            data = b""
            end = time.monotonic() + 15
            while not data.endswith(b"\n"):
                left = end - time.monotonic()
                if left <= 0 or not select.select([r], [], [], left)[0]:
                    raise DesktopError("Xvfb did not report its display")
                chunk = os.read(r, 64)
                if not chunk:
                    raise DesktopError("Xvfb ended: " + self._log_tail("Xvfb"))
                data += chunk
            self.display = ":" + data.decode().strip()
            self.x11 = _X11(self.display)
        finally:
            os.close(r)
            if w >= 0:
                os.close(w)

    def _start_pulse(self):
        runtime = os.path.join(self.root, "pulse-runtime")
        os.makedirs(runtime, mode=0o700)
        socket_path = os.path.join(runtime, "native")
        env = dict(self.base_env(), XDG_RUNTIME_DIR=runtime, PULSE_RUNTIME_PATH=runtime)
        cmd = ["pulseaudio", "--daemonize=no", "--exit-idle-time=-1", "-n", "--use-pid-file=no",
               "--disallow-exit", "--log-target=stderr",
               f"--load=module-null-sink sink_name={self.SINK}",
               f"--load=module-native-protocol-unix socket={socket_path} auth-anonymous=1"]
        self._spawn("pulseaudio", cmd, env=env)
        self.pulse_server = "unix:" + socket_path
        if not wait_until(lambda: self.pactl("info").returncode == 0, 10, 0.1):
            raise DesktopError("PulseAudio did not start: " + self._log_tail("pulseaudio"))
        self.pactl("set-default-sink", self.SINK)

    def stop(self):
        for name in reversed(list(self.procs)):
            proc, log = self.procs.pop(name)
            stop_process(proc)
            log.close()
        shutil.rmtree(self.root, ignore_errors=True)

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()

    def _spawn(self, name, cmd, env=None, pass_fds=()):
        log = open(os.path.join(self.log_dir, name + ".log"), "wb")
        proc = subprocess.Popen(cmd, env=env or self.base_env(), stdout=log, stderr=subprocess.STDOUT,
                                stdin=subprocess.DEVNULL, pass_fds=pass_fds, start_new_session=True)
        self.procs[name] = (proc, log)
        return proc

    def _log_tail(self, name):
        try:
            with open(os.path.join(self.log_dir, name + ".log"), "rb") as f:
                return f.read()[-2000:].decode(errors="replace")
        except OSError:
            return ""

    def _wm_running(self):
        out = self.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"]).stdout
        return "window id" in out

    # -- environment and tools -------------------------------------------------------------------
    def base_env(self):
        env = {k: v for k, v in os.environ.items()
               if not k.startswith(("DBUS_", "XDG_", "PULSE_", "QT_", "WAYLAND", "SESSION_MANAGER"))}
        env.update(HOME=self.home, XDG_CONFIG_HOME=os.path.join(self.home, ".config"),
                   XDG_DATA_HOME=os.path.join(self.home, ".local", "share"),
                   XDG_CACHE_HOME=os.path.join(self.home, ".cache"),
                   QT_QPA_PLATFORM="xcb", NO_AT_BRIDGE="1", QT_ACCESSIBILITY="0",
                   QT_LOGGING_RULES="qt.qpa.*=false")
        if self.display:
            env["DISPLAY"] = self.display
        if self.pulse_server:
            env["PULSE_SERVER"] = self.pulse_server
        return env

    def run(self, cmd, timeout=10, check=False, text=True, **kw):
        try:
            return subprocess.run(cmd, env=kw.pop("env", None) or self.base_env(), capture_output=True, text=text,
                                  timeout=timeout, check=check, **kw)
        except subprocess.TimeoutExpired as e:
            return subprocess.CompletedProcess(cmd, 124, e.stdout or "", f"timed out after {timeout}s")

    def pactl(self, *args):
        return self.run(["pactl", *args], timeout=5)

    def xdotool(self, *args, timeout=10):
        return self.run(["xdotool", *args], timeout=timeout)

    # -- windows ---------------------------------------------------------------------------------
    def windows(self, pid=None, visible=True):
        """[(window id, title)] of the clients (of one process, or all), mapped ones only by default."""
        args = ["search", "--all"]  # without --all, xdotool matches any one condition
        if visible:
            args.append("--onlyvisible")
        if pid is not None:
            args += ["--pid", str(pid)]
        args += ["--name", ".*"]
        out = self.xdotool(*args).stdout.split()
        result = []
        for wid in out:
            name = self.xdotool("getwindowname", wid).stdout.rstrip("\n")
            result.append((int(wid), name))
        return result

    def find_window(self, title, pid=None, timeout=10, visible=True, exclude=()):
        """The id of a window whose title is exactly `title` (case matters), or None after the timeout."""
        def look():
            for wid, name in self.windows(pid, visible):
                if name == title and wid not in exclude:
                    return wid
            return None
        return wait_until(look, timeout, 0.1)

    def window_gone(self, wid, timeout=10):
        return wait_until(lambda: not self.is_viewable(wid), timeout, 0.1)

    def is_viewable(self, wid):
        out = self.run(["xwininfo", "-id", str(wid)]).stdout
        return "IsViewable" in out

    def geometry(self, wid):
        """(x, y, width, height) of a client window in root coordinates."""
        out = self.run(["xwininfo", "-id", str(wid)]).stdout
        vals = {}
        for key, pat in (("x", r"Absolute upper-left X:\s+(-?\d+)"), ("y", r"Absolute upper-left Y:\s+(-?\d+)"),
                         ("w", r"Width:\s+(\d+)"), ("h", r"Height:\s+(\d+)")):
            m = re.search(pat, out)
            if not m:
                raise DesktopError(f"no geometry for window {wid}: {out}")
            vals[key] = int(m.group(1))
        return vals["x"], vals["y"], vals["w"], vals["h"]

    @contextlib.contextmanager
    def window_manager_stopped(self):
        """Openbox stopped for the block (SIGSTOP): whatever a program asks of it waits until the block ends."""
        wm, _ = self.procs["openbox"]
        os.kill(wm.pid, signal.SIGSTOP)
        try:
            yield
        finally:
            os.kill(wm.pid, signal.SIGCONT)

    def activate(self, wid):
        self.xdotool("windowactivate", "--sync", str(wid), timeout=5)
        wait_until(lambda: self.active_window() == wid, 3)

    def active_window(self):
        out = self.xdotool("getactivewindow").stdout.strip()
        return int(out) if out.isdigit() else None

    def key(self, *keys, wid=None):
        """Keys through XTEST to the focused window (after activating `wid` when given)."""
        if wid is not None:
            self.activate(wid)
        self.xdotool("key", "--clearmodifiers", "--delay", "60", *keys)

    def type(self, text, wid=None):
        if wid is not None:
            self.activate(wid)
        self.xdotool("type", "--clearmodifiers", "--delay", "30", text, timeout=30)

    def click(self, x, y, button=1):
        # --sync waits for the pointer to move: with the pointer there already it would wait out the timeout.
        if self.pointer() != (x, y):
            self.xdotool("mousemove", "--sync", str(x), str(y))
        self.xdotool("click", str(button))

    def pointer(self):
        """(x, y) of the pointer in root coordinates, or None."""
        m = re.search(r"x:(-?\d+) y:(-?\d+)", self.xdotool("getmouselocation").stdout)
        return (int(m.group(1)), int(m.group(2))) if m else None

    def window_tree(self):
        return self.run(["xwininfo", "-root", "-tree"]).stdout

    def tray_icons(self, pid=None):
        """[(window id, (x, y, w, h))] of the icons docked in trayer (of one process when given)."""
        lines = self.window_tree().splitlines()
        found = {}
        for i, line in enumerate(lines):
            if '"trayer"' not in line or i + 1 >= len(lines) or "child" not in lines[i + 1]:
                continue
            base = len(line) - len(line.lstrip())
            for sub in lines[i + 2:]:
                indent = len(sub) - len(sub.lstrip())
                if not sub.strip() or indent <= base:
                    break
                m = re.search(r"(0x[0-9a-f]+) .*?(\d+)x(\d+)\+(-?\d+)\+(-?\d+)\s+\+(-?\d+)\+(-?\d+)\s*$", sub)
                if m and int(m.group(2)) > 4 and int(m.group(3)) > 4:
                    found[int(m.group(1), 16)] = (int(m.group(6)), int(m.group(7)), int(m.group(2)), int(m.group(3)))
        if pid is not None:
            own = set(int(w) for w in self.xdotool("search", "--all", "--pid", str(pid), "--name", ".*").stdout.split())
            found = {w: g for w, g in found.items() if w in own}
        return sorted(found.items())

    def click_tray_icon(self, pid, button=1):
        icons = self.tray_icons(pid)
        if not icons:
            raise DesktopError(f"no tray icon of process {pid}")
        x, y, w, h = icons[0][1]
        self.click(x + w // 2, y + h // 2, button)

    def screenshot(self, name):
        path = os.path.join(artifacts_dir(), re.sub(r"[^A-Za-z0-9_.-]", "_", name) + ".png")
        self.run(["import", "-window", "root", path], timeout=15)
        return path if os.path.exists(path) else None

    def describe(self):
        """What the desktop shows, for a failing test's output."""
        lines = ["visible windows:"]
        for wid, name in self.windows():
            if not name:
                continue
            try:
                lines.append(f"  {wid:#x} {name!r} {self.geometry(wid)}")
            except DesktopError:
                lines.append(f"  {wid:#x} {name!r}")
        lines.append("tray icons: " + repr(self.tray_icons()))
        return "\n".join(lines)


def stop_process(proc, timeout=3):
    if proc.poll() is not None:
        return
    try:
        os.killpg(proc.pid, signal.SIGTERM)
    except (ProcessLookupError, PermissionError):
        proc.terminate()
    try:
        proc.wait(timeout)
    except subprocess.TimeoutExpired:
        try:
            os.killpg(proc.pid, signal.SIGKILL)
        except (ProcessLookupError, PermissionError):
            proc.kill()
        proc.wait(timeout)


SOUND_PLUGIN = "zelvo-sound.so"


def mapped(pid, name):
    """Whether process `pid` has a file whose path contains `name` mapped."""
    with open(f"/proc/{pid}/maps") as maps:
        return name in maps.read()


class Zelvo:
    """One program folder with a copy of the built zelvo, and the processes started from it."""

    def __init__(self, desktop, binary, root=None, runtime_dir=None):
        self.desktop = desktop
        self.dir = root or tempfile.mkdtemp(prefix="zelvo-prog-")
        self.own_dir = root is None
        self.exe = os.path.join(self.dir, "zelvo")
        if binary:
            shutil.copy2(binary, self.exe)
            # The sound plugin, which the program loads from its own folder when it first plays a sound.
            plugin = os.path.join(os.path.dirname(binary), SOUND_PLUGIN)
            if os.path.exists(plugin):
                shutil.copy2(plugin, self.dir)
            if self.own_dir:
                open(self.settings, "wb").close()  # a portable copy: its notes stay in its folder
        self.runtime_dir = runtime_dir or tempfile.mkdtemp(prefix="zelvo-run-")
        os.chmod(self.runtime_dir, 0o700)
        self.procs = []
        self.logs = []

    @property
    def notebook(self):
        return os.path.join(self.dir, "Zelvo.zlv")

    @property
    def settings(self):
        return os.path.join(self.dir, "Zelvo.ini")

    def env(self, **extra):
        env = self.desktop.base_env()
        env["XDG_RUNTIME_DIR"] = self.runtime_dir
        env.update(extra)
        return env

    def start(self, exe=None, env=None, user=None):
        """Starts the program; returns its Popen. `user` runs it as another uid through setpriv."""
        log = open(os.path.join(self.desktop.log_dir if self.desktop else self.dir,
                                f"zelvo-{len(self.logs)}-{os.getpid()}-{time.monotonic_ns()}.log"), "w+b")
        cmd = [exe or self.exe]
        if user is not None:
            cmd = ["setpriv", f"--reuid={user}", f"--regid={user}", "--clear-groups", "--"] + cmd
        proc = subprocess.Popen(cmd, cwd="/", env=env or self.env(), stdout=log, stderr=subprocess.STDOUT,
                                stdin=subprocess.DEVNULL, start_new_session=True)
        self.procs.append(proc)
        self.logs.append((proc, log))
        return proc

    def output(self, proc):
        for p, log in self.logs:
            if p is proc:
                log.flush()
                log.seek(0)
                return log.read()[-4000:].decode(errors="replace")
        return ""

    def all_output(self):
        return "\n".join(f"--- zelvo pid {p.pid} (exit {p.poll()}):\n{self.output(p)}" for p, _ in self.logs)

    def stop_all(self):
        for proc in self.procs:
            stop_process(proc)
        for _, log in self.logs:
            log.close()
        self.procs.clear()
        self.logs.clear()

    def cleanup(self):
        self.stop_all()
        if self.own_dir:
            shutil.rmtree(self.dir, ignore_errors=True)
        shutil.rmtree(self.runtime_dir, ignore_errors=True)


def binary_has(path, text):
    """Whether a program carries a text of its own (as UTF-8 or as the UTF-16 of a QStringLiteral)."""
    try:
        with open(path, "rb") as f:
            data = f.read()
    except OSError:
        return False
    return text.encode() in data or text.encode("utf-16-le") in data


MAIN_CAPTION = "Zelvo for Windows"
PROMPT_CAPTION = "Zelvo for windows"  # the password prompt's caption differs from the window's by one letter


class DesktopTestCase(unittest.TestCase):
    """One desktop per test class; a program folder and runtime directory per test.

    On failure the test's output gains what the desktop showed, the screenshot paths and the
    program's own output.
    """

    desktop_tray = True
    desktop_sound = True
    desktop = None

    @classmethod
    def setUpClass(cls):
        cls.binary = env_path("ZELVO_BIN")
        if not cls.binary:
            raise unittest.SkipTest("ZELVO_BIN does not name the built zelvo")
        missing = missing_tools("Xvfb", "openbox", "xdotool", "xwininfo", "import",
                                *(["trayer"] if cls.desktop_tray else []),
                                *(["pulseaudio", "pactl", "parec"] if cls.desktop_sound else []))
        if missing:
            raise unittest.SkipTest("tools missing (scripts/setup.sh test installs them): " + " ".join(missing))
        cls.desktop = Desktop(tray=cls.desktop_tray, sound=cls.desktop_sound).start()

    @classmethod
    def tearDownClass(cls):
        if cls.desktop:
            cls.desktop.stop()
            cls.desktop = None

    def setUp(self):
        self.shots = []
        self.zelvo = Zelvo(self.desktop, self.binary)
        self.addCleanup(self.zelvo.cleanup)
        # Cleanups run last-in first-out: the report needs the processes still running.
        self.addCleanup(self._report)

    def _report(self):
        result = getattr(self._outcome, "result", None)
        failed = not getattr(self._outcome, "success", True) or any(
            test is self for test, _ in (result.failures + result.errors if result else []))
        self.shot("end")
        if failed:
            sys.stderr.write(f"\n==== {self.id()} failed; what the desktop showed:\n{self.desktop.describe()}\n"
                             f"screenshots: {self.shots}\n{self.zelvo.all_output()}\n")

    def shot(self, what):
        path = self.desktop.screenshot(f"{self.id().split('.', 1)[-1]}-{len(self.shots):02d}-{what}")
        if path:
            self.shots.append(path)
        return path

    def require_texts(self, *texts, binary=None):
        """Skips, naming the reason, when the program lacks a feature (none of its texts is in it)."""
        binary = binary or self.binary
        for text in texts:
            if not binary_has(binary, text):
                self.skipTest(f"this build of zelvo lacks the feature: it has no text {text!r}")

    # -- steps that every scene uses, each failing with what it saw --------------------------------
    def start(self, **kw):
        return self.zelvo.start(**kw)

    def window(self, title, proc, timeout=15, visible=True, exclude=()):
        wid = self.desktop.find_window(title, pid=proc.pid, timeout=timeout, visible=visible, exclude=exclude)
        if not wid:
            self.shot(f"no-{title}")
            self.fail(f"no window {title!r} of zelvo (pid {proc.pid}, exit status {proc.poll()}) "
                      f"within {timeout}s")
        return wid

    def no_window(self, title, proc, timeout=3):
        wid = self.desktop.find_window(title, pid=proc.pid, timeout=timeout)
        if wid:
            self.fail(f"window {title!r} is shown but should not be")

    def unlock(self, proc, password):
        """Types the password into the prompt; the main window, once the prompt is gone."""
        prompt = self.window(PROMPT_CAPTION, proc)
        self.desktop.type(password, wid=prompt)
        self.desktop.key("Return")
        self.gone(prompt)
        return self.window(MAIN_CAPTION, proc)

    def gone(self, wid, timeout=10):
        if not self.desktop.window_gone(wid, timeout):
            self.fail(f"window {wid:#x} still shown after {timeout}s")

    def exits(self, proc, timeout=10):
        try:
            return proc.wait(timeout)
        except subprocess.TimeoutExpired:
            self.fail(f"zelvo (pid {proc.pid}) still runs {timeout}s later")

    def file_becomes(self, path, expected, timeout=10):
        def now():
            try:
                with open(path, "rb") as f:
                    return f.read()
            except OSError:
                return None
        if wait_until(lambda: now() == expected, timeout):
            return
        self.assertEqual(now(), expected, f"{path} after {timeout}s")


def whole_stacks(env):
    """`env` for a sanitized program whose leaks are judged by suppressions that need whole stacks (Qt's
    libraries have no frame pointers for the fast unwinder)."""
    if env.get("ASAN_OPTIONS"):
        env["ASAN_OPTIONS"] += ":fast_unwind_on_malloc=0"
    return env


def gdbus(env, *args, timeout=10):
    return subprocess.run(["gdbus", "call", "--session", *args], env=env, capture_output=True, text=True,
                          timeout=timeout)


class SessionBusTestCase(DesktopTestCase):
    """The desktop with a D-Bus session bus of its own (dbus-daemon), which the parts and Zelvo share."""

    desktop_sound = False
    bus_tools = ("dbus-daemon", "gdbus")

    @classmethod
    def setUpClass(cls):
        missing = missing_tools(*cls.bus_tools)
        if missing:
            raise unittest.SkipTest("tools missing (scripts/setup.sh test installs them): " + " ".join(missing))
        super().setUpClass()
        try:
            cls.bus = cls._start_bus()
        except Exception:
            cls.tearDownClass()
            raise

    @classmethod
    def _start_bus(cls):
        r, w = os.pipe()
        try:
            cls.desktop._spawn("dbus-daemon", ["dbus-daemon", "--session", "--nofork", f"--print-address={w}"],
                               pass_fds=(w,))
            os.close(w)
            w = -1
            if not select.select([r], [], [], 10)[0]:
                raise DesktopError("dbus-daemon did not report its address")
            return os.read(r, 4096).decode().strip()
        finally:
            os.close(r)
            if w >= 0:
                os.close(w)

    def bus_env(self, **extra):
        env = self.desktop.base_env()
        env["DBUS_SESSION_BUS_ADDRESS"] = self.bus
        env.update(extra)
        return env

    def has_owner(self, name):
        r = gdbus(self.bus_env(), "--dest", "org.freedesktop.DBus", "--object-path", "/org/freedesktop/DBus",
                  "--method", "org.freedesktop.DBus.NameHasOwner", name)
        return "true" in r.stdout

    def start_zelvo(self, **extra):
        return self.start(env=whole_stacks(self.zelvo.env(DBUS_SESSION_BUS_ADDRESS=self.bus, **extra)))
