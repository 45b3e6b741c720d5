"""Start-up, the frame and its menu, the end of the program: damaged tables,
a second copy, the remembered story."""

import struct
from plotkit import centre, extents, find, find_all, labelled, text_of, wait_for
from scenario import scenario

TABLE_FILES = ["CHAR.CDX", "CHAR.DBF", "CHAR.FPT", "SCENE.CDX", "SCENE.DBF", "SCENE.FPT",
               "STORY.DBF", "STORY.FPT", "relation.cdx", "relation.dbf"]

CLOSED = "Cannot perform this operation on a closed dataset."


def truncate(data):
    return data[:len(data) // 3]


def wrong_record_length(data):
    # The header's record length (bytes 10-11) no longer matches its columns.
    length = struct.unpack_from("<H", data, 10)[0]
    return data[:10] + struct.pack("<H", length + 7) + data[12:]


def start_on_second_story(s, count):
    """Sample stories, the second remembered: their names, the program
    started on them, and its name box showing the second."""
    s.tables.create()
    s.tables.sample(count, 2)
    stories = [story["NAME"] for story in s.tables.live("STORY.DBF")]
    s.write_settings(f"[Settings]\nStory={stories[1]}\n")
    program = s.start()
    name_box = labelled(program.window("Story"), "Name", "text")
    wait_for("the remembered story in the name box", lambda: text_of(name_box) == stories[1])
    return stories, program, name_box


def retype(s, box, text):
    """Replaces the text of an edit box by typing, as a writer does."""
    s.desktop.click(*centre(box))
    s.desktop.key("End", "shift+Home")
    s.desktop.type(text)


@scenario
def damaged_files_are_reported_and_left_alone(s):
    """A damaged table file is reported by name in the error box at start-up;
    the program runs on without that table, ends with exit code 0 and writes
    to none of the files."""
    cases = [("SCENE.CDX", truncate), ("CHAR.DBF", wrong_record_length), ("STORY.DBF", wrong_record_length)]
    s.tables.create()
    s.tables.sample(2, 3)
    whole = s.tables.files()
    for name, damage in cases:
        with open(s.path(name), "wb") as f:
            f.write(damage(whole[name]))
        before = s.tables.files()
        program, messages = s.start_answering()
        assert {caption for caption, _ in messages} == {"Plotkit"}, messages
        text = messages[0][1]
        assert name.lower() in text.lower(), f"the error box for {name} says: {text!r}"
        assert text.endswith("."), text
        # The scenes table stays closed, so the story window's scene list
        # cannot be filled when the window becomes active.
        assert [text for _, text in messages[1:]] == [CLOSED], messages
        program.window("Story")
        assert program.close() == 0
        assert s.tables.files() == before, f"start-up with a damaged {name} changed the files"
        with open(s.path(name), "wb") as f:
            f.write(whole[name])
    s.tables.check()


@scenario
def second_copy_is_refused(s):
    """A second copy on the same folder is refused with the error box, ends
    with exit code 0 and changes none of the first copy's files; the first
    copy goes on working."""
    stories, first, name_box = start_on_second_story(s, 2)
    before = s.tables.files()

    # The story window stops at the stories table and, shown and active
    # right after, cannot fill its scene list; then the character window's
    # relationships table is in use too.
    second, messages = s.start_answering()
    assert {caption for caption, _ in messages} == {"Plotkit"}, messages
    texts = [text for _, text in messages]
    assert len(texts) == 3 and "STORY.DBF" in texts[0] and "relation.dbf" in texts[2], texts
    assert texts[1] == CLOSED, texts
    assert second.close() == 0
    assert s.tables.files() == before, "the refused copy changed the tables"
    assert first.running()

    first.activate()
    retype(s, name_box, "The Harbour at Dawn")
    assert first.close() == 0
    names = [story["NAME"] for story in s.tables.live("STORY.DBF")]
    assert names == [stories[0], "The Harbour at Dawn"], names
    s.tables.check()


@scenario
def main_menu(s):
    """The frame at the top left with its menu bar File, Settings, Help (the
    Database menu hidden), the child windows in their start states, and the
    About box reached through Help."""
    s.tables.create()
    program = s.start()
    frame = program.frame()
    x, y, _, _ = extents(frame)
    assert x < 16 and y < 48, f"the frame is at {x}, {y}, not at the top left"

    bar = find(frame, "menu bar")
    menus = [item.name for item in find_all(bar, "menu item") if item.parent == bar]
    assert menus == ["File", "Settings", "Help"], menus

    # The story window is shown in its normal size, the three others as icons.
    story = program.window("Story")
    assert extents(story)[3] > 200, extents(story)
    for caption in ("Scene", "Character", "Relationship"):
        height = extents(program.window(caption))[3]
        assert height < 40, f"the {caption} window is not minimised ({height} high)"

    program.menu("File")
    file_menu = find(bar, "menu item", "File")
    items = [item.name for item in find_all(file_menu, "menu item")]
    assert items == ["Generate Screenplay...", "Exit"], items
    s.desktop.key("Escape")

    for opened_by in ("menu", "menu again"):
        program.menu("Help", "About...")
        about = find(program.app, None, "About Plotkit")
        labels = [label.name for label in find_all(about, "label")]
        assert "Plotkit" in labels and "v1.0" in labels, (opened_by, labels)
        if opened_by == "menu":
            s.desktop.key("Return")  # OK is the default button
        else:
            s.desktop.click(*centre(find(about, "push button", "OK")))
        wait_for("the About box to close", lambda: not find_all(program.app, None, "About Plotkit"))

    program.menu("File", "Exit")
    assert program.wait_exit() == 0


@scenario
def exit_remembers_the_story(s):
    """Alt+F4 ends the program with exit code 0 and writes the story in the
    name box as the remembered one; the next start shows that story."""
    stories, program, name_box = start_on_second_story(s, 3)
    retype(s, name_box, "A Harbour Renamed")
    assert program.close() == 0
    assert "Story=A Harbour Renamed" in s.settings().splitlines(), s.settings()
    names = [story["NAME"] for story in s.tables.live("STORY.DBF")]
    assert names == [stories[0], "A Harbour Renamed", stories[2]], names

    again = s.start()
    name_box = labelled(again.window("Story"), "Name", "text")
    wait_for("the renamed story, remembered", lambda: text_of(name_box) == "A Harbour Renamed")
    assert again.close() == 0
    s.tables.check()
