# SPDX-License-Identifier: GPL-3.0-or-later
"""Zelvo's windows as the window manager sees them: frames, positions, the on-top band, stacking and focus."""

import configparser
import os
import re
import time
import unittest

from desktop import DesktopTestCase, wait_until
from notebook import plain_notebook, usable_cli

MAIN = "Zelvo for Windows"
PROMPT = "Zelvo for windows"
LITTLE = "Little Zelvo"
NOTEBOOK = [("Todo", "milk\n")]
# Longer than the program waits for the window manager's answer to a frame request (half a second).
LATE = 1.5


class WindowManager(DesktopTestCase):
    desktop_sound = False

    # -- what the window manager knows ------------------------------------------------------------
    def xprop(self, *args):
        return self.desktop.run(["xprop", *args]).stdout

    def frame_extents(self, wid):
        m = re.search(r"_NET_FRAME_EXTENTS\(CARDINAL\) = (\d+), (\d+), (\d+), (\d+)", self.xprop("-id", str(wid),
                                                                                                 "_NET_FRAME_EXTENTS"))
        self.assertTrue(m, f"openbox reports no frame for window {wid:#x}")
        return tuple(int(v) for v in m.groups())  # left, right, top, bottom

    def outer(self, wid):
        """(left, top, width, height) of the window's outer frame."""
        x, y, w, h = self.desktop.geometry(wid)
        left, right, top, bottom = self.frame_extents(wid)
        return x - left, y - top, w + left + right, h + top + bottom

    def states(self, wid):
        return self.xprop("-id", str(wid), "_NET_WM_STATE")

    def stacking(self):
        """The managed windows, bottom first."""
        out = self.xprop("-root", "_NET_CLIENT_LIST_STACKING")
        return [int(v, 16) for v in re.findall(r"0x[0-9a-f]+", out)]

    def settings(self):
        ini = configparser.ConfigParser(strict=False)
        ini.optionxform = str
        with open(self.zelvo.settings, encoding="utf-8") as f:
            ini.read_string(f.read())
        return ini

    # -- steps -------------------------------------------------------------------------------------
    def write_notebook(self, password=None):
        if password is None:
            with open(self.zelvo.notebook, "wb") as f:
                f.write(plain_notebook(NOTEBOOK))
            return
        cli = usable_cli()
        cli.write(self.zelvo.dir, self.zelvo.notebook, NOTEBOOK, password)

    def settle(self, wid):
        """Waits until the window stands still (the window manager has placed it)."""
        last = [None]

        def still():
            now = self.outer(wid)
            same = now == last[0]
            last[0] = now
            return same
        wait_until(still, 5, 0.2)
        return last[0]

    def toggle_on_top(self, wid):
        """"Always On Top" from the text area's menu, as the user picks it."""
        x, y, w, h = self.desktop.geometry(wid)
        self.desktop.click(x + w // 2, y + h * 2 // 3, button=3)
        time.sleep(0.4)
        self.desktop.xdotool("key", "a")
        time.sleep(0.4)

    def start_answered_late(self, title):
        """Starts Zelvo with the window manager stopped until well after window `title` was made."""
        with self.desktop.window_manager_stopped():
            proc = self.start()
            self.assertTrue(self.desktop.find_window(title, pid=proc.pid, timeout=20, visible=False), "no window made")
            time.sleep(LATE)
        return proc

    def quit(self, wid, proc):
        self.desktop.key("alt+x", wid=wid)
        self.assertEqual(self.exits(proc), 0)

    # 1 ------------------------------------------------------------------------------------------
    def test_stored_positions_are_the_frames_and_do_not_creep(self):
        self.write_notebook()
        for run in range(2):
            proc = self.start()
            wid = self.window(MAIN, proc)
            self.desktop.key("ctrl+l", wid=wid)
            little = self.window(LITTLE, proc)
            little_outer = self.settle(little)
            self.desktop.key("ctrl+r", wid=little)
            wid = self.window(MAIN, proc)
            self.settle(wid)
            self.desktop.activate(wid)
            self.toggle_on_top(wid)
            on = run == 0  # the second run starts on top and switches it off
            self.assertTrue(wait_until(lambda: ("_NET_WM_STATE_ABOVE" in self.states(wid)) == on, 3),
                            self.states(wid))
            big_outer = self.settle(wid)
            self.shot(f"run-{run}")
            self.quit(wid, proc)
            ini = self.settings()
            self.assertEqual((int(ini["Zelvo"]["Left"]), int(ini["Zelvo"]["Top"])), big_outer[:2],
                             f"run {run}: the full window's stored position is its frame's")
            self.assertEqual(ini["Zelvo"]["AlwaysOnTop"], "0" if run else "1")
            self.assertEqual(tuple(int(ini["Little Zelvo"][k]) for k in ("Left", "Top", "Size X", "Size Y")),
                             little_outer, f"run {run}: the compact window's stored geometry is its frame's")
            if run == 0:
                first = (big_outer, little_outer)
        # The positions; the full window's frame height is openbox's (once, under load, it drew a grip below).
        self.assertEqual((big_outer[:2], little_outer), (first[0][:2], first[1]), "a second run moved the windows")

    # 2 ------------------------------------------------------------------------------------------
    def test_always_on_top_keeps_the_keyboard(self):
        self.write_notebook()
        proc = self.start()
        wid = self.window(MAIN, proc)
        self.desktop.activate(wid)
        self.desktop.key("ctrl+End")
        self.desktop.type("a")
        for on, letters in ((True, "bc"), (False, "de")):
            self.toggle_on_top(wid)
            self.desktop.xdotool("type", "--delay", "30", letters)
            self.assertEqual(self.window(MAIN, proc, timeout=2), wid, "the window was made anew")
            self.assertEqual(self.desktop.active_window(), wid, "the window lost the keyboard")
            self.assertEqual("_NET_WM_STATE_ABOVE" in self.states(wid), on, self.states(wid))
        self.desktop.key("ctrl+s")
        self.file_becomes(self.zelvo.notebook, plain_notebook([("Todo", "milk\nabcde\n")]))
        # Hidden in the tray and shown again, the window is still on top as switched.
        self.toggle_on_top(wid)
        self.desktop.key("Escape", wid=wid)
        self.gone(wid)
        self.start()
        self.assertEqual(self.window(MAIN, proc), wid)
        self.assertTrue(wait_until(lambda: "_NET_WM_STATE_ABOVE" in self.states(wid), 3), self.states(wid))
        self.quit(wid, proc)

    # 3 ------------------------------------------------------------------------------------------
    def test_wrong_password_box_stands_above_the_compact_window(self):
        self.write_notebook(password="pw")
        with open(self.zelvo.settings, "w") as f:
            f.write("[Zelvo for Windows]\r\nActive zelvo form=Little Zelvo\r\n")
        proc = self.start()
        little = self.window(LITTLE, proc)
        prompt = self.window(PROMPT, proc)
        first = self.settle(prompt)
        self.desktop.type("wrong", wid=prompt)
        self.desktop.key("Return")
        box = self.window("Error", proc)
        self.shot("wrong-password")
        self.assertTrue(wait_until(lambda: self.desktop.active_window() == box, 3), "the box is not active")
        order = self.stacking()
        self.assertGreater(order.index(box), order.index(little), f"the box is below the compact window: {order}")
        self.desktop.key("Return")
        self.gone(box)
        prompt = self.window(PROMPT, proc)
        self.assertEqual(self.settle(prompt), first, "the prompt shows again elsewhere")
        self.desktop.type("pw", wid=prompt)
        self.desktop.key("Return")
        self.gone(prompt)
        self.quit(little, proc)

    # 4 ------------------------------------------------------------------------------------------
    def test_compact_window_sizes_are_outer_sizes(self):
        self.write_notebook()
        proc = self.start()
        wid = self.window(MAIN, proc)
        big = self.settle(wid)
        self.assertEqual(big[:2], ((1280 - big[2]) // 2, (800 - big[3]) // 2), "the full window is not centred")
        self.desktop.key("ctrl+l", wid=wid)
        little = self.window(LITTLE, proc)
        outer = self.settle(little)
        self.shot("compact-default")
        self.assertEqual(outer, (1280 - big[2] // 3, 800 - big[3] * 2 // 3, big[2] // 3, big[3] * 2 // 3),
                         "the default compact window fills the screen's corner, frame included")
        # The smallest compact window is 120 x 150 with its frame.
        self.desktop.xdotool("windowsize", "--sync", str(little), "10", "10")
        time.sleep(0.3)
        self.assertEqual(self.settle(little)[2:], (120, 150))
        self.quit(little, proc)

    # 5 ------------------------------------------------------------------------------------------
    def test_windows_stand_right_when_the_window_manager_answers_late(self):
        """The window manager answers the frame request only after the program stopped waiting for it
        (stopped longer than half a second): at start, and at each switch of layout."""
        self.write_notebook()
        proc = self.start_answered_late(MAIN)
        wid = self.window(MAIN, proc)
        big = self.settle(wid)
        self.assertEqual(big[:2], ((1280 - big[2]) // 2, (800 - big[3]) // 2), "the full window is not centred")
        little = (1280 - big[2] // 3, 800 - big[3] * 2 // 3, big[2] // 3, big[3] * 2 // 3)
        for keys, title, expected in (("ctrl+l", LITTLE, little), ("ctrl+r", MAIN, big), ("ctrl+l", LITTLE, little)):
            self.desktop.activate(wid)
            with self.desktop.window_manager_stopped():
                self.desktop.xdotool("key", "--clearmodifiers", keys)
                time.sleep(LATE)
            wid = self.window(title, proc)
            self.assertEqual(self.settle(wid), expected, f"{title} after {keys}, frame included")
        self.shot("late-answers")
        self.quit(wid, proc)
        ini = self.settings()
        self.assertEqual((int(ini["Zelvo"]["Left"]), int(ini["Zelvo"]["Top"])), big[:2])
        self.assertEqual(tuple(int(ini["Little Zelvo"][k]) for k in ("Left", "Top", "Size X", "Size Y")), little)

    def test_the_password_prompt_stands_centred_when_the_window_manager_answers_late(self):
        self.write_notebook(password="pw")
        proc = self.start_answered_late(PROMPT)
        prompt = self.window(PROMPT, proc)
        x, y, w, h = self.settle(prompt)
        self.assertEqual((x, y), ((1280 - w) // 2, (800 - h) // 2), "the prompt's frame is not centred")
        self.desktop.type("pw", wid=prompt)
        self.desktop.key("Return")
        self.gone(prompt)
        self.quit(self.window(MAIN, proc), proc)

    # 6 ------------------------------------------------------------------------------------------
    def test_a_start_that_waits_in_the_tray_shows_and_keeps_the_stored_layout(self):
        self.write_notebook()
        big, little = (150, 100), (300, 200, 180, 260)  # left, top (and width, height)
        # Shown by a click on the tray icon, or by a second start before the notebook is read.
        for form, title, by_click in (("Zelvo", MAIN, True), ("Little Zelvo", LITTLE, True),
                                      ("Little Zelvo", LITTLE, False)):
            with self.subTest(form=form, by_click=by_click):
                self.zelvo.stop_all()
                with open(self.zelvo.settings, "w") as f:
                    f.write(f"[Zelvo for Windows]\r\nActive zelvo form={form}\r\nShow Zelvo at startup=0\r\n"
                            f"[Zelvo]\r\nLeft={big[0]}\r\nTop={big[1]}\r\n"
                            f"[Little Zelvo]\r\nLeft={little[0]}\r\nTop={little[1]}\r\n"
                            f"Size X={little[2]}\r\nSize Y={little[3]}\r\n")
                proc = self.start()
                self.assertTrue(wait_until(lambda: self.desktop.tray_icons(proc.pid), 15), "no tray icon")
                self.no_window(title, proc, timeout=1)
                if by_click:
                    self.desktop.click_tray_icon(proc.pid)
                else:
                    self.assertEqual(self.exits(self.start()), 0)
                wid = self.window(title, proc)
                if not by_click:
                    self.assertEqual(self.settle(wid), little, "the compact window shown before the notebook is read")
                    self.desktop.click_tray_icon(proc.pid)  # reads the notebook
                outer = self.settle(wid)
                self.shot(f"shown-from-the-wait-{form}-{by_click}")
                if title == MAIN:
                    self.assertEqual(outer[:2], big, "the full window stands where it was stored")
                else:
                    self.assertEqual(outer, little, "the compact window has its stored place and size")
                self.quit(wid, proc)
                ini = self.settings()
                self.assertEqual((int(ini["Zelvo"]["Left"]), int(ini["Zelvo"]["Top"])), big)
                self.assertEqual(tuple(int(ini["Little Zelvo"][k]) for k in ("Left", "Top", "Size X", "Size Y")),
                                 little, "the exit keeps the stored layout")


class TrayGoesAway(DesktopTestCase):
    """A desktop of its own: the test ends its tray."""
    desktop_sound = False

    def test_a_window_hidden_in_a_tray_that_goes_away_comes_back(self):
        with open(self.zelvo.notebook, "wb") as f:
            f.write(plain_notebook(NOTEBOOK))
        proc = self.start()
        wid = self.window(MAIN, proc)
        self.assertTrue(wait_until(lambda: self.desktop.tray_icons(proc.pid), 10), "no tray icon")
        self.desktop.key("Escape", wid=wid)
        self.gone(wid)
        tray, _ = self.desktop.procs["trayer"]
        tray.terminate()
        tray.wait(5)
        self.assertEqual(self.window(MAIN, proc, timeout=5), wid, "the hidden window did not come back")
        # With no tray, Escape minimises: the window stays on the desktop.
        self.desktop.key("Escape", wid=wid)
        time.sleep(0.5)
        self.assertIsNone(proc.poll())
        self.assertTrue(self.desktop.find_window(MAIN, pid=proc.pid, timeout=1, visible=False))
        self.desktop.key("alt+x", wid=wid)
        self.exits(proc)


if __name__ == "__main__":
    unittest.main()
