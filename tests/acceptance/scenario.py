"""What a scenario gets: its folder of tables, its settings folder, the
desktop, and a way to start the program there."""

import os
import subprocess

from desktop import Lost, Timeout
from plotkit import Plotkit, Tables

REGISTRY = {}


def scenario(function):
    """Registers a scenario under its function's name."""
    REGISTRY[function.__name__] = function
    return function


class Scenario:
    def __init__(self, desktop, root, program, tool):
        self.desktop = desktop
        self.root = root
        self.program = program
        self.folder = os.path.join(root, "stories")
        self.config = os.path.join(root, "config")
        os.makedirs(self.folder)
        os.makedirs(self.config)
        self.tables = Tables(tool, self.folder)
        self.copies = []

    def start(self, folder=None):
        """Starts a copy of Plotkit in the scenario's folder (or another) and
        waits until it is on the accessibility bus.

        Qt connects to that bus by a reply that it handles in its event loop;
        when an error box opens at start-up, before the program's own loop
        runs, the connection is now and then never made, and the program
        cannot be seen from outside. Such a copy is ended and started again:
        it has done nothing yet, and the files are compared afterwards."""
        for _ in range(4):
            copy = Plotkit(self.desktop, self.program, folder or self.folder, self.config)
            self.copies.append(copy)
            if copy.registered(timeout=6):
                return copy
            copy.process.end()
        raise AssertionError("the program never appeared on the accessibility bus")

    def start_answering(self, folder=None):
        """Starts a copy, answers the error boxes of its start-up and returns
        the copy with their (caption, text) in order.

        Now and then Qt's accessibility bridge stops answering about a copy
        whose error boxes open before the program's message loop runs: the
        program runs on, unseen from outside. Such a copy has only read the
        tables (the files are compared afterwards): it is ended and started
        again. A copy that hangs at start-up fails every attempt."""
        for _ in range(4):
            copy = self.start(folder)
            try:
                return copy, copy.start_up_messages(timeout=10)
            except (Lost, Timeout):
                copy.process.end()
        raise AssertionError("no start-up of the program could be followed to its end")

    def settings(self):
        """Plotkit.INI as text, empty when there is none."""
        path = os.path.join(self.config, "Plotkit.INI")
        if not os.path.exists(path):
            return ""
        with open(path, encoding="latin-1") as f:
            return f.read()

    def write_settings(self, text):
        with open(os.path.join(self.config, "Plotkit.INI"), "w", encoding="latin-1") as f:
            f.write(text)

    def path(self, *names):
        return os.path.join(self.folder, *names)

    def end_programs(self):
        for copy in self.copies:
            copy.process.end()

    def report_failure(self):
        """What helps to see why: each copy's output, and a screenshot when kept."""
        for copy in self.copies:
            out = copy.output().strip()
            if out:
                print(f"--- output of the program (pid {copy.process.pid}):\n{out}")
        if os.environ.get("PLOTKIT_E2E_KEEP"):
            shot = os.path.join(self.root, "failure.png")
            subprocess.run(["import", "-window", "root", shot], env=self.desktop.env,
                           capture_output=True, timeout=30)
            print(f"--- screenshot: {shot}")
