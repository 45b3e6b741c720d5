#include "workbench/components.h"

namespace plotkit {

TTable* NewTable(TComponentList& owner, const QString& name, const QString& fileName,
                 const QString& index, TDataSource* master) {
  TTable* table = owner.Make<TTable>();
  table->SetName(name);
  table->SetTableType(ttSXFOX);
  table->SetExclusive(true);
  table->SetTableName(fileName);
  if (!index.isEmpty()) table->SetIndexName(index);
  if (master != nullptr) {
    table->SetMasterSource(master);
    table->SetMasterFields(QStringLiteral("NUMBER"));
  }
  return table;
}

TDataSource* NewDataSource(TComponentList& owner, const QString& name, TDataset* dataSet) {
  TDataSource* source = owner.Make<TDataSource>();
  source->SetName(name);
  if (dataSet != nullptr) source->SetDataSet(dataSet);
  return source;
}

TApollo* NewApollo(TComponentList& owner, TDataSource* source) {
  TApollo* apollo = owner.Make<TApollo>();
  apollo->SetDataSource(source);
  return apollo;
}

namespace {

template <class F>
F* AddField(TTable* table, const char* column, const FieldOptions& options) {
  F* field = new F(table);
  const QString columnName = QString::fromLatin1(column);
  field->SetName(table->Name() + columnName);
  field->SetFieldName(columnName);
  if (!options.label.isEmpty()) field->SetDisplayLabel(options.label);
  if (options.displayWidth > 0) field->SetDisplayWidth(options.displayWidth);
  field->SetRequired(options.required);
  field->SetVisible(options.visible);
  return field;
}

}  // namespace

TStringField* AddStringField(TTable* table, const char* column, int size, const FieldOptions& options) {
  TStringField* field = AddField<TStringField>(table, column, options);
  if (size > 0) field->SetSize(size);
  return field;
}

TFloatField* AddFloatField(TTable* table, const char* column, const FieldOptions& options) {
  return AddField<TFloatField>(table, column, options);
}

TBlobField* AddBlobField(TTable* table, const char* column, const FieldOptions& options) {
  return AddField<TBlobField>(table, column, options);
}

}  // namespace plotkit
