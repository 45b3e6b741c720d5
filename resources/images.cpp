#include "resources/images.h"

namespace plotkit {

QPixmap ProgramPicture(const QString& name) {
  return QPixmap(QStringLiteral(":/plotkit/%1.xpm").arg(name));
}

QIcon MainIcon() { return QIcon(ProgramPicture(QStringLiteral("program"))); }

}  // namespace plotkit
