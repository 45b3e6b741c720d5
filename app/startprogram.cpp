#include "app/startprogram.h"

#include "app/aboutbox.h"
#include "app/mainform.h"
#include "forms/application.h"
#include "screenplay/authorinfoform.h"
#include "workbench/charform.h"
#include "workbench/relform.h"
#include "workbench/sceneform.h"
#include "workbench/storyform.h"

namespace plotkit {

void CreateProgramWindows() {
  Application->SetTitle(QStringLiteral("Plotkit"));
  Application->SetHelpFile(QStringLiteral("PLOTKIT.HLP"));
  Application->CreateForm(MainForm);
  Application->CreateForm(StoryForm);
  Application->CreateForm(SceneForm);
  Application->CreateForm(CharForm);
  Application->CreateForm(RelForm);
  Application->CreateForm(AuthorInfoForm);
  Application->CreateForm(AboutBox);
}

int StartProgram() {
  CreateProgramWindows();
  Application->Run();
  return 0;
}

}  // namespace plotkit
