// The four story tables with their field objects and links, on a fresh
// folder of tables made by the table maker, for the data-set tests.
#pragma once

#include <gtest/gtest.h>

#include <QString>
#include <QStringList>
#include <filesystem>
#include <ostream>
#include <memory>
#include <string>
#include <type_traits>

#include "dataset/apollo.h"
#include "dataset/dataset.h"
#include "dataset/ttable.h"
#include "tools/story_tables.h"
#include "tests/support/scratch_folder.h"
#include "workbench/storydatabase.h"

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }
inline void PrintTo(const QStringList& list, std::ostream* out) {
  *out << '{' << list.join(QStringLiteral(", ")).toStdString() << '}';
}
QT_END_NAMESPACE

namespace plotkit::testing {

// A fresh folder that is the current directory while the object lives.
class TempDir : public CurrentScratchFolder {
 public:
  TempDir() : CurrentScratchFolder("plotkit-dataset") {}
};

// Records what a data link hears, one word per notification.
class RecordingLink : public TDataLink {
 public:
  QStringList log;
  bool takeFocus = false;
  void Clear() { log.clear(); }
  QString Joined() const { return log.join(' '); }

 protected:
  void ActiveChanged() override { log << (Active() ? "active" : "inactive"); }
  void EditingChanged() override { log << (Editing() ? "editing" : "browsing"); }
  void DataSetChanged() override { log << "changed"; }
  void DataSetScrolled(int distance) override { log << QStringLiteral("scrolled:%1").arg(distance); }
  void RecordChanged(TField* field) override { log << (field ? "field:" + field->FieldName() : QStringLiteral("record")); }
  void UpdateData() override { log << "update"; }
  void CheckBrowseMode() override { log << "check"; }
  bool FocusControl(TField* field) override {
    log << "focus:" + field->FieldName();
    return takeFocus;
  }
};

template <class F>
F* MakeField(TDataset* owner, const char* name, const char* column, int size = 0, const char* label = nullptr) {
  auto* field = new F(owner);
  field->SetName(QString::fromLatin1(name));
  field->SetFieldName(QString::fromLatin1(column));
  if constexpr (std::is_same_v<F, TStringField>)
    if (size) field->SetSize(size);
  if (label) field->SetDisplayLabel(QString::fromLatin1(label));
  return field;
}

// The story database as the story window holds it, with the character
// window's relationships table as a detail of its characters.
struct StoryModel : TStoryDatabase {
  TTable Relationships;
  TDataSource RelSource;
  TStringField* RelationshipsTYPE;
  TFloatField* RelationshipsPERSON1;
  TStringField* RelationshipsPERSON2;

  StoryModel() {
    Relationships.SetTableName("relation.dbf");
    Relationships.SetTableType(ttSXFOX);
    Relationships.SetExclusive(true);
    RelationshipsTYPE = MakeField<TStringField>(&Relationships, "RelationshipsTYPE", "TYPE");
    MakeField<TStringField>(&Relationships, "RelationshipsDESCRIP", "DESCRIP", 255);
    MakeField<TStringField>(&Relationships, "RelationshipsCHANGE", "CHANGE", 255);
    RelationshipsPERSON1 = MakeField<TFloatField>(&Relationships, "RelationshipsPERSON1", "PERSON1");
    RelationshipsPERSON2 =
        MakeField<TStringField>(&Relationships, "RelationshipsPERSON2", "PERSON2", 30, "RELATED PERSON");
    RelSource.SetDataSet(&Relationships);
    Relationships.SetIndexName("CharRel");
    Relationships.SetMasterSource(DataSource2);
    Relationships.SetMasterFields("NUMBER");
  }

  void OpenAll() {
    OpenTables();
    Relationships.Open();
  }
};

// Appends one record to a table through its data set.
inline void AddStory(StoryModel& m, const QString& name, int number) {
  m.Stories->Insert();
  m.StoriesNAME->SetAsString(name);
  m.StoriesNUMBER->SetAsInteger(number);
  m.Stories->Post();
}

inline void AddScene(StoryModel& m, int number, const QString& location) {
  m.Scenes->Insert();
  m.ScenesNUMBER->SetAsInteger(number);
  m.ScenesLOCATION->SetAsString(location);
  m.Scenes->Post();
}

inline void AddChar(StoryModel& m, int number, const QString& name) {
  m.Chars->Insert();
  m.CharsNUMBER->SetAsInteger(number);
  m.CharsNAME->SetAsString(name);
  m.Chars->Post();
}

// The values of one field over the data set's records, from the first.
inline QStringList Column(TDataset& ds, TField* field) {
  QStringList values;
  ds.First();
  while (!ds.EOF()) {
    values << field->AsString();
    ds.Next();
  }
  return values;
}

}  // namespace plotkit::testing
