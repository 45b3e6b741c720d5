// The hero: the hero box's list of the story's full names, the hero field
// change that makes a newly named hero one of the story's characters, and
// the hero picture, which leads to the hero's character or to a new one.
#include "workbench/charform.h"
#include "workbench/storyform.h"
#include "workbench/tablewalk.h"

namespace plotkit {

namespace {

// Puts the characters table on the first of the story's characters, in the
// order of its tag, whose full name is `name` exactly; false when none is.
bool FindCharacterNamed(TDataset& chars, const TField& fullName, const QString& name) {
  chars.First();
  while (!chars.EOF()) {
    if (fullName.AsString() == name) return true;
    chars.Next();
  }
  return false;
}

}  // namespace

void TStoryForm::BoxHeroDropDown(QObject*) {
  WalkAndReturn(
      *Chars, [this] { BoxHero->Clear(); },
      [this] {
        Chars->First();
        while (!Chars->EOF()) {
          BoxHero->Items().Add(CharsNAME->AsString());
          Chars->Next();
        }
      });
}

void TStoryForm::StoriesHEROChange(TField*) {
  WalkAndReturn(
      *Chars, [] {},
      [this] {
        const QString hero = BoxHero->Text();
        if (FindCharacterNamed(*Chars, *CharsNAME, hero)) return;
        Chars->Insert();
        CharsNAME->SetAsString(hero);
        Chars->Post();
        BoxHero->Items().Add(hero);
      });
}

void TStoryForm::Image1Click(QObject*) {
  if (BoxHero->ItemIndex() == -1 || !FindCharacterNamed(*Chars, *CharsNAME, BoxHero->Text()))
    Chars->Insert();
  plotkit::BringForward(CharForm);
}

}  // namespace plotkit
