"""Plotkit as a scenario meets it: the running program, found and read through
the accessibility interface, driven by keys and clicks from outside; and its
tables, read afterwards with `plotkit-tables dump` and `check`."""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "interop"))

import interop_common  # noqa: E402 - the dump reader the interop tests use
from desktop import WAIT, Lost, Timeout, wait_for

_pyatspi = None


def atspi():
    """pyatspi, imported once the desktop's display and bus exist."""
    global _pyatspi
    if _pyatspi is None:
        import pyatspi  # noqa: PLC0415 - needs DISPLAY and the bus first
        _pyatspi = pyatspi
    return _pyatspi


# The accessibility tree --------------------------------------------------

def children(node):
    try:
        return [c for c in node if c is not None]
    except Exception:  # noqa: BLE001 - a node that went away has none
        return []


def role(node):
    return node.getRoleName()


def showing(node):
    return node.getState().contains(atspi().STATE_SHOWING)


def walk(node, depth=0, limit=40):
    yield node
    if depth < limit:
        for child in children(node):
            yield from walk(child, depth + 1, limit)


def find_all(root, role_name=None, name=None, visible=True):
    found = []
    for node in walk(root):
        if node is root:
            continue
        try:
            if role_name is not None and role(node) != role_name:
                continue
            if name is not None and node.name != name:
                continue
            if visible and not showing(node):
                continue
        except Exception:  # noqa: BLE001
            continue
        found.append(node)
    return found


def find(root, role_name=None, name=None, visible=True, timeout=WAIT):
    """The one control of that role and name under root, waited for."""
    what = f"{role_name or 'control'} '{name}'" if name is not None else role_name
    return wait_for(what, lambda: _first(find_all(root, role_name, name, visible)), timeout)


def _first(nodes):
    return nodes[0] if nodes else None


def text_of(node):
    try:
        text = node.queryText()
        return text.getText(0, text.characterCount)
    except NotImplementedError:
        return node.name


def extents(node):
    box = node.queryComponent().getExtents(atspi().DESKTOP_COORDS)
    return box.x, box.y, box.width, box.height


def centre(node):
    x, y, w, h = extents(node)
    return x + w // 2, y + h // 2


def labelled(root, label, role_name=None, timeout=WAIT):
    """The control that the label `label` names: the control of that
    accessible name, else the one the label is for (its relation, else the
    control that follows the label among its siblings)."""

    def probe():
        for node in find_all(root, role_name, label):
            if role(node) != "label":
                return node
        for caption in find_all(root, "label", label):
            for relation in caption.getRelationSet():
                if relation.getRelationType() == atspi().RELATION_LABEL_FOR:
                    return relation.getTarget(0)
            siblings = children(caption.parent)
            after = siblings[siblings.index(caption) + 1:] if caption in siblings else []
            for node in after:
                if role(node) != "label" and (role_name is None or role(node) == role_name):
                    return node
        return None

    return wait_for(f"the control labelled '{label}'", probe, timeout)


# The program ------------------------------------------------------------

class Plotkit:
    """One running copy of the program, started in `folder` with its settings
    in `config`."""

    def __init__(self, desktop, program, folder, config):
        self.desktop = desktop
        env = dict(desktop.env)
        env.update({
            "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1",
            "QT_ACCESSIBILITY": "1",
            "QT_QPA_PLATFORM": "xcb",
            "XDG_CONFIG_HOME": config,
            "LANG": "C.UTF-8",
            
        })
        env.pop("QT_QPA_PLATFORMTHEME", None)
        # The accessibility registry starts on its first call; it runs before
        # the program registers with it, or the program can go unseen.
        wait_for("the accessibility registry", lambda: atspi().Registry.getDesktop(0).childCount >= 0)
        self.log = tempfile.TemporaryFile()
        self.process = desktop.start([program], cwd=folder, env=env, stdout=self.log,
                                     stderr=subprocess.STDOUT)
        self._app = None

    @property
    def app(self):
        if self._app is None:
            self._app = wait_for("the program on the accessibility bus", self._find_app)
        return self._app

    def registered(self, timeout):
        try:
            self._app = wait_for("the program on the accessibility bus", self._find_app, timeout)
            return True
        except Timeout:
            return False

    def _find_app(self):
        if not self.process.running():
            raise AssertionError(f"the program ended early with exit code {self.process.popen.returncode}:\n"
                                 + self.output())
        for app in children(atspi().Registry.getDesktop(0)):
            if app.get_process_id() == self.process.pid:
                # Read every property and child list afresh: a cache filled
                # while the program was still making its windows can miss
                # the windows that came after.
                from gi.repository import Atspi  # noqa: PLC0415 - pyatspi has loaded it
                app.set_cache_mask(Atspi.Cache.NONE)
                return app
        return None

    def output(self):
        self.log.seek(0)
        return self.log.read().decode(errors="replace")

    def frame(self):
        """The main window."""
        return find(self.app, "frame", "Plotkit")

    def window(self, caption):
        """A child window of the frame, by its caption."""
        return find(self.frame(), "frame", caption, visible=False)

    def menu(self, *path):
        """Opens menus and clicks the item at the end of `path` ("File",
        "Exit"), as a user does with the mouse."""
        node = self.frame()
        for name in path:
            item = find(node, "menu item", name)
            self.desktop.click(*centre(item))
            node = item

    def message_box(self, timeout=WAIT):
        """The error box showing now: (its caption, its text)."""
        box = wait_for("an error box", self._message_box, timeout)
        texts = [n.name for n in find_all(box, "label") if n.name]
        return box.name, "\n".join(texts)

    def _message_box(self):
        for node in children(self.app):
            if role(node) in ("alert", "dialog") and showing(node) and find_all(node, "push button", "OK"):
                return node
        return None

    def no_message_box(self):
        return self._message_box() is None

    def answer_message_box(self):
        """Closes the error box showing now with its OK button; returns its
        caption and text."""
        caption, text = self.message_box()
        box = self._message_box()
        wid = self.bring_to_front(box)
        self.desktop.click(*centre(find(box, "push button", "OK")))
        # Waited for through the X server: Qt drops its connection to the
        # accessibility bus when asked about a box while it is destroyed.
        wait_for("the error box to close", lambda: wid not in [w for w, _ in self._x_windows()])
        return caption, text

    def start_up_messages(self, quiet=1.0, timeout=WAIT):
        """Answers the error boxes of start-up, one after the other, until the
        frame shows with no box for `quiet` seconds; returns their
        (caption, text) in order."""
        messages = []
        while True:
            box = wait_for("an error box or the frame", self._box_or_frame, timeout)
            if box == "frame":
                time.sleep(quiet)
                if self.no_message_box():
                    return messages
            else:
                messages.append(self.answer_message_box())

    def _x_windows(self, caption="Plotkit"):
        """The visible top-level windows of this copy of that caption:
        (window id, (x, y, width, height)) each."""
        found = self.desktop.run(["xdotool", "search", "--onlyvisible", "--name", "^" + re.escape(caption) + "$"],
                                 capture_output=True, text=True).stdout.split()
        windows = []
        for wid in found:
            pid = self.desktop.run(["xdotool", "getwindowpid", wid], capture_output=True, text=True).stdout
            if pid.strip() != str(self.process.pid):
                continue
            geometry = self.desktop.run(["xdotool", "getwindowgeometry", "--shell", wid],
                                        capture_output=True, text=True).stdout
            values = {k: int(v) for k, v in (line.split("=", 1) for line in geometry.split() if "=" in line)
                      if k in ("X", "Y", "WIDTH", "HEIGHT")}
            windows.append((wid, (values.get("X", -999), values.get("Y", -999),
                                  values.get("WIDTH", 0), values.get("HEIGHT", 0))))
        return windows

    def _answers(self):
        """Whether the program still answers on the accessibility bus."""
        try:
            self.app.get_role_name()
            self.app.get_child_count()
            return True
        except Exception:  # noqa: BLE001 - a GLib error: the name is gone
            return False

    def _box_or_frame(self):
        if self.running() and not self._answers():
            raise Lost()
        if self._message_box() is not None:
            return "box"
        for node in children(self.app):
            if role(node) == "frame" and node.name == "Plotkit" and showing(node):
                return "frame"
        return None

    def bring_to_front(self, window):
        """Raises and focuses the top-level window of this copy that shows
        `window` (found by its caption, its process and its place), as a click
        on its title bar would: a window that another window covers takes no
        click."""
        x, y, w, _ = extents(window)
        for wid, (wx, wy, ww, _) in self._x_windows(window.name):
            # xdotool counts the position from the decorations' corner, so
            # the position differs by their size; the width does not.
            if abs(ww - w) <= 4 and abs(wx - x) + abs(wy - y) < 80:
                self.desktop.xdotool("windowactivate", "--sync", wid)
                time.sleep(0.2)
                return wid
        raise AssertionError(f"no window '{window.name}' of the program at {x}, {y}")

    def activate(self):
        """Gives this copy's main window the focus, as a click on its title would."""
        self.bring_to_front(self.frame())

    def close(self):
        """Alt+F4 on the main window; returns the exit code."""
        self.activate()
        self.desktop.key("alt+F4")
        return self.wait_exit()

    def wait_exit(self, timeout=WAIT):
        return self.process.wait(timeout)

    def running(self):
        return self.process.running()


# The tables --------------------------------------------------------------

class Tables:
    """The four tables of a folder, read with the table maker."""

    def __init__(self, tool, folder):
        self.tool = tool
        self.folder = folder

    def run(self, *args):
        return subprocess.run([self.tool, *args], capture_output=True, text=True, timeout=WAIT * 3)

    def create(self):
        self._ok("create", self.folder)

    def sample(self, stories, scenes):
        self._ok("sample", self.folder, "--stories", str(stories), "--scenes", str(scenes))

    def check(self):
        """Fails unless every table of the folder checks out."""
        done = self.run("check", self.folder)
        assert done.returncode == 0, f"plotkit-tables check failed:\n{done.stdout}{done.stderr}"

    def dump(self):
        """Every record: {file: [(number, deleted, {column: value})]}, in file order."""
        return interop_common.read_dump(self.tool, self.folder)

    def live(self, file):
        """The records of one table that are not deleted, in file order."""
        return [values for _, deleted, values in self.dump().get(file, []) if not deleted]

    def files(self):
        """Every file of the folder with its bytes."""
        result = {}
        for name in sorted(os.listdir(self.folder)):
            path = os.path.join(self.folder, name)
            if os.path.isfile(path):
                with open(path, "rb") as f:
                    result[name] = f.read()
        return result

    def _ok(self, *args):
        done = self.run(*args)
        assert done.returncode == 0, f"plotkit-tables {args[0]} failed:\n{done.stderr}"
        return done


def copy_tables(source, target):
    os.makedirs(target, exist_ok=True)
    for name in os.listdir(source):
        shutil.copy(os.path.join(source, name), os.path.join(target, name))


__all__ = ["Plotkit", "Tables", "Timeout", "atspi", "centre", "children", "copy_tables",
           "extents", "find", "find_all", "labelled", "role", "showing", "text_of", "wait_for"]
