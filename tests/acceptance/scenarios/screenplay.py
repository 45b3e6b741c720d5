"""A story from nothing: made in empty tables with the story, character and
scene windows, its author's details entered, its screenplay written, and
everything found again at the next start."""

import datetime
import os
import time

from plotkit import atspi, centre, children, extents, find, find_all, labelled, role, text_of, wait_for
from scenario import scenario
from scenarios.characters import grid_rows, pick_from_drop_down
from scenarios.story import answer_question

STORY = "Night Ferry"
CHARACTERS = [("Ada Lindqvist", "Ada"), ("Tomas Reyes", "Tom"), ("Greta Holm", "Skipper")]
PICKED_HERO, TYPED_HERO = "Tomas Reyes", "Olaf Berg"
AUTHOR = {"Name": "Mara Quist", "Street": "7 Pier Lane", "City/State/Zip": "Oban, PA34 4LN", "Phone": "555 01 02"}

# The scenes in the order they are written: the location, then what is
# typed into the text, a key combination standing as a list.
SCENES = [
    ("ext. harbour - night", ["Fog rolls over the quay.", ["Return", "ctrl+1", "Return"], "Is this the last ferry?"]),
    ("int. ticket office - night", [["ctrl+3", "Return"], "Last one. Café's shut.", ["Return", "Return"],
                                    "Ada counts her coins."]),
    ("ext. ferry deck - night", ["The horn sounds.", ["Return", "ctrl+2", "Return"], "Hold on to the rail.",
                                 ["Return", "ctrl+1"], "(cont'd)", ["Return"], "I always do."]),
    ("int. cabin - dawn", ["Ada sleeps."]),
]
TEXTS = [
    "Fog rolls over the quay.\r\n\tADA \r\nIs this the last ferry?",
    "\tSKIPPER \r\nLast one. Café's shut.\r\n\r\nAda counts her coins.",
    "The horn sounds.\r\n\tTOM \r\nHold on to the rail.\r\n\tADA (cont'd)\r\nI always do.",
    "Ada sleeps.",
]


def expected_screenplay(year):
    """The screenplay of the story after the third scene moved up and the
    first was deleted (scenes: ferry deck, ticket office, cabin), written
    out by hand: the title page, one line per scene, the closing line."""
    title = (r"{\rtf1\ansi\margl2160\margr1440 \sectd \pgnx1710\pgny720\linemod0\cols1 \titlepg \keep \pard\plain "
             r"\par \par \par \par \par \par \par \par \par \par \par \par \par \qc NIGHT FERRY\par \par by \par \par "
             r"Mara Quist\par \pard \par \par \par \par \par \par \par \par \par \par \par \par \par \par \par \par "
             r"\par \par \par \par \par \pard\plain \s243\li720\tx5040\tqr\tx8640 © " + str(year) +
             r"\tab 7 Pier Lane\par \tab Oban, PA34 4LN\par \tab 555 01 02"
             r"\pard\plain \s243\li720\tx5040\tqr\tx8640 \par \pard \page ")
    deck = (r"\pard EXT. FERRY DECK - NIGHT\par \par The horn sounds.\par \par "
            r"\li3600 TOM \par \pard \li2160\ri1440 Hold on to the rail.\par\n\pard \par "
            r"\li3600 ADA (Cont.)\par \pard \li2160\ri1440 I always do.\par\n\pard \par ")
    office = (r"INT. TICKET OFFICE - NIGHT\par \par "
              r"\li3600 SKIPPER \par \pard \li2160\ri1440 Last one. Café's shut.\par\n\pard \par "
              r"Ada counts her coins.\par \par ")
    cabin = r"INT. CABIN - DAWN\par \par Ada sleeps.\par \par "
    return "".join(line + "\r\n" for line in (title, deck, office, cabin, r"\par }")).encode("cp1252")


def click(program, node):
    program.desktop.click(*centre(node))


def focused(node):
    return node.getState().contains(atspi().STATE_FOCUSED)


def type_into(program, box, text):
    """Replaces the text of an edit box by typing, once it has the focus."""
    click(program, box)
    wait_for(f"the focus in '{box.name}'", lambda: focused(box))
    program.desktop.key("End", "shift+Home")
    program.desktop.type(text)
    wait_for(f"'{text}' typed into '{box.name}'", lambda: text_of(box) == text)


def activate_child(program, window):
    """A click on the left end of a child window's title bar, which the
    windows brought forward later leave uncovered, makes it the active one."""
    x, y, _, _ = extents(window)
    program.desktop.click(x + 24, y + 10)


def add_characters(program, story):
    """Insert in the characters grid begins each character; the character
    window, brought forward by a double click on its row, names it."""
    grid = find(story, "table", "Characters", visible=False)
    for number, (name, alias) in enumerate(CHARACTERS, 1):
        activate_child(program, story)
        click(program, find(story, "page tab", "Characters"))
        click(program, grid)
        program.desktop.key("Insert")
        # Insert begins the new row at the current one.
        wait_for("a new row in the grid", lambda: len(grid_rows(grid)) == number and ["", "", ""] in grid_rows(grid))
        cells = [n for n in children(grid) if role(n) == "table cell"]
        row = grid_rows(grid).index(["", "", ""])
        program.desktop.click(*centre(cells[3 * row]), count=2)
        window = program.window("Character")
        wait_for("the character window restored", lambda: extents(window)[3] > 100)
        type_into(program, labelled(window, "Full name", "text"), name)
        type_into(program, labelled(window, "Short name", "text"), alias)
        click(program, find(window, "push button", "Post"))
        wait_for(f"{name} in the grid", lambda: sorted(r[:2] for r in grid_rows(grid)) ==
                 sorted([n, a] for n, a in CHARACTERS[:number]))
    return grid


def choose_heroes(program, story, grid):
    """The hero picked from the drop-down (a character already), then one
    typed that no character bears: that one becomes a new character."""
    activate_child(program, story)
    click(program, find(story, "page tab", "Main"))
    hero = labelled(story, "Main character", "combo box")
    listed = pick_from_drop_down(program, hero, PICKED_HERO)
    assert listed == [name for name, _ in CHARACTERS], listed
    # Each hero is stored with the story, by the navigator's Post.
    click(program, find(story, "push button", "Post"))
    click(program, find(story, "page tab", "Characters"))
    time.sleep(0.5)
    assert sorted(r[0] for r in grid_rows(grid)) == sorted(n for n, _ in CHARACTERS), grid_rows(grid)
    click(program, find(story, "page tab", "Main"))
    type_into(program, find(hero, "text"), TYPED_HERO)
    click(program, find(story, "push button", "Post"))
    click(program, find(story, "page tab", "Characters"))
    wait_for("the typed hero among the characters",
             lambda: sorted(r[0] for r in grid_rows(grid)) == sorted([n for n, _ in CHARACTERS] + [TYPED_HERO]))


def scene_lines(story):
    return [item.name for item in children(find(story, "list", "Scenes")) if role(item) == "list item"]


def show_scenes(program, story):
    activate_child(program, story)
    click(program, find(story, "page tab", "Scenes"))
    return find(story, "list", "Scenes")


def write_scenes(program, story):
    """Each scene begun with the scene window's Insert, its location typed,
    its text typed with the cue shortcut, and posted."""
    program.desktop.click(*centre(show_scenes(program, story)), count=2)
    window = program.window("Scene")
    wait_for("the scene window restored", lambda: extents(window)[3] > 100)
    for (location, typing), text in zip(SCENES, TEXTS):
        click(program, find(window, "push button", "Insert"))
        type_into(program, labelled(window, "Location", "text"), location)
        click(program, find(window, "page tab", "Text"))
        memo = find(window, "text", "Text")
        click(program, memo)
        wait_for("the focus in the scene's text", lambda: focused(memo))
        for step in typing:
            if isinstance(step, list):
                program.desktop.key(*step)
            else:
                program.desktop.type(step)
        wait_for(f"the text of '{location}'", lambda: text_of(memo).replace("\n", "\r\n") == text)
        click(program, find(window, "push button", "Post"))
    return window


def line(number, location):
    return f"{number:>3}   {location}"


def fill_in_author(program):
    program.menu("Settings", "Author Info...")
    dialog = find(program.app, None, "Author Information")
    for label, value in AUTHOR.items():
        type_into(program, labelled(dialog, label, "text"), value)
    click(program, find(dialog, "push button", "OK"))
    wait_for("the author dialog to close", lambda: not find_all(program.app, None, "Author Information"))


def generate_screenplay(program, target):
    """Ctrl+G; in the save dialog the proposed name is replaced by the
    typed one, and Enter."""
    program.activate()
    program.desktop.key("ctrl+g")
    proposal = wait_for("the proposed file name", lambda: next(
        (n for n in find_all(program.app, "text") if text_of(n) == "NightFer.rtf"), None))
    type_into(program, proposal, target)
    program.desktop.key("Return")
    wait_for("the save dialog closed and the file there", lambda: os.path.exists(target) and not [
        n for n in find_all(program.app, "text") if text_of(n) == target])


@scenario
def story_from_nothing_to_screenplay(s):
    """A story made in empty tables: inserted and named with the navigator,
    three characters added through the characters grid, the hero picked
    and then typed anew, four scenes written with cues, one moved up and
    one deleted, the author's details entered; the screenplay file holds
    exactly the bytes the story gives, and the next start finds it all."""
    s.tables.create()
    program = s.start()
    story = program.window("Story")
    click(program, find(story, "push button", "Insert"))
    type_into(program, labelled(story, "Name", "text"), STORY)
    click(program, find(story, "push button", "Post"))
    grid = add_characters(program, story)
    choose_heroes(program, story, grid)
    write_scenes(program, story)

    show_scenes(program, story)
    wait_for("the four scenes in the list",
             lambda: scene_lines(story) == [line(n, loc) for n, (loc, _) in enumerate(SCENES, 1)])
    third = next(item for item in children(find(story, "list", "Scenes")) if item.name == line(3, SCENES[2][0]))
    click(program, third)
    click(program, find(story, "push button", "Move Up"))
    order = [SCENES[0][0], SCENES[2][0], SCENES[1][0], SCENES[3][0]]
    wait_for("the third scene moved up", lambda: scene_lines(story) == [line(n, loc) for n, loc in enumerate(order, 1)])

    first = next(item for item in children(find(story, "list", "Scenes")) if item.name == line(1, SCENES[0][0]))
    program.desktop.click(*centre(first), count=2)
    scene = program.window("Scene")
    click(program, find(scene, "push button", "Delete"))
    assert answer_question(program, "OK") == ["Delete record?"]
    order = order[1:]
    show_scenes(program, story)
    wait_for("the scenes renumbered after the deletion",
             lambda: scene_lines(story) == [line(n, loc) for n, loc in enumerate(order, 1)])

    fill_in_author(program)
    target = os.path.join(s.root, "night-ferry.rtf")
    years = {datetime.date.today().year}
    generate_screenplay(program, target)
    years.add(datetime.date.today().year)
    with open(target, "rb") as f:
        written = f.read()
    expected = {expected_screenplay(year) for year in years}
    assert written in expected, f"the screenplay:\n{written!r}\nexpected:\n{sorted(expected)[0]!r}"
    assert program.close() == 0
    settings = s.settings().splitlines()
    assert all(f"{key}={value}" in settings for key, value in zip(
        ("Author", "Street", "CityStateZip", "Phone"), AUTHOR.values())), settings

    again = s.start()
    story = again.window("Story")
    wait_for("the story at the next start", lambda: text_of(labelled(story, "Name", "text")) == STORY)
    show_scenes(again, story)
    wait_for("its scenes at the next start", lambda: scene_lines(story) == [line(n, loc) for n, loc in enumerate(order, 1)])
    assert again.close() == 0

    tables = s.tables.dump()
    assert [(deleted, v["NUMBER"], v["NAME"], v["HERO"]) for _, deleted, v in tables["STORY.DBF"]] == [
        (False, "1", STORY, TYPED_HERO)], tables["STORY.DBF"]
    assert [(deleted, v["NUMBER"], v["STORY"], v["NAME"], v["ALIAS"]) for _, deleted, v in tables["CHAR.DBF"]] == [
        (False, str(n), "1", name, alias) for n, (name, alias) in enumerate(CHARACTERS + [(TYPED_HERO, "")], 1)
    ], tables["CHAR.DBF"]
    # In the order written: the first scene deleted, keeping its number; the
    # others renumbered 1 to 3 after the move and the deletion.
    numbers = [("1", True), ("2", False), ("1", False), ("3", False)]
    assert [(deleted, v["NUMBER"], v["STORY"], v["LOCATION"], v["TEXT"]) for _, deleted, v in tables["SCENE.DBF"]] == [
        (deleted, number, "1", location, text)
        for (number, deleted), (location, _), text in zip(numbers, SCENES, TEXTS)], tables["SCENE.DBF"]
    assert tables.get("relation.dbf", []) == [], tables["relation.dbf"]
    s.tables.check()
