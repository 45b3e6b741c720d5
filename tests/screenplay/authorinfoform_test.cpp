// The author details dialog: its layout, what it reads at start-up and what
// its OK button stores.
#include <QAccessible>
#include <QTest>
#include <functional>

#include "dataset/inifile.h"
#include "program_fixture.h"
#include "tests/support/file_size_limit.h"

namespace plotkit::testing {
namespace {

class AuthorInfoTest : public ProgramTest {
 protected:
  void StartWith(const std::string& ini) {
    if (!ini.empty()) WriteIni(ini);
    MakeTables();
    StartUp();
    ASSERT_TRUE(errors_.isEmpty()) << errors_.join("\n").toStdString();
  }

  // Shows the dialog modally, answered by `answer`; returns its modal result.
  int ShowAnswered(const std::function<void(TAuthorInfoForm&)>& answer) {
    TForm::ShowModalHook = [&](TForm& form) {
      ASSERT_EQ(&form, AuthorInfoForm);
      answer(*AuthorInfoForm);
    };
    MainForm->AuthorInfo1->Click();
    TForm::ShowModalHook = nullptr;
    return AuthorInfoForm->ModalResult();
  }

  QString Stored(const char* key) const {
    return TIniFile(QStringLiteral("Plotkit.INI")).ReadString("Registration", key, "<missing>");
  }

  std::vector<TEdit*> Edits() const {
    return {AuthorInfoForm->AuthorEdit, AuthorInfoForm->StreetEdit, AuthorInfoForm->CityStateZipEdit,
            AuthorInfoForm->PhoneEdit};
  }
};

const std::string kStored =
    "[Registration]\nAuthor=Ann Writer\nStreet=12 Harbour Road\nCityStateZip=Dover, NH\nPhone=555 12 34\n";

TEST_F(AuthorInfoTest, LayoutAsTheWriterSeesIt) {
  StartWith("");
  TAuthorInfoForm* f = AuthorInfoForm;
  EXPECT_EQ(f->Caption(), "Author Information");
  EXPECT_EQ(f->FormStyle(), fsNormal);
  EXPECT_EQ(f->BorderStyle(), bsSizeable);
  EXPECT_EQ(f->BorderIcons(), biSystemMenu | biMinimize | biMaximize);
  EXPECT_EQ((std::vector<int>{f->Left(), f->Top(), f->Width(), f->Height()}), (std::vector<int>{44, 157, 411, 323}));
  EXPECT_EQ(f->LabelInfo->Caption(), "This information will show up on the title page of your screenplays:");

  // Four rows in the panel, below the label, each a label beside its edit.
  const struct {
    TLabel* label;
    TEdit* edit;
    const char* caption;
  } rows[] = {{f->LabelName, f->AuthorEdit, "Name"},
              {f->LabelStreet, f->StreetEdit, "Street"},
              {f->LabelCityStateZip, f->CityStateZipEdit, "City/State/Zip"},
              {f->LabelPhone, f->PhoneEdit, "Phone"}};
  int previousTop = -1;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.caption);
    EXPECT_EQ(row.label->Caption(), row.caption);
    EXPECT_EQ(row.label->parentWidget(), f->Panel1);
    EXPECT_EQ(row.edit->parentWidget(), f->Panel1);
    EXPECT_LT(row.label->Left() + row.label->Width(), row.edit->Left() + 1);
    EXPECT_GT(row.edit->Top(), previousTop);
    previousTop = row.edit->Top();
    EXPECT_EQ(row.edit->accessibleName(), row.caption);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(row.edit)->text(QAccessible::Name), row.caption);
  }
  EXPECT_GT(f->Panel1->Top(), f->LabelInfo->Top() + f->LabelInfo->Height() - 1);

  // One button, OK, below the panel: the default button with the check mark.
  EXPECT_EQ(f->findChildren<TButton*>(), QList<TButton*>{f->OKButton});
  EXPECT_EQ(f->OKButton->Kind(), bkOK);
  EXPECT_EQ(f->OKButton->Caption(), "OK");
  EXPECT_FALSE(f->OKButton->icon().isNull());
  EXPECT_TRUE(f->OKButton->Default());
  EXPECT_EQ(f->OKButton->ModalResult(), mrOk);
  EXPECT_GT(f->OKButton->Top(), f->Panel1->Top() + f->Panel1->Height() - 1);
  EXPECT_EQ(QAccessible::queryAccessibleInterface(f->OKButton)->text(QAccessible::Name), "OK");

  // Tab order: the button, then the edits from the name to the phone.
  std::vector<QWidget*> order{f->OKButton};
  for (QWidget* w = f->OKButton->nextInFocusChain(); w != f->OKButton && order.size() < 10;
       w = w->nextInFocusChain())
    if (w->focusPolicy() & Qt::TabFocus) order.push_back(w);
  EXPECT_EQ(order, (std::vector<QWidget*>{f->OKButton, f->AuthorEdit, f->StreetEdit, f->CityStateZipEdit,
                                          f->PhoneEdit}));
  EXPECT_EQ(f->ActiveControl(), f->OKButton);
}

TEST_F(AuthorInfoTest, WithNoSettingsFileTheEditsStartEmptyAndOkStoresFourEmptyKeys) {
  StartWith("");
  for (TEdit* edit : Edits()) EXPECT_EQ(edit->Text(), "");
  EXPECT_FALSE(std::filesystem::exists(IniPath()));
  EXPECT_EQ(ShowAnswered([](TAuthorInfoForm& f) { f.OKButton->click(); }), mrOk);
  EXPECT_TRUE(errors_.isEmpty()) << errors_.join("\n").toStdString();
  EXPECT_FALSE(AuthorInfoForm->Visible());
  const std::string text = ReadFile(IniPath());
  EXPECT_NE(text.find("[Registration]"), std::string::npos) << text;
  for (const char* line : {"\nAuthor=\n", "\nStreet=\n", "\nCityStateZip=\n", "\nPhone=\n"})
    EXPECT_NE(text.find(line), std::string::npos) << line << " in " << text;
}

TEST_F(AuthorInfoTest, TheKeysAreReadOnceAtStartUp) {
  StartWith(kStored);
  std::vector<QString> shown;
  for (TEdit* edit : Edits()) shown.push_back(edit->Text());
  EXPECT_EQ(shown, (std::vector<QString>{"Ann Writer", "12 Harbour Road", "Dover, NH", "555 12 34"}));
  EXPECT_EQ(AuthorInfoForm->SettingsFile, nullptr);

  // A later change of the file does not reach the edits.
  WriteIni("[Registration]\nAuthor=Someone Else\n");
  ShowAnswered([](TAuthorInfoForm& f) { EXPECT_EQ(f.AuthorEdit->Text(), "Ann Writer"); });
}

TEST_F(AuthorInfoTest, OkStoresEveryEditsFirst255Characters) {
  StartWith(kStored + "[Other]\nKeep=this\n");
  const QString longName = QString(200, u'a') + QString(100, u'b');
  EXPECT_EQ(ShowAnswered([&](TAuthorInfoForm& f) {
              f.AuthorEdit->setFocus();
              QTest::keyClicks(f.AuthorEdit, "x");
              f.AuthorEdit->SetText(longName);
              f.StreetEdit->SetText(u"Stra\u00dfe 1 \u0141\u00f3d\u017a"_qs);
              f.CityStateZipEdit->SetText("");
              f.OKButton->click();
            }),
            mrOk);
  EXPECT_TRUE(errors_.isEmpty()) << errors_.join("\n").toStdString();
  EXPECT_EQ(Stored("Author"), longName.left(255));
  EXPECT_EQ(Stored("Street"), u"Stra\u00dfe 1 \u0141\u00f3d\u017a"_qs);
  EXPECT_EQ(Stored("CityStateZip"), "");
  EXPECT_EQ(Stored("Phone"), "555 12 34");
  EXPECT_EQ(TIniFile("Plotkit.INI").ReadString("Other", "Keep", ""), "this");
}

TEST_F(AuthorInfoTest, EnterInAnyEditStoresAndCloses) {
  StartWith(kStored);
  for (TEdit* edit : Edits()) {
    SCOPED_TRACE(edit->accessibleName().toStdString());
    const QString typed = "typed in " + edit->accessibleName();
    EXPECT_EQ(ShowAnswered([&](TAuthorInfoForm&) {
                edit->setFocus();
                edit->SetText(typed);
                QTest::keyClick(edit, Qt::Key_Return);
              }),
              mrOk);
    EXPECT_FALSE(AuthorInfoForm->Visible());
  }
  EXPECT_TRUE(errors_.isEmpty()) << errors_.join("\n").toStdString();
  EXPECT_EQ(Stored("Author"), "typed in Name");
  EXPECT_EQ(Stored("Street"), "typed in Street");
  EXPECT_EQ(Stored("CityStateZip"), "typed in City/State/Zip");
  EXPECT_EQ(Stored("Phone"), "typed in Phone");
}

TEST_F(AuthorInfoTest, EscapeLeavesTheDialogOpenAndClosingItStoresNothing) {
  StartWith(kStored);
  const std::string before = ReadFile(IniPath());
  const int result = ShowAnswered([](TAuthorInfoForm& f) {
    f.AuthorEdit->setFocus();
    f.AuthorEdit->SetText("Not confirmed");
    QTest::keyClick(f.AuthorEdit, Qt::Key_Escape);
    EXPECT_EQ(f.ModalResult(), mrNone);
    EXPECT_TRUE(f.Visible());
    QTest::keyClick(f.OKButton, Qt::Key_Escape);
    EXPECT_EQ(f.ModalResult(), mrNone);
    // The system menu's Close.
    f.close();
  });
  EXPECT_EQ(result, mrCancel);
  EXPECT_FALSE(AuthorInfoForm->Visible());
  EXPECT_TRUE(errors_.isEmpty()) << errors_.join("\n").toStdString();
  EXPECT_EQ(ReadFile(IniPath()), before);

  // The next showing shows what was typed, not what is stored.
  ShowAnswered([](TAuthorInfoForm& f) { EXPECT_EQ(f.AuthorEdit->Text(), "Not confirmed"); });
  EXPECT_EQ(ReadFile(IniPath()), before);
}

TEST_F(AuthorInfoTest, AFailedWriteAtStreetStopsThereAndTheDialogClosesAllTheSame) {
  StartWith(kStored);
  // The file with the new name in place of the old one is as large as a
  // write may make it; the longer street does not fit.
  const QString author = "Ann B. Writer";
  const auto limit = std::filesystem::file_size(IniPath()) + author.size() - QString("Ann Writer").size();
  const int result = ShowAnswered([&](TAuthorInfoForm& f) {
    f.AuthorEdit->SetText(author);
    f.StreetEdit->SetText("1 Much Longer Street Than Before");
    f.CityStateZipEdit->SetText("Elsewhere");
    f.PhoneEdit->SetText("000");
    const FileSizeLimit refuse(limit);
    f.OKButton->click();
  });
  EXPECT_EQ(result, mrOk);
  EXPECT_FALSE(AuthorInfoForm->Visible());
  EXPECT_EQ(errors_, QStringList{"Unable to write to Plotkit.INI."});
  EXPECT_EQ(captions_, QStringList{"Plotkit"});
  EXPECT_EQ(AuthorInfoForm->SettingsFile, nullptr);
  EXPECT_EQ(Stored("Author"), author);
  EXPECT_EQ(Stored("Street"), "12 Harbour Road");
  EXPECT_EQ(Stored("CityStateZip"), "Dover, NH");
  EXPECT_EQ(Stored("Phone"), "555 12 34");
}

}  // namespace
}  // namespace plotkit::testing
