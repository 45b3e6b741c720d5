// Owner and detail tables over the four story tables.
#include <gtest/gtest.h>

#include "story_model.h"

namespace plotkit::testing {
namespace {

class MasterDetail : public ::testing::Test {
 protected:
  void SetUp() override {
    tools::createTables(dir.path());
    m = std::make_unique<StoryModel>();
    m->OpenAll();
  }
  // Two stories (numbers 1 and 2); story 1 has characters 1 Ann and 2 Bob and
  // scenes 1..3, story 2 has character 3 Cid and scene 1.
  void Fill() {
    AddStory(*m, "One", 1);
    AddStory(*m, "Two", 2);
    m->Stories->First();
    AddChar(*m, 1, "Ann");
    AddChar(*m, 2, "Bob");
    AddScene(*m, 1, "one-a");
    AddScene(*m, 2, "one-b");
    AddScene(*m, 3, "one-c");
    m->Stories->Next();
    AddChar(*m, 3, "Cid");
    AddScene(*m, 1, "two-a");
    m->Stories->First();
  }
  TempDir dir;
  std::unique_ptr<StoryModel> m;
};

TEST_F(MasterDetail, EmptyOwnerShowsNoDetailRecords) {
  EXPECT_TRUE(m->Stories->IsEmpty());
  EXPECT_TRUE(m->Chars->IsEmpty());
  EXPECT_TRUE(m->Chars->EOF());
  EXPECT_TRUE(m->Scenes->IsEmpty());
  EXPECT_EQ(m->Apollo3->Count(), 0);
  EXPECT_EQ(m->CharsNAME->AsString(), "");
  EXPECT_EQ(m->CharsNUMBER->AsInteger(), 0);
}

TEST_F(MasterDetail, DetailFollowsOwnerAndStandsOnItsFirstRecord) {
  Fill();
  EXPECT_EQ(Column(*m->Chars, m->CharsNAME), QStringList({"Ann", "Bob"}));
  EXPECT_EQ(Column(*m->Scenes, m->ScenesLOCATION), QStringList({"one-a", "one-b", "one-c"}));
  m->Scenes->Last();
  m->Stories->Next();
  EXPECT_EQ(m->ScenesLOCATION->AsString(), "two-a");
  EXPECT_EQ(m->CharsNAME->AsString(), "Cid");
  EXPECT_EQ(m->Apollo3->Count(), 1);
  m->Stories->Prior();
  EXPECT_EQ(m->ScenesLOCATION->AsString(), "one-a");
  EXPECT_EQ(m->Apollo3->Count(), 3);
  EXPECT_EQ(m->Apollo2->RecCount(), 3);
}

TEST_F(MasterDetail, NewDetailRecordGetsTheOwnerNumberBeforeItsEventAndCountsAsUnchanged) {
  Fill();
  m->Stories->Next();
  int seen = -1;
  m->Scenes->OnNewRecord = [&](TDataset*) {
    seen = m->ScenesSTORY->AsInteger();
    m->ScenesNUMBER->SetAsInteger(m->Apollo3->Count() + 1);
  };
  m->Scenes->Insert();
  EXPECT_EQ(seen, 2);
  EXPECT_EQ(m->ScenesNUMBER->AsInteger(), 2);
  EXPECT_FALSE(m->Scenes->Modified());
  // Untouched, the new record is dropped by the next move.
  m->Scenes->First();
  EXPECT_EQ(m->Scenes->State(), dsBrowse);
  EXPECT_EQ(m->Apollo3->RecCount(), 4);
  // Touched, it is stored under the owner.
  m->Scenes->Insert();
  m->ScenesLOCATION->SetAsString("two-b");
  m->Scenes->First();
  EXPECT_EQ(m->Apollo3->RecCount(), 5);
  EXPECT_EQ(Column(*m->Scenes, m->ScenesLOCATION), QStringList({"two-a", "two-b"}));
}

TEST_F(MasterDetail, OwnerMoveDropsAnUntouchedNewDetailRecordSilently) {
  Fill();
  m->Chars->Insert();
  m->Stories->Next();
  EXPECT_EQ(m->StoriesNAME->AsString(), "Two");
  EXPECT_EQ(m->Chars->State(), dsBrowse);
  EXPECT_EQ(m->Apollo2->RecCount(), 3);
}

TEST_F(MasterDetail, OwnerMoveWithATouchedUnnamedDetailRecordFailsAndTheOwnerStays) {
  Fill();
  RecordingLink grid;
  grid.SetDataSource(m->DataSource2);
  m->Chars->Insert();
  m->CharsROLE->SetAsString("mentor");
  grid.Clear();
  try {
    m->Stories->Next();
    FAIL() << "the move went through";
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Message(), "Field 'NAME' must have a value");
  }
  EXPECT_TRUE(grid.log.contains("focus:NAME"));
  EXPECT_EQ(m->StoriesNAME->AsString(), "One");
  EXPECT_EQ(m->Chars->State(), dsInsert);
  EXPECT_EQ(m->CharsROLE->AsString(), "mentor");
  EXPECT_EQ(m->Apollo2->RecCount(), 3);
  // A name of blanks only is no name either; the failed post keeps the state.
  m->CharsNAME->SetAsString("   ");
  EXPECT_THROW(m->Chars->Post(), EDatabaseError);
  EXPECT_EQ(m->Chars->State(), dsInsert);
  m->CharsNAME->SetAsString("Dee");
  m->Stories->Next();
  EXPECT_EQ(m->Apollo2->RecCount(), 4);
}

TEST_F(MasterDetail, OwnerStateChangesSettleTheDetailsFirst) {
  Fill();
  // Edit of the owner posts a changed detail record...
  m->Scenes->Edit();
  m->ScenesLOCATION->SetAsString("one-a'");
  m->Stories->Edit();
  EXPECT_EQ(m->Scenes->State(), dsBrowse);
  EXPECT_EQ(m->ScenesLOCATION->AsString(), "one-a'");
  // ...and its cancel drops an unchanged one.
  m->Scenes->Edit();
  m->Stories->Cancel();
  EXPECT_EQ(m->Scenes->State(), dsBrowse);
  // Post and insert of the owner do the same.
  m->Stories->Edit();
  m->Chars->Edit();
  m->CharsALIAS->SetAsString("Annie");
  m->StoriesHERO->SetAsString("Ann");
  m->Stories->Post();
  EXPECT_EQ(m->Chars->State(), dsBrowse);
  EXPECT_EQ(m->CharsALIAS->AsString(), "Annie");
  m->Chars->Insert();
  m->Stories->Insert();
  EXPECT_EQ(m->Chars->State(), dsBrowse);
  EXPECT_EQ(m->Apollo2->RecCount(), 3);
}

TEST_F(MasterDetail, NewOwnerRecordShowsNoDetailsAndItsNumberRescopesThem) {
  Fill();
  m->Stories->OnNewRecord = [&](TDataset*) { m->StoriesNUMBER->SetAsInteger(m->Apollo1->RecCount() + 1); };
  m->Stories->Insert();
  EXPECT_TRUE(m->Chars->IsEmpty());
  EXPECT_EQ(m->Apollo2->Count(), 0);
  // Changing the owner's number moves the details to that number's records.
  m->StoriesNUMBER->SetAsInteger(2);
  EXPECT_EQ(m->CharsNAME->AsString(), "Cid");
  m->Stories->Cancel();
  EXPECT_EQ(m->CharsNAME->AsString(), "Ann");
}

TEST_F(MasterDetail, UnchangedOwnerValueLeavesTheDetailAlone) {
  Fill();
  m->Scenes->Next();
  RecordingLink sceneView;
  sceneView.SetDataSource(m->DataSource3);
  m->Stories->Edit();
  m->StoriesNUMBER->SetAsInteger(1);  // the same value
  m->StoriesNAME->SetAsString("One!");
  EXPECT_EQ(m->ScenesLOCATION->AsString(), "one-b");
  m->Stories->Post();
  EXPECT_EQ(m->ScenesLOCATION->AsString(), "one-b");
  EXPECT_FALSE(sceneView.log.contains("changed"));
}

TEST_F(MasterDetail, WalkOfTheOwnerUnderDisableControlsKeepsTheDetailsPendingRecord) {
  Fill();
  m->Chars->Next();
  m->Chars->Insert();
  RecordingLink charView;
  charView.SetDataSource(m->DataSource2);
  charView.Clear();
  m->Stories->DisableControls();
  const TBookmark mark = m->Stories->GetBookmark();
  m->Stories->First();
  while (!m->Stories->EOF()) m->Stories->Next();
  m->Stories->GotoBookmark(mark);
  m->Stories->EnableControls();
  EXPECT_EQ(m->Chars->State(), dsInsert);
  EXPECT_TRUE(charView.log.isEmpty()) << charView.Joined().toStdString();
  m->Chars->Cancel();
  EXPECT_EQ(m->CharsNAME->AsString(), "Bob");
}

TEST_F(MasterDetail, DetailCatchesUpOnceWhenTheOwnerEnablesControlsOnAnotherRecord) {
  Fill();
  RecordingLink charView;
  charView.SetDataSource(m->DataSource2);
  m->Stories->DisableControls();
  m->Stories->DisableControls();
  m->Stories->Next();
  m->Stories->EnableControls();
  EXPECT_EQ(m->CharsNAME->AsString(), "Ann");  // still suspended
  charView.Clear();
  m->Stories->EnableControls();
  EXPECT_EQ(m->CharsNAME->AsString(), "Cid");
  EXPECT_EQ(charView.log.count("changed"), 1) << charView.Joined().toStdString();
}

TEST_F(MasterDetail, RelationshipsFollowTheCharacterFromTheBindingOn) {
  Fill();
  // The character window opens the relationships before its data source is
  // bound to the characters table.
  TTable rel;
  TDataSource charForm;
  rel.SetTableName("relation.dbf");
  rel.SetIndexName("CharRel");
  rel.SetMasterSource(&charForm);
  rel.SetMasterFields("NUMBER");
  auto* person2 = MakeField<TStringField>(&rel, "RelationshipsPERSON2", "PERSON2", 30, "RELATED PERSON");
  MakeField<TFloatField>(&rel, "RelationshipsPERSON1", "PERSON1");
  m->Relationships.Close();
  rel.Open();
  charForm.SetDataSet(m->Chars);
  for (const char* other : {"Bob", "Cid"}) {
    rel.Insert();
    person2->SetAsString(other);
    rel.Post();
  }
  m->Chars->Next();
  EXPECT_TRUE(rel.IsEmpty());
  rel.Insert();
  person2->SetAsString("Ann");
  rel.Post();
  m->Chars->First();
  EXPECT_EQ(Column(rel, person2), QStringList({"Bob", "Cid"}));
  // A move of the stories moves the characters and so the relationships.
  m->Stories->Next();
  EXPECT_TRUE(rel.IsEmpty());
  m->Stories->First();
  m->Chars->Next();
  EXPECT_EQ(Column(rel, person2), QStringList({"Ann"}));
}

TEST_F(MasterDetail, FillingAListFromTheOwnerKeepsTheDetailsNewRecord) {
  Fill();
  m->Relationships.Insert();
  m->RelationshipsTYPE->SetAsString("rival");
  m->Relationships.Cancel();
  m->Relationships.Insert();  // begun, nothing entered yet
  // Settling the owner in browse state, then a walk of it under suspended
  // refresh that returns to the remembered record.
  m->Chars->CheckBrowseMode();
  TBookmark mark = m->Chars->GetBookmark();
  m->Chars->DisableControls();
  QStringList names;
  m->Chars->First();
  while (!m->Chars->EOF()) {
    names << m->CharsNAME->AsString();
    m->Chars->Next();
  }
  m->Chars->GotoBookmark(mark);
  m->Chars->FreeBookmark(mark);
  m->Chars->EnableControls();
  EXPECT_EQ(names, QStringList({"Ann", "Bob"}));
  EXPECT_EQ(m->CharsNAME->AsString(), "Ann");
  EXPECT_EQ(m->Relationships.State(), dsInsert);
  EXPECT_EQ(m->RelationshipsPERSON1->AsInteger(), 1);
}

TEST_F(MasterDetail, CountsPackAndRecall) {
  Fill();
  AddStory(*m, "Three", 3);
  m->Stories->First();
  m->Scenes->Next();
  m->Scenes->Delete();
  EXPECT_EQ(m->Apollo3->Count(), 2);
  EXPECT_EQ(m->Apollo3->RecCount(), 4);
  EXPECT_EQ(Column(*m->Scenes, m->ScenesLOCATION), QStringList({"one-a", "one-c"}));
  m->Stories->First();
  m->Stories->Delete();
  EXPECT_EQ(m->Apollo1->RecCount(), 3);
  EXPECT_EQ(m->Apollo1->Count(), 2);
  m->Stories->Last();
  m->Apollo1->Pack();
  EXPECT_EQ(m->Apollo1->RecCount(), 2);
  EXPECT_EQ(m->Apollo1->Count(), 2);
  EXPECT_EQ(m->StoriesNAME->AsString(), "Three");  // the table rereads its current record
  EXPECT_EQ(Column(*m->Stories, m->StoriesNAME), QStringList({"Two", "Three"}));
  m->Apollo1->Recall();  // the current record carries no mark: nothing changes
  EXPECT_EQ(m->Apollo1->Count(), 2);
  // With deleted records shown, a recall brings one back for good.
  m->ApolloEnv1->SetDeleted(false);
  m->Stories->First();
  m->Stories->Delete();
  EXPECT_EQ(m->Apollo1->Count(), 2);
  EXPECT_EQ(m->StoriesNAME->AsString(), "Two");
  m->Apollo1->Recall();
  m->ApolloEnv1->SetDeleted(true);
  EXPECT_EQ(m->Apollo1->Count(), 2);
}

TEST_F(MasterDetail, DeleteRemovesTheRecordCurrentWhenBeforeDeleteReturns) {
  Fill();
  // The renumbering walk: every later scene moves down by one, then the
  // table returns to the scene being deleted.
  m->Scenes->BeforeDelete = [&](TDataset*) {
    TBookmark mark = m->Scenes->GetBookmark();
    const int first = m->ScenesNUMBER->AsInteger() + 1;
    const int last = m->Apollo3->Count();
    for (int i = first; i <= last; ++i) {
      m->Scenes->First();
      while (!m->Scenes->EOF() && m->ScenesNUMBER->AsInteger() != i) m->Scenes->Next();
      m->Scenes->Edit();
      m->ScenesNUMBER->SetAsInteger(i - 1);
      m->Scenes->Post();
    }
    m->Scenes->GotoBookmark(mark);
    m->Scenes->FreeBookmark(mark);
  };
  m->Scenes->Next();
  // Deleted while edited: the walk starts from the number as edited.
  m->Scenes->Edit();
  m->ScenesNUMBER->SetAsInteger(2);
  m->ScenesLOCATION->SetAsString("doomed");
  m->Scenes->Delete();
  EXPECT_EQ(m->Scenes->State(), dsBrowse);
  QStringList seen;
  m->Scenes->First();
  while (!m->Scenes->EOF()) {
    seen << QString::number(m->ScenesNUMBER->AsInteger()) + m->ScenesLOCATION->AsString();
    m->Scenes->Next();
  }
  EXPECT_EQ(seen, QStringList({"1one-a", "2one-c"}));
}

TEST_F(MasterDetail, DeletingAStoryCascadesThroughItsDetails) {
  Fill();
  for (const char* other : {"Bob", "Cid"}) {
    m->Relationships.Insert();
    m->RelationshipsPERSON2->SetAsString(other);
    m->Relationships.Post();
  }
  m->Chars->BeforeDelete = [&](TDataset*) {
    m->Relationships.First();
    while (!m->Relationships.EOF()) m->Relationships.Delete();
  };
  m->Stories->BeforeDelete = [&](TDataset*) {
    m->Chars->First();
    while (!m->Chars->EOF()) m->Chars->Delete();
    m->Scenes->First();
    while (!m->Scenes->EOF()) m->Scenes->Delete();
  };
  m->Stories->Delete();
  EXPECT_EQ(m->StoriesNAME->AsString(), "Two");
  EXPECT_EQ(m->CharsNAME->AsString(), "Cid");
  EXPECT_EQ(m->Apollo1->Count(), 1);
  EXPECT_EQ(m->Apollo2->RecCount(), 3);
  m->Stories->Insert();
  m->StoriesNUMBER->SetAsInteger(1);  // the deleted story's number: its details are gone
  EXPECT_TRUE(m->Chars->IsEmpty());
  EXPECT_TRUE(m->Scenes->IsEmpty());
  m->Stories->Cancel();
  m->Chars->First();
  EXPECT_TRUE(m->Relationships.IsEmpty());
}

TEST_F(MasterDetail, ErrorInBeforeDeleteKeepsTheRecord) {
  Fill();
  m->Chars->BeforeDelete = [](TDataset*) { throw EDatabaseError("no"); };
  EXPECT_THROW(m->Chars->Delete(), EDatabaseError);
  EXPECT_EQ(m->Apollo2->Count(), 2);
  EXPECT_EQ(m->CharsNAME->AsString(), "Ann");
}

TEST_F(MasterDetail, PostLeavesTheRecordCurrentAtItsPlaceInTheTagOrder) {
  Fill();
  m->Scenes->Last();
  m->Scenes->Edit();
  m->ScenesNUMBER->SetAsInteger(0);
  m->Scenes->Post();
  EXPECT_EQ(m->ScenesLOCATION->AsString(), "one-c");
  m->Scenes->Next();
  EXPECT_EQ(m->ScenesLOCATION->AsString(), "one-a");
  m->Scenes->First();
  EXPECT_EQ(m->ScenesLOCATION->AsString(), "one-c");
}

}  // namespace
}  // namespace plotkit::testing
