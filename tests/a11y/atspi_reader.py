#!/usr/bin/python3
# A screen reader's view of the installer: runs the real build/setup on an X server of its own
# (Xvfb) inside the session bus that dbus-run-session made, with the desktop's accessibility bus
# (at-spi2-core) turned on, and reads its windows through the AT-SPI client library (pyatspi):
# the objects' roles, names, states, relations, actions, text and value, and the events a reader
# hears. Drives it with real keys (xdotool) and with AT-SPI actions.
#
# Usage: atspi_reader.py SCENARIO SETUP_PROGRAM
#   welcome   the welcome dialog read in order; Tab moves the focus; the field set through the text interface; Cancel
#   install   Ok clicked through AT-SPI: the progress dialog, the bar's value, the completion prompt; No
#   browser   the folder browser: the tree, its levels and selection, a branch opened; OK gives the field the folder
#   error     a full disk: the error box as an alert; its OK ends the run with exit code 1
#   off       accessibility not turned on: setup neither starts the bus launcher nor registers, and says why
#   late      a screen reader started after setup: the launcher is started and turned on under the welcome
#             dialog, which is then read and answers as it would from the start
#   address   no session bus, the accessibility bus named by AT_SPI_BUS_ADDRESS: read all the same
#   rootwindow  no session bus, the accessibility bus named by the X root window's AT_SPI_BUS: read all the same
#   busgone   the accessibility bus goes away under a running dialog: setup goes on and ends as asked
# Exit code 0 when every check holds; otherwise one line "FAIL: ..." and exit code 1.
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

import gi

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import xvfb as xserver  # noqa: E402

gi.require_version("Atspi", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

TIME_LIMIT = 150  # seconds for a whole scenario, then it fails by itself


class Failure(Exception):
    pass


def check(cond, what):
    if not cond:
        raise Failure(what)


def on_alarm(signum, frame):
    raise Failure("the scenario did not finish within %d seconds" % TIME_LIMIT)


def start_xvfb():
    try:
        return xserver.start_xvfb()
    except RuntimeError as e:
        raise Failure(str(e))


def session_call(dest, path, iface, method, args, reply_type):
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    return bus.call_sync(dest, path, iface, method, args, GLib.VariantType.new(reply_type) if reply_type else None,
                         Gio.DBusCallFlags.NONE, 10000, None)


def enable_accessibility():
    # What a desktop does when the user turns a screen reader on: the bus launcher's IsEnabled.
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    bus.call_sync("org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "Set",
                  GLib.Variant("(ssv)", ("org.a11y.Status", "IsEnabled", GLib.Variant("b", True))),
                  None, Gio.DBusCallFlags.NONE, 10000, None)
    reply = bus.call_sync("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", None,
                          GLib.VariantType.new("(s)"), Gio.DBusCallFlags.NONE, 10000, None)
    check(reply.unpack()[0], "the accessibility bus has no address")


class Reader:
    def __init__(self, setup, scenario):
        self.setup = setup
        self.scenario = scenario
        self.events = []
        self.procs = []
        self.work = tempfile.mkdtemp(prefix="lv-a11y-")
        self.machine = os.path.join(self.work, "machine")
        os.makedirs(self.machine, mode=0o700)  # a machine folder must be the user's alone

    # ---- the session

    def start(self, profile="", enable=True):
        if profile:
            with open(os.path.join(self.machine, "profile.ini"), "w") as f:
                f.write(profile)
        xvfb, display = start_xvfb()
        self.procs.append(xvfb)
        os.environ["DISPLAY"] = display
        if not enable:
            return self.start_setup()
        enable_accessibility()
        self.listen()
        self.start_setup()
        self.app = self.wait(self.find_app, "the application 'setup' on the desktop")

    # A reader's registry and the events it hears.
    def listen(self):
        global pyatspi
        import pyatspi
        self.registry = pyatspi.Registry
        for kind in ("object:state-changed", "window:activate", "window:create",
                     "window:destroy", "object:property-change:accessible-value", "object:property-change:accessible-name",
                     "object:text-changed", "object:selection-changed", "object:active-descendant-changed",
                     "object:children-changed"):
            self.registry.registerEventListener(self.on_event, kind)

    def start_setup(self):
        self.trace = os.path.join(self.work, "trace.jsonl")
        env = dict(os.environ, W32_MACHINE=self.machine, W32_FRONTEND="desktop", W32_TRACE=self.trace)
        if self.scenario == "address":
            # Only the accessibility bus's address, as a desktop without a session bus may give it.
            reply = session_call("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", None, "(s)")
            env["AT_SPI_BUS_ADDRESS"] = reply.unpack()[0]
            env.pop("DBUS_SESSION_BUS_ADDRESS", None)
        if self.scenario == "rootwindow":
            # Only the display: the address is on its root window, as an X desktop's bus launcher puts it.
            reply = session_call("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", None, "(s)")
            subprocess.run(["xprop", "-root", "-f", "AT_SPI_BUS", "8s", "-set", "AT_SPI_BUS", reply.unpack()[0]],
                           check=True)
            for name in ("DBUS_SESSION_BUS_ADDRESS", "AT_SPI_BUS_ADDRESS", "XDG_RUNTIME_DIR"):
                env.pop(name, None)
        env.pop("W32_SCRIPT", None)
        self.log = open(os.path.join(self.work, "setup.log"), "w")
        self.app_proc = subprocess.Popen([self.setup], env=env, stdin=subprocess.DEVNULL, stdout=self.log,
                                         stderr=subprocess.STDOUT)
        self.procs.append(self.app_proc)

    def stop(self):
        for p in reversed(self.procs):
            if p.poll() is None:
                p.terminate()
                try:
                    p.wait(5)
                except subprocess.TimeoutExpired:
                    p.kill()
        if os.environ.get("LV_A11Y_KEEP"):
            print("kept: " + self.work)
        else:
            shutil.rmtree(self.work, ignore_errors=True)

    def find_app(self):
        desktop = self.registry.getDesktop(0)
        for i in range(desktop.childCount):
            app = desktop.getChildAtIndex(i)
            try:
                if app is not None and app.get_process_id() == self.app_proc.pid:
                    return app
            except Exception:
                continue
        return None

    def on_event(self, e):
        # Kept as they come; names are asked only of the events a check looks at, so that the
        # reader never falls behind an installation that sends a change every few milliseconds.
        self.events.append((str(e.type), e.source, e.detail1, e.any_data, time.monotonic()))

    @staticmethod
    def name_of(obj):
        try:
            return obj.name
        except Exception:
            return None

    def pump(self):
        ctx = GLib.MainContext.default()
        while ctx.iteration(False):
            pass

    def wait(self, predicate, what, timeout=40):
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            self.pump()
            value = predicate()
            if value:
                return value
            if self.app_proc.poll() is not None and not what.startswith("the end"):
                raise Failure("setup ended (exit code %d) while waiting for %s" % (self.app_proc.returncode, what))
            time.sleep(0.02)
        raise Failure("timed out waiting for " + what)

    def wait_event(self, kind, name=None, detail1=None, what=None, since=0):
        checked = [since]

        def seen():
            for ev in self.events[checked[0]:]:
                checked[0] += 1
                if ev[0].startswith(kind) and (detail1 is None or ev[2] == detail1) and (
                        name is None or self.name_of(ev[1]) == name):
                    return ev
            return None
        return self.wait(seen, what or "event %s on %r" % (kind, name))

    def key(self, *keys):
        subprocess.run(["xdotool", "key", "--clearmodifiers"] + list(keys), check=True)

    def window(self, caption):
        def found():
            for i in range(self.app.childCount):
                w = self.app.getChildAtIndex(i)
                if w is not None and w.name == caption:
                    return w
            return None
        try:
            return self.wait(found, "the window '%s'" % caption)
        except Failure as f:
            shown = [w.name for w in self.windows()]
            raise Failure("%s (the application shows %s)" % (f, shown))

    # The application's windows as they are now; one that goes while they are listed is left out.
    def windows(self):
        children = (self.app.getChildAtIndex(i) for i in range(self.app.childCount))
        return [w for w in children if w is not None]

    def gone(self, caption):
        self.wait(lambda: all(w.name != caption for w in self.windows()), "the window '%s' to go" % caption)

    def exit_code(self):
        self.wait(lambda: self.app_proc.poll() is not None, "the end of setup")
        return self.app_proc.returncode

    # ---- what a reader checks

    def states(self, obj):
        return obj.getState()

    def expect_states(self, obj, present=(), absent=()):
        s = self.states(obj)
        for st in present:
            check(s.contains(st), "%s '%s' lacks state %s" % (obj.getRoleName(), obj.name, st))
        for st in absent:
            check(not s.contains(st), "%s '%s' has state %s" % (obj.getRoleName(), obj.name, st))

    def children(self, obj):
        return [obj.getChildAtIndex(i) for i in range(obj.childCount)]

    def click(self, obj):
        action = obj.queryAction()
        names = [action.getName(i) for i in range(action.nActions)]
        name = obj.name
        check("click" in names, "%s '%s' has no click action (%s)" % (obj.getRoleName(), name, names))
        check(action.doAction(names.index("click")), "the click on '%s' was refused" % name)

    def installed(self, *parts):
        return os.path.exists(os.path.join(self.machine, "drive_c", "Program Files", "Corvandel", "Lumivane", *parts))


# ---------------------------------------------------------------- scenarios

WELCOME_TEXTS = [
    "Lumivane v1.0",
    "Copyright (c) Corvandel. All rights reserved.",
    "This will install Lumivane to your computer.",
    "Please, read file_id.diz and readme.txt files to additional information.",
    "To continue choose Program Files path and press Ok button,",
    "the program will be copied to Brassel\\Lumivane subfolder.",
    "To escape installation press Cancel button.",
    "Program Files Path:",
]


def welcome(r):
    r.start()
    P = pyatspi
    check(r.app.getRole() == P.ROLE_APPLICATION and r.app.name == "setup", "the application is not 'setup'")
    dlg = r.window("Lumivane Setup")
    check(dlg.getRole() == P.ROLE_DIALOG, "the welcome window is a %s, not a dialog" % dlg.getRoleName())
    r.expect_states(dlg, [P.STATE_ACTIVE, P.STATE_MODAL, P.STATE_ENABLED, P.STATE_SENSITIVE, P.STATE_SHOWING,
                          P.STATE_VISIBLE])
    kids = r.children(dlg)
    got = [(k.getRoleName(), k.name) for k in kids]
    want = [("label", t) for t in WELCOME_TEXTS] + [("text", "Program Files Path:"), ("push button", "Browse"),
                                                    ("push button", "Ok"), ("push button", "Cancel")]
    check(got == want, "the welcome dialog reads\n  %s\nnot\n  %s" % (got, want))
    for i, k in enumerate(kids):
        check(k.getIndexInParent() == i and k.parent == dlg, "'%s' does not know its place in the dialog" % k.name)
    label, field, browse, ok, cancel = kids[7], kids[8], kids[9], kids[10], kids[11]
    # The field: named by its label, with the label's mnemonic, focused with its text selected.
    r.expect_states(field, [P.STATE_FOCUSED, P.STATE_FOCUSABLE, P.STATE_EDITABLE, P.STATE_SINGLE_LINE,
                            P.STATE_ENABLED, P.STATE_SHOWING])
    text = field.queryText()
    check(text.getText(0, -1) == "C:\\Program Files", "the field reads %r" % text.getText(0, -1))
    check(text.getNSelections() == 1 and text.getSelection(0) == (0, 16), "the field's text is not all selected")
    rel = {x.getRelationType(): x.getTarget(0) for x in field.getRelationSet()}
    check(rel.get(P.RELATION_LABELLED_BY) == label, "the field is not labelled by 'Program Files Path:'")
    check({x.getRelationType(): x.getTarget(0) for x in label.getRelationSet()}.get(P.RELATION_LABEL_FOR) == field,
          "the label is not the field's")
    check(field.queryAction().getKeyBinding(0) == "<Alt>p", "the field's shortcut is not Alt+P")
    check(browse.queryAction().getKeyBinding(0) == "<Alt>b", "Browse's shortcut is not Alt+B")
    r.expect_states(ok, [P.STATE_IS_DEFAULT, P.STATE_FOCUSABLE], [P.STATE_FOCUSED])
    r.expect_states(cancel, [P.STATE_FOCUSABLE], [P.STATE_IS_DEFAULT])
    r.expect_states(kids[0], [P.STATE_SHOWING], [P.STATE_FOCUSABLE])
    # Where things are: every control inside the dialog's window.
    dx, dy, dw, dh = dlg.queryComponent().getExtents(P.DESKTOP_COORDS)
    check(dw == 370 and dh == 221, "the dialog's extents are %dx%d, not 370x221" % (dw, dh))
    for k in kids:
        x, y, w, h = k.queryComponent().getExtents(P.DESKTOP_COORDS)
        check(dx <= x and dy <= y and x + w <= dx + dw and y + h <= dy + dh, "'%s' lies outside its dialog" % k.name)
    # Tab and Shift+Tab: the focus goes to Browse and comes back, and a reader hears both.
    mark = len(r.events)
    r.key("Tab")
    r.wait_event("object:state-changed:focused", "Browse", 1, since=mark)
    r.expect_states(browse, [P.STATE_FOCUSED])
    r.expect_states(field, [], [P.STATE_FOCUSED])
    mark = len(r.events)
    r.key("shift+Tab")
    r.wait_event("object:state-changed:focused", "Program Files Path:", 1, since=mark)
    # Typed through the text interface, as a reader's user would.
    mark = len(r.events)
    check(field.queryEditableText().setTextContents("D:\\Apps"), "the field refused its new text")
    r.wait(lambda: text.getText(0, -1) == "D:\\Apps", "the field to read D:\\Apps")
    r.wait_event("object:text-changed:insert", "Program Files Path:", since=mark)
    editable = field.queryEditableText()
    check(editable.insertText(0, "X", 1), "the field refused an insertion")
    r.wait(lambda: text.getText(0, -1) == "XD:\\Apps", "the field to read XD:\\Apps")
    check(editable.deleteText(0, 1), "the field refused a deletion")
    r.wait(lambda: text.getText(0, -1) == "D:\\Apps", "the field to read D:\\Apps again")
    check(text.getTextAtOffset(3, P.TEXT_BOUNDARY_WORD_START)[0] == "D:\\Apps", "the field's word at 3 is wrong")
    # What is under a point: the button whose middle it is.
    x, y, w, h = ok.queryComponent().getExtents(P.DESKTOP_COORDS)
    hit = dlg.queryComponent().getAccessibleAtPoint(x + w // 2, y + h // 2, P.DESKTOP_COORDS)
    check(hit == ok, "the object under Ok's middle is %r" % (hit.name if hit else None))
    check(ok.queryComponent().contains(x + 1, y + 1, P.DESKTOP_COORDS), "Ok does not contain its own corner")
    # A label is no button: its click is refused; Cancel's ends the run with nothing installed.
    check(kids[0].queryAction().nActions == 0 if "Action" in kids[0].get_interfaces() else True, "a label has actions")
    r.click(cancel)
    check(r.exit_code() == 0, "Cancel did not end the run with exit code 0")
    check(not r.installed(), "Cancel installed something")


def install(r):
    r.start("fault = slow-writes 150\n")
    P = pyatspi
    dlg = r.window("Lumivane Setup")
    ok = [k for k in r.children(dlg) if k.name == "Ok"][0]
    r.click(ok)
    prog = r.window("Installation")
    check(prog.getRole() == P.ROLE_DIALOG, "the progress window is a %s" % prog.getRoleName())
    r.wait_event("window:activate", "Installation")
    r.expect_states(prog, [P.STATE_ACTIVE, P.STATE_SHOWING], [P.STATE_MODAL])
    kids = r.children(prog)
    check([k.getRoleName() for k in kids] == ["label", "label", "progress bar", "push button"],
          "the progress dialog holds %s" % [k.getRoleName() for k in kids])
    # The progress dialog takes no input: its Cancel refuses a click.
    check(not kids[3].queryAction().doAction(0), "the progress dialog's Cancel took a click")
    bar = kids[2]
    value = bar.queryValue()
    check(value.minimumValue == 0 and value.maximumValue == 100, "the bar's range is not 0 to 100")
    r.wait(lambda: kids[0].name == "Copying the file", "the status line 'Copying the file'")
    r.wait(lambda: kids[1].name != "", "the file's name")
    check(kids[1].queryText().getText(0, -1), "the file name's line has no text")
    start = time.monotonic()
    prompt = r.window("Installation succesfully terminated")
    took = time.monotonic() - start
    values = [ev for ev in r.events if ev[0] == "object:property-change:accessible-value"]
    check(values, "no value change of the bar was heard")
    numbers = [ev[3] for ev in values]
    check(numbers == sorted(numbers), "the bar's values went back: %s" % numbers)
    # A few a second at most (four, with room for the last one).
    check(len(values) <= 5 * took + 3, "%d value changes in %.1f s" % (len(values), took))
    r.wait_event("window:activate", "Installation succesfully terminated")
    check(prompt.getRole() == P.ROLE_ALERT, "the completion prompt is a %s, not an alert" % prompt.getRoleName())
    pk = r.children(prompt)
    check([(k.getRoleName(), k.name) for k in pk][1:] == [("push button", "Yes"), ("push button", "No")],
          "the prompt holds %s" % [(k.getRoleName(), k.name) for k in pk])
    check(pk[0].getRoleName() == "label" and pk[0].name.startswith("Lumivane is succesfully installed."),
          "the prompt's question is not read: %r" % pk[0].name)
    check(prompt.description.startswith("Lumivane is succesfully installed."), "the alert's description is not its text")
    r.expect_states(pk[1], [P.STATE_IS_DEFAULT, P.STATE_FOCUSED])
    check(pk[2].queryAction().getKeyBinding(0) == "<Alt>n", "No's shortcut is not Alt+N")
    r.click(pk[2])
    check(r.exit_code() == 0, "No did not end the run with exit code 0")
    check(r.installed("lv.exe"), "the product was not installed")


def browser(r):
    r.start()
    P = pyatspi
    dlg = r.window("Lumivane Setup")
    kids = r.children(dlg)
    field, browse = kids[8], kids[9]
    r.click(browse)
    b = r.window("Browse for Folder")
    r.wait_event("window:activate", "Browse for Folder")
    r.expect_states(b, [P.STATE_ACTIVE, P.STATE_MODAL])
    r.wait(lambda: not r.states(dlg).contains(P.STATE_ACTIVE), "the welcome dialog to be inactive")
    r.expect_states(dlg, [], [P.STATE_ENABLED, P.STATE_SENSITIVE])
    bk = r.children(b)
    check([k.getRoleName() for k in bk] == ["label", "label", "tree", "push button", "push button"],
          "the browser holds %s" % [k.getRoleName() for k in bk])
    check(bk[0].name == "Please select destination directory", "the browser's title reads %r" % bk[0].name)
    r.wait(lambda: bk[1].name == "C:\\Program Files\\Corvandel\\Lumivane", "the status line's folder")
    tree = bk[2]
    r.expect_states(tree, [P.STATE_FOCUSED, P.STATE_FOCUSABLE])
    items = r.children(tree)
    names = [i.name for i in items]
    check(names[:3] == ["Desktop", "My Computer", "Local Disk (C:)"], "the tree starts %s" % names[:3])
    sel = tree.querySelection()
    check(sel.nSelectedChildren == 1, "the tree has %d selected items" % sel.nSelectedChildren)
    chosen = sel.getSelectedChild(0)
    check(chosen.name == "Program Files" and chosen.getRole() == P.ROLE_TREE_ITEM, "the selected item is %r" % chosen.name)
    r.expect_states(chosen, [P.STATE_SELECTED, P.STATE_FOCUSED, P.STATE_SELECTABLE])
    levels = {i.name: i.getAttributes() for i in items}
    for name, level in (("Desktop", "level:1"), ("My Computer", "level:2"), ("Local Disk (C:)", "level:3"),
                        ("Program Files", "level:4")):
        check(level in levels[name], "%s is not at %s: %s" % (name, level, levels[name]))
    r.expect_states(items[2], [P.STATE_EXPANDABLE, P.STATE_EXPANDED])
    parent = {x.getRelationType(): x.getTarget(0) for x in chosen.getRelationSet()}.get(P.RELATION_NODE_CHILD_OF)
    check(parent is not None and parent.name == "Local Disk (C:)", "Program Files is not a child of Local Disk (C:)")
    # Down moves the selection: the reader hears the item that has it.
    mark = len(r.events)
    r.key("Down")
    ev = r.wait_event("object:active-descendant-changed", since=mark)
    below = names[names.index("Program Files") + 1]
    check(r.name_of(ev[3]) == below, "Down announced %r, not %r" % (r.name_of(ev[3]), below))
    r.wait_event("object:selection-changed", since=mark)
    # A closed branch opens through its action (the Windows folder holds the system folder).
    closed = [i for i in r.children(tree) if r.states(i).contains(P.STATE_COLLAPSED) and i.name.lower() == "windows"]
    check(closed, "the Windows folder is no closed branch in the tree")
    mark = len(r.events)
    check(closed[0].queryAction().doAction(0), "the branch refused to open")
    r.wait_event("object:state-changed:expanded", closed[0].name, 1, since=mark)
    r.wait_event("object:children-changed:add", "", since=mark)
    check(any(i.name.lower() == "system32" for i in r.children(tree)), "the opened branch shows no system folder")
    # The drive chosen through the selection interface: the status line follows, OK takes it.
    items = r.children(tree)
    drive = [i.name for i in items].index("Local Disk (C:)")
    check(tree.querySelection().selectChild(drive), "the tree refused the selection")
    r.wait(lambda: bk[1].name == "C:\\Corvandel\\Lumivane", "the status line to follow the drive")
    r.click(bk[3])
    r.gone("Browse for Folder")
    r.wait(lambda: r.states(dlg).contains(P.STATE_ACTIVE), "the welcome dialog to be active again")
    r.wait(lambda: field.queryText().getText(0, -1) == "C:\\", "the field to hold the folder chosen")
    r.expect_states(dlg, [P.STATE_ENABLED])
    r.click(kids[11])
    check(r.exit_code() == 0, "Cancel did not end the run")


def error(r):
    r.start("fault = disk-full-after 1000\n")
    P = pyatspi
    dlg = r.window("Lumivane Setup")
    r.click([k for k in r.children(dlg) if k.name == "Ok"][0])
    box = r.window("Application Error")
    r.wait_event("window:activate", "Application Error")
    check(box.getRole() == P.ROLE_ALERT, "the error box is a %s, not an alert" % box.getRoleName())
    r.expect_states(box, [P.STATE_ACTIVE, P.STATE_MODAL])
    kids = r.children(box)
    check([k.getRoleName() for k in kids] == ["label", "push button"], "the error box holds %s" %
          [k.getRoleName() for k in kids])
    check(kids[0].name.startswith("Exception ") and " in module " in kids[0].name, "the error reads %r" % kids[0].name)
    check(box.description == kids[0].name, "the alert's description %r is not its text" % box.description)
    ok = kids[1]
    check(ok.name == "OK", "the error box's button is %r" % ok.name)
    r.expect_states(ok, [P.STATE_IS_DEFAULT, P.STATE_FOCUSED])
    # The progress dialog stays behind it, no longer active.
    prog = r.window("Installation")
    r.expect_states(prog, [P.STATE_SHOWING], [P.STATE_ACTIVE])
    r.click(ok)
    check(r.exit_code() == 1, "the error box's OK did not end the run with exit code 1")


def off(r):
    # A session bus where nobody asked for accessibility: the program looks, finds the bus launcher
    # not running, and leaves it so (asking it anything would start it).
    r.start(enable=False)
    r.wait(lambda: os.path.exists(r.trace) and '"event": "drawn"' in open(r.trace).read(), "the welcome dialog drawn")
    lines = [line for line in open(r.trace) if '"event": "accessibility"' in line]
    check(len(lines) == 1 and '"state": "off"' in lines[0] and "no accessibility bus runs" in lines[0],
          "the trace says %s" % lines)
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    owned = bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
                          GLib.Variant("(s)", ("org.a11y.Bus",)), GLib.VariantType.new("(b)"),
                          Gio.DBusCallFlags.NONE, 10000, None).unpack()[0]
    check(not owned, "setup started the accessibility bus launcher")
    r.key("Escape")
    check(r.exit_code() == 0, "Escape did not end the run")


def late(r):
    # Setup looks, finds no bus launcher and waits for one; the reader starts the launcher and
    # turns accessibility on, as a desktop does when the user starts a screen reader. The focus is
    # on Browse first: no caret blinks then, so only the session bus can wake setup's wait.
    r.start(enable=False)
    r.wait(lambda: os.path.exists(r.trace) and '"event": "drawn"' in open(r.trace).read(), "the welcome dialog drawn")
    r.key("Tab")
    time.sleep(0.3)
    enable_accessibility()
    r.listen()
    r.app = r.wait(r.find_app, "the application 'setup' on the desktop after the reader started")
    lines = [line for line in open(r.trace) if '"event": "accessibility"' in line]
    check(len(lines) == 2 and '"state": "off"' in lines[0] and '"state": "on", "late": true' in lines[1],
          "the trace says %s" % lines)
    dlg = r.window("Lumivane Setup")
    kids = r.children(dlg)
    check([k.name for k in kids][-3:] == ["Browse", "Ok", "Cancel"], "the welcome dialog is not read")
    r.expect_states(kids[9], [pyatspi.STATE_FOCUSED])
    # It hears what changes from now on: the focus moved back to the field by a key.
    mark = len(r.events)
    r.key("shift+Tab")
    r.wait_event("object:state-changed:focused", "Program Files Path:", 1, since=mark)
    r.click(kids[-1])
    check(r.exit_code() == 0, "Cancel did not end the run")


def address(r):
    r.start()
    dlg = r.window("Lumivane Setup")
    check([k.name for k in r.children(dlg)][-3:] == ["Browse", "Ok", "Cancel"], "the welcome dialog is not read")
    r.click(r.children(dlg)[-1])
    check(r.exit_code() == 0, "Cancel did not end the run")


def busgone(r):
    r.start()
    r.window("Lumivane Setup")
    # The bus launcher takes its bus with it when it ends, as when the desktop session closes.
    pid = session_call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                       "GetConnectionUnixProcessID", GLib.Variant("(s)", ("org.a11y.Bus",)), "(u)").unpack()[0]
    os.kill(pid, signal.SIGTERM)
    r.wait(lambda: '"state": "lost"' in open(r.trace).read(), "setup to notice that the bus went away")
    r.key("Tab")
    r.key("Escape")
    check(r.exit_code() == 0, "setup did not end with exit code 0 after the bus went away")


SCENARIOS = {"late": late, "address": address, "rootwindow": address, "busgone": busgone, "welcome": welcome, "install": install, "browser": browser, "error": error, "off": off}


def main():
    if len(sys.argv) != 3 or sys.argv[1] not in SCENARIOS:
        print("usage: atspi_reader.py {%s} SETUP_PROGRAM" % ",".join(SCENARIOS), file=sys.stderr)
        return 2
    signal.signal(signal.SIGALRM, on_alarm)
    signal.alarm(TIME_LIMIT)
    r = Reader(os.path.abspath(sys.argv[2]), sys.argv[1])
    try:
        SCENARIOS[sys.argv[1]](r)
    except (Failure, GLib.GError) as f:
        print("FAIL: %s" % f)
        if isinstance(f, GLib.GError):
            import traceback
            traceback.print_exc()
        try:
            print("setup's output:\n" + open(os.path.join(r.work, "setup.log")).read())
        except Exception:
            pass
        return 1
    finally:
        signal.alarm(0)
        r.stop()
    print("PASS: %s" % sys.argv[1])
    return 0


if __name__ == "__main__":
    sys.exit(main())
