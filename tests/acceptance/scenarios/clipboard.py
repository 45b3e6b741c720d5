"""The pop-up edit commands against the system clipboard, shared with other
programs (xclip here)."""

import subprocess
import time

from plotkit import centre, labelled, text_of, wait_for
from scenario import scenario


POPUP_ITEMS = ["Cut", "Copy", "Paste", "Undo"]


def popup_command(program, control, caption):
    """Right click on the control, then the pop-up menu's item chosen with
    the arrow keys and Enter (the open pop-up menu is not in the
    accessibility tree, so its items cannot be found to be clicked)."""
    x, y = centre(control)
    program.desktop.click(x, y, button=3)
    time.sleep(0.3)
    program.desktop.key(*["Down"] * (POPUP_ITEMS.index(caption) + 1), "Return")


def clipboard(desktop):
    """The clipboard's text as another program reads it; None when its owner
    does not answer within a few seconds (asked again then)."""
    try:
        return subprocess.run(["xclip", "-selection", "clipboard", "-o"], env=desktop.env, capture_output=True,
                              text=True, timeout=3).stdout
    except subprocess.TimeoutExpired:
        return None


@scenario
def cut_copy_and_paste_through_the_system_clipboard(s):
    """Cut and Copy of the pop-up menu put the selection where another
    program reads it; text that another program copied is pasted in."""
    s.tables.create()
    s.tables.sample(1, 1)
    story = s.tables.live("STORY.DBF")[0]
    program = s.start()
    window = program.window("Story")
    name_box = labelled(window, "Name", "text")
    wait_for("the story's name", lambda: text_of(name_box) == story["NAME"])

    s.desktop.click(*centre(name_box))
    s.desktop.key("End", "shift+Home")
    popup_command(program, name_box, "Cut")
    wait_for("the cut name on the clipboard", lambda: clipboard(s.desktop) == story["NAME"])
    assert text_of(name_box) == "", text_of(name_box)

    # Another program owns the clipboard now, until the scenario ends.
    owner = s.desktop.start(["xclip", "-quiet", "-selection", "clipboard", "-i"], stdin=subprocess.PIPE,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    owner.popen.stdin.write(b"Lighthouse Keepers")
    owner.popen.stdin.close()
    wait_for("the other program's text on the clipboard", lambda: clipboard(s.desktop) == "Lighthouse Keepers")
    popup_command(program, name_box, "Paste")
    wait_for("the pasted name", lambda: text_of(name_box) == "Lighthouse Keepers")

    concept = labelled(window, "Concept", "text")
    s.desktop.click(*centre(concept))
    s.desktop.key("ctrl+Home", "ctrl+shift+End")
    popup_command(program, concept, "Copy")
    wait_for("the copied concept on the clipboard",
             lambda: (clipboard(s.desktop) or "").replace("\n", "\r\n") == story["CONCEPT"])
    time.sleep(0.2)
    assert program.close() == 0
    after = s.tables.live("STORY.DBF")[0]
    assert after["NAME"] == "Lighthouse Keepers" and after["CONCEPT"] == story["CONCEPT"], after
    s.tables.check()
