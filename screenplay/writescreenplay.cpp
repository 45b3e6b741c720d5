// The Generate Screenplay command: the current story written as an RTF
// screenplay, a title page and then one block for each of its scenes.
#include <memory>

#include "dataset/textfile.h"
#include "screenplay/clock.h"
#include "screenplay/screenplaywriter.h"
#include "workbench/sceneform.h"
#include "workbench/storyform.h"

namespace plotkit {

void TStoryForm::WriteScreenplay() {
  TScreenplayWriter writer;
  SaveDialog1->SetFileName(TScreenplayWriter::ProposedFileName(StoriesNAME->AsString()));
  if (!SaveDialog1->Execute()) return;

  // The file is closed however the command ends, keeping what was written.
  TTextFile file;
  CreateTextFile(file, SaveDialog1->FileName());
  CheckFileResult(file);

  const auto author = [this](const char* key) {
    return SettingsFile->ReadString(QStringLiteral("Registration"), QString::fromLatin1(key), QString());
  };
  writer.BuildTitlePage({.StoryName = StoriesNAME->AsString(),
                         .Author = author("Author"),
                         .Street = author("Street"),
                         .CityStateZip = author("CityStateZip"),
                         .Phone = author("Phone"),
                         .Year = CurrentDate().year()});
  WriteTextBlock(file, writer.Block());
  WriteLineEnd(file);
  CheckFileResult(file);
  writer.EmptyBlock();

  writer.BeginScenes();
  // The scene window's text control follows the table, so the walk leaves
  // the controls live; the table stays on the story's last scene.
  Scenes->First();
  while (!Scenes->EOF()) {
    {
      const TDBMemo* text = SceneForm->MemoText;
      const int length = text->GetTextLen();
      const std::unique_ptr<QChar[]> copy(new QChar[static_cast<size_t>(length) + 1]);
      text->GetTextBuf(copy.get(), length + 1);
      writer.BuildScene(ScenesLOCATION->AsString(), copy.get());
    }
    WriteTextBlock(file, writer.Block());
    WriteLineEnd(file);
    CheckFileResult(file);
    writer.EmptyBlock();
    Scenes->Next();
  }

  WriteTextBlock(file, TScreenplayWriter::ClosingLine);
  WriteLineEnd(file);
  CheckFileResult(file);
  CloseTextFile(file);
  CheckFileResult(file);
}

}  // namespace plotkit
