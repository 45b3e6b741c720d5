// The program's entry: the application's title and help file, the seven
// windows in their fixed order, then the message loop.
#pragma once

namespace plotkit {

// Sets the title and the help file and creates the windows, each in its
// global reference: MainForm, StoryForm, SceneForm, CharForm, RelForm,
// AuthorInfoForm, AboutBox. Everything of start-up but the message loop.
void CreateProgramWindows();

// The whole program: CreateProgramWindows, then the message loop until the
// main window closes, then the windows destroyed last first. Returns the
// exit code, 0. Needs the application object to exist.
int StartProgram();

}  // namespace plotkit
