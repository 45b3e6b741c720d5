/*
 * Builds the stories table and the two detail tables that follow it, with their fields, data
 * sources and count components, all made through one component list. The details are linked
 * through DataSource1, so the stories and that source must be made first. Everything is created
 * closed: the story window hooks its events in its constructor and calls OpenTables later, from
 * FormCreate.
 */
#include "workbench/storydatabase.h"

#include "workbench/components.h"

namespace plotkit {

TStoryDatabase::TStoryDatabase() {
  ApolloEnv1 = data_.Make<TApolloEnv>();
  ApolloEnv1->SetDeleted(true);

  Stories = NewTable(data_, QStringLiteral("Stories"), QStringLiteral("STORY.DBF"));
  StoriesNAME = AddStringField(Stories, "NAME", 50);
  StoriesCATEGORY = AddStringField(Stories, "CATEGORY");
  StoriesCONCEPT = AddBlobField(Stories, "CONCEPT");
  StoriesOUTLINE = AddBlobField(Stories, "OUTLINE");
  StoriesNOTES = AddBlobField(Stories, "NOTES");
  StoriesNUMBER = AddFloatField(Stories, "NUMBER");
  // As long as the characters' NAME below, so a character's full name fits.
  StoriesHERO = AddStringField(Stories, "HERO", 30);
  DataSource1 = NewDataSource(data_, QStringLiteral("DataSource1"), Stories);

  Chars = NewTable(data_, QStringLiteral("Chars"), QStringLiteral("CHAR.DBF"), QStringLiteral("StoryChara"), DataSource1);
  // Only NAME, ALIAS and ROLE are left unhidden among the character fields; code still reads the
  // hidden ones through their field objects.
  CharsNUMBER = AddFloatField(Chars, "NUMBER", FieldOptions().Label("#").Hidden());
  CharsNAME = AddStringField(Chars, "NAME", 30, FieldOptions().Width(30).Required());
  CharsALIAS = AddStringField(Chars, "ALIAS", 0, FieldOptions().Width(12));
  CharsROLE = AddStringField(Chars, "ROLE", 30, FieldOptions().Width(16));
  CharsPHYS_DESC = AddStringField(Chars, "PHYS_DESC", 100, FieldOptions().Hidden());
  CharsPERSONALIT = AddStringField(Chars, "PERSONALIT", 255, FieldOptions().Hidden());
  CharsOCCUPATION = AddStringField(Chars, "OCCUPATION", 50, FieldOptions().Hidden());
  CharsCHANGE = AddStringField(Chars, "CHANGE", 100, FieldOptions().Hidden());
  CharsBACKGROUND = AddBlobField(Chars, "BACKGROUND", FieldOptions().Hidden());
  CharsOUTER_MOTI = AddStringField(Chars, "OUTER_MOTI", 100, FieldOptions().Hidden());
  CharsOUTER_CONF = AddStringField(Chars, "OUTER_CONF", 100, FieldOptions().Hidden());
  CharsINNER_MOTI = AddStringField(Chars, "INNER_MOTI", 100, FieldOptions().Hidden());
  CharsINNER_CONF = AddStringField(Chars, "INNER_CONF", 100, FieldOptions().Hidden());
  CharsNOTES = AddBlobField(Chars, "NOTES", FieldOptions().Hidden());
  CharsSTORY = AddFloatField(Chars, "STORY", FieldOptions().Hidden());
  DataSource2 = NewDataSource(data_, QStringLiteral("DataSource2"), Chars);

  Scenes = NewTable(data_, QStringLiteral("Scenes"), QStringLiteral("SCENE.DBF"), QStringLiteral("StoryScene"), DataSource1);
  ScenesNUMBER = AddFloatField(Scenes, "NUMBER", FieldOptions().Label("#"));
  ScenesLOCATION = AddStringField(Scenes, "LOCATION", 50);
  ScenesOUTLINE = AddBlobField(Scenes, "OUTLINE");
  ScenesNOTES = AddBlobField(Scenes, "NOTES");
  ScenesTEXT = AddBlobField(Scenes, "TEXT");
  ScenesSTORY = AddFloatField(Scenes, "STORY");
  DataSource3 = NewDataSource(data_, QStringLiteral("DataSource3"), Scenes);

  // These take data sources, so they come after all three. The scene window's cue shortcut
  // compares its digit with Apollo2's count: with 3 characters, Ctrl+4 gives index 3 and does
  // nothing.
  Apollo1 = NewApollo(data_, DataSource1);
  Apollo2 = NewApollo(data_, DataSource2);
  Apollo3 = NewApollo(data_, DataSource3);
}

TStoryDatabase::~TStoryDatabase() = default;

void TStoryDatabase::OpenTables() {
  // The master opens before its details. Tables opened before a failure are not closed again here,
  // so code that may run after one checks Active() on the table it needs, as FormDestroy does for
  // Stories.
  Stories->Open();
  Chars->Open();
  Scenes->Open();
}

}  // namespace plotkit
