// FindKey: the first record of the scope, in the index's order, with the key
// a record of the given values would have; a pending record settled first.
#include <gtest/gtest.h>

#include "story_model.h"

namespace plotkit::testing {
namespace {

class FindKeyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tools::createTables(dir.path());
    m = std::make_unique<StoryModel>();
    m->OpenAll();
    AddStory(*m, "One", 1);
    AddStory(*m, "Two", 2);
    m->Stories->First();
    for (auto [number, location] : {std::pair{2, "b"}, {1, "a"}, {2, "c"}, {4, "d"}}) AddScene(*m, number, location);
    m->Stories->Last();
    AddScene(*m, 1, "other");
    m->Stories->First();
    m->Scenes->First();
  }
  bool Find(double number) { return m->Scenes->FindKey({{m->ScenesNUMBER, number}}); }
  QString Location() const { return m->ScenesLOCATION->AsString(); }

  TempDir dir;
  std::unique_ptr<StoryModel> m;
};

TEST_F(FindKeyTest, FindsTheFirstRecordOfTheKeyWithinTheScope) {
  EXPECT_TRUE(Find(2));
  EXPECT_EQ(Location(), "b") << "equal keys in record order";
  EXPECT_TRUE(Find(4));
  EXPECT_EQ(Location(), "d");
  EXPECT_FALSE(m->Scenes->EOF());
  // None bears 3: the table stays where it stood.
  EXPECT_FALSE(Find(3));
  EXPECT_EQ(Location(), "d");
  m->Scenes->Prior();
  EXPECT_EQ(Location(), "c") << "the position is whole after a failed search";
  // Story 2's scene of number 1 is outside the scope.
  EXPECT_TRUE(Find(1));
  EXPECT_EQ(Location(), "a");
}

TEST_F(FindKeyTest, SettlesAPendingRecordFirst) {
  ASSERT_TRUE(Find(4));
  m->Scenes->Edit();
  m->ScenesNUMBER->SetAsInteger(3);
  EXPECT_TRUE(Find(3));
  EXPECT_EQ(m->Scenes->State(), dsBrowse);
  EXPECT_EQ(Location(), "d");
  // An untouched edit is dropped.
  m->Scenes->Edit();
  EXPECT_FALSE(Find(4));
  EXPECT_EQ(m->Scenes->State(), dsBrowse);
}

}  // namespace
}  // namespace plotkit::testing
