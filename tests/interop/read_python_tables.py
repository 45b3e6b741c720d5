#!/usr/bin/python3
"""We read tables that python3-dbf made (C, N and M columns, Windows-1252 text with
accents, a deleted record) and find what python wrote.

usage: read_python_tables.py PLOTKIT_TABLES"""
import os
import sys

from interop_common import Failures, read_dump, run, work_folder

import dbf

tool = sys.argv[1]
fail = Failures()

LONG_MEMO = "".join("Line %d of a long memo: naïve café, déjà vu.\r\n" % i for i in range(80))
STORIES = [
    # NAME, CATEGORY, CONCEPT, OUTLINE, NOTES, NUMBER, HERO; deleted
    (("Café Noir", "Drama", "A barista – and a secret.", "One.\r\nTwo.\r\n\tTHREE", "", 1,
      "Zoë Dubé"), False),
    (("The Œuvre of Señor Müller", "Comédie", "€5 for a wish", LONG_MEMO, "ÀÉÎÕÜ àéîõü ß", 2,
      "José Núñez"), True),
    (("", "", "", "", "", None, ""), False),
    # python3-dbf drops the leading blanks of a character value when it writes it.
    (("Blanks after   ", "Thriller", "x" * 64, "y" * 63, "z" * 65, -42, "Ørsted"), False),
    (("Big number", "Epic", "Done.", "", "Tabs\tinside\ttext", 9999999999, "Ægir"), False),
]
RELATIONS = [
    (("Rival", "Wants the same café", "Learns to share – maybe", 1, "Zoë Dubé"), False),
    (("Friend", "Old friend from Zürich", "", 0, "Señor Müller"), True),
    (("Sibling", "d" * 255, "c" * 255, -3, "Ñ" * 30), False),
]


def make(path, fields, dbf_type, rows):
    table = dbf.Table(path, fields, dbf_type=dbf_type, codepage="cp1252")
    table.open(dbf.READ_WRITE)
    for values, _ in rows:
        table.append(values)
    for record, (_, deleted) in zip(table, rows):
        if deleted:
            dbf.delete(record)
    table.close()


def compare(name, columns, kinds, rows, ours):
    mine = ours.get(name, [])
    if len(mine) != len(rows):
        fail("%s: we read %d records, python wrote %d" % (name, len(mine), len(rows)))
        return
    for (recno, deleted, values), (written, was_deleted) in zip(mine, rows):
        if deleted != was_deleted:
            fail("%s %d: deleted mark %s, python wrote %s" % (name, recno, deleted, was_deleted))
        for column, kind, value in zip(columns, kinds, written):
            got = values.get(column)
            if kind == "N":
                ok = (got == "") if value is None else (got != "" and float(got) == value)
            elif kind == "C":
                ok = got == value.rstrip(" ")
            else:
                ok = got == value
            if not ok:
                fail("%s %d %s: we read %r, python wrote %r" % (name, recno, column, got, value))


with work_folder() as folder:
    make(os.path.join(folder, "STORY.DBF"),
         "NAME C(50); CATEGORY C(20); CONCEPT M; OUTLINE M; NOTES M; NUMBER N(10,0); HERO C(30)",
         "fp", STORIES)
    make(os.path.join(folder, "relation.dbf"),
         "TYPE C(20); DESCRIP C(255); CHANGE C(255); PERSON1 N(10,0); PERSON2 C(30)",
         "db3", RELATIONS)
    ours = read_dump(tool, folder)
    compare("STORY.DBF", ["NAME", "CATEGORY", "CONCEPT", "OUTLINE", "NOTES", "NUMBER", "HERO"],
            "CCMMMNC", STORIES, ours)
    compare("relation.dbf", ["TYPE", "DESCRIP", "CHANGE", "PERSON1", "PERSON2"],
            "CCCNC", RELATIONS, ours)
    print(run(tool, "check", folder).strip())
fail.finish()
