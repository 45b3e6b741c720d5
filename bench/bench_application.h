// The application object of a benchmark of the program's windows: made once,
// on Qt's offscreen platform unless QT_QPA_PLATFORM names another.
#pragma once

#include <stdlib.h>

#include <QByteArray>
#include <QMessageBox>
#include <QString>
#include <QtGlobal>
#include <filesystem>

#include "forms/application.h"

namespace plotkit::bench {

inline TApplication& BenchApplication() {
  static int argc = 1;
  static char name[] = "plotkit_bench";
  static char* argv[] = {name, nullptr};
  static TApplication* application = [] {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    return new TApplication(argc, argv);
  }();
  return *application;
}

// Makes `dir` the program's folder and its settings folder, every error box
// answered OK with its text kept in `error`; gives back the folder it left.
inline std::filesystem::path EnterProgramFolder(const std::filesystem::path& dir, QString& error) {
  std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(dir);
  setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
  TApplication::MessageBoxHook = [&error](const TMessageBoxRequest& request) {
    error = request.Text;
    return QMessageBox::Ok;
  };
  return previous;
}

inline void LeaveProgramFolder(const std::filesystem::path& previous) {
  TApplication::MessageBoxHook = nullptr;
  std::filesystem::current_path(previous);
}

}  // namespace plotkit::bench
