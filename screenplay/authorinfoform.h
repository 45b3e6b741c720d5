// The author details dialog: the writer's name and address for the title
// page of a screenplay, kept in section "Registration" of the settings file.
#pragma once

#include <memory>

#include "dataset/inifile.h"
#include "forms/form.h"

namespace plotkit {

class TAuthorInfoForm : public TForm {
  Q_OBJECT

 public:
  TAuthorInfoForm();
  ~TAuthorInfoForm() override;

  TLabel* LabelInfo;
  TPanel* Panel1;
  TLabel* LabelName;
  TEdit* AuthorEdit;
  TLabel* LabelStreet;
  TEdit* StreetEdit;
  TLabel* LabelCityStateZip;
  TEdit* CityStateZipEdit;
  TLabel* LabelPhone;
  TEdit* PhoneEdit;
  TBitBtn* OKButton;

  // "Plotkit.INI", made for each use and freed after it.
  std::unique_ptr<TIniFile> SettingsFile;

  // Shows the stored values.
  void FormCreate(QObject* Sender);
  // Stores the four values.
  void OKButtonClick(QObject* Sender);
};

extern TAuthorInfoForm* AuthorInfoForm;

}  // namespace plotkit
