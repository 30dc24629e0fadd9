#!/usr/bin/python3
# What the accessibility bridge costs, as ratios against a baseline measured in the same run, on
# an X server of the benchmark's own (Xvfb):
#
#   start-up: from starting build/setup to its first window drawn (the trace's "drawn" event)
#     - no session bus at all (the baseline: nothing is looked up, nothing is loaded)
#     - a session bus without an accessibility bus (the D-Bus library is loaded and asks once)
#     - accessibility on, the registry running (the application registers itself)
#   install: from Enter on the welcome dialog to the completion prompt drawn, without a bus and
#     with accessibility on and a reader listening to every event (pyatspi)
#
# With --before OTHER_SETUP (the same program built without the bridge) every figure is also
# measured for that program, and the ratio printed is after / before in each configuration.
#
# Usage: bench/bench_accessibility.py [--reps N] [--before SETUP] [SETUP]
#        (5 repetitions by default; the best time counts; the configurations take turns)
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "a11y"))
from xvfb import start_xvfb  # noqa: E402


def start_session_bus():
    # A runtime folder of its own: the accessibility bus's socket has a fixed name in it.
    env = dict(os.environ, XDG_RUNTIME_DIR=tempfile.mkdtemp(prefix="lv-bench-run-"))
    proc = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address"], stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL, text=True, env=env)
    return proc, proc.stdout.readline().strip()


def wait_trace(path, marker, since, deadline=30):
    end = time.monotonic() + deadline
    while time.monotonic() < end:
        try:
            with open(path) as f:
                lines = f.readlines()
            for i, line in enumerate(lines[since:]):
                if all(m in line for m in marker) and line.endswith("\n"):
                    return time.monotonic(), since + i + 1
        except FileNotFoundError:
            pass
        time.sleep(0.001)
    raise SystemExit("timed out waiting for %s in %s" % (marker, path))


def run_once(setup, env, install, lookups=None):
    work = tempfile.mkdtemp(prefix="lv-bench-a11y-")
    trace = os.path.join(work, "trace.jsonl")
    e = dict(env, W32_MACHINE=os.path.join(work, "m"), W32_TRACE=trace, W32_FRONTEND="desktop")
    # The machine is provisioned once before timing, as a second run of the installer finds it.
    subprocess.run([setup], env=dict(e, W32_FRONTEND="none"), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.unlink(trace)
    start = time.monotonic()
    proc = subprocess.Popen([setup], env=e, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    drawn, seen = wait_trace(trace, ['"event": "drawn"'], 0)
    took = drawn - start
    if install:
        time.sleep(0.3)  # the window has the keyboard by then
        begun = time.monotonic()
        subprocess.run(["xdotool", "key", "Return"], env=e, check=True)
        done, seen = wait_trace(trace, ['"event": "drawn"', "succesfully terminated"], seen)
        took = done - begun
    proc.kill()
    proc.wait()
    if lookups is not None:
        import json
        for line in open(trace):
            if '"event": "accessibility"' in line:
                lookups.append(json.loads(line).get("us", 0))
    subprocess.run(["rm", "-rf", work])
    return took


def main():
    args = sys.argv[1:]
    reps = 5
    before = None
    while args[:1] in (["--reps"], ["--before"]):
        if args[0] == "--reps":
            reps = int(args[1])
        else:
            before = os.path.abspath(args[1])
        args = args[2:]
    setup = os.path.abspath(args[0] if args else "build/setup")
    base = {k: v for k, v in os.environ.items()
            if k not in ("DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "AT_SPI_BUS_ADDRESS",
                         "XDG_RUNTIME_DIR", "W32_SCRIPT")}
    xvfb, display = start_xvfb()
    base["DISPLAY"] = display
    procs = [xvfb]
    try:
        # Two session buses: one where nobody asked for accessibility, one where it is on and a
        # reader listens to every event, as a screen reader does.
        quiet, quiet_address = start_session_bus()
        busy, busy_address = start_session_bus()
        procs += [quiet, busy]
        session = dict(base, DBUS_SESSION_BUS_ADDRESS=quiet_address, GSETTINGS_BACKEND="memory")
        reading = dict(base, DBUS_SESSION_BUS_ADDRESS=busy_address, GSETTINGS_BACKEND="memory")
        os.environ.update(DBUS_SESSION_BUS_ADDRESS=busy_address, DISPLAY=display, GSETTINGS_BACKEND="memory")
        import gi
        gi.require_version("Atspi", "2.0")
        from gi.repository import Gio, GLib
        g = Gio.bus_get_sync(Gio.BusType.SESSION, None)
        g.call_sync("org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "Set",
                    GLib.Variant("(ssv)", ("org.a11y.Status", "IsEnabled", GLib.Variant("b", True))),
                    None, Gio.DBusCallFlags.NONE, 10000, None)
        import pyatspi
        heard = []
        pyatspi.Registry.registerEventListener(lambda e: heard.append(e.type), "object", "window", "focus")
        pyatspi.Registry.getDesktop(0).childCount  # the registry runs from here on
        import threading
        stop = []

        def listen():
            ctx = GLib.MainContext.default()
            while not stop:
                ctx.iteration(False)
                time.sleep(0.001)
        t = threading.Thread(target=listen, daemon=True)
        t.start()
        # The configurations take turns, so that the machine's load weighs on each alike.
        configs = [("no session bus", base, False), ("session bus, no accessibility bus", session, False),
                   ("accessibility on, a reader running", reading, False)]
        installs = [("no session bus", base, True), ("accessibility on, a reader running", reading, True)]
        programs = [("after", setup)] + ([("before", before)] if before else [])
        times = {}
        lookups = {}
        for _ in range(reps):
            for name, env, install in configs + installs:
                for label, program in programs:
                    looked = lookups.setdefault(name, []) if label == "after" and not install else None
                    times.setdefault((name, install, label), []).append(run_once(program, env, install, looked))
        stop.append(1)
        t.join()
    finally:
        for p in procs:
            p.kill()

    def report(title, rows):
        print("%s (best of %d):" % (title, reps))
        baseline = min(times[(rows[0][0], rows[0][2], "after")])
        for name, _, install in rows:
            after = min(times[(name, install, "after")])
            line = "  %-36s %7.1f ms" % (name, after * 1000)
            if before:
                was = min(times[(name, install, "before")])
                line += "   before %7.1f ms   after/before %.2f" % (was * 1000, after / was)
            else:
                line += "   ratio to the first %.2f" % (after / baseline)
            print(line)
            if not install and lookups.get(name):
                us = sorted(lookups[name])
                print("  %-36s    looking for the bus: median %.1f ms, least %.1f ms" % ("", us[len(us) // 2] / 1000, us[0] / 1000))
    report("start-up to the first window drawn", configs)
    report("install, Enter to the completion prompt drawn", installs)
    print("(%d events heard by the reader)" % len(heard))

if __name__ == "__main__":
    main()
