#!/usr/bin/env python3
"""Runs one end-to-end scenario on a desktop of its own:

    dbus-run-session -- python3 run.py NAME --program PLOTKIT --tables PLOTKIT-TABLES

Lists the scenarios with --list. Exit code 0 when the scenario passed, 1 when
it failed (its X server not starting included)."""

import argparse
import importlib
import os
import pkgutil
import shutil
import sys
import tempfile
import traceback

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import scenarios  # noqa: E402
from desktop import Desktop  # noqa: E402
from scenario import REGISTRY, Scenario  # noqa: E402


def load_all():
    for module in pkgutil.iter_modules(scenarios.__path__):
        importlib.import_module(f"scenarios.{module.name}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("name", nargs="?")
    parser.add_argument("--program")
    parser.add_argument("--tables")
    parser.add_argument("--list", action="store_true")
    args = parser.parse_args()
    load_all()
    if args.list:
        for name in sorted(REGISTRY):
            print(name)
        return 0
    if args.name not in REGISTRY:
        print(f"no scenario named {args.name!r}", file=sys.stderr)
        return 2
    root = tempfile.mkdtemp(prefix=f"plotkit-e2e-{args.name}-")
    keep = bool(os.environ.get("PLOTKIT_E2E_KEEP"))
    try:
        with Desktop() as desktop:
            scenario = Scenario(desktop, root, os.path.abspath(args.program), os.path.abspath(args.tables))
            try:
                REGISTRY[args.name](scenario)
            except BaseException:
                scenario.report_failure()
                raise
            finally:
                scenario.end_programs()
        print(f"{args.name}: passed")
        return 0
    except Exception:  # noqa: BLE001 - the scenario's failure, reported
        traceback.print_exc()
        print(f"{args.name}: FAILED" + (f" (its folder kept: {root})" if keep else ""))
        return 1
    finally:
        if not keep:
            shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
