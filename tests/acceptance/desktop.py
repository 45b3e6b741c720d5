"""A desktop for one scenario: an X server of its own (Xvfb on a free display),
a window manager (openbox), the accessibility bus, and Plotkit started in a
folder of tables, driven from outside with xdotool and read through AT-SPI.

Every process started here is ended on every way out: when the scenario ends,
fails or is interrupted, and (through the parent-death signal) when the
harness itself is killed. Every wait has a timeout.
"""

import ctypes
import os
import shutil
import signal
import subprocess
import tempfile
import time

WAIT = 20.0  # seconds, for any one thing to appear or happen

HERE = os.path.dirname(os.path.abspath(__file__))
_libc = ctypes.CDLL(None, use_errno=True)
_PR_SET_PDEATHSIG = 1


def _die_with_parent():
    _libc.prctl(_PR_SET_PDEATHSIG, signal.SIGKILL)
    os.setsid()


class Timeout(AssertionError):
    pass


class Lost(Exception):
    """The program is no longer on the accessibility bus."""


def wait_for(what, probe, timeout=WAIT, interval=0.1):
    """Calls probe until it returns something true and returns that; fails
    with `what` after `timeout` seconds. Exceptions of the probe count as not
    yet (the accessibility tree changes under it)."""
    deadline = time.monotonic() + timeout
    last_error = None
    while True:
        try:
            value = probe()
            if value:
                return value
        except Lost:
            raise
        except Exception as error:  # noqa: BLE001 - the tree is live
            last_error = error
        if time.monotonic() > deadline:
            detail = f" (last error: {last_error!r})" if last_error else ""
            raise Timeout(f"timed out after {timeout:.0f} s waiting for {what}{detail}")
        time.sleep(interval)


class Process:
    """A child process in a session of its own, ended with its group."""

    def __init__(self, args, env, cwd=None, **kwargs):
        self.args = args
        self.popen = subprocess.Popen(args, env=env, cwd=cwd, preexec_fn=_die_with_parent,
                                      **kwargs)

    @property
    def pid(self):
        return self.popen.pid

    def running(self):
        return self.popen.poll() is None

    def wait(self, timeout=WAIT):
        try:
            return self.popen.wait(timeout)
        except subprocess.TimeoutExpired:
            raise Timeout(f"{os.path.basename(self.args[0])} did not end within {timeout:.0f} s")

    def end(self):
        if self.popen.poll() is not None:
            return
        for sig, grace in ((signal.SIGTERM, 3.0), (signal.SIGKILL, 3.0)):
            try:
                os.killpg(self.popen.pid, sig)
            except ProcessLookupError:
                return
            try:
                self.popen.wait(grace)
                return
            except subprocess.TimeoutExpired:
                pass


class Desktop:
    """Xvfb + openbox + the AT-SPI bus. Use as a context manager."""

    def __init__(self, width=1280, height=1024):
        self.size = (width, height)
        self.processes = []
        self.display = None
        self.env = None
        self.runtime = None

    def __enter__(self):
        previous = signal.getsignal(signal.SIGTERM)
        if previous in (signal.SIG_DFL, None):
            signal.signal(signal.SIGTERM, lambda *_: (_ for _ in ()).throw(SystemExit(143)))
        # Servers starting side by side now and then race for a display
        # number; such a start is tried again, on another display.
        for attempt in range(3):
            try:
                self._start()
                return self
            except RuntimeError:
                self.close()
                if attempt == 2:
                    raise
            except BaseException:
                self.close()
                raise
        return self

    def __exit__(self, *exc):
        self.close()
        return False

    def close(self):
        for process in reversed(self.processes):
            process.end()
        self.processes.clear()
        if self.runtime:
            shutil.rmtree(self.runtime, ignore_errors=True)
            self.runtime = None

    def start(self, args, cwd=None, env=None, **kwargs):
        process = Process(args, env or self.env, cwd=cwd, **kwargs)
        self.processes.append(process)
        return process

    def _start(self):
        if "DBUS_SESSION_BUS_ADDRESS" not in os.environ:
            raise RuntimeError("run the scenarios under dbus-run-session")
        # The X server picks a free display itself and writes its number to us.
        read_end, write_end = os.pipe()
        env = dict(os.environ)
        for key in ("DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY", "AT_SPI_BUS_ADDRESS"):
            env.pop(key, None)
        xvfb = self.start(["Xvfb", "-displayfd", str(write_end), "-nolisten", "tcp",
                           "-screen", "0", f"{self.size[0]}x{self.size[1]}x24"],
                          env=env, pass_fds=(write_end,), stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL)
        os.close(write_end)
        number = _read_display_number(read_end, xvfb)
        self.display = f":{number}"
        env["DISPLAY"] = self.display
        try:
            wait_for(f"the X server on {self.display}", lambda: _display_answers(env) or not xvfb.running(),
                     timeout=5)
        except Timeout:
            raise RuntimeError(f"the X server on {self.display} does not answer")
        if not xvfb.running():
            raise RuntimeError(f"the X server on {self.display} ended at its start")
        runtime = self.runtime = tempfile.mkdtemp(prefix="plotkit-xdg-runtime-")
        os.chmod(runtime, 0o700)
        env["XDG_RUNTIME_DIR"] = runtime
        env["NO_AT_BRIDGE"] = "0"
        self.env = env
        os.environ["DISPLAY"] = self.display
        os.environ["XDG_RUNTIME_DIR"] = runtime
        # A window manager without key bindings of its own: every key the
        # scenario presses reaches the program.
        self.wm_log = tempfile.TemporaryFile()
        self.wm = self.start(["openbox", "--sm-disable", "--config-file", os.path.join(HERE, "openbox-rc.xml")],
                             stdout=self.wm_log, stderr=subprocess.STDOUT)
        # The accessibility bus is found through its address alone (below),
        # not also through the X root window, or Qt connects twice.
        launcher_env = {key: value for key, value in env.items() if key != "DISPLAY"}
        self.start(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"], env=launcher_env,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            wait_for("the window manager", lambda: _has_window_manager(env) or self._wm_ended())
        finally:
            self.wm_log.seek(0)
            log = self.wm_log.read().decode(errors="replace")
        if not self.wm.running():
            raise RuntimeError(f"the window manager (openbox) ended at its start:\n{log}")
        wait_for("the accessibility bus", lambda: _a11y_bus_address(env))
        # Accessibility switched on for the session, as an assistive
        # technology does, so that no toolkit turns its bridge off later.
        subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus", "/org/a11y/bus",
                        "org.freedesktop.DBus.Properties.Set", "string:org.a11y.Status", "string:IsEnabled",
                        "variant:boolean:true"], env=env, capture_output=True, timeout=WAIT, check=True)

    def _wm_ended(self):
        if not self.wm.running():
            return True
        return False

    # Input from outside the program -------------------------------------

    def xdotool(self, *args):
        subprocess.run(["xdotool", *args], env=self.env, check=True, timeout=WAIT)

    def key(self, *keys):
        """Presses key combinations in xdotool's names, one after the other."""
        self.xdotool("key", "--clearmodifiers", "--delay", "40", *keys)
        time.sleep(0.15)

    def type(self, text):
        self.xdotool("type", "--clearmodifiers", "--delay", "15", text)
        time.sleep(0.15)

    def click(self, x, y, button=1, count=1):
        # Not --sync: it waits for a motion that never comes when the pointer
        # stands there already.
        self.xdotool("mousemove", str(x), str(y))
        time.sleep(0.05)
        self.xdotool("click", "--repeat", str(count), "--delay", "80", str(button))
        time.sleep(0.2)

    def run(self, args, **kwargs):
        return subprocess.run(args, env=self.env, timeout=WAIT, **kwargs)


def _read_display_number(fd, xvfb):
    deadline = time.monotonic() + WAIT
    data = b""
    with os.fdopen(fd, "rb", buffering=0) as pipe:
        while not data.endswith(b"\n"):
            if time.monotonic() > deadline or not xvfb.running():
                raise RuntimeError("the X server (Xvfb) did not start")
            chunk = pipe.read(16)
            if not chunk:
                raise RuntimeError("the X server (Xvfb) did not start")
            data += chunk
    return int(data.strip())


def _display_answers(env):
    return subprocess.run(["xdotool", "getdisplaygeometry"], env=env, capture_output=True,
                          timeout=WAIT).returncode == 0


def _has_window_manager(env):
    # Answered only under a window manager that keeps the desktop hints.
    return subprocess.run(["xdotool", "get_num_desktops"], env=env, capture_output=True,
                          timeout=WAIT).returncode == 0


def _a11y_bus_address(env):
    out = subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus",
                          "/org/a11y/bus", "org.a11y.Bus.GetAddress"], env=env,
                         capture_output=True, text=True, timeout=WAIT)
    if out.returncode != 0 or '"' not in out.stdout:
        return None
    return out.stdout.split('"')[1]
