// The story database as the windows lay it out: each table's file, tag, link
// and field objects (names, classes, sizes, labels, grid widths, required and
// hidden flags, in their order), the data sources and the count components.
#include "program_fixture.h"

namespace plotkit::testing {
namespace {

class ComponentsTest : public ProgramTest {};

struct FieldRow {
  const char* name;      // the field object's name
  const char* column;
  TFieldType type;
  int size;              // characters of a text field; 0 for the others
  const char* label;     // the title a grid gives the column
  int gridWidth;         // 0 where no grid shows the column
  bool required;
  bool visible;
};

struct TableRow {
  const char* title;
  TTable* (*table)();
  const char* file;
  const char* index;
  TDataSource* (*master)();
  std::vector<FieldRow> fields;
};

TEST_F(ComponentsTest, TablesAndFieldObjectsAreLaidOutAsTheirTablesSay) {
  MakeTables();
  StartUp();
  ASSERT_TRUE(errors_.isEmpty()) << errors_.join("\n").toStdString();
  const TableRow tables[] = {
      {"stories", [] { return StoryForm->Stories; }, "STORY.DBF", "", [] { return (TDataSource*)nullptr; },
       {{"StoriesNAME", "NAME", ftString, 50, "NAME", 0, false, true},
        {"StoriesCATEGORY", "CATEGORY", ftString, 20, "CATEGORY", 0, false, true},
        {"StoriesCONCEPT", "CONCEPT", ftBlob, 0, "CONCEPT", 0, false, true},
        {"StoriesOUTLINE", "OUTLINE", ftBlob, 0, "OUTLINE", 0, false, true},
        {"StoriesNOTES", "NOTES", ftBlob, 0, "NOTES", 0, false, true},
        {"StoriesNUMBER", "NUMBER", ftFloat, 0, "NUMBER", 0, false, true},
        {"StoriesHERO", "HERO", ftString, 30, "HERO", 0, false, true}}},
      {"characters", [] { return StoryForm->Chars; }, "CHAR.DBF", "StoryChara",
       [] { return StoryForm->DataSource1; },
       {{"CharsNUMBER", "NUMBER", ftFloat, 0, "#", 0, false, false},
        {"CharsNAME", "NAME", ftString, 30, "NAME", 30, true, true},
        {"CharsALIAS", "ALIAS", ftString, 20, "ALIAS", 12, false, true},
        {"CharsROLE", "ROLE", ftString, 30, "ROLE", 16, false, true},
        {"CharsPHYS_DESC", "PHYS_DESC", ftString, 100, "PHYS_DESC", 0, false, false},
        {"CharsPERSONALIT", "PERSONALIT", ftString, 255, "PERSONALIT", 0, false, false},
        {"CharsOCCUPATION", "OCCUPATION", ftString, 50, "OCCUPATION", 0, false, false},
        {"CharsCHANGE", "CHANGE", ftString, 100, "CHANGE", 0, false, false},
        {"CharsBACKGROUND", "BACKGROUND", ftBlob, 0, "BACKGROUND", 0, false, false},
        {"CharsOUTER_MOTI", "OUTER_MOTI", ftString, 100, "OUTER_MOTI", 0, false, false},
        {"CharsOUTER_CONF", "OUTER_CONF", ftString, 100, "OUTER_CONF", 0, false, false},
        {"CharsINNER_MOTI", "INNER_MOTI", ftString, 100, "INNER_MOTI", 0, false, false},
        {"CharsINNER_CONF", "INNER_CONF", ftString, 100, "INNER_CONF", 0, false, false},
        {"CharsNOTES", "NOTES", ftBlob, 0, "NOTES", 0, false, false},
        {"CharsSTORY", "STORY", ftFloat, 0, "STORY", 0, false, false}}},
      {"scenes", [] { return StoryForm->Scenes; }, "SCENE.DBF", "StoryScene",
       [] { return StoryForm->DataSource1; },
       {{"ScenesNUMBER", "NUMBER", ftFloat, 0, "#", 0, false, true},
        {"ScenesLOCATION", "LOCATION", ftString, 50, "LOCATION", 0, false, true},
        {"ScenesOUTLINE", "OUTLINE", ftBlob, 0, "OUTLINE", 0, false, true},
        {"ScenesNOTES", "NOTES", ftBlob, 0, "NOTES", 0, false, true},
        {"ScenesTEXT", "TEXT", ftBlob, 0, "TEXT", 0, false, true},
        {"ScenesSTORY", "STORY", ftFloat, 0, "STORY", 0, false, true}}},
      {"relationships", [] { return CharForm->Relationships; }, "relation.dbf", "CharRel",
       [] { return CharForm->DataSource1; },
       {{"RelationshipsTYPE", "TYPE", ftString, 20, "TYPE", 20, false, true},
        {"RelationshipsDESCRIP", "DESCRIP", ftString, 255, "DESCRIP", 0, false, false},
        {"RelationshipsCHANGE", "CHANGE", ftString, 255, "CHANGE", 0, false, false},
        {"RelationshipsPERSON1", "PERSON1", ftFloat, 0, "PERSON1", 0, false, false},
        {"RelationshipsPERSON2", "PERSON2", ftString, 30, "RELATED PERSON", 30, false, true}}},
  };
  for (const TableRow& t : tables) {
    SCOPED_TRACE(t.title);
    TTable* table = t.table();
    EXPECT_EQ(table->TableName(), t.file);
    EXPECT_EQ(table->TableType(), ttSXFOX);
    EXPECT_TRUE(table->Exclusive());
    EXPECT_EQ(table->IndexName(), t.index);
    EXPECT_EQ(table->MasterSource(), t.master());
    EXPECT_EQ(table->MasterFields(), t.master() != nullptr ? "NUMBER" : "");
    const std::vector<TField*>& fields = table->Fields();
    ASSERT_EQ(fields.size(), t.fields.size());
    for (size_t i = 0; i < fields.size(); ++i) {
      const FieldRow& f = t.fields[i];
      SCOPED_TRACE(f.name);
      EXPECT_EQ(fields[i]->Name(), f.name);
      EXPECT_EQ(fields[i]->FieldName(), f.column);
      EXPECT_EQ(fields[i]->DataType(), f.type);
      EXPECT_EQ(fields[i]->Size(), f.size);
      EXPECT_EQ(fields[i]->DisplayLabel(), f.label);
      if (f.gridWidth > 0) {
        EXPECT_EQ(fields[i]->DisplayWidth(), f.gridWidth);
      }
      EXPECT_EQ(fields[i]->Required(), f.required);
      EXPECT_EQ(fields[i]->Visible(), f.visible);
      EXPECT_EQ(fields[i]->DataSet(), table);
    }
  }

  // Each field object is the member of its name.
  EXPECT_EQ(StoryForm->CharsNAME, StoryForm->Chars->Fields()[1]);
  EXPECT_EQ(StoryForm->ScenesTEXT, StoryForm->Scenes->Fields()[4]);
  EXPECT_EQ(CharForm->RelationshipsPERSON2, CharForm->Relationships->Fields()[4]);

  // The data sources and the count components over them.
  EXPECT_EQ(StoryForm->DataSource1->DataSet(), StoryForm->Stories);
  EXPECT_EQ(StoryForm->DataSource2->DataSet(), StoryForm->Chars);
  EXPECT_EQ(StoryForm->DataSource3->DataSet(), StoryForm->Scenes);
  EXPECT_EQ(CharForm->DataSource2->DataSet(), CharForm->Relationships);
  EXPECT_EQ(StoryForm->Apollo1->DataSource(), StoryForm->DataSource1);
  EXPECT_EQ(StoryForm->Apollo2->DataSource(), StoryForm->DataSource2);
  EXPECT_EQ(StoryForm->Apollo3->DataSource(), StoryForm->DataSource3);
  EXPECT_TRUE(StoryForm->ApolloEnv1->Deleted());
  ASSERT_NE(StoryForm->SettingsFile, nullptr);
  EXPECT_EQ(StoryForm->SettingsFile->FileName(), "Plotkit.INI");
  EXPECT_EQ(StoryForm->SettingsFile->Path(), QString::fromStdString(IniPath().string()));
}

}  // namespace
}  // namespace plotkit::testing
