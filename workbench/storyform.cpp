#include "workbench/storyform.h"

#include "resources/images.h"
#include "workbench/components.h"

namespace plotkit {

TStoryForm* StoryForm = nullptr;

TStoryForm::TStoryForm() {
  SetCaption(QStringLiteral("Story"));
  SetFormStyle(fsMDIChild);
  SetBorderIcons(biMinimize);
  SetPosition(poDefault);
  SetIcon(QIcon(ProgramPicture(QStringLiteral("story"))));

  ApolloEnv1 = components_.Make<TApolloEnv>();
  ApolloEnv1->SetDeleted(true);

  Stories = NewTable(components_, QStringLiteral("Stories"), QStringLiteral("STORY.DBF"));
  StoriesNAME = AddStringField(Stories, "NAME", 50);
  StoriesCATEGORY = AddStringField(Stories, "CATEGORY");
  StoriesCONCEPT = AddBlobField(Stories, "CONCEPT");
  StoriesOUTLINE = AddBlobField(Stories, "OUTLINE");
  StoriesNOTES = AddBlobField(Stories, "NOTES");
  StoriesNUMBER = AddFloatField(Stories, "NUMBER");
  StoriesHERO = AddStringField(Stories, "HERO", 30);
  DataSource1 = NewDataSource(components_, QStringLiteral("DataSource1"), Stories);

  Chars = NewTable(components_, QStringLiteral("Chars"), QStringLiteral("CHAR.DBF"), QStringLiteral("StoryChara"), DataSource1);
  CharsNUMBER = AddFloatField(Chars, "NUMBER", FieldOptions().Label("#").Hidden());
  CharsNAME = AddStringField(Chars, "NAME", 30, FieldOptions().Width(30).Required());
  CharsALIAS = AddStringField(Chars, "ALIAS", 0, FieldOptions().Width(12));
  CharsROLE = AddStringField(Chars, "ROLE", 30, FieldOptions().Width(16));
  CharsPHYS_DESC = AddStringField(Chars, "PHYS_DESC", 100, FieldOptions().Hidden());
  CharsPERSONALIT = AddStringField(Chars, "PERSONALIT", 255, FieldOptions().Hidden());
  CharsOCCUPATION = AddStringField(Chars, "OCCUPATION", 50, FieldOptions().Hidden());
  CharsCHANGE = AddStringField(Chars, "CHANGE", 100, FieldOptions().Hidden());
  CharsBACKGROUND = AddBlobField(Chars, "BACKGROUND", FieldOptions().Hidden());
  CharsOUTER_MOTI = AddStringField(Chars, "OUTER_MOTI", 100, FieldOptions().Hidden());
  CharsOUTER_CONF = AddStringField(Chars, "OUTER_CONF", 100, FieldOptions().Hidden());
  CharsINNER_MOTI = AddStringField(Chars, "INNER_MOTI", 100, FieldOptions().Hidden());
  CharsINNER_CONF = AddStringField(Chars, "INNER_CONF", 100, FieldOptions().Hidden());
  CharsNOTES = AddBlobField(Chars, "NOTES", FieldOptions().Hidden());
  CharsSTORY = AddFloatField(Chars, "STORY", FieldOptions().Hidden());
  DataSource2 = NewDataSource(components_, QStringLiteral("DataSource2"), Chars);

  Scenes = NewTable(components_, QStringLiteral("Scenes"), QStringLiteral("SCENE.DBF"), QStringLiteral("StoryScene"), DataSource1);
  ScenesNUMBER = AddFloatField(Scenes, "NUMBER", FieldOptions().Label("#"));
  ScenesLOCATION = AddStringField(Scenes, "LOCATION", 50);
  ScenesOUTLINE = AddBlobField(Scenes, "OUTLINE");
  ScenesNOTES = AddBlobField(Scenes, "NOTES");
  ScenesTEXT = AddBlobField(Scenes, "TEXT");
  ScenesSTORY = AddFloatField(Scenes, "STORY");
  DataSource3 = NewDataSource(components_, QStringLiteral("DataSource3"), Scenes);

  Apollo1 = NewApollo(components_, DataSource1);
  Apollo2 = NewApollo(components_, DataSource2);
  Apollo3 = NewApollo(components_, DataSource3);

  TabbedNotebook1 = new TTabbedNotebook(ClientArea());
  for (const char* page : {"Main", "Outline", "Notes", "Characters", "Scenes"})
    TabbedNotebook1->AddPage(QString::fromLatin1(page));
  QWidget* main = TabbedNotebook1->Page(QStringLiteral("Main"));
  LabelName = new TLabel(main, QStringLiteral("Name"));
  LabelName->SetBounds(8, 8, 80, 16);
  EditName = new TDBEdit(main);
  EditName->SetBounds(8, 24, 300, 24);
  EditName->SetDataSource(DataSource1);
  EditName->SetDataField(QStringLiteral("NAME"));
  FillClientArea(this, TabbedNotebook1);

  SetVisible(true);
  OnCreate = [this](QObject* s) { FormCreate(s); };
  OnDestroy = [this](QObject* s) { FormDestroy(s); };
}

TStoryForm::~TStoryForm() { DestroyControls(this); }

void TStoryForm::FormCreate(QObject*) {
  SettingsFile = std::make_unique<TIniFile>(QStringLiteral("Plotkit.INI"));
  Stories->Open();
  Chars->Open();
  Scenes->Open();
  const QString remembered =
      SettingsFile->ReadString(QStringLiteral("Settings"), QStringLiteral("Story"), QString());
  // The walk suspends the story's controls and detail tables, so that only
  // the story found moves them (once, when the refresh resumes).
  Stories->DisableControls();
  const std::unique_ptr<TDataset, void (*)(TDataset*)> resume(Stories, [](TDataset* d) {
    d->EnableControls();
  });
  Stories->First();
  while (!Stories->EOF()) {
    if (StoriesNAME->AsString() == remembered) break;
    Stories->Next();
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

void TStoryForm::WriteScreenplay() {}

}  // namespace plotkit
