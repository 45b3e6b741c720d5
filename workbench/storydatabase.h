// The story database as the story window holds it: the stories, characters
// and scenes tables with their field objects, their three data sources, one
// record-count component for each data source and the engine environment.
// The characters and scenes are details of the current story, linked by its
// NUMBER through the tags "StoryChara" and "StoryScene". The other windows
// bind their data sources to these tables, so a move in one window is a move
// in all.
//
// The tables are made closed; OpenTables opens them in the order the
// program does. The window sets the tables' and fields' events.
#pragma once

#include "dataset/apollo.h"
#include "dataset/dataset.h"
#include "dataset/ttable.h"
#include "forms/componentlist.h"

namespace plotkit {

class TStoryDatabase {
 public:
  TStoryDatabase();
  TStoryDatabase(const TStoryDatabase&) = delete;
  TStoryDatabase& operator=(const TStoryDatabase&) = delete;
  ~TStoryDatabase();

  // Opens the stories, characters and scenes tables, in that order; the
  // first that fails ends the opening with its error.
  void OpenTables();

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

 private:
  TComponentList data_;
};

}  // namespace plotkit
