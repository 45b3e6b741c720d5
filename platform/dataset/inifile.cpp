#include "dataset/inifile.h"

// UTF-8 passes through as bytes; the text is checked before it is loaded.
#define SI_NO_CONVERSION
#include <SimpleIni.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>
#include <algorithm>
#include <optional>
#include <string_view>
#include <vector>

#include "dataset/exceptions.h"
#include "table/codepage.h"

namespace plotkit {

namespace {

constexpr int kMaxValue = 255;

// The file's text as UTF-8; a file that is not valid UTF-8 is Windows-1252.
// A missing file is empty; nothing when the file is there but unreadable.
std::optional<std::string> ReadFileAsUtf8(const QString& path) {
  QFile file(path);
  if (!file.exists()) return std::string();
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  const QByteArray bytes = file.readAll();
  if (file.error() != QFileDevice::NoError) return std::nullopt;
  QStringDecoder decoder(QStringDecoder::Utf8);
  const QString decoded = decoder.decode(bytes);
  if (!decoder.hasError()) return bytes.toStdString();
  return table::toUtf8(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())), 1252);
}

std::string ReadAsUtf8(const QString& path) { return ReadFileAsUtf8(path).value_or(std::string()); }

void Load(CSimpleIniA& ini, const QString& path) {
  ini.SetUnicode(true);
  ini.SetMultiKey(true);  // so that the first of two equal keys can win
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

std::string_view Trim(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

bool SameName(std::string_view a, const std::string& b) {
  return QString::fromUtf8(a.data(), static_cast<qsizetype>(a.size()))
             .compare(QString::fromStdString(b), Qt::CaseInsensitive) == 0;
}

// The file's text with one key set. Only the key's own line changes: the
// first line of that key in the first section of that name, as the reader
// finds it. A missing key goes after the section's last key, a missing
// section at the end of the file. Every other line, its line end included,
// stays as it was.
std::string SetKeyInText(const std::string& text, const std::string& section, const std::string& key,
                         const std::string& value) {
  static constexpr std::string_view kBom = "\xEF\xBB\xBF";
  const size_t start = std::string_view(text).substr(0, kBom.size()) == kBom ? kBom.size() : 0;
  const std::string eol = text.find("\r\n") != std::string::npos ? "\r\n" : "\n";
  std::vector<std::string> lines;  // each with its line end
  for (size_t at = start; at < text.size();) {
    const size_t end = text.find('\n', at);
    const size_t next = end == std::string::npos ? text.size() : end + 1;
    lines.push_back(text.substr(at, next - at));
    at = next;
  }
  const auto ending = [](const std::string& line) {
    if (line.size() >= 2 && line.compare(line.size() - 2, 2, "\r\n") == 0) return line.size() - 2;
    if (!line.empty() && line.back() == '\n') return line.size() - 1;
    return line.size();
  };

  int sectionLine = -1, lastKeyLine = -1, keyLine = -1;
  bool inSection = false;
  for (int i = 0; i < static_cast<int>(lines.size()); ++i) {
    const std::string_view line = Trim(lines[i]);
    if (!line.empty() && line.front() == '[') {
      if (inSection) break;
      const size_t close = line.find(']');
      inSection = SameName(Trim(line.substr(1, close == std::string_view::npos ? line.npos : close - 1)), section);
      if (inSection) sectionLine = i;
      continue;
    }
    if (!inSection || line.empty() || line.front() == ';' || line.front() == '#') continue;
    const size_t equals = line.find('=');
    if (equals == std::string_view::npos) continue;
    if (SameName(Trim(line.substr(0, equals)), key)) {
      keyLine = i;
      break;
    }
    lastKeyLine = i;
  }

  if (keyLine >= 0) {
    std::string& line = lines[keyLine];
    const std::string_view trimmed = Trim(line);
    const std::string name(Trim(trimmed.substr(0, trimmed.find('='))));
    const size_t end = ending(line);
    line = name + "=" + value + (end < line.size() ? line.substr(end) : eol);
  } else {
    // The line a new entry follows ends with a line end of its own.
    const auto closeLine = [&](int i) {
      if (i >= 0 && ending(lines[i]) == lines[i].size()) lines[i] += eol;
    };
    if (sectionLine >= 0) {
      const int after = std::max(sectionLine, lastKeyLine);
      closeLine(after);
      lines.insert(lines.begin() + after + 1, key + "=" + value + eol);
    } else {
      const int last = static_cast<int>(lines.size()) - 1;
      closeLine(last);
      if (last >= 0 && !Trim(lines[last]).empty()) lines.push_back(eol);
      lines.push_back("[" + section + "]" + eol);
      lines.push_back(key + "=" + value + eol);
    }
  }
  std::string result = text.substr(0, start);
  for (const std::string& line : lines) result += line;
  return result;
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
  // A file that cannot be read would lose its other settings if replaced.
  const std::optional<std::string> old = ReadFileAsUtf8(path);
  if (!old) throw fail();
  const std::string text =
      SetKeyInText(*old, section.toStdString(), key.toStdString(), value.left(kMaxValue).toStdString());
  if (!QDir().mkpath(QFileInfo(path).absolutePath())) throw fail();
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) throw fail();
  file.write(text.data(), static_cast<qint64>(text.size()));
  // A write the device cut short (a full disk, a file size limit) is not
  // reported by the save file's commit; its size shows it, and the old file
  // stays as it was.
  if (file.size() != static_cast<qint64>(text.size())) {
    file.cancelWriting();
    throw fail();
  }
  if (!file.commit()) throw fail();
}

}  // namespace plotkit
