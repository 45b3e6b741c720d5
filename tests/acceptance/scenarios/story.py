"""The story window: deleting a story with everything that belongs to it."""

from plotkit import centre, children, find, labelled, role, showing, text_of, wait_for
from scenario import scenario


def answer_question(program, button):
    """Answers the question box showing now ("Delete record?") with the
    button of that caption; returns the question."""
    box = wait_for("a question box", lambda: next(
        (n for n in children(program.app) if role(n) in ("alert", "dialog") and showing(n)), None))
    question = [n.name for n in children(box) if role(n) == "label" and n.name]
    program.bring_to_front(box)
    program.desktop.click(*centre(find(box, "push button", button)))
    return question


@scenario
def story_deleted_with_its_scenes_characters_and_relationships(s):
    """Delete in the story navigator, answered OK, takes the story's 300
    scenes, its characters and the relationships they own with it; the other
    stories and everything of theirs stay as they were."""
    s.tables.create()
    s.tables.sample(3, 300)
    before = s.tables.dump()
    stories = [r["NAME"] for r in s.tables.live("STORY.DBF")]
    doomed = int(s.tables.live("STORY.DBF")[1]["NUMBER"])
    s.write_settings(f"[Settings]\nStory={stories[1]}\n")

    program = s.start()
    story = program.window("Story")
    name_box = labelled(story, "Name", "text")
    wait_for("the second story", lambda: text_of(name_box) == stories[1])
    program.desktop.click(*centre(find(story, "push button", "Delete")))
    assert answer_question(program, "OK") == ["Delete record?"]
    wait_for("another story after the deletion", lambda: text_of(name_box) not in ("", stories[1]), timeout=180)
    assert program.close() == 0

    after = s.tables.dump()
    chars = {int(v["NUMBER"]) for _, _, v in before["CHAR.DBF"] if int(v["STORY"]) == doomed}

    def belongs(file, values):
        if file == "STORY.DBF":
            return int(values["NUMBER"]) == doomed
        if file == "relation.dbf":
            return int(values["PERSON1"]) in chars
        return int(values["STORY"]) == doomed

    for file, records in before.items():
        assert len(after[file]) == len(records), f"{file} gained or lost records"
        for (number, _, values), (_, deleted, now) in zip(records, after[file]):
            if belongs(file, values):
                assert deleted, f"{file} record {number} of the deleted story is still there"
            else:
                assert not deleted and now == values, f"{file} record {number} changed: {values} -> {now}"
    assert sum(belongs("SCENE.DBF", v) for _, _, v in before["SCENE.DBF"]) == 300
    assert chars and any(belongs("relation.dbf", v) for _, _, v in before["relation.dbf"])
    s.tables.check()
