#pragma once
#include "platform/base/Errors.h"

#include <QString>
#include <QStringList>

// A file that cannot be written, or a text that cannot stand on one line.
class EIniFileException : public EQuivaneError
{
public:
    using EQuivaneError::EQuivaneError;
};

// An INI file of sections and "key=value" lines. Keys and values are written
// exactly as given, without escaping or trimming ("Name [rdInteger] =2");
// reading trims blanks around keys and values. Section and key names compare
// without regard to letter case. Lines that are not touched stay as they are.
//
// Every write goes to disk at once (atomically), unless it falls between
// BeginUpdate() and EndUpdate(), which write once at the end. Reads see the
// file again when it changed on disk.
class TIniFile
{
public:
    explicit TIniFile(const QString &fileName);
    ~TIniFile();
    TIniFile(const TIniFile &) = delete;
    TIniFile &operator=(const TIniFile &) = delete;

    const QString &FileName() const { return m_fileName; }

    bool SectionExists(const QString &section);
    bool ValueExists(const QString &section, const QString &ident);
    QString ReadString(const QString &section, const QString &ident, const QString &def);
    int ReadInteger(const QString &section, const QString &ident, int def);
    bool ReadBool(const QString &section, const QString &ident, bool def);
    // The section names, in file order.
    void ReadSections(QStringList &sections);
    // The keys of one section, in file order.
    void ReadSection(const QString &section, QStringList &idents);
    // "key=value" for every line of the section, in file order.
    void ReadSectionValues(const QString &section, QStringList &lines);

    // Raise EIniFileException when the file cannot be written or a text
    // holds a line break (the key also must not hold "=").
    void WriteString(const QString &section, const QString &ident, const QString &value);
    void WriteInteger(const QString &section, const QString &ident, int value);
    void WriteBool(const QString &section, const QString &ident, bool value);
    void DeleteKey(const QString &section, const QString &ident);
    void EraseSection(const QString &section);

    void BeginUpdate();
    void EndUpdate();
    // Writes pending changes now.
    void UpdateFile();

private:
    void reloadIfChanged();
    void changed();
    qsizetype sectionLine(const QString &section) const;
    // Index of the line after the section's last line (next header or end).
    qsizetype sectionEnd(qsizetype headerLine) const;
    qsizetype keyLine(qsizetype headerLine, const QString &ident) const;
    static bool isHeader(const QString &line, QString *name = nullptr);
    static bool splitKeyLine(const QString &line, QString &key, QString &value);

    QString m_fileName;
    QStringList m_lines;
    qint64 m_loadedSize = -1;
    qint64 m_loadedMtime = -1;
    int m_updateLevel = 0;
    bool m_dirty = false;
};
