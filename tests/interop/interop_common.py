"""Helpers of the interop scripts: running our tools and reading our dump."""
import os
import subprocess
import sys
import tempfile

TABLES = ["STORY.DBF", "CHAR.DBF", "SCENE.DBF", "relation.dbf"]


def run(*args):
    """Runs a command; returns its standard output, or stops the test on failure."""
    done = subprocess.run(list(args), capture_output=True)
    if done.returncode != 0:
        err = done.stderr.decode("utf-8", "replace")
        sys.exit("%s failed (%d): %s" % (" ".join(args), done.returncode, err))
    return done.stdout.decode("utf-8")


def unescape(text):
    out, i = [], 0
    while i < len(text):
        c = text[i]
        if c == "\\" and i + 1 < len(text):
            out.append({"r": "\r", "n": "\n", "t": "\t", "\\": "\\"}[text[i + 1]])
            i += 2
        else:
            out.append(c)
            i += 1
    return "".join(out)


def read_dump(tool, folder):
    """Our dump as {file name: [(recno, deleted, {column: value})]}, in record order."""
    tables = {}
    for line in run(tool, "dump", folder).split("\n"):
        if not line:
            continue
        parts = line.split("\t")
        values = {}
        for pair in parts[3:]:
            name, _, value = pair.partition("=")
            values[name] = unescape(value)
        tables.setdefault(parts[0], []).append((int(parts[1]), parts[2] == "*", values))
    return tables


def same_value(kind, theirs, ours):
    """Whether another reader's value equals our dump's text of it."""
    if kind == "N" or kind == "F":
        if theirs is None or theirs == "":
            return ours == ""
        return ours != "" and float(ours) == float(theirs)
    if kind == "M":
        return (theirs or "") == ours
    if isinstance(theirs, bytes):
        theirs = theirs.decode("cp1252")
    return (theirs or "").rstrip(" ") == ours


class Failures:
    def __init__(self):
        self.count = 0

    def __call__(self, message):
        self.count += 1
        if self.count <= 30:
            print("MISMATCH:", message)

    def finish(self):
        if self.count:
            print("%d mismatches" % self.count)
            sys.exit(1)
        print("all values agree")


def work_folder():
    return tempfile.TemporaryDirectory(prefix="plotkit-interop-")
