#!/usr/bin/python3
"""dbfread and dbf read every record and memo of tables we made, sampled and then
changed and packed, and find the values we wrote.

usage: read_our_tables.py PLOTKIT_TABLES INTEROP_DRIVER"""
import os
import sys

from interop_common import Failures, TABLES, read_dump, run, same_value, work_folder

import dbf
import dbfread

tool, driver = sys.argv[1], sys.argv[2]
fail = Failures()


def compare_dbfread(folder, ours):
    for name in TABLES:
        table = dbfread.DBF(os.path.join(folder, name), encoding="cp1252",
                            char_decode_errors="strict", load=True)
        kinds = {f.name: f.type for f in table.fields}
        mine = ours.get(name, [])
        for deleted, theirs in ((False, table.records), (True, table.deleted)):
            rows = [r for r in mine if r[1] == deleted]
            if len(rows) != len(theirs):
                fail("dbfread %s: %d %s records, we have %d" %
                     (name, len(theirs), "deleted" if deleted else "live", len(rows)))
                continue
            for (recno, _, values), record in zip(rows, theirs):
                if set(values) != set(record.keys()):
                    fail("dbfread %s %d: columns %s" % (name, recno, sorted(record.keys())))
                for column, value in record.items():
                    if not same_value(kinds[column], value, values.get(column)):
                        fail("dbfread %s %d %s: %r, we wrote %r" %
                             (name, recno, column, value, values.get(column)))


def compare_dbf(folder, ours):
    for name in TABLES:
        table = dbf.Table(os.path.join(folder, name), codepage="cp1252")
        table.open(dbf.READ_ONLY)
        try:
            columns = table.field_names
            header = dbfread.DBF(os.path.join(folder, name), load=False)
            kinds = {f.name.upper(): f.type for f in header.fields}
            mine = ours.get(name, [])
            if len(table) != len(mine):
                fail("dbf %s: %d records, we have %d" % (name, len(table), len(mine)))
                continue
            for (recno, deleted, values), record in zip(mine, table):
                if dbf.is_deleted(record) != deleted:
                    fail("dbf %s %d: deleted %s" % (name, recno, dbf.is_deleted(record)))
                for column in columns:
                    value = record[column]
                    if not same_value(kinds[column.upper()], value, values.get(column.upper())):
                        fail("dbf %s %d %s: %r, we wrote %r" %
                             (name, recno, column, value, values.get(column.upper())))
        finally:
            table.close()


with work_folder() as folder:
    run(tool, "create", folder)
    run(tool, "sample", folder, "--stories", "3", "--scenes", "6")
    for step in ("sampled", "changed", "packed"):
        if step == "changed":
            run(driver, "change", folder)
        elif step == "packed":
            run(driver, "pack", folder)
        ours = read_dump(tool, folder)
        if step == "changed" and not any(d for rows in ours.values() for _, d, _ in rows):
            fail("the changes deleted nothing")
        print(step + ":", ", ".join("%s %d" % (n, len(ours.get(n, []))) for n in TABLES))
        compare_dbfread(folder, ours)
        compare_dbf(folder, ours)
fail.finish()
