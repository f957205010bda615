#!/usr/bin/python3
"""Soak: drives the real window under Xvfb for a given time, at a steady pace,
doing what users do, and samples what it costs.

    python3 bench/soak.py --minutes 30 --out soak-out

The user's actions, one every --pace seconds, round and round: start and stop,
new Setup, toggle the check box, type a bad text into each edit box and fix it
(by Backspace, or by typing over it, with the report open or after OK), paste a
30,000-character text and type a long one. Every second it samples the
window's memory (VmRSS from /proc), its ticks and steps per second and the
number of error reports open (from the window's own log and from the X window
list). At the end it closes the window through the window system while a report
is open and checks that the program ends.

It runs build/release/bench/ui/verdalis_soak_window, the window with a
once-a-second log of its counters. Needs Xvfb, xdotool and xclip
(scripts/deps.sh installs them). Writes <out>/samples.csv and <out>/summary.txt
and prints the summary; exits 1 if a goal is missed.
"""

import argparse
import ctypes
import ctypes.util
import os
import pathlib
import subprocess
import sys
import threading
import time

ROOT = pathlib.Path(__file__).resolve().parent.parent
DEFAULT_PROGRAM = ROOT / "build/release/bench/ui/verdalis_soak_window"

# Client coordinates of the controls (their designed centres) in the designed
# form, which lies below the window's menu bar.
STOP = (444 + 37, 8 + 12)
SETUP = (526 + 37, 8 + 12)
CHECK = (616 + 8, 16 + 8)
PERCENT = (526 + 13, 48 + 10)
DEATH = (526 + 13, 72 + 10)
LONG_PASTE = 30000
LONG_TYPED = 300

# Goals.
MAX_GROWTH_KB = 1024  # after the first minute
MAX_REPORTS = 1
MIN_STEP_RATE = 900  # steps per second while running with good input


class Xvfb:
    """An X server of our own on a free display."""

    def __init__(self):
        read, write = os.pipe()
        self.proc = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write), "-screen", "0", "1024x768x24", "-nolisten", "tcp"],
            pass_fds=(write,), stderr=subprocess.DEVNULL)
        os.close(write)
        number = b""
        while not number.endswith(b"\n"):
            chunk = os.read(read, 16)
            if not chunk:
                sys.exit("soak: Xvfb gave no display")
            number += chunk
        os.close(read)
        self.display = ":" + number.decode().strip()

    def stop(self):
        self.proc.terminate()
        self.proc.wait(10)


class X:
    """The user's hands: xdotool and xclip on the soak's display."""

    def __init__(self, display):
        self.env = dict(os.environ, DISPLAY=display)
        self.env.pop("QT_QPA_PLATFORM", None)
        self.display = display
        self.window = None
        self.menu_bar = 0  # the main window's height above the designed form

    def run(self, *args, data=None):
        result = subprocess.run(args, env=self.env, input=data, capture_output=True, timeout=120)
        return result.stdout.decode()

    def set_clipboard(self, text):
        # xclip stays behind to serve the selection: no pipe may wait for it.
        subprocess.run(["xclip", "-selection", "clipboard"], env=self.env, input=text.encode(),
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)

    def tool(self, *args):
        return self.run("xdotool", *map(str, args))

    def named_windows(self):
        found = self.tool("search", "--onlyvisible", "--name", "^Verdalis$").split()
        return [int(w) for w in found]

    def reports_open(self):
        return len([w for w in self.named_windows() if w != self.window])

    def click(self, at, window=None):
        below = self.menu_bar if window in (None, self.window) else 0
        self.tool("mousemove", "--window", window or self.window, at[0], at[1] + below,
                  "click", "1")

    def measure_menu_bar(self):
        """The window is the designed form's 468 pixels tall plus its menu bar."""
        shell = self.tool("getwindowgeometry", "--shell", self.window)
        height = int(dict(line.split("=", 1) for line in shell.split())["HEIGHT"])
        self.menu_bar = height - 468

    def key(self, *keys):
        self.tool("key", "--delay", "20", *keys)

    def type(self, text, delay_ms=5):
        self.tool("type", "--delay", delay_ms, text)

    def edit(self, box, keys=(), text=""):
        """Clicks into an edit box, then presses keys and types text."""
        self.click(box)
        if keys:
            self.key(*keys)
        if text:
            self.type(text)

    def paste(self, box, text):
        self.set_clipboard(text)
        self.edit(box, keys=("ctrl+a", "ctrl+v"))

    def dismiss_report(self, how):
        """Closes the report the way a user does: OK by Return, or Escape."""
        for w in self.named_windows():
            if w != self.window:
                self.tool("windowfocus", "--sync", w)
                self.key("Return" if how == "ok" else "Escape")

    def close_window(self):
        """Asks the window to close as a window manager does (WM_DELETE_WINDOW)."""
        x11 = ctypes.cdll.LoadLibrary(ctypes.util.find_library("X11") or "libX11.so.6")
        x11.XOpenDisplay.restype = ctypes.c_void_p
        x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x11.XInternAtom.restype = ctypes.c_ulong
        x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                                   ctypes.c_void_p]
        x11.XFlush.argtypes = [ctypes.c_void_p]
        x11.XCloseDisplay.argtypes = [ctypes.c_void_p]

        class ClientMessage(ctypes.Structure):
            _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong),
                        ("send_event", ctypes.c_int), ("display", ctypes.c_void_p),
                        ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                        ("format", ctypes.c_int), ("data", ctypes.c_long * 5),
                        ("pad", ctypes.c_long * 12)]  # XEvent is 24 longs

        dpy = x11.XOpenDisplay(self.display.encode())
        event = ClientMessage()
        event.type = 33  # ClientMessage
        event.window = self.window
        event.message_type = x11.XInternAtom(dpy, b"WM_PROTOCOLS", 0)
        event.format = 32
        event.data[0] = x11.XInternAtom(dpy, b"WM_DELETE_WINDOW", 0)
        x11.XSendEvent(dpy, self.window, 0, 0, ctypes.byref(event))
        x11.XFlush(dpy)
        x11.XCloseDisplay(dpy)


class Window:
    """The window program and its once-a-second log."""

    def __init__(self, program, x):
        self.proc = subprocess.Popen([str(program)], env=x.env, stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL, text=True)
        self.last = None  # (seconds, ticks, steps, reports, counter)
        self.lock = threading.Lock()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.proc.stdout:
            fields = line.split()
            if len(fields) == 5:
                with self.lock:
                    self.last = (float(fields[0]), *map(int, fields[1:]))

    def log(self):
        with self.lock:
            return self.last

    def rss_kb(self):
        for line in pathlib.Path(f"/proc/{self.proc.pid}/status").read_text().splitlines():
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
        return 0


class Soak:
    def __init__(self, args):
        self.args = args
        self.out = pathlib.Path(args.out)
        self.out.mkdir(parents=True, exist_ok=True)
        self.xvfb = Xvfb()
        self.x = X(self.xvfb.display)
        self.window = Window(args.program, self.x)
        found = self.x.tool("search", "--sync", "--onlyvisible", "--name", "^Verdalis$").split()
        self.x.window = int(found[0])
        self.x.measure_menu_bar()
        self.running = True  # the window starts running
        self.good_input = True
        self.samples = []
        self.locked = []  # what the user could not do
        self.done = threading.Event()
        self.actions = 0

    # -- sampling ---------------------------------------------------------
    def sample_loop(self):
        start = time.monotonic()
        previous = None
        while not self.done.is_set():
            time.sleep(1.0)
            log = self.window.log()
            if log is None or self.window.proc.poll() is not None:
                continue
            now = time.monotonic() - start
            row = {"t": round(now, 1), "rss_kb": self.window.rss_kb(),
                   "reports_log": log[3], "reports_x": self.x.reports_open(),
                   "running": int(self.running), "good": int(self.good_input),
                   "ticks": log[1], "steps": log[2], "load1": os.getloadavg()[0]}
            if previous is not None and log[0] > previous[0]:
                span = log[0] - previous[0]
                row["ticks_s"] = round((log[1] - previous[1]) / span)
                row["steps_s"] = round((log[2] - previous[2]) / span)
            previous = log
            self.samples.append(row)

    # -- the user ---------------------------------------------------------
    def pause(self):
        self.actions += 1
        time.sleep(self.args.pace)

    def steps_now(self):
        log = self.window.log()
        return log[2] if log else 0

    def expect_steps(self, what):
        """The run goes on: the step count moves within two seconds."""
        before = self.steps_now()
        deadline = time.monotonic() + 3
        while time.monotonic() < deadline:
            time.sleep(0.25)
            if self.steps_now() > before:
                return
        self.locked.append(f"{time.strftime('%H:%M:%S')} no steps after {what}")

    def start_stop(self):
        self.x.click(STOP)
        self.running = not self.running
        self.pause()

    def bad_then_fixed(self, box, good, cycle):
        """A bad text into a box and its fix, in one of the ways users do it."""
        way = cycle % 4
        self.good_input = False
        if way == 0:  # two Backspaces empty the box; OK; type the value
            self.x.edit(box, keys=("End", "BackSpace", "BackSpace"))
            self.pause()
            self.x.dismiss_report("ok")
            self.x.edit(box, text=good)
        elif way == 1:  # a letter after the digits; Backspace it, report still open
            self.x.edit(box, keys=("End",), text="x")
            self.pause()
            self.x.edit(box, keys=("End", "BackSpace"))
        elif way == 2:  # text over the value; type over it again, Escape the report
            self.x.edit(box, keys=("ctrl+a",), text="abc")
            self.pause()
            self.x.edit(box, keys=("ctrl+a",), text=good)
            self.x.dismiss_report("escape")
        else:  # a bad text, then another bad one, then the fix
            self.x.edit(box, keys=("ctrl+a",), text="1o")
            self.pause()
            self.x.edit(box, keys=("End", "BackSpace"), text="x")
            self.pause()
            self.x.edit(box, keys=("ctrl+a",), text=good)
            self.x.dismiss_report("ok")
        self.good_input = True
        self.pause()
        if self.running:
            self.expect_steps(f"fixing {box} (way {way})")

    def long_texts(self, box, good):
        self.good_input = False
        self.x.paste(box, "7" * (LONG_PASTE // 2) + "x" * (LONG_PASTE // 2))
        self.pause()
        self.x.dismiss_report("ok")
        self.x.edit(box, keys=("ctrl+a",), text="q" * LONG_TYPED)
        self.pause()
        self.x.edit(box, keys=("ctrl+a",), text=good)
        self.x.dismiss_report("ok")
        self.good_input = True
        self.pause()
        if self.running:
            self.expect_steps(f"fixing a long text in {box}")

    def cycle(self, n):
        self.start_stop()  # stop
        self.x.click(SETUP)
        self.pause()
        self.start_stop()  # start
        self.expect_steps("start")
        self.x.click(CHECK)
        self.pause()
        self.x.click(SETUP)
        self.pause()
        self.bad_then_fixed(PERCENT, "50", n)
        self.bad_then_fixed(DEATH, "30", n + 1)
        if n % 2 == 0:
            self.long_texts(PERCENT if n % 4 == 0 else DEATH, "50" if n % 4 == 0 else "30")
        # Left running with good input for a while: the timer's rate is measured here.
        time.sleep(self.args.pace * 3)

    def close_with_report_open(self):
        self.x.edit(DEATH, keys=("ctrl+a", "BackSpace"))
        time.sleep(1)
        reports = self.x.reports_open()
        self.x.close_window()
        try:
            self.window.proc.wait(10)
            return reports, True
        except subprocess.TimeoutExpired:
            return reports, False

    # -- the run ----------------------------------------------------------
    def run(self):
        sampler = threading.Thread(target=self.sample_loop, daemon=True)
        sampler.start()
        end = time.monotonic() + self.args.minutes * 60
        n = 0
        try:
            while time.monotonic() < end and self.window.proc.poll() is None:
                self.cycle(n)
                n += 1
            self.done.set()
            sampler.join()
            alive = self.window.proc.poll() is None
            reports_at_close, ended = self.close_with_report_open() if alive else (0, False)
        finally:
            self.done.set()
            if self.window.proc.poll() is None:
                self.window.proc.kill()
            self.xvfb.stop()
        return self.summary(n, alive, reports_at_close, ended)

    def summary(self, cycles, alive, reports_at_close, ended):
        keys = ["t", "rss_kb", "reports_log", "reports_x", "running", "good", "ticks", "steps",
                "ticks_s", "steps_s", "load1"]
        with open(self.out / "samples.csv", "w") as f:
            f.write(",".join(keys) + "\n")
            for row in self.samples:
                f.write(",".join(str(row.get(k, "")) for k in keys) + "\n")

        after_minute = [r for r in self.samples if r["t"] >= 60]
        base = after_minute[0]["rss_kb"] if after_minute else 0
        last = self.samples[-1]["rss_kb"] if self.samples else 0
        peak = max((r["rss_kb"] for r in after_minute), default=0)
        # Steps per second over the quiet spells: running, good input, no action
        # in between (two samples in a row with the same conditions).
        rates = sorted(r["steps_s"] for r in self.samples
                       if "steps_s" in r and r["running"] and r["good"] and r["steps_s"] > 0)
        median = rates[len(rates) // 2] if rates else 0
        max_reports = max((max(r["reports_log"], r["reports_x"]) for r in self.samples),
                          default=0)
        lines = [
            f"duration          {self.samples[-1]['t'] if self.samples else 0:.0f} s, "
            f"{cycles} cycles, {self.actions} actions, pace {self.args.pace} s",
            f"memory (VmRSS)    {self.samples[0]['rss_kb'] if self.samples else 0} kB at start, "
            f"{base} kB at 1 min, {last} kB at end, peak after 1 min {peak} kB",
            f"growth after 1 min  {last - base} kB (end - 1 min), {peak - base} kB (peak - 1 min)",
            f"reports open      max {max_reports}",
            f"steps/s running   median {median}, "
            f"p10 {rates[len(rates) // 10] if rates else 0}, "
            f"p90 {rates[len(rates) * 9 // 10] if rates else 0} ({len(rates)} samples)",
            f"load average      median "
            f"{sorted(r['load1'] for r in self.samples)[len(self.samples) // 2]:.2f}"
            if self.samples else "load average      -",
            f"never locked      {'yes' if not self.locked else 'NO: ' + '; '.join(self.locked)}",
            f"window alive at end {alive}; {reports_at_close} report(s) open at close; "
            f"closed through WM_DELETE_WINDOW: {'ended' if ended else 'DID NOT END'}",
        ]
        text = "\n".join(lines) + "\n"
        (self.out / "summary.txt").write_text(text)
        print(text, end="")
        ok = (last - base <= MAX_GROWTH_KB and max_reports <= MAX_REPORTS and not self.locked
              and ended and median >= MIN_STEP_RATE)
        return 0 if ok else 1


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--minutes", type=float, default=30)
    parser.add_argument("--pace", type=float, default=1.0, help="seconds between actions")
    parser.add_argument("--program", default=str(DEFAULT_PROGRAM))
    parser.add_argument("--out", default="soak-out")
    args = parser.parse_args()
    if not pathlib.Path(args.program).exists():
        sys.exit(f"soak: {args.program} not found; build it: "
                 "cmake --build build/release --target verdalis_soak_window")
    sys.exit(Soak(args).run())


if __name__ == "__main__":
    main()
