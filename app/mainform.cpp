#include "app/mainform.h"

#include "app/aboutbox.h"
#include "forms/application.h"
#include "resources/images.h"
#include "screenplay/authorinfoform.h"
#include "workbench/charform.h"
#include "workbench/relform.h"
#include "workbench/sceneform.h"
#include "workbench/storyform.h"

namespace plotkit {

TMainForm* MainForm = nullptr;

TMainForm::TMainForm() {
  SetCaption(QStringLiteral("Plotkit"));
  SetFormStyle(fsMDIForm);
  SetIcon(MainIcon());
  SetBounds(41, 269, 570, 477);

  MainMenu1 = new TMainMenu(this);
  File1 = MainMenu1->Add(QStringLiteral("&File"));
  GenerateScreenplay = File1->Add(QStringLiteral("&Generate Screenplay..."), QStringLiteral("Ctrl+G"));
  N1 = File1->Add(QStringLiteral("-"));
  Exit = File1->Add(QStringLiteral("E&xit"), QStringLiteral("Alt+F4"));
  Settings1 = MainMenu1->Add(QStringLiteral("&Settings"));
  AuthorInfo1 = Settings1->Add(QStringLiteral("&Author Info..."), QStringLiteral("Ctrl+A"));
  Database1 = MainMenu1->Add(QStringLiteral("&Database"));
  Pack1 = Database1->Add(QStringLiteral("&Pack"));
  Recall1 = Database1->Add(QStringLiteral("&Recall"));
  Database1->SetVisible(false);
  Help2 = MainMenu1->Add(QStringLiteral("&Help"));
  Contents1 = Help2->Add(QStringLiteral("&Contents"), QStringLiteral("F1"));
  N2 = Help2->Add(QStringLiteral("-"));
  About1 = Help2->Add(QStringLiteral("&About..."));
  SetMenu(MainMenu1);

  GenerateScreenplay->OnClick = [this](QObject* s) { GenerateScreenplayClick(s); };
  Exit->OnClick = [this](QObject* s) { ExitClick(s); };
  AuthorInfo1->OnClick = [this](QObject* s) { AuthorInfo1Click(s); };
  Pack1->OnClick = [this](QObject* s) { Pack1Click(s); };
  Recall1->OnClick = [this](QObject* s) { Recall1Click(s); };
  Contents1->OnClick = [this](QObject* s) { Contents1Click(s); };
  About1->OnClick = [this](QObject* s) { About1Click(s); };

  OnCreate = [this](QObject* s) { FormCreate(s); };
  OnClose = [this](QObject* s, TCloseAction& a) { FormClose(s, a); };
}

void TMainForm::FormCreate(QObject*) {
  SetTop(0);
  SetLeft(0);
  SetVisible(false);
}

void TMainForm::GenerateScreenplayClick(QObject*) { StoryForm->WriteScreenplay(); }

void TMainForm::AuthorInfo1Click(QObject*) { AuthorInfoForm->ShowModal(); }

void TMainForm::Contents1Click(QObject*) { Application->HelpCommand(HELP_CONTENTS, 0); }

void TMainForm::ExitClick(QObject*) { Close(); }

void TMainForm::About1Click(QObject*) { AboutBox->ShowModal(); }

void TMainForm::OpenAllTables() {
  StoryForm->Stories->Open();
  StoryForm->Scenes->Open();
  StoryForm->Chars->Open();
  CharForm->Relationships->Open();
}

void TMainForm::Pack1Click(QObject*) {
  OpenAllTables();
  StoryForm->Apollo1->Pack();
}

void TMainForm::Recall1Click(QObject*) {
  OpenAllTables();
  StoryForm->Apollo1->Recall();
}

void TMainForm::FormClose(QObject*, TCloseAction&) {
  PostPendingChanges(StoryForm->DataSource1);
  PostPendingChanges(SceneForm->DataSource1);
  PostPendingChanges(CharForm->DataSource1);
  PostPendingChanges(RelForm->DataSource1);
}

}  // namespace plotkit
