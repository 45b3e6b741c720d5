// Helpers for the windows' data components: the tables with their persistent
// field objects, data sources and record-count components that a window owns.
#pragma once

#include <QString>

#include "dataset/apollo.h"
#include "dataset/dataset.h"
#include "dataset/ttable.h"
#include "forms/componentlist.h"

namespace plotkit {

// A table of the story database: FoxPro type, opened exclusively, in the
// current directory; a detail when `master` is given (linked by its owner's
// NUMBER through the tag `index`).
TTable* NewTable(TComponentList& owner, const QString& name, const QString& fileName,
                 const QString& index = QString(), TDataSource* master = nullptr);
TDataSource* NewDataSource(TComponentList& owner, const QString& name, TDataset* dataSet);
TApollo* NewApollo(TComponentList& owner, TDataSource* source);

// How a field object differs from its defaults.
struct FieldOptions {
  QString label;          // display label; the column name when empty
  int displayWidth = 0;   // a grid's width in characters; the default when 0
  bool required = false;
  bool visible = true;

  FieldOptions& Label(const char* text) { label = QString::fromLatin1(text); return *this; }
  FieldOptions& Width(int characters) { displayWidth = characters; return *this; }
  FieldOptions& Required() { required = true; return *this; }
  FieldOptions& Hidden() { visible = false; return *this; }
};

// Persistent field objects, named table plus column. A size of 0 leaves a
// string field at its default size.
TStringField* AddStringField(TTable* table, const char* column, int size = 0,
                             const FieldOptions& options = {});
TFloatField* AddFloatField(TTable* table, const char* column, const FieldOptions& options = {});
TBlobField* AddBlobField(TTable* table, const char* column, const FieldOptions& options = {});

}  // namespace plotkit
