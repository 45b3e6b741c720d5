#include "dataset/inifile.h"

// UTF-8 passes through as bytes; the text is checked before it is loaded.
#define SI_NO_CONVERSION
#include <SimpleIni.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>

#include "dataset/exceptions.h"
#include "table/codepage.h"

namespace plotkit {

namespace {

constexpr int kMaxValue = 255;

// The file's text as UTF-8; a file that is not valid UTF-8 is Windows-1252.
std::string ReadAsUtf8(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  const QByteArray bytes = file.readAll();
  QStringDecoder decoder(QStringDecoder::Utf8);
  const QString decoded = decoder.decode(bytes);
  if (!decoder.hasError()) return bytes.toStdString();
  return table::toUtf8(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())), 1252);
}

void Load(CSimpleIniA& ini, const QString& path) {
  ini.SetUnicode(true);
  ini.SetMultiKey(true);  // so that the first of two equal keys can win
  ini.SetSpaces(false);   // written as key=value, the way the file's own lines are
  const std::string text = ReadAsUtf8(path);
  if (!text.empty()) ini.LoadData(text);
}

QString Unquote(QString value) {
  value = value.trimmed();
  if (value.size() >= 2) {
    const QChar first = value.front();
    if ((first == u'"' || first == u'\'') && value.back() == first) value = value.mid(1, value.size() - 2);
  }
  return value;
}

}  // namespace

TIniFile::TIniFile(const QString& fileName) : fileName_(fileName) {}

QString TIniFile::SettingsDirectory() {
  const QString xdg = qEnvironmentVariable("XDG_CONFIG_HOME");
  if (!xdg.isEmpty() && QDir::isAbsolutePath(xdg)) return xdg;
  return QDir::homePath() + QStringLiteral("/.config");
}

QString TIniFile::Path() const {
  if (fileName_.contains(u'/')) return fileName_;
  const QDir dir(SettingsDirectory());
  if (dir.exists(fileName_)) return dir.filePath(fileName_);
  // The name is matched without regard to case, as on the system it comes from.
  const QStringList entries = dir.entryList(QDir::Files | QDir::Hidden);
  for (const QString& entry : entries)
    if (entry.compare(fileName_, Qt::CaseInsensitive) == 0) return dir.filePath(entry);
  return dir.filePath(fileName_);
}

QString TIniFile::ReadString(const QString& section, const QString& key, const QString& defaultValue) const {
  CSimpleIniA ini;
  Load(ini, Path());
  const char* value = ini.GetValue(section.toStdString().c_str(), key.toStdString().c_str(), nullptr);
  if (!value) return defaultValue;
  return Unquote(QString::fromUtf8(value)).left(kMaxValue);
}

void TIniFile::WriteString(const QString& section, const QString& key, const QString& value) {
  const QString path = Path();
  const QString bareName = QFileInfo(fileName_).fileName();
  const auto fail = [&] { return EIniFileError(QStringLiteral("Unable to write to %1").arg(bareName)); };
  CSimpleIniA ini;
  Load(ini, path);
  if (ini.SetValue(section.toStdString().c_str(), key.toStdString().c_str(),
                   value.left(kMaxValue).toStdString().c_str(), nullptr, true) < 0)
    throw fail();
  std::string text;
  if (ini.Save(text) < 0) throw fail();
  if (!QDir().mkpath(QFileInfo(path).absolutePath())) throw fail();
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) throw fail();
  file.write(text.data(), static_cast<qint64>(text.size()));
  if (!file.commit()) throw fail();
}

}  // namespace plotkit
