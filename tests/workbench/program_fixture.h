// Runs the program's start-up in this process, in a temporary folder of its
// own: the tables there, the current directory set to it, the settings file
// in a folder of its own through XDG_CONFIG_HOME. Error boxes and modal
// dialogs are answered through the forms layer's hooks and recorded.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <QApplication>
#include <QFile>
#include <QString>
#include <QStringList>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "app/aboutbox.h"
#include "app/mainform.h"
#include "app/startprogram.h"
#include "forms/application.h"
#include "screenplay/authorinfoform.h"
#include "tables_fixture.h"
#include "tests/support/scratch_folder.h"
#include "workbench/charform.h"
#include "workbench/relform.h"
#include "workbench/sceneform.h"
#include "workbench/storyform.h"

namespace plotkit::testing {

inline TApplication& TestApplication() {
  static int argc = 1;
  static char name[] = "workbench_tests";
  static char* argv[] = {name, nullptr};
  static TApplication* application = new TApplication(argc, argv);
  return *application;
}

inline std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void WriteFile(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out << text;
}

class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TestApplication();
    folder_ = scratch_.path();
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(folder_);
    config_ = folder_ / "config";
    setenv("XDG_CONFIG_HOME", config_.c_str(), 1);
    TApplication::MessageBoxHook = [this](const TMessageBoxRequest& request) {
      errors_ << request.Text;
      captions_ << request.Caption;
      return QMessageBox::Ok;
    };
  }

  void TearDown() override {
    ShutDown();
    TApplication::MessageBoxHook = nullptr;
    TForm::ShowModalHook = nullptr;
    std::filesystem::current_path(previous_);
  }

  // Start-up up to the running message loop: the seven windows created, the
  // frame shown as the loop shows it.
  void StartUp() {
    CreateProgramWindows();
    MainForm->SetVisible(true);
    MainForm->Show();
    QApplication::processEvents();
  }

  // The program's end: the windows destroyed last first, their destroy steps
  // run, the global references cleared.
  void ShutDown() {
    Application->DestroyForms();
    QApplication::processEvents();
  }

  // The story window rebuilds its scene list whenever it becomes active; with
  // the scenes table closed (its opening failed, or an earlier table's did),
  // each rebuild reports the closed table. The errors of start-up without
  // those reports, having checked that they come exactly when the scenes
  // table is closed.
  QStringList OpeningErrors() const {
    const QString closed = QStringLiteral("Cannot perform this operation on a closed dataset.");
    QStringList opening = errors_;
    const bool reported = opening.removeAll(closed) > 0;
    EXPECT_EQ(reported, StoryForm != nullptr && !StoryForm->Scenes->Active()) << errors_.join("\n").toStdString();
    return opening;
  }

  std::filesystem::path IniPath() const { return config_ / "Plotkit.INI"; }
  void WriteIni(const std::string& text) { WriteFile(IniPath(), text); }

  ScratchFolder scratch_{"plotkit-workbench"};
  std::filesystem::path folder_;
  std::filesystem::path previous_;
  std::filesystem::path config_;
  QStringList errors_;
  QStringList captions_;
};

}  // namespace plotkit::testing
