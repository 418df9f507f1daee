# SPDX-License-Identifier: GPL-3.0-or-later
"""Zelvo among the desktop parts people use, each the real program started by the test: a StatusNotifier
tray (xfce4-panel's status tray on a D-Bus session bus), a Wayland compositor (sway, headless), the
accessibility bus with a screen reader's view of the windows (AT-SPI through pyatspi), and a dark GTK
theme. A scene whose parts are not installed is skipped and says which part is missing.
"""

import contextlib
import glob
import os
import re
import shutil
import subprocess
import tempfile
import threading
import unittest

from desktop import (DesktopError, DesktopTestCase, SessionBusTestCase, as_other_user_reason, gdbus,
                     missing_tools, wait_until, whole_stacks)
from notebook import plain_notebook, usable_cli

MAIN = "Zelvo for Windows"
PROMPT = "Zelvo for windows"
LITTLE = "Little Zelvo"
HERE = os.path.dirname(os.path.abspath(__file__))
NOBODY = 65534


PANEL_XML = """<?xml version="1.0" encoding="UTF-8"?>
<channel name="xfce4-panel" version="1.0">
  <property name="configver" type="int" value="2"/>
  <property name="panels" type="array">
    <value type="int" value="1"/>
    <property name="panel-1" type="empty">
      <property name="position" type="string" value="p=8;x=640;y=780"/>
      <property name="length" type="uint" value="100"/>
      <property name="position-locked" type="bool" value="true"/>
      <property name="size" type="uint" value="32"/>
      <property name="plugin-ids" type="array"><value type="int" value="1"/></property>
    </property>
  </property>
  <property name="plugins" type="empty">
    <property name="plugin-1" type="string" value="systray"/>
  </property>
</channel>
"""


class StatusNotifierTray(SessionBusTestCase):
    """xfce4-panel with its status tray, which hosts StatusNotifier items and draws their D-Bus menus."""

    desktop_tray = False
    bus_tools = SessionBusTestCase.bus_tools + ("xfce4-panel",)

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        config = os.path.join(cls.desktop.home, ".config", "xfce4", "xfconf", "xfce-perchannel-xml")
        os.makedirs(config)
        with open(os.path.join(config, "xfce4-panel.xml"), "w") as f:
            f.write(PANEL_XML)
        env = dict(cls.desktop.base_env(), DBUS_SESSION_BUS_ADDRESS=cls.bus)
        cls.desktop._spawn("xfce4-panel", ["xfce4-panel"], env=env)
        probe = cls.__new__(cls)
        if not wait_until(lambda: probe.has_owner("org.kde.StatusNotifierWatcher"), 20, 0.2):
            log = cls.desktop._log_tail("xfce4-panel")
            cls.tearDownClass()
            raise AssertionError("xfce4-panel's status tray took no org.kde.StatusNotifierWatcher: " + log)

    def items(self):
        r = gdbus(self.bus_env(), "--dest", "org.kde.StatusNotifierWatcher", "--object-path",
                  "/StatusNotifierWatcher", "--method", "org.freedesktop.DBus.Properties.Get",
                  "org.kde.StatusNotifierWatcher", "RegisteredStatusNotifierItems")
        return re.findall(r"'([^']+)'", r.stdout)

    def item_property(self, service, path, name):
        r = gdbus(self.bus_env(), "--dest", service, "--object-path", path, "--method",
                  "org.freedesktop.DBus.Properties.Get", "org.kde.StatusNotifierItem", name)
        return r.stdout

    def menu(self, service, path):
        """[(id, label, enabled)] of the item's menu as the host reads it (com.canonical.dbusmenu GetLayout), the
        items it shows."""
        r = gdbus(self.bus_env(), "--dest", service, "--object-path", path, "--method",
                  "com.canonical.dbusmenu.GetLayout", "--", "0", "-1", "@as []")
        self.assertEqual(r.returncode, 0, r.stderr)
        found = []
        for m in re.finditer(r"<\((\d+), \{([^}]*)\}", r.stdout):
            props = m.group(2)
            label = re.search(r"'label': <'([^']*)'>", props)
            enabled = "'enabled': <false>" not in props
            if "'visible': <false>" in props:
                continue
            found.append((int(m.group(1)), label.group(1) if label else "", enabled))
        return found

    @contextlib.contextmanager
    def introspected(self, service, path):
        """Introspect calls on `path`, one after another, for as long as the block runs."""
        done = threading.Event()

        def ask():
            while not done.is_set():
                subprocess.run(["gdbus", "introspect", "--session", "--dest", service, "--object-path", path],
                               env=self.bus_env(), capture_output=True, timeout=10)
        asker = threading.Thread(target=ask)
        asker.start()
        try:
            yield
        finally:
            done.set()
            asker.join()

    def panel_icon(self):
        """(x, y) of the middle of the status tray's items on the panel."""
        tree = self.desktop.window_tree()
        for line in tree.splitlines():
            m = re.search(r'"wrapper-2\.0": \("wrapper-2\.0".*?(\d+)x(\d+)\+-?\d+\+-?\d+\s+\+(-?\d+)\+(-?\d+)', line)
            if m and int(m.group(1)) > 8 and int(m.group(2)) >= 16:  # not the plugin's hidden 10 x 10 window
                w, h, x, y = map(int, m.groups())
                return x + w // 2, y + h // 2
        return None

    def test_the_tray_item_its_menu_and_clicks(self):
        self.zelvo_settings(b"[Zelvo for Windows]\r\nShow Zelvo at startup=0\r\n")
        with open(self.zelvo.notebook, "wb") as f:
            f.write(plain_notebook([("Diary", "Monday")]))
        proc = self.start_zelvo()
        # The item is there during the start-up wait, titled with the program's name.
        items = wait_until(self.items, 15)
        self.assertTrue(items, "no StatusNotifier item registered with the watcher")
        service, path = items[0].split("/", 1)
        path = "/" + path
        self.assertIn("'Zelvo for Windows'", self.item_property(service, path, "Title"))
        menu_path = re.search(r"objectpath '([^']+)'", self.item_property(service, path, "Menu"))
        self.assertTrue(menu_path and menu_path.group(1) != "/NO_DBUSMENU", "the item publishes a menu")
        menu_path = menu_path.group(1)
        self.assertEqual([label for _, label, _ in self.menu(service, menu_path)], ["Show _Zelvo for Windows"])
        self.no_window(MAIN, proc, timeout=1)
        # A click on the icon ends the wait.
        at = wait_until(self.panel_icon, 10)
        self.assertTrue(at, "no status tray item on the panel:\n" + self.desktop.window_tree())
        # The host asks the menu to describe itself all the while the click ends the wait and the menu's
        # items change.
        with self.introspected(service, menu_path):
            self.desktop.click(*at)
            wid = self.window(MAIN, proc)
            wait_until(lambda: len(self.menu(service, menu_path)) == 4, 10)
        self.shot("status-notifier-shown")

        # After the start-up the host draws the tray menu itself.
        menu = wait_until(lambda: len(self.menu(service, menu_path)) == 4 and self.menu(service, menu_path), 10)
        self.assertTrue(menu, f"the tray menu: {self.menu(service, menu_path)}")
        # No Lock: the notebook has no password (an item that cannot be chosen is not shown at all).
        self.assertEqual([(label, enabled) for _, label, enabled in menu],
                         [("Show _Zelvo for Windows", True), ("Show _Little Zelvo", True), ("A_bout", True),
                          ("_Exit", True)])
        # Hidden in the tray, the icon brings the window back.
        self.desktop.key("Escape", wid=wid)
        self.gone(wid)
        self.desktop.click(*self.panel_icon())
        self.assertEqual(self.window(MAIN, proc), wid)
        # "Exit", as the host triggers it.
        exit_id = [i for i, label, _ in menu if label == "_Exit"][0]
        r = gdbus(self.bus_env(), "--dest", service, "--object-path", menu_path, "--method",
                  "com.canonical.dbusmenu.Event", "--", str(exit_id), "clicked", "<int32 0>", "0")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(self.exits(proc), 0)
        self.assertNotIn("systemTrayWindowChanged", self.zelvo.output(proc))

    def zelvo_settings(self, data):
        with open(self.zelvo.settings, "wb") as f:
            f.write(data)


class SwayDesktop(DesktopTestCase):
    """sway, headless, as the only display (pure Wayland): keys through wtype, windows through swaymsg."""

    desktop_tray = False
    desktop_sound = False

    @classmethod
    def setUpClass(cls):
        missing = missing_tools("sway", "swaymsg", "wtype")
        if missing:
            raise unittest.SkipTest("tools missing (scripts/setup.sh test installs them): " + " ".join(missing))
        if os.geteuid() == 0 and as_other_user_reason():
            raise unittest.SkipTest("sway refuses to run as root, and " + as_other_user_reason())
        super().setUpClass()
        try:
            cls._start_sway()
        except Exception:
            cls.tearDownClass()
            raise

    sway_config = "output HEADLESS-1 resolution 1280x800\nxwayland disable\n"

    @classmethod
    def _sway_env(cls):
        return {}

    @classmethod
    def _start_sway(cls):
        # Not inside the desktop's own folder, which the compositor's user could not enter.
        cls.sway_dir = tempfile.mkdtemp(prefix="zelvo-sway-")
        with open(os.path.join(cls.sway_dir, "config"), "w") as f:
            f.write(cls.sway_config)
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": cls.sway_dir, "XDG_RUNTIME_DIR": cls.sway_dir,
               "WLR_BACKENDS": "headless", "WLR_LIBINPUT_NO_DEVICES": "1", "WLR_RENDERER": "pixman",
               **cls._sway_env()}
        cmd = ["sway", "-c", os.path.join(cls.sway_dir, "config")]
        if os.geteuid() == 0:  # sway will not run as root
            for dirpath, _, files in os.walk(cls.sway_dir):
                os.chown(dirpath, NOBODY, NOBODY)
                for name in files:
                    os.chown(os.path.join(dirpath, name), NOBODY, NOBODY)
            cmd = ["setpriv", f"--reuid={NOBODY}", f"--regid={NOBODY}", "--clear-groups", "--"] + cmd
        cls.desktop._spawn("sway", cmd, env=env)
        cls.wayland = os.path.join(cls.sway_dir, "wayland-1")
        if not wait_until(lambda: os.path.exists(cls.wayland) and glob.glob(os.path.join(cls.sway_dir, "sway-ipc.*")),
                          15, 0.1):
            raise DesktopError("sway did not start: " + cls.desktop._log_tail("sway"))
        cls.swaysock = glob.glob(os.path.join(cls.sway_dir, "sway-ipc.*"))[0]

    @classmethod
    def tearDownClass(cls):
        super().tearDownClass()
        if getattr(cls, "sway_dir", None):
            shutil.rmtree(cls.sway_dir, ignore_errors=True)

    def wayland_env(self):
        env = {k: v for k, v in self.zelvo.env().items() if k != "DISPLAY"}
        env.update(WAYLAND_DISPLAY=self.wayland, QT_QPA_PLATFORM="wayland")
        return whole_stacks(env)

    def views(self):
        """[(name, app id, focused)] of the windows sway shows."""
        import json
        r = subprocess.run(["swaymsg", "-s", self.swaysock, "-t", "get_tree", "-r"], capture_output=True, text=True,
                           timeout=10)
        if r.returncode != 0:
            return []
        found = []

        def walk(node):
            if node.get("app_id") is not None:
                found.append((node.get("name"), node.get("app_id"), node.get("focused")))
            for child in node.get("nodes", []) + node.get("floating_nodes", []):
                walk(child)
        walk(json.loads(r.stdout))
        return found

    def floating(self):
        """{name: (width, height)} of the floating windows sway shows, their client areas."""
        import json
        r = subprocess.run(["swaymsg", "-s", self.swaysock, "-t", "get_tree", "-r"], capture_output=True, text=True,
                           timeout=10)
        found = {}

        def walk(node, floating):
            if floating and node.get("app_id") is not None:
                rect = node.get("window_rect") or {}
                found[node.get("name")] = (rect.get("width"), rect.get("height"))
            for child in node.get("nodes", []):
                walk(child, floating)
            for child in node.get("floating_nodes", []):
                walk(child, True)
        if r.returncode == 0:
            walk(json.loads(r.stdout), False)
        return found

    def view(self, title, timeout=15):
        found = wait_until(lambda: [v for v in self.views() if v[0] == title and v[2]], timeout, 0.1)
        self.assertTrue(found, f"no focused window {title!r} on sway: {self.views()}")

    def keys(self, *args):
        # Each wtype is a new keyboard; the pause lets the window take it (and its keymap) before the first key.
        r = subprocess.run(["wtype", "-s", "1000", *args], env={"PATH": os.environ.get("PATH", ""), "WAYLAND_DISPLAY": self.wayland,
                                                  "XDG_RUNTIME_DIR": self.zelvo.runtime_dir},
                           capture_output=True, text=True, timeout=10)
        self.assertEqual(r.returncode, 0, r.stderr)



class WaylandCompositor(SwayDesktop):
    """The program on sway: XWayland preferred, and as a Wayland program."""

    def test_under_xwayland_the_program_runs_on_x11(self):
        # A Wayland session with XWayland: both displays, and no platform chosen.
        env = self.zelvo.env(WAYLAND_DISPLAY=self.wayland, XDG_SESSION_TYPE="wayland")
        env.pop("QT_QPA_PLATFORM", None)
        proc = self.start(env=env)
        wid = self.window(MAIN, proc)  # on the X display, where the compact window can stay on top
        self.assertEqual([v for v in self.views() if v[1] == "zelvo"], [], "no window on the Wayland display")
        self.desktop.key("alt+x", wid=wid)
        self.assertEqual(self.exits(proc), 0)

    def test_start_type_save_compact_exit_and_the_stored_places_stay(self):
        with open(self.zelvo.notebook, "wb") as f:
            f.write(plain_notebook([("Diary", "Monday")]))
        stored = (b"[Zelvo for Windows]\r\nShow Zelvo at startup=1\r\n[Zelvo]\r\nTop=123\r\nLeft=234\r\n"
                  b"[Little Zelvo]\r\nTop=45\r\nLeft=67\r\nSize X=210\r\nSize Y=330\r\n")
        with open(self.zelvo.settings, "wb") as f:
            f.write(stored)
        proc = self.start(env=self.wayland_env())
        self.view(MAIN)
        self.keys("Wayland ", "-M", "ctrl", "s", "-m", "ctrl")
        self.file_becomes(self.zelvo.notebook, plain_notebook([("Diary", "Wayland Monday")]))
        self.keys("-M", "ctrl", "l", "-m", "ctrl")
        self.view(LITTLE)
        # Floated at its stored size, not tiled over the whole workspace (sway draws no frame of Qt's).
        self.assertTrue(wait_until(lambda: self.floating().get(LITTLE) == (210, 330), 5),
                        f"Little Zelvo is not floating at 210 x 330: {self.floating()}")
        self.keys("-M", "alt", "x", "-m", "alt")
        self.assertEqual(self.exits(proc), 0)
        with open(self.zelvo.settings, "rb") as f:
            ini = f.read()
        self.assertIn(b"[Zelvo]\r\nTop=123\r\nLeft=234\r\n", ini)
        self.assertIn(b"[Little Zelvo]\r\nTop=45\r\nLeft=67\r\nSize X=210\r\nSize Y=330\r\n", ini)
        self.assertIn(b"Active zelvo form=Little Zelvo", ini)
        self.assertNotIn("systemTrayWindowChanged", self.zelvo.output(proc))


class SwaybarTray(SwayDesktop):
    """swaybar's StatusNotifier tray on sway (headless): a host that draws no menus, whose right click calls the
    item's ContextMenu. sway, swaybar, their session bus and Zelvo run as one user (nobody when the tests run as
    root, since sway will not), as on a desktop."""

    sway_config = SwayDesktop.sway_config + "bar {\n    tray_output *\n    status_command true\n}\n"

    @classmethod
    def setUpClass(cls):
        missing = missing_tools("swaybar", "dbus-daemon", "gdbus")
        if missing:
            raise unittest.SkipTest("tools missing (scripts/setup.sh test installs them): " + " ".join(missing))
        cls.uid = NOBODY if os.geteuid() == 0 else None
        super().setUpClass()

    @classmethod
    def as_user(cls, cmd):
        return cmd if cls.uid is None else ["setpriv", f"--reuid={cls.uid}", f"--regid={cls.uid}", "--clear-groups",
                                            "--"] + cmd

    @classmethod
    def _sway_env(cls):
        cls.bus_dir = tempfile.mkdtemp(prefix="zelvo-swaybus-")
        if cls.uid is not None:
            os.chown(cls.bus_dir, cls.uid, cls.uid)
        cls.bus = f"unix:path={cls.bus_dir}/bus"
        cls.desktop._spawn("swaybar-bus", cls.as_user(["dbus-daemon", "--session", "--nofork", f"--address={cls.bus}"]))
        if not wait_until(lambda: os.path.exists(os.path.join(cls.bus_dir, "bus")), 10, 0.1):
            raise DesktopError("dbus-daemon did not start: " + cls.desktop._log_tail("swaybar-bus"))
        return {"DBUS_SESSION_BUS_ADDRESS": cls.bus}

    @classmethod
    def tearDownClass(cls):
        super().tearDownClass()
        if getattr(cls, "bus_dir", None):
            shutil.rmtree(cls.bus_dir, ignore_errors=True)

    def bus_call(self, *args):
        env = {"PATH": os.environ.get("PATH", ""), "DBUS_SESSION_BUS_ADDRESS": self.bus}
        return subprocess.run(self.as_user(["gdbus", "call", "--session", *args]), env=env, capture_output=True,
                              text=True, timeout=10)

    def items(self):
        r = self.bus_call("--dest", "org.kde.StatusNotifierWatcher", "--object-path", "/StatusNotifierWatcher",
                          "--method", "org.freedesktop.DBus.Properties.Get", "org.kde.StatusNotifierWatcher",
                          "RegisteredStatusNotifierItems")
        return re.findall(r"'([^']+)'", r.stdout)

    def test_a_right_click_on_swaybar_opens_the_tray_menu(self):
        with open(self.zelvo.notebook, "wb") as f:
            f.write(plain_notebook([("Diary", "Monday")]))
        if self.uid is not None:
            for path in (self.zelvo.dir, self.zelvo.runtime_dir, self.zelvo.notebook, self.zelvo.settings,
                         self.zelvo.exe):
                os.chown(path, self.uid, self.uid)
        home = tempfile.mkdtemp(prefix="zelvo-home-")
        self.addCleanup(shutil.rmtree, home, True)
        if self.uid is not None:
            os.chown(home, self.uid, self.uid)
        env = dict(self.wayland_env(), HOME=home, XDG_DATA_HOME=os.path.join(home, "data"),
                   XDG_CONFIG_HOME=os.path.join(home, "config"), DBUS_SESSION_BUS_ADDRESS=self.bus)
        proc = self.zelvo.start(env=env, user=self.uid)
        self.view(MAIN)
        items = wait_until(self.items, 15)
        self.assertTrue(items, "swaybar's tray holds no item: " + self.desktop._log_tail("sway"))
        service, path = items[0].split("/", 1)
        self.keys("-k", "Escape")  # hidden in the tray
        self.assertTrue(wait_until(lambda: not [v for v in self.views() if v[0] == MAIN], 5), self.views())
        # swaybar's right click, as swaybar makes it.
        r = self.bus_call("--dest", service, "--object-path", "/" + path, "--method",
                          "org.kde.StatusNotifierItem.ContextMenu", "10", "790")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.view(MAIN)  # shown for its menu
        self.keys("l")  # the menu's "Show &Little Zelvo"
        self.view(LITTLE)
        self.keys("-M", "alt", "x", "-m", "alt")
        self.assertEqual(self.exits(proc), 0)


class StartupNotification(DesktopTestCase):
    """A second start launched with a startup id (as a launcher gives one on X11) hands it to the running copy,
    whose window comes forward with it, its launch time and the launch marked complete."""

    desktop_tray = False
    desktop_sound = False

    def test_the_second_starts_startup_id_reaches_the_window(self):
        with open(self.zelvo.notebook, "wb") as f:
            f.write(plain_notebook([("Diary", "Monday")]))
        proc = self.start()
        wid = self.window(MAIN, proc)
        self.desktop.key("alt+space", wid=wid)  # the system menu's "Minimize window"
        self.desktop.key("n")
        wait_until(lambda: "Hidden" in self.desktop.run(["xprop", "-id", str(wid), "_NET_WM_STATE"]).stdout or
                   not self.desktop.is_viewable(wid), 5)
        launch = "zelvo-launcher-7_TIME4242"
        second = self.start(env=self.zelvo.env(DESKTOP_STARTUP_ID=launch))
        self.assertEqual(self.exits(second, 10), 0)
        self.assertEqual(self.window(MAIN, proc, timeout=10), wid, "the minimised window is shown again")
        props = self.desktop.run(["xprop", "-id", str(wid), "_NET_STARTUP_ID", "_NET_WM_USER_TIME"]).stdout
        self.assertIn(f'_NET_STARTUP_ID(UTF8_STRING) = "{launch}"', props)
        self.desktop.key("alt+x", wid=wid)
        self.assertEqual(self.exits(proc), 0)


def pyatspi_python():
    """A Python that can import pyatspi (Debian installs it for its own python3), or None."""
    for python in ("/usr/bin/python3", shutil.which("python3")):
        if python and subprocess.run([python, "-c", "import pyatspi"], capture_output=True).returncode == 0:
            return python
    return None


class ScreenReader(SessionBusTestCase):
    """The AT-SPI accessibility bus (started by the session bus, as on a desktop) and what a screen reader
    reads of the password prompt and of the main window through it."""

    desktop_tray = False
    CONTROL_ROLES = {"push button", "combo box", "text", "password text", "label", "check box", "entry"}

    @classmethod
    def setUpClass(cls):
        cls.python = pyatspi_python()
        if not cls.python:
            raise unittest.SkipTest("pyatspi is missing (python3-pyatspi; scripts/setup.sh test installs it)")
        if not glob.glob("/usr/libexec/at-spi-bus-launcher") and not shutil.which("at-spi-bus-launcher"):
            raise unittest.SkipTest("at-spi2-core is missing (scripts/setup.sh test installs it)")
        super().setUpClass()

    def a11y_env(self):
        env = self.zelvo.env(DBUS_SESSION_BUS_ADDRESS=self.bus, QT_ACCESSIBILITY="1",
                             QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")
        env.pop("NO_AT_BRIDGE", None)
        return whole_stacks(env)

    def seen(self, window):
        """[(role, name, key)] of `window` as the screen reader reads it, the window first."""
        def probe():
            r = subprocess.run([self.python, os.path.join(HERE, "atspi_probe.py"), "zelvo", window],
                               env=self.a11y_env(), capture_output=True, text=True, timeout=30)
            return r.returncode == 0 and [tuple((line.split("\t", 2) + ["", ""])[:3]) for line in r.stdout.splitlines()]
        found = wait_until(probe, 20, 0.5)
        self.assertTrue(found, f"the screen reader does not find the window {window!r}")
        return found

    def assert_named(self, seen, window_role, at_least):
        self.assertEqual(seen[0][0], window_role, f"the window's role: {seen}")
        controls = [(role, name) for role, name, _ in seen[1:] if role in self.CONTROL_ROLES]
        unnamed = [role for role, name in controls if not name.strip()]
        self.assertEqual(unnamed, [], f"controls without a name: {seen}")
        unknown = [(role, name) for role, name, _ in seen[1:] if role not in self.CONTROL_ROLES]
        self.assertEqual(unknown, [], f"objects without a control's role: {seen}")
        self.assertGreaterEqual(len(controls), at_least, seen)
        return dict((name, role) for role, name in controls)

    def test_every_control_of_the_prompt_and_the_window_has_a_role_and_a_name(self):
        cli = usable_cli()
        cli.write(self.zelvo.dir, self.zelvo.notebook, [("Diary", "Monday")], password="s3cret")
        proc = self.start(env=self.a11y_env())
        prompt = self.window(PROMPT, proc)
        named = self.assert_named(self.seen(PROMPT), "dialog", 4)
        self.assertEqual(named.get("Password"), "password text", named)
        self.desktop.type("s3cret", wid=prompt)
        self.desktop.key("Return")
        self.gone(prompt)
        wid = self.window(MAIN, proc)
        seen = self.seen(MAIN)
        named = self.assert_named(seen, "frame", 10)
        self.assertEqual(named.get("Folder text"), "text", named)
        self.assertEqual(named.get("Exit"), "push button", named)
        # The folder list is named by its label, not by the folder it shows; the buttons whose keys the
        # window's hidden items carry report those keys.
        self.assertEqual(named.get("Folder"), "combo box", named)
        self.assertNotIn("Diary", named)
        keys = {name: key for role, name, key in seen if role == "push button"}
        self.assertEqual({n: keys.get(n) for n in ("Add", "Name", "Delete", "About")},
                         {"Add": "Alt+A", "Name": "Alt+N", "Delete": "Alt+D", "About": "Alt+B"}, seen)
        self.desktop.key("alt+x", wid=wid)
        self.assertEqual(self.exits(proc), 0)


class DarkTheme(DesktopTestCase):
    """The GTK platform theme with Adwaita's dark variant: the notes stay dark on their light ground."""

    desktop_tray = False
    desktop_sound = False

    @classmethod
    def setUpClass(cls):
        if not glob.glob("/usr/lib/*/qt6/plugins/platformthemes/libqgtk3.so"):
            raise unittest.SkipTest("qt6-gtk-platformtheme is missing (scripts/setup.sh test installs it)")
        super().setUpClass()

    def grey(self, path, box, fx):
        x, y, w, h = box
        r = subprocess.run(["convert", path, "-crop", f"{w}x{h}+{x}+{y}", "+repage", "-colorspace", "Gray",
                            "-format", fx, "info:"], capture_output=True, text=True, timeout=20)
        self.assertEqual(r.returncode, 0, r.stderr)
        return [float(v) for v in r.stdout.split()]

    def test_the_text_is_dark_on_light_in_a_dark_theme(self):
        lines = "\n".join("MMMM WWWW MMMM WWWW MMMM" for _ in range(40))
        with open(self.zelvo.notebook, "wb") as f:
            f.write(plain_notebook([("Diary", lines)]))
        env = self.zelvo.env(QT_QPA_PLATFORMTHEME="gtk3", GTK_THEME="Adwaita:dark")
        proc = self.start(env=env)
        wid = self.window(MAIN, proc)
        self.desktop.xdotool("mousemove", "0", "0")
        path = os.path.join(self.desktop.root, "dark.png")
        _, _, w, h = self.desktop.geometry(wid)
        text_area = (w * 15 // 100, h * 20 // 100, w * 70 // 100, h * 55 // 100)

        def letters_shown():
            # The window can be on the screen a moment before its text is painted: look again until it is.
            return (self.desktop.run(["import", "-window", str(wid), path], timeout=15).returncode == 0
                    and os.path.exists(path) and self.grey(path, text_area, "%[fx:minima]")[0] < 0.3)
        wait_until(letters_shown, 10, 0.2)
        self.shot("dark-theme")
        # The window's own ground is the theme's dark one (the theme is in force) ...
        corner, = self.grey(path, (w - 6, h - 5, 4, 3), "%[fx:mean]")
        self.assertLess(corner, 0.4, "the dark theme is in force (the window's ground is dark)")
        # ... and the text area inside it is light, with dark letters on it.
        mean, darkest = self.grey(path, text_area, "%[fx:mean] %[fx:minima]")
        self.assertGreater(mean, 0.6, "the text area's ground is light")
        self.assertLess(darkest, 0.3, "the letters are dark")
        self.desktop.key("alt+x", wid=wid)
        self.assertEqual(self.exits(proc), 0)


if __name__ == "__main__":
    unittest.main()
