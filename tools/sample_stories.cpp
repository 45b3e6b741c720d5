// Sample stories: made-up but well-formed stories, characters, relationships
// and scenes, numbered the way the workbench numbers new records.
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "story_tables.h"
#include "table/codepage.h"

namespace plotkit::tools {

namespace fs = std::filesystem;
using table::Record;
using table::Table;
using table::TableError;

namespace {

// A small deterministic generator, so that the same command makes the same
// tables.
class Random {
 public:
  explicit Random(uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ull + 1) {}
  uint32_t next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    return static_cast<uint32_t>(state_ >> 16);
  }
  template <typename T, size_t N>
  const T& pick(const std::array<T, N>& items) { return items[next() % N]; }

 private:
  uint64_t state_;
};

constexpr std::array<const char*, 16> kAdjectives{
    "Silent", "Last", "Crimson", "Hidden", "Broken", "Northern", "Quiet", "Burning",
    "Long", "Hollow", "Bright", "Lost", "Winter", "Iron", "Paper", "Distant"};
constexpr std::array<const char*, 16> kNouns{
    "Harbour", "Orchard", "Signal", "Summer", "Crossing", "Lantern", "Promise", "Garden",
    "Frontier", "Letter", "River", "Station", "Mirror", "Bridge", "Season", "Voyage"};
constexpr std::array<const char*, 6> kCategories{"Drama", "Thriller", "Comedy",
                                                 "Mystery", "Romance", "Western"};
constexpr std::array<const char*, 16> kFirstNames{
    "Martha", "Daniel", "Vera", "Tobias", "Ines", "Felix", "Nora", "Oskar",
    "Clara", "Jonas", "Lena", "Victor", "Ada", "Marek", "Rosa", "Emil"};
// Some surnames need the table's code page beyond ASCII.
constexpr std::array<const char*, 16> kSurnames{
    "Quill", "Roth", "Lenz", "Dubé", "Núñez", "Brandt", "Løvaas", "Marsh",
    "Okafor", "Castellanos", "Weiß", "Hale", "Moreau", "Janssen", "Ferreira", "Kowalski"};
constexpr std::array<const char*, 6> kRoles{"Hero", "Mentor", "Antagonist",
                                            "Ally", "Love interest", "Trickster"};
constexpr std::array<const char*, 8> kOccupations{
    "Lighthouse keeper", "Courier", "Schoolteacher", "Ferry pilot",
    "Journalist", "Watchmaker", "Nurse", "Café owner"};
constexpr std::array<const char*, 6> kRelationTypes{"Sibling", "Rival", "Mentor",
                                                    "Partner", "Old friend", "Creditor"};
constexpr std::array<const char*, 8> kLocations{
    "INT. KEEPER'S COTTAGE - DAY", "EXT. HARBOUR WALL - NIGHT", "INT. TRAIN COMPARTMENT - NIGHT",
    "EXT. ORCHARD - DAWN", "INT. NEWSROOM - DAY", "EXT. BORDER POST - NIGHT",
    "INT. STAIRWELL - CONTINUOUS", "EXT. ROOFTOP - DUSK"};
constexpr std::array<const char*, 12> kActions{
    "Rain drums on the window.",
    "A gull screams somewhere below.",
    "The lamp flickers, steadies, flickers again.",
    "Footsteps on the stairs, slow and heavy.",
    "A door bangs shut in the wind.",
    "The kettle begins to whistle.",
    "Somebody has left the radio on, very low.",
    "A train passes; the glasses on the shelf rattle.",
    "Dust hangs in a shaft of light.",
    "The telephone rings twice and stops.",
    "Outside, the harbour lights go out one by one.",
    "A long silence."};
constexpr std::array<const char*, 12> kLines{
    "You said you would be back before dark.",
    "I know what I said.",
    "Then why is the parcel still here?",
    "Because nobody came for it.",
    "Nobody ever comes for anything in this town.",
    "Keep your voice down. The walls are thin.",
    "I am not afraid of them.",
    "You should be.",
    "Tell me the truth, just once.",
    "The truth costs more than you have.",
    "We leave at first light, with or without him.",
    "Is that a promise or a threat?"};

constexpr const char* kCrLf = "\r\n";

// Text of this program, in UTF-8, converted into the table's code page; a
// character the code page lacks becomes '?'.
class Encoder {
 public:
  explicit Encoder(const Table& table) : codePage_(table::codePageOfMark(table.codePageMark())) {}
  std::string operator()(const std::string& utf8) const {
    if (codePage_ != 0) {
      if (std::optional<std::string> bytes = table::fromUtf8(utf8, codePage_)) return *bytes;
    }
    std::string ascii;
    for (size_t i = 0; i < utf8.size(); ++i) {
      unsigned char c = static_cast<unsigned char>(utf8[i]);
      if (c < 0x80) {
        ascii += static_cast<char>(c);
      } else if ((c & 0xC0) == 0xC0) {
        ascii += '?';  // the first byte of a sequence; continuation bytes are dropped
      }
    }
    return ascii;
  }

 private:
  int codePage_;
};

// Writes values into a record by column name, so that the columns' order in
// the file does not matter.
class Writer {
 public:
  Writer(const Table& table, const Encoder& encode) : table_(table), encode_(encode) {}
  int column(const char* name) const {
    int field = table_.findField(name);
    if (field < 0)
      throw TableError(table_.path().filename().string() + ": no column " + name);
    return field;
  }
  void text(Record& record, const char* name, const std::string& utf8) const {
    int field = column(name);
    if (table_.fields()[field].type == 'M')
      record.setMemo(field, encode_(utf8));
    else
      record.setString(field, encode_(utf8));
  }
  void number(Record& record, const char* name, double value) const {
    record.setNumber(column(name), value);
  }

 private:
  const Table& table_;
  const Encoder& encode_;
};

struct OpenTable {
  std::unique_ptr<Table> table;
  Encoder encode;
  Writer write;
  explicit OpenTable(std::unique_ptr<Table> opened)
      : table(std::move(opened)), encode(*table), write(*table, encode) {}
};

std::unique_ptr<Table> openExisting(const fs::path& dir, const std::string& name) {
  fs::path path = findFile(dir, name);
  if (path.empty()) throw TableError((dir / name).string() + ": no such table");
  return Table::open(path);
}

struct Person {
  std::string fullName;
  std::string alias;  // capitals, as cues show it
  double number = 0;
};

std::string upperAscii(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

// A scene's text of about 500 bytes: action, then exchanges of cue and
// dialogue; a speaker who speaks again after action gets the continuation mark.
std::string sceneText(Random& random, const std::vector<Person>& cast) {
  std::string text = random.pick(kActions);
  size_t lastSpeaker = cast.size();
  while (text.size() < 450) {
    text += kCrLf;
    if (random.next() % 4 == 0) {
      text += random.pick(kActions);
      continue;
    }
    size_t speaker = random.next() % cast.size();
    text += '\t';
    text += cast[speaker].alias;
    if (speaker == lastSpeaker) text += " (CONT'D)";
    text += kCrLf;
    text += random.pick(kLines);
    lastSpeaker = speaker;
  }
  return text;
}

// The numbers of new stories and of new characters, as the workbench gives
// them: the record count + 1 while no record of the file (deleted ones
// included) bears that number, else one above the highest number in the
// file. Until a table is packed that is always the count + 1; after a pack,
// or on tables another program numbered, it keeps a new story from taking a
// stored story's number and with it that story's characters and scenes.
class Numbers {
 public:
  Numbers(const Table& table, int column) {
    for (uint32_t recno = 1; recno <= table.recordCount(); ++recno) {
      std::optional<double> value = table.read(recno).getNumber(column);
      add(value ? static_cast<int64_t>(std::nearbyint(*value)) : 0);
    }
  }
  // The number for a record appended to a table of `count` records.
  double next(uint32_t count) {
    int64_t number = static_cast<int64_t>(count) + 1;
    if (used_.count(number)) number = highest_ + 1;
    add(number);
    return static_cast<double>(number);
  }

 private:
  void add(int64_t number) {
    used_.insert(number);
    if (used_.size() == 1 || number > highest_) highest_ = number;
  }
  std::set<int64_t> used_;
  int64_t highest_ = 0;
};

}  // namespace

void addSamples(const fs::path& dir, const SampleOptions& options) {
  OpenTable stories(openExisting(dir, "STORY.DBF"));
  OpenTable chars(openExisting(dir, "CHAR.DBF"));
  OpenTable scenes(openExisting(dir, "SCENE.DBF"));
  OpenTable relations(openExisting(dir, "relation.dbf"));

  // A table that lacks a column or is damaged is refused before any table is
  // written: the changes read only the pages they touch and would find the
  // damage too late.
  for (const OpenTable* t : {&stories, &chars, &scenes, &relations}) {
    std::vector<std::string> problems = columnProblems(*t->table, *layoutOf(t->table->path()));
    if (problems.empty()) problems = t->table->check();
    if (!problems.empty()) throw TableError(problemLine(t->table->path(), problems) + "; nothing was written");
  }

  Numbers storyNumbers(*stories.table, stories.write.column("NUMBER"));
  Numbers charNumbers(*chars.table, chars.write.column("NUMBER"));
  constexpr int kCastSize = 4;
  for (int s = 0; s < options.stories; ++s) {
    const double storyNumber = storyNumbers.next(stories.table->recordCount());
    Random random(static_cast<uint64_t>(storyNumber));
    const uint32_t title = static_cast<uint32_t>(storyNumber - 1);

    std::vector<Person> cast;
    for (int c = 0; c < kCastSize; ++c) {
      Person person;
      std::string first = kFirstNames[(title * 5 + static_cast<uint32_t>(c) * 3) % kFirstNames.size()];
      person.fullName = first + " " + kSurnames[(title * 7 + static_cast<uint32_t>(c) * 5) % kSurnames.size()];
      person.alias = upperAscii(first);
      cast.push_back(person);
    }

    std::string storyName = std::string("The ") + kAdjectives[title % kAdjectives.size()] + " " +
                            kNouns[(title / kAdjectives.size()) % kNouns.size()];
    if (title >= kAdjectives.size() * kNouns.size())
      storyName += " " + std::to_string(title / (kAdjectives.size() * kNouns.size()) + 1);

    Record story = stories.table->blank();
    stories.write.text(story, "NAME", storyName);
    stories.write.text(story, "CATEGORY", random.pick(kCategories));
    stories.write.text(story, "CONCEPT", cast[0].fullName + " must keep a promise that " +
                                             cast[2].fullName + " wants broken.");
    stories.write.text(story, "OUTLINE", std::string("Act one: the promise.") + kCrLf +
                                             "Act two: the storm." + kCrLf +
                                             "Act three: the crossing.");
    stories.write.text(story, "NOTES", std::string("Tone:\tquiet, then fast.") + kCrLf + kCrLf +
                                           "Ending still open.");
    stories.write.number(story, "NUMBER", storyNumber);
    stories.write.text(story, "HERO", cast[0].fullName);
    stories.table->append(story);

    for (size_t c = 0; c < cast.size(); ++c) {
      Person& person = cast[c];
      person.number = charNumbers.next(chars.table->recordCount());
      Record character = chars.table->blank();
      const Writer& w = chars.write;
      w.number(character, "NUMBER", person.number);
      w.text(character, "NAME", person.fullName);
      w.text(character, "ALIAS", person.alias);
      w.text(character, "ROLE", c == 0 ? "Hero" : kRoles[1 + random.next() % (kRoles.size() - 1)]);
      w.text(character, "PHYS_DESC", "Tall, with tired eyes and ink on the fingers");
      w.text(character, "PERSONALIT", "Careful, stubborn, honest to a fault; laughs too late at jokes");
      w.text(character, "OCCUPATION", random.pick(kOccupations));
      w.text(character, "CHANGE", "Learns to say no");
      w.text(character, "BACKGROUND", "Grew up near the rail yard." + std::string(kCrLf) +
                                          "Keeps a diary in a tin box.");
      w.text(character, "OUTER_MOTI", "Deliver the parcel");
      w.text(character, "OUTER_CONF", "The police are watching the station");
      w.text(character, "INNER_MOTI", "Be needed");
      w.text(character, "INNER_CONF", "Obedience against conscience");
      w.text(character, "NOTES", c == 0 ? "Main point of view." : "");
      w.number(character, "STORY", storyNumber);
      chars.table->append(character);
    }

    for (size_t c = 0; c < cast.size(); ++c) {
      const Person& other = cast[(c + 1) % cast.size()];
      Record relation = relations.table->blank();
      const Writer& w = relations.write;
      w.text(relation, "TYPE", random.pick(kRelationTypes));
      w.text(relation, "DESCRIP", "Knows " + other.fullName + " from the old days");
      w.text(relation, "CHANGE", "From suspicion to loyalty");
      w.number(relation, "PERSON1", cast[c].number);
      w.text(relation, "PERSON2", other.fullName);
      relations.table->append(relation);
    }

    for (int n = 1; n <= options.scenesPerStory; ++n) {
      Record scene = scenes.table->blank();
      const Writer& w = scenes.write;
      w.number(scene, "NUMBER", n);
      w.text(scene, "LOCATION", random.pick(kLocations));
      w.text(scene, "OUTLINE", "Scene " + std::to_string(n) + ": " + random.pick(kActions));
      w.text(scene, "NOTES", n == 1 ? "Establish the place." : "");
      w.text(scene, "TEXT", sceneText(random, cast));
      w.number(scene, "STORY", storyNumber);
      scenes.table->append(scene);
    }
    // One commit per story, with its characters, relationships and scenes:
    // the four tables get the story whole or not at all.
    stories.table->commit();
  }
}

}  // namespace plotkit::tools
