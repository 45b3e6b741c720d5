#include "screenplay/authorinfoform.h"

#include <QScopeGuard>
#include <QWidget>

namespace plotkit {

TAuthorInfoForm* AuthorInfoForm = nullptr;

namespace {

const QString kSection = QStringLiteral("Registration");

// Makes the settings-file object for one use; the guard frees it however the
// use ends.
auto UseSettingsFile(std::unique_ptr<TIniFile>& file) {
  file = std::make_unique<TIniFile>(QStringLiteral("Plotkit.INI"));
  return qScopeGuard([&file] { file.reset(); });
}

}  // namespace

TAuthorInfoForm::TAuthorInfoForm() {
  SetCaption(QStringLiteral("Author Information"));
  SetBounds(44, 157, 411, 323);

  QWidget* client = ClientArea();
  LabelInfo = new TLabel(client, QStringLiteral("This information will show up on the title page of your screenplays:"));
  LabelInfo->setWordWrap(true);
  LabelInfo->SetBounds(8, 8, 385, 32);

  Panel1 = new TPanel(client);
  Panel1->SetBounds(8, 48, 385, 180);

  const auto row = [this](int top, const QString& caption, TLabel*& label, TEdit*& edit) {
    label = new TLabel(Panel1, caption);
    label->SetBounds(16, top + 4, 104, 16);
    edit = new TEdit(Panel1);
    edit->SetBounds(128, top, 240, 24);
    edit->setAccessibleName(caption);
    label->setBuddy(edit);
  };
  row(16, QStringLiteral("Name"), LabelName, AuthorEdit);
  row(56, QStringLiteral("Street"), LabelStreet, StreetEdit);
  row(96, QStringLiteral("City/State/Zip"), LabelCityStateZip, CityStateZipEdit);
  row(136, QStringLiteral("Phone"), LabelPhone, PhoneEdit);

  OKButton = new TBitBtn(client, bkOK);
  OKButton->SetBounds(168, 244, 75, 28);
  OKButton->setAccessibleName(OKButton->Caption());

  // The button first, then the edits from the name to the phone.
  QWidget::setTabOrder(OKButton, AuthorEdit);
  QWidget::setTabOrder(AuthorEdit, StreetEdit);
  QWidget::setTabOrder(StreetEdit, CityStateZipEdit);
  QWidget::setTabOrder(CityStateZipEdit, PhoneEdit);
  SetActiveControl(OKButton);

  OKButton->OnClick = [this](QObject* s) { OKButtonClick(s); };
  OnCreate = [this](QObject* s) { FormCreate(s); };
}

TAuthorInfoForm::~TAuthorInfoForm() = default;

void TAuthorInfoForm::FormCreate(QObject*) {
  const auto release = UseSettingsFile(SettingsFile);
  TIniFile& settings = *SettingsFile;
  AuthorEdit->SetText(settings.ReadString(kSection, QStringLiteral("Author"), QString()));
  StreetEdit->SetText(settings.ReadString(kSection, QStringLiteral("Street"), QString()));
  CityStateZipEdit->SetText(settings.ReadString(kSection, QStringLiteral("CityStateZip"), QString()));
  PhoneEdit->SetText(settings.ReadString(kSection, QStringLiteral("Phone"), QString()));
}

void TAuthorInfoForm::OKButtonClick(QObject*) {
  // The button has set the modal result already, so the dialog closes even
  // when a write fails; the keys after the failing one are not written.
  const auto release = UseSettingsFile(SettingsFile);
  TIniFile& settings = *SettingsFile;
  settings.WriteString(kSection, QStringLiteral("Author"), AuthorEdit->Text().left(255));
  settings.WriteString(kSection, QStringLiteral("Street"), StreetEdit->Text().left(255));
  settings.WriteString(kSection, QStringLiteral("CityStateZip"), CityStateZipEdit->Text().left(255));
  settings.WriteString(kSection, QStringLiteral("Phone"), PhoneEdit->Text().left(255));
}

}  // namespace plotkit
