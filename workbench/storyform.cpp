#include "workbench/storyform.h"

#include <QIcon>
#include <QScopeGuard>

#include "resources/images.h"
#include "workbench/charform.h"
#include "workbench/sceneform.h"

namespace plotkit {

TStoryForm* StoryForm = nullptr;

TStoryForm::TStoryForm() : TPopupEditMenu(this) {
  SetCaption(QStringLiteral("Story"));
  SetFormStyle(fsMDIChild);
  // No system menu: the title bar shows only the caption, and a close
  // request only minimises the window.
  SetBorderIcons(biMinimize);
  SetPosition(poDefault);
  SetIcon(QIcon(ProgramPicture(QStringLiteral("story"))));

  SaveDialog1 = components_.Make<TSaveDialog>(this);

  auto* strip = new QWidget(ClientArea());
  LayOutTopStrip(strip);
  TabbedNotebook1 = new TTabbedNotebook(ClientArea());
  TabbedNotebook1->setObjectName(QStringLiteral("TabbedNotebook1"));
  TabbedNotebook1->setAccessibleName(Caption());  // its tabs carry the pages' names
  for (const char* page : {"Main", "Outline", "Notes", "Characters", "Scenes"})
    TabbedNotebook1->AddPage(QString::fromLatin1(page));
  LayOutMainPage(TabbedNotebook1->Page(QStringLiteral("Main")));
  LayOutOutlinePage(TabbedNotebook1->Page(QStringLiteral("Outline")));
  LayOutNotesPage(TabbedNotebook1->Page(QStringLiteral("Notes")));
  LayOutCharactersPage(TabbedNotebook1->Page(QStringLiteral("Characters")));
  LayOutScenesPage(TabbedNotebook1->Page(QStringLiteral("Scenes")));
  FillClientArea(this, strip, TabbedNotebook1);

  SetEvents();
  SetVisible(true);
}

TStoryForm::~TStoryForm() { DestroyControls(this); }

void TStoryForm::SetEvents() {
  OnCreate = [this](QObject* s) { FormCreate(s); };
  OnDestroy = [this](QObject* s) { FormDestroy(s); };
  OnActivate = [this](QObject* s) { FormActivate(s); };
  OnDeactivate = [this](QObject* s) { FormDeactivate(s); };

  DBNavigator1->OnClick = [this](QObject* s, TNavigateBtn b) { DBNavigator1Click(s, b); };
  DBGrid1->OnDblClick = [this](QObject* s) { DBGrid1DblClick(s); };
  BoxScenes->OnClick = [this](QObject* s) { BoxScenesClick(s); };
  BoxScenes->OnDblClick = [this](QObject* s) { BoxScenesDblClick(s); };
  BoxHero->OnDropDown = [this](QObject* s) { BoxHeroDropDown(s); };
  Image1->OnClick = [this](QObject* s) { Image1Click(s); };
  ButtonMoveUp->OnClick = [this](QObject* s) { ButtonMoveUpClick(s); };
  ButtonMoveDown->OnClick = [this](QObject* s) { ButtonMoveDownClick(s); };

  StoriesHERO->OnChange = [this](TField* f) { StoriesHEROChange(f); };
  Stories->OnNewRecord = [this](TDataset* d) { StoriesNewRecord(d); };
  Stories->BeforeDelete = [this](TDataset* d) { StoriesBeforeDelete(d); };
  Chars->OnNewRecord = [this](TDataset* d) { CharsNewRecord(d); };
  Chars->BeforeDelete = [this](TDataset* d) { CharsBeforeDelete(d); };
  Scenes->OnNewRecord = [this](TDataset* d) { ScenesNewRecord(d); };
  Scenes->BeforeDelete = [this](TDataset* d) { ScenesBeforeDelete(d); };
}

void TStoryForm::FormCreate(QObject*) {
  SettingsFile = std::make_unique<TIniFile>(QStringLiteral("Plotkit.INI"));
  OpenTables();
  const QString remembered =
      SettingsFile->ReadString(QStringLiteral("Settings"), QStringLiteral("Story"), QString());
  // The walk suspends the story's controls and detail tables, so that only
  // the story found moves them (once, when the refresh resumes).
  {
    Stories->DisableControls();
    const auto resume = qScopeGuard([this] { Stories->EnableControls(); });
    Stories->First();
    while (!Stories->EOF()) {
      if (StoriesNAME->AsString() == remembered) break;
      Stories->Next();
    }
  }
  TabbedNotebook1->SetActivePage(QStringLiteral("Main"));
  SetLeft(3);
  SetTop(3);
  SetWidth(434);
  SetHeight(340);
}

void TStoryForm::FormDestroy(QObject*) {
  // The file object goes whatever the write does.
  std::unique_ptr<TIniFile> settings = std::move(SettingsFile);
  if (!settings) return;
  // A stories table that never opened has no current story: the name box is
  // empty then, and writing it would lose the story remembered from the last
  // run.
  if (!Stories->Active()) return;
  settings->WriteString(QStringLiteral("Settings"), QStringLiteral("Story"), EditName->Text().left(255));
}

// Storing the story first stores the changed controls' text, so a changed
// hero box runs the hero field change here.
void TStoryForm::FormDeactivate(QObject*) { PostPendingChanges(DataSource1); }

// The first click of the double click has made the clicked character or
// scene current.
void TStoryForm::DBGrid1DblClick(QObject*) { plotkit::BringForward(CharForm); }

void TStoryForm::BoxScenesDblClick(QObject*) { plotkit::BringForward(SceneForm); }

}  // namespace plotkit
