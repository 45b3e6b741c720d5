// The data-set state model, notifications, field values and the binding of
// field objects to a table's columns.
#include <gtest/gtest.h>

#include <functional>

#include "story_model.h"
#include "table/table.h"

namespace plotkit::testing {
namespace {

// The stories table alone, with a recording link on its data source.
class StoriesTable : public ::testing::Test {
 protected:
  void SetUp() override {
    tools::createTables(dir.path());
    m = std::make_unique<StoryModel>();
    m->Stories->Open();
    view.SetDataSource(m->DataSource1);
  }
  void AddStories(std::initializer_list<const char*> names) {
    int n = 0;
    for (const char* name : names) AddStory(*m, name, ++n);
    m->Stories->First();
    view.Clear();
  }
  TempDir dir;
  std::unique_ptr<StoryModel> m;
  RecordingLink view;
};

std::string MessageOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const Exception& e) {
    return e.Message().toStdString();
  }
  return "(no error)";
}

TEST_F(StoriesTable, EveryOperationOnAClosedTableFails) {
  m->Stories->Close();
  const std::pair<const char*, std::function<void()>> cases[] = {
      {"First", [&] { m->Stories->First(); }},
      {"Last", [&] { m->Stories->Last(); }},
      {"Next", [&] { m->Stories->Next(); }},
      {"MoveBy", [&] { m->Stories->MoveBy(2); }},
      {"Insert", [&] { m->Stories->Insert(); }},
      {"Edit", [&] { m->Stories->Edit(); }},
      {"Post", [&] { m->Stories->Post(); }},
      {"Cancel", [&] { m->Stories->Cancel(); }},
      {"Delete", [&] { m->Stories->Delete(); }},
      {"IsEmpty", [&] { m->Stories->IsEmpty(); }},
      {"AsString", [&] { m->StoriesNAME->AsString(); }},
      {"AsInteger", [&] { m->StoriesNUMBER->AsInteger(); }},
      {"GotoBookmark", [&] { m->Stories->GotoBookmark(TBookmark{1}); }},
      {"Count", [&] { m->Apollo1->Count(); }},
      {"RecCount", [&] { m->Apollo1->RecCount(); }},
      {"Pack", [&] { m->Apollo1->Pack(); }},
  };
  for (const auto& [name, action] : cases)
    EXPECT_EQ(MessageOf(action), "Cannot perform this operation on a closed dataset") << name;
  // Nothing to remember, and returning to nothing does nothing.
  EXPECT_FALSE(m->Stories->GetBookmark());
  m->Stories->GotoBookmark(TBookmark());
}

TEST_F(StoriesTable, OpenOfAnOpenTableDoesNothing) {
  AddStories({"A", "B"});
  m->Stories->Next();
  view.Clear();
  m->Stories->Open();
  EXPECT_TRUE(view.log.isEmpty());
  EXPECT_EQ(m->StoriesNAME->AsString(), "B");
}

TEST_F(StoriesTable, StateTransitions) {
  struct Step {
    const char* action;
    std::function<void()> run;
    TDataSetState state;
    bool modified;
  };
  AddStories({});
  const Step steps[] = {
      {"Edit of an empty table inserts", [&] { m->Stories->Edit(); }, dsInsert, false},
      {"a write marks the record", [&] { m->StoriesNAME->SetAsString("A"); }, dsInsert, true},
      {"Post stores", [&] { m->Stories->Post(); }, dsBrowse, false},
      {"Edit", [&] { m->Stories->Edit(); }, dsEdit, false},
      {"Edit again stays", [&] { m->Stories->Edit(); }, dsEdit, false},
      {"the same value counts", [&] { m->StoriesNAME->SetAsString("A"); }, dsEdit, true},
      {"Cancel", [&] { m->Stories->Cancel(); }, dsBrowse, false},
      {"Cancel in browse does nothing", [&] { m->Stories->Cancel(); }, dsBrowse, false},
      {"Insert", [&] { m->Stories->Insert(); }, dsInsert, false},
      {"Delete of a new record cancels it", [&] { m->Stories->Delete(); }, dsBrowse, false},
      {"Insert", [&] { m->Stories->Insert(); }, dsInsert, false},
      {"Edit in insert stays", [&] { m->Stories->Edit(); }, dsInsert, false},
      {"a move drops an unchanged new record", [&] { m->Stories->First(); }, dsBrowse, false},
      {"Close", [&] { m->Stories->Close(); }, dsInactive, false},
      {"Open", [&] { m->Stories->Open(); }, dsBrowse, false},
  };
  for (const Step& step : steps) {
    step.run();
    EXPECT_EQ(m->Stories->State(), step.state) << step.action;
    EXPECT_EQ(m->Stories->Modified(), step.modified) << step.action;
  }
  EXPECT_EQ(m->Apollo1->RecCount(), 1);
  EXPECT_EQ(m->StoriesNAME->AsString(), "A");
}

TEST_F(StoriesTable, AMoveSettlesThePendingRecord) {
  AddStories({"A", "B"});
  m->Stories->Edit();
  m->StoriesNAME->SetAsString("A2");
  m->Stories->Next();
  EXPECT_EQ(m->Stories->State(), dsBrowse);
  m->Stories->Edit();
  m->StoriesNAME->SetAsString("B2");
  m->StoriesNAME->SetAsString("B");  // back to the old value: still a change, still posted
  m->Stories->Prior();
  m->Stories->Edit();
  m->Stories->Next();  // unchanged: cancelled
  EXPECT_EQ(Column(*m->Stories, m->StoriesNAME), QStringList({"A2", "B"}));
  EXPECT_EQ(m->Apollo1->RecCount(), 2);
}

TEST_F(StoriesTable, NewRecordEventValuesDoNotCount) {
  AddStories({"A"});
  m->Stories->OnNewRecord = [&](TDataset*) { m->StoriesNUMBER->SetAsInteger(m->Apollo1->RecCount() + 1); };
  m->Stories->Insert();
  EXPECT_EQ(m->StoriesNUMBER->AsInteger(), 2);
  EXPECT_FALSE(m->Stories->Modified());
  m->Stories->First();
  EXPECT_EQ(m->Apollo1->RecCount(), 1);
  // An error in the event drops the new record.
  m->Stories->OnNewRecord = [](TDataset*) { throw EDatabaseError("refused"); };
  EXPECT_THROW(m->Stories->Insert(), EDatabaseError);
  EXPECT_EQ(m->Stories->State(), dsBrowse);
  EXPECT_EQ(m->StoriesNAME->AsString(), "A");
}

TEST_F(StoriesTable, OrderOfNotifications) {
  AddStories({"A", "B"});
  m->StoriesNAME->OnChange = [&](TField* f) { view.log << "onchange:" + f->FieldName(); };
  const std::pair<std::function<void()>, const char*> steps[] = {
      {[&] { m->Stories->Edit(); }, "check editing record"},
      {[&] { m->StoriesNAME->SetAsString("A2"); }, "onchange:NAME field:NAME"},
      {[&] { m->Stories->Post(); }, "update check browsing changed"},
      {[&] { m->Stories->Next(); }, "check scrolled:1"},
      {[&] { m->Stories->Next(); }, "check"},  // already past the last: no move
      {[&] { m->Stories->Prior(); }, "check scrolled:-1"},
      {[&] { m->Stories->Insert(); }, "check editing changed"},
      {[&] { m->Stories->Cancel(); }, "check browsing changed"},
      {[&] { m->Stories->Last(); }, "check changed"},
      {[&] { m->Stories->Close(); }, "inactive"},
      {[&] { m->Stories->Open(); }, "active"},
  };
  for (const auto& [run, expected] : steps) {
    view.Clear();
    run();
    EXPECT_EQ(view.Joined(), QString(expected));
  }
}

TEST_F(StoriesTable, ControlsWriteTheirTextBeforeTheSettlement) {
  AddStories({"A", "B"});
  TFieldDataLink edit;
  edit.SetDataSource(m->DataSource1);
  edit.SetFieldName("NAME");
  int shown = 0;
  edit.OnDataChange = [&] { ++shown; };
  edit.OnUpdateData = [&] { edit.Field()->SetAsString("typed"); };
  ASSERT_EQ(edit.Field(), m->StoriesNAME);
  EXPECT_TRUE(edit.Edit());
  edit.SetModified();
  shown = 0;
  m->Stories->Next();  // the typed text is written, so the record is changed and posted
  EXPECT_EQ(shown, 2);  // the post and the move, not the control's own write
  m->Stories->First();
  EXPECT_EQ(m->StoriesNAME->AsString(), "typed");
}

TEST_F(StoriesTable, DisableControlsNestsAndRefreshesOnce) {
  AddStories({"A", "B", "C"});
  m->Stories->DisableControls();
  m->Stories->DisableControls();
  EXPECT_TRUE(m->Stories->ControlsDisabled());
  m->Stories->Next();
  m->Stories->Edit();
  m->StoriesNAME->SetAsString("B2");
  m->Stories->Post();
  m->Stories->EnableControls();
  EXPECT_TRUE(view.log.isEmpty());
  m->Stories->EnableControls();
  EXPECT_FALSE(m->Stories->ControlsDisabled());
  EXPECT_EQ(view.Joined(), "changed");
  view.Clear();
  m->Stories->EnableControls();  // more enables than disables: nothing
  EXPECT_TRUE(view.log.isEmpty());
}

TEST_F(StoriesTable, Bookmarks) {
  AddStories({});
  EXPECT_FALSE(m->Stories->GetBookmark());  // empty
  AddStories({"A", "B", "C"});
  m->Stories->Next();
  TBookmark b = m->Stories->GetBookmark();
  ASSERT_TRUE(b);
  m->Stories->Last();
  m->Stories->GotoBookmark(b);
  EXPECT_EQ(m->StoriesNAME->AsString(), "B");
  m->Stories->FreeBookmark(b);
  EXPECT_FALSE(b);
  // A new record has no bookmark, and going to nothing leaves it pending.
  m->Stories->Insert();
  TBookmark none = m->Stories->GetBookmark();
  EXPECT_FALSE(none);
  m->Stories->GotoBookmark(none);
  EXPECT_EQ(m->Stories->State(), dsInsert);
  m->Stories->Cancel();
  EXPECT_EQ(m->StoriesNAME->AsString(), "B");
}

TEST_F(StoriesTable, DeleteOfANewRecordSkipsTheEvent) {
  AddStories({"A"});
  int events = 0;
  m->Stories->BeforeDelete = [&](TDataset*) { ++events; };
  m->Stories->Insert();
  m->StoriesNAME->SetAsString("never stored");
  m->Stories->Delete();
  EXPECT_EQ(events, 0);
  EXPECT_EQ(m->Apollo1->RecCount(), 1);
  m->Stories->Delete();
  EXPECT_EQ(events, 1);
  EXPECT_TRUE(m->Stories->IsEmpty());
  EXPECT_EQ(MessageOf([&] { m->Stories->Delete(); }), "Cannot perform this operation on an empty dataset");
}

TEST_F(StoriesTable, EndFlags) {
  AddStories({});
  EXPECT_TRUE(m->Stories->EOF());
  EXPECT_TRUE(m->Stories->BOF());
  AddStories({"A", "B"});
  EXPECT_TRUE(m->Stories->BOF());
  EXPECT_FALSE(m->Stories->EOF());
  EXPECT_EQ(m->Stories->MoveBy(5), 1);
  EXPECT_TRUE(m->Stories->EOF());
  EXPECT_EQ(m->StoriesNAME->AsString(), "B");  // the last record stays current
  EXPECT_EQ(m->Stories->MoveBy(-5), -1);
  EXPECT_TRUE(m->Stories->BOF());
  EXPECT_FALSE(m->Stories->EOF());
  m->Stories->Last();
  EXPECT_TRUE(m->Stories->EOF());
}

TEST_F(StoriesTable, TextValues) {
  AddStories({"A"});
  m->Stories->Edit();
  const std::pair<QString, QString> cases[] = {
      {"  lead kept  ", "  lead kept"},
      {"     ", ""},
      {QString(60, u'x'), QString(50, u'x')},  // cut to the width of 50
      {QString::fromUtf8("caf\u00e9 \u20ac"), QString::fromUtf8("caf\u00e9 \u20ac")},
  };
  for (const auto& [written, read] : cases) {
    m->StoriesNAME->SetAsString(written);
    EXPECT_EQ(m->StoriesNAME->AsString(), read) << written.toStdString();
  }
  m->StoriesNAME->SetAsString("   ");
  EXPECT_TRUE(m->StoriesNAME->IsNull());
  // A character that the table's code page cannot hold is refused.
  m->StoriesNAME->SetAsString("kept");
  EXPECT_THROW(m->StoriesNAME->SetAsString(QString::fromUtf8("\u03a9mega")), EDatabaseError);
  EXPECT_EQ(m->StoriesNAME->AsString(), "kept");
  const QString memo = "line one\r\n\tCUE \r\nline three";
  m->StoriesNOTES->SetAsString(memo);
  m->Stories->Post();
  m->Stories->Close();
  m->Stories->Open();
  EXPECT_EQ(m->StoriesNAME->AsString(), "kept");
  EXPECT_EQ(m->StoriesNOTES->AsString(), memo);
  // The file holds the table's 8-bit code page.
  m->Stories->Edit();
  m->StoriesNAME->SetAsString(QString::fromUtf8("\u00e9"));
  m->Stories->Post();
  const std::string bytes = m->Stories->EngineTable()->read(1).bytes();
  EXPECT_NE(bytes.find('\xE9'), std::string::npos);
}

TEST_F(StoriesTable, WritesNeedEditOrInsertState) {
  AddStories({"A"});
  EXPECT_EQ(MessageOf([&] { m->StoriesNAME->SetAsString("B"); }), "Dataset not in edit or insert mode");
  EXPECT_EQ(m->StoriesNAME->AsString(), "A");
}

TEST(FieldValues, TextCrossesTheTableBoundaryInTheTablesCodePage) {
  TempDir dir;
  table::Table::create("DOS.DBF", {table::Field{"NAME", 'C', 10, 0, 0}}, {}, 0x01);  // code page 437
  TTable t;
  t.SetTableName("DOS.DBF");
  auto* name = MakeField<TStringField>(&t, "DOSNAME", "NAME", 10);
  t.Open();
  t.Insert();
  name->SetAsString(QString::fromUtf8("caf\u00e9"));
  EXPECT_THROW(name->SetAsString(QString::fromUtf8("\u20ac")), EDatabaseError);  // no euro sign in 437
  t.Post();
  EXPECT_EQ(t.EngineTable()->read(1).bytes().substr(1, 4), "caf\x82");
  EXPECT_EQ(name->AsString(), QString::fromUtf8("caf\u00e9"));
}

// A header that names a code page this program cannot convert: the table does
// not open, rather than showing its text wrongly and writing it back changed.
TEST(FieldValues, ATableOfAnUnknownCodePageDoesNotOpen) {
  TempDir dir;
  table::Table::create("ODD.DBF", {table::Field{"NAME", 'C', 10, 0, 0}}, {}, 0x42);
  TTable t;
  t.SetTableName("ODD.DBF");
  MakeField<TStringField>(&t, "ODDNAME", "NAME", 10);
  EXPECT_EQ(MessageOf([&] { t.Open(); }), "ODD.DBF: the table's code page (language driver 0x42) is not supported");
  EXPECT_FALSE(t.Active());
  // The failed open does not hold the file: a second try meets the same
  // refusal, not a table in use.
  TTable other;
  other.SetTableName("ODD.DBF");
  EXPECT_EQ(MessageOf([&] { other.Open(); }), "ODD.DBF: the table's code page (language driver 0x42) is not supported");
}

TEST(FieldValues, TheFirstControlThatTakesTheFocusEndsTheRequest) {
  TempDir dir;
  table::Table::create("T.DBF", {table::Field{"NAME", 'C', 10, 0, 0}});
  TTable t;
  t.SetTableName("T.DBF");
  auto* name = MakeField<TStringField>(&t, "TNAME", "NAME", 10);
  name->SetRequired(true);
  TDataSource source;
  source.SetDataSet(&t);
  TFieldDataLink first, second;
  QStringList asked;
  for (auto* link : {&first, &second}) {
    link->SetDataSource(&source);
    link->SetFieldName("NAME");
    link->OnFocusControl = [&asked, link, &first] {
      asked << (link == &first ? "first" : "second");
      return true;
    };
  }
  t.Open();
  t.Insert();
  EXPECT_EQ(MessageOf([&] { t.Post(); }), "Field 'NAME' must have a value");
  EXPECT_EQ(asked, QStringList({"first"}));
  EXPECT_EQ(t.State(), dsInsert);
}

// A table with a numeric column that has decimals.
TEST(FieldValues, WholeNumbersRoundHalfToEven) {
  TempDir dir;
  table::Table::create("T.DBF", {table::Field{"AMOUNT", 'N', 10, 2, 0}});
  TTable t;
  t.SetTableName("T.DBF");
  auto* amount = MakeField<TFloatField>(&t, "TAMOUNT", "AMOUNT");
  t.Open();
  EXPECT_EQ(amount->AsInteger(), 0);  // no current record
  EXPECT_EQ(amount->AsString(), "");
  t.Insert();
  EXPECT_EQ(amount->AsInteger(), 0);  // blank
  EXPECT_TRUE(amount->IsNull());
  const std::pair<double, int> cases[] = {{2.5, 2}, {3.5, 4}, {-2.5, -2}, {2.49, 2}, {2.51, 3}, {-7.75, -8}, {12, 12}};
  for (const auto& [value, whole] : cases) {
    amount->SetAsFloat(value);
    EXPECT_EQ(amount->AsInteger(), whole) << value;
  }
  amount->SetAsInteger(12);
  EXPECT_EQ(amount->AsString(), "12");
  amount->SetAsString("");
  EXPECT_TRUE(amount->IsNull());
  EXPECT_THROW(amount->SetAsString("twelve"), EConvertError);
}

TEST(FieldValues, WithoutFieldObjectsTheColumnsGetDefaultOnes) {
  TempDir dir;
  table::Table::create("T.DBF", {table::Field{"NAME", 'C', 12, 0, 0}, table::Field{"COUNT", 'N', 3, 0, 0}});
  TTable t;
  t.SetTableName("t.dbf");  // the file's case does not matter
  t.Open();
  ASSERT_EQ(t.Fields().size(), 2u);
  EXPECT_EQ(t.FieldByName("name")->Size(), 12);
  EXPECT_EQ(t.FieldByName("COUNT")->DataType(), ftFloat);
  EXPECT_EQ(MessageOf([&] { t.FieldByName("NOPE"); }), "Field 'NOPE' not found");
  t.Close();
  EXPECT_TRUE(t.Fields().empty());
}

// The characters table with one column changed from the table maker's.
class ColumnRule : public ::testing::TestWithParam<std::tuple<const char*, std::function<void(tools::TableLayout&)>, const char*>> {};

TEST_P(ColumnRule, BindsOrRefuses) {
  const auto& [name, change, expected] = GetParam();
  TempDir dir;
  tools::createTables(dir.path());
  std::filesystem::remove("CHAR.DBF");
  std::filesystem::remove("CHAR.FPT");
  std::filesystem::remove("CHAR.CDX");
  tools::TableLayout layout = tools::storyTableLayouts()[1];
  change(layout);
  table::Table::create("CHAR.DBF", layout.fields, layout.tags);
  StoryModel m;
  m.Stories->Open();
  EXPECT_EQ(MessageOf([&] { m.Chars->Open(); }), expected) << name;
  if (std::string(expected) != "(no error)") {
    EXPECT_FALSE(m.Chars->Active());
    EXPECT_EQ(MessageOf([&] { m.Chars->First(); }), "Cannot perform this operation on a closed dataset");
  }
}

table::Field& Column(tools::TableLayout& layout, const char* name) {
  for (auto& f : layout.fields)
    if (f.name == name) return f;
  throw std::runtime_error(name);
}

INSTANTIATE_TEST_SUITE_P(
    Chars, ColumnRule,
    ::testing::Values(
        std::make_tuple("as made", [](tools::TableLayout&) {}, "(no error)"),
        std::make_tuple("ALIAS 30", [](tools::TableLayout& l) { Column(l, "ALIAS").length = 30; },
                        "Field 'ALIAS' is not of the expected type"),
        std::make_tuple("NUMBER N 4", [](tools::TableLayout& l) { Column(l, "NUMBER").length = 4; },
                        "Field '#' is not of the expected type"),
        std::make_tuple("NUMBER N 4.1",
                        [](tools::TableLayout& l) {
                          Column(l, "NUMBER").length = 4;
                          Column(l, "NUMBER").decimals = 1;
                        },
                        "(no error)"),
        std::make_tuple("NUMBER N 5", [](tools::TableLayout& l) { Column(l, "NUMBER").length = 5; }, "(no error)"),
        std::make_tuple("NAME memo",
                        [](tools::TableLayout& l) {
                          Column(l, "NAME").type = 'M';
                          Column(l, "NAME").length = 10;
                        },
                        "Field 'NAME' is not of the expected type"),
        std::make_tuple("ROLE missing",
                        [](tools::TableLayout& l) {
                          std::erase_if(l.fields, [](const table::Field& f) { return f.name == "ROLE"; });
                        },
                        "Field 'ROLE' not found"),
        std::make_tuple("a further column",
                        [](tools::TableLayout& l) { l.fields.insert(l.fields.begin(), table::Field{"EXTRA", 'C', 5, 0, 0}); },
                        "(no error)"),
        std::make_tuple("no tag", [](tools::TableLayout& l) { l.tags.clear(); },
                        "CHAR.DBF: index tag 'StoryChara' not found"),
        std::make_tuple("tag on a text column",
                        [](tools::TableLayout& l) { l.tags = {table::TagSpec{"StoryChara", "NAME", "", false, false}}; },
                        "CHAR.DBF: the link column of index tag 'StoryChara' is not numeric")));

TEST(EngineErrors, SurfaceAsDataSetErrorsWithTheEnginesMessage) {
  TempDir dir;
  tools::createTables(dir.path());
  TTable missing;
  missing.SetTableName("NOPE.DBF");
  try {
    missing.Open();
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_TRUE(e.Message().contains("NOPE.DBF")) << e.Message().toStdString();
  }
  TTable first, second;
  first.SetTableName("STORY.DBF");
  second.SetTableName("STORY.DBF");
  first.Open();
  EXPECT_THROW(second.Open(), EDatabaseError);  // opened exclusively
  EXPECT_FALSE(second.Active());
}

}  // namespace
}  // namespace plotkit::testing
