"""The character and relationship windows: a relationship made between two
characters of a story."""

from plotkit import centre, children, extents, find, find_all, role, text_of, wait_for, walk
from scenario import scenario


def grid_rows(grid):
    """The rows of a grid as the accessibility interface shows them: the
    texts of their cells, row by row."""
    rows, row = [], None
    for node in children(grid):
        kind = role(node)
        if kind == "table row header":
            row = []
            rows.append(row)
        elif kind == "table cell" and row is not None:
            row.append(text_of(node))
    return rows


def grid_cell(grid, text):
    return wait_for(f"the cell '{text}'", lambda: next(
        (n for n in children(grid) if role(n) == "table cell" and text_of(n) == text), None))


def pick_from_drop_down(program, box, entry):
    """Opens the drop-down box's list with the keyboard, as a writer does
    with Alt+Down, and clicks the entry; returns the entries the list showed."""
    program.desktop.click(*centre(box))
    program.desktop.key("alt+Down")
    lists = lambda: [n for n in children(box) if role(n) == "list" and extents(n)[3] > 0]  # noqa: E731
    shown = wait_for("the list dropped down", lambda: lists()[0] if lists() else None)
    entries = [n for n in children(shown) if role(n) == "list item"]
    names = [n.name for n in entries]
    program.desktop.click(*centre(next(n for n in entries if n.name == entry)))
    wait_for(f"'{entry}' in the box", lambda: text_of(find(box, "text")) == entry)
    return names


def open_character_window(program, name):
    """Double click on the character's row in the story window's
    characters grid: the character window comes forward on it."""
    story = program.window("Story")
    program.desktop.click(*centre(find(story, "page tab", "Characters")))
    grid = find(story, "table", "Characters")
    program.desktop.click(*centre(grid_cell(grid, name)), count=2)
    window = program.window("Character")
    wait_for("the character window restored", lambda: extents(window)[3] > 100)
    return window


@scenario
def relationship_made_in_the_relationship_window(s):
    """A new relationship of a character, its related person picked from the
    drop-down of every character of the story and its type from the fixed
    list, posted: the character window's relationships grid shows it, and
    relation.dbf holds it under the character's number with the related
    person's full name as text."""
    s.tables.create()
    s.tables.sample(1, 2)
    before = s.tables.dump()
    story = s.tables.live("STORY.DBF")[0]
    characters = [c for c in s.tables.live("CHAR.DBF") if c["STORY"] == story["NUMBER"]]
    assert len(characters) >= 3, characters
    owner, related = characters[1], characters[2]

    program = s.start()
    window = open_character_window(program, owner["NAME"])
    program.desktop.click(*centre(find(window, "page tab", "Relationships")))
    grid = find(window, "table", "Relationships")
    rows_before = grid_rows(grid)
    program.desktop.click(*centre(grid), count=2)
    rel = program.window("Relationship")
    wait_for("the relationship window restored", lambda: extents(rel)[3] > 100)
    wait_for("the character's name on the relationship window", lambda: find_all(rel, "label", owner["NAME"]))

    program.desktop.click(*centre(find(rel, "push button", "Insert")))
    boxes = [n for n in walk(rel) if role(n) == "combo box"]
    assert len(boxes) == 2, boxes
    person_box, type_box = sorted(boxes, key=lambda n: extents(n)[1])
    listed = pick_from_drop_down(program, person_box, related["NAME"])
    assert listed == [c["NAME"] for c in characters], listed
    pick_from_drop_down(program, type_box, "Enemy")
    program.desktop.click(*centre(find(rel, "push button", "Post")))

    expected_row = ["Enemy", related["NAME"]]
    wait_for("the new relationship in the character window's grid",
             lambda: sorted(grid_rows(grid)) == sorted(rows_before + [expected_row]))
    assert program.close() == 0

    after = s.tables.dump()
    old = before["relation.dbf"]
    assert after["relation.dbf"][:len(old)] == old, "the relationships there before changed"
    added = after["relation.dbf"][len(old):]
    assert [(deleted, values["PERSON1"], values["PERSON2"], values["TYPE"]) for _, deleted, values in added] == [
        (False, owner["NUMBER"], related["NAME"], "Enemy")], added
    for file in ("STORY.DBF", "CHAR.DBF", "SCENE.DBF"):
        assert after[file] == before[file], f"{file} changed"
    s.tables.check()
