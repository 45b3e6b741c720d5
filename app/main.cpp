// Plotkit: a story-development workbench for screenwriters.
#include <QApplication>

#include "app/startprogram.h"
#include "forms/application.h"
#include "resources/images.h"

int main(int argc, char** argv) {
  plotkit::TApplication application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Plotkit"));
  QApplication::setWindowIcon(plotkit::MainIcon());
  return plotkit::StartProgram();
}
