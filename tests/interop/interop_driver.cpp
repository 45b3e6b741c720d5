// Drives the engine for the interop scripts:
//   change DIR           a fixed set of updates, deletes and recalls
//   pack DIR             packs every table
//   order DIR FILE TAG   the record numbers of the tag in its order
// Exit 0 when done, 1 on an engine error, 2 for a usage error.
#include <iostream>
#include <string>

#include "story_tables.h"
#include "table/table.h"

namespace fs = std::filesystem;
using plotkit::table::Cursor;
using plotkit::table::Record;
using plotkit::table::Table;
using plotkit::tools::findFile;

namespace {

std::unique_ptr<Table> openTable(const fs::path& dir, const std::string& name) {
  fs::path path = findFile(dir, name);
  if (path.empty()) throw plotkit::table::TableError((dir / name).string() + ": missing");
  return Table::open(path);
}

std::string repeat(const std::string& text, int times) {
  std::string result;
  for (int i = 0; i < times; ++i) result += text;
  return result;
}

// Memos grow past their blocks and shrink, character values change length,
// records are deleted and one is recalled; and a key changes.
void change(const fs::path& dir) {
  auto scenes = openTable(dir, "SCENE.DBF");
  const int text = scenes->findField("TEXT");
  const int notes = scenes->findField("NOTES");
  const int location = scenes->findField("LOCATION");
  const int number = scenes->findField("NUMBER");
  Record longer = scenes->read(1);
  longer.setMemo(text, repeat(longer.getMemo(text) + "\r\n", 5));
  longer.setString(location, "EXT. A MUCH LONGER LOCATION THAN BEFORE - NIGHT");
  scenes->update(longer);
  Record shorter = scenes->read(2);
  shorter.setMemo(text, "Short.\r\n\tVERA\r\nYes.");
  shorter.setString(location, "INT. HALL");
  scenes->update(shorter);
  Record emptied = scenes->read(3);
  emptied.setMemo(text, "");
  emptied.setMemo(notes, repeat("x", 64));  // exactly one block of 64 bytes
  emptied.setNumber(number, -7);
  scenes->update(emptied);
  scenes->setDeleted(4, true);
  scenes->setDeleted(5, true);
  scenes->setDeleted(5, false);
  scenes->setDeleted(scenes->recordCount(), true);

  auto stories = openTable(dir, "STORY.DBF");
  Record story = stories->read(1);
  story.setMemo(stories->findField("OUTLINE"), repeat("A longer outline line.\r\n", 40));
  story.setMemo(stories->findField("CONCEPT"), "Shorter.");
  stories->update(story);
  stories->setDeleted(2, true);

  auto chars = openTable(dir, "CHAR.DBF");
  Record character = chars->read(3);
  character.setMemo(chars->findField("BACKGROUND"), repeat("Grew up by the sea.\r\n", 12));
  character.setNumber(chars->findField("STORY"), 2);
  chars->update(character);
  chars->setDeleted(2, true);
  // A memo that exactly fills its one 64-byte block (8 bytes of header, 56 of
  // text), new, so at the end of the file.
  Record last = chars->read(4);
  last.setMemo(chars->findField("NOTES"), repeat("n", 56));
  chars->update(last);

  auto relations = openTable(dir, "relation.dbf");
  relations->setDeleted(1, true);
  Record relation = relations->read(2);
  relation.setString(relations->findField("DESCRIP"), repeat("long ", 60));
  relation.setNumber(relations->findField("PERSON1"), 1);
  relations->update(relation);
}

void pack(const fs::path& dir) {
  for (const char* name : {"STORY.DBF", "CHAR.DBF", "SCENE.DBF", "relation.dbf"}) openTable(dir, name)->pack();
}

void order(const fs::path& dir, const std::string& file, const std::string& tag) {
  auto table = openTable(dir, file);
  Cursor cursor(*table);
  cursor.setOrder(tag);
  for (bool more = cursor.first(); more; more = cursor.next()) std::cout << cursor.recno() << '\n';
}

}  // namespace

int main(int argc, char** argv) {
  std::string command = argc > 1 ? argv[1] : "";
  try {
    if (command == "change" && argc == 3) {
      change(argv[2]);
    } else if (command == "pack" && argc == 3) {
      pack(argv[2]);
    } else if (command == "order" && argc == 5) {
      order(argv[2], argv[3], argv[4]);
    } else {
      std::cerr << "usage: interop_driver change DIR | pack DIR | order DIR FILE TAG\n";
      return 2;
    }
  } catch (const std::exception& e) {
    std::cerr << "interop_driver: " << e.what() << '\n';
    return 1;
  }
  return 0;
}
