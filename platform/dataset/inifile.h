// A settings file in the private-profile (INI) format.
//
// Sections and keys are found without regard to case; values are read
// trimmed, with one pair of enclosing quotes removed; of two equal keys the
// first wins. Writing a key keeps the rest of the file. The file is UTF-8; a
// file that is not valid UTF-8 is read as Windows-1252. A bare file name lies
// in the settings directory ($XDG_CONFIG_HOME, else ~/.config).
#pragma once

#include <QString>

namespace plotkit {

class TIniFile {
 public:
  // Touches no file.
  explicit TIniFile(const QString& fileName);

  const QString& FileName() const { return fileName_; }
  // The file's path on disk.
  QString Path() const;

  // The value (at most 255 characters), or the default when the file,
  // section or key is missing. Never fails.
  QString ReadString(const QString& section, const QString& key, const QString& defaultValue) const;
  // Writes the value (at most 255 characters are kept); raises EIniFileError
  // "Unable to write to %s" (the file's bare name) when the file cannot be
  // written.
  void WriteString(const QString& section, const QString& key, const QString& value);

  // The settings directory for bare names.
  static QString SettingsDirectory();

 private:
  QString fileName_;
};

}  // namespace plotkit
