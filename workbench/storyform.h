// The story window: the hub of the workbench. It owns the stories,
// characters and scenes tables with their data sources, the record-count
// components and the settings file, which the other windows share.
#pragma once

#include <memory>

#include "dataset/apollo.h"
#include "dataset/dataset.h"
#include "dataset/inifile.h"
#include "dataset/ttable.h"
#include "forms/dbcontrols.h"
#include "forms/form.h"
#include "workbench/components.h"

namespace plotkit {

class TStoryForm : public TForm {
  Q_OBJECT

 public:
  TStoryForm();
  ~TStoryForm() override;

  TTabbedNotebook* TabbedNotebook1;
  TLabel* LabelName;
  TDBEdit* EditName;

  // Deleted records hidden for every table; in force before any table opens.
  TApolloEnv* ApolloEnv1;

  TTable* Stories;
  TStringField* StoriesNAME;
  TStringField* StoriesCATEGORY;
  TBlobField* StoriesCONCEPT;
  TBlobField* StoriesOUTLINE;
  TBlobField* StoriesNOTES;
  TFloatField* StoriesNUMBER;
  TStringField* StoriesHERO;

  TTable* Chars;
  TFloatField* CharsNUMBER;
  TStringField* CharsNAME;
  TStringField* CharsALIAS;
  TStringField* CharsROLE;
  TStringField* CharsPHYS_DESC;
  TStringField* CharsPERSONALIT;
  TStringField* CharsOCCUPATION;
  TStringField* CharsCHANGE;
  TBlobField* CharsBACKGROUND;
  TStringField* CharsOUTER_MOTI;
  TStringField* CharsOUTER_CONF;
  TStringField* CharsINNER_MOTI;
  TStringField* CharsINNER_CONF;
  TBlobField* CharsNOTES;
  TFloatField* CharsSTORY;

  TTable* Scenes;
  TFloatField* ScenesNUMBER;
  TStringField* ScenesLOCATION;
  TBlobField* ScenesOUTLINE;
  TBlobField* ScenesNOTES;
  TBlobField* ScenesTEXT;
  TFloatField* ScenesSTORY;

  TDataSource* DataSource1;  // Stories
  TDataSource* DataSource2;  // Chars
  TDataSource* DataSource3;  // Scenes
  TApollo* Apollo1;          // on DataSource1
  TApollo* Apollo2;          // on DataSource2
  TApollo* Apollo3;          // on DataSource3

  // "Plotkit.INI": lives as long as the window.
  std::unique_ptr<TIniFile> SettingsFile;

  void FormCreate(QObject* Sender);
  void FormDestroy(QObject* Sender);
  // The Generate Screenplay command.
  void WriteScreenplay();

 private:
  TComponentList components_;
};

extern TStoryForm* StoryForm;

}  // namespace plotkit
