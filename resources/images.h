// The program's icons and pictures, compiled in as Qt resources.
#pragma once

#include <QIcon>
#include <QPixmap>
#include <QString>

namespace plotkit {

// The picture of the given name: "program" (32x32, the program icon),
// "about" (48x48, the about box picture), "story", "scene", "character",
// "relationship" (32x32 window icons), "hero" (16x16, the hero picture).
// A null pixmap for an unknown name.
QPixmap ProgramPicture(const QString& name);

// The program icon, "MAINICON".
QIcon MainIcon();

}  // namespace plotkit
