// Helpers for the windows' layouts: the tables with their persistent field
// objects, data sources and record-count components that a window owns, and
// the window's own icon and client area.
#pragma once

#include <QPixmap>
#include <QString>
#include <functional>
#include <utility>
#include <vector>

#include "dataset/apollo.h"
#include "dataset/dataset.h"
#include "dataset/ttable.h"

class QWidget;

namespace plotkit {

class TForm;

// The non-visual components of a window, destroyed last made first.
class TComponentList {
 public:
  TComponentList() = default;
  TComponentList(const TComponentList&) = delete;
  TComponentList& operator=(const TComponentList&) = delete;
  ~TComponentList() { Clear(); }

  template <class T, class... Args>
  T* Make(Args&&... args) {
    T* component = new T(std::forward<Args>(args)...);
    destroy_.push_back([component] { delete component; });
    return component;
  }
  void Clear();

 private:
  std::vector<std::function<void()>> destroy_;
};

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

// The layout common to the scene, character and relationship windows: an MDI
// child with the system menu and a minimise button, its own icon (one of the
// program's pictures), visible and minimised.
void SetUpRecordWindow(TForm* form, const QString& caption, const QString& picture);
// Lays `control` over the whole of the form's client area.
void FillClientArea(TForm* form, QWidget* control);
// Destroys the controls of the form's client area, before the data
// components they are bound to.
void DestroyControls(TForm* form);

}  // namespace plotkit
