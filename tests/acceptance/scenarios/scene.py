"""The scene window: the cue shortcut on a French keyboard layout."""

import time

from plotkit import centre, children, extents, find, role, text_of, wait_for
from scenario import scenario


def cue(character):
    name = character["ALIAS"].strip() or character["NAME"]
    return "\t" + "".join(chr(ord(c) - 32) if "a" <= c <= "z" else c for c in name) + " "


def open_scene_window(program):
    """Brings the scene window forward on the story's first scene, by a
    double click in the story window's scene list."""
    story = program.window("Story")
    program.desktop.click(*centre(find(story, "page tab", "Scenes")))
    scenes = find(story, "list", "Scenes")
    first = wait_for("a line in the scene list", lambda: next(
        (n for n in children(scenes) if role(n) == "list item"), None))
    program.desktop.click(*centre(first), count=2)
    scene = program.window("Scene")
    wait_for("the scene window restored", lambda: extents(scene)[3] > 100)
    return scene


@scenario
def cue_shortcut_on_a_french_layout(s):
    """On a French layout the digit row types & é " without Shift; those keys
    (X keycodes 10 to 12) held with Ctrl insert the cues of the story's first
    three characters, through the clipboard; Ctrl with the number pad's 1
    inserts nothing."""
    s.tables.create()
    s.tables.sample(1, 2)
    story = s.tables.live("STORY.DBF")[0]
    characters = [c for c in s.tables.live("CHAR.DBF") if c["STORY"] == story["NUMBER"]]
    assert len(characters) >= 3, characters
    scene_before = [r for r in s.tables.live("SCENE.DBF") if int(r["NUMBER"]) == 1][0]

    program = s.start()
    scene = open_scene_window(program)
    program.desktop.click(*centre(find(scene, "page tab", "Text")))
    memo = find(scene, "text", "Text")
    program.desktop.click(*centre(memo))
    s.desktop.run(["setxkbmap", "-layout", "fr"], check=True)
    time.sleep(0.3)
    # & é " are the unshifted keysyms of keycodes 10, 11 and 12 on this layout.
    s.desktop.key("ctrl+End", "Return", "ctrl+ampersand")
    s.desktop.type("Hello.")
    s.desktop.key("Return", "ctrl+eacute", "Return", "ctrl+quotedbl", "ctrl+KP_1", "ctrl+KP_End")
    expected = (scene_before["TEXT"] + "\r\n" + cue(characters[0]) + "Hello.\r\n" + cue(characters[1])
                + "\r\n" + cue(characters[2]))
    wait_for("the cues in the scene's text",
             lambda: text_of(memo).replace("\n", "\r\n") == expected)
    clipboard = s.desktop.run(["xclip", "-selection", "clipboard", "-o"], capture_output=True, text=True).stdout
    assert clipboard == cue(characters[2]), repr(clipboard)
    assert program.close() == 0
    stored = [r for r in s.tables.live("SCENE.DBF") if int(r["NUMBER"]) == 1 and r["STORY"] == story["NUMBER"]]
    assert [r["TEXT"] for r in stored] == [expected], stored
    s.tables.check()
