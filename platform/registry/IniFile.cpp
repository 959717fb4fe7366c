/*
 * Keeps the whole INI file as a list of text lines and answers each lookup by scanning that list,
 * without an index of sections or keys. Reads and edits call reloadIfChanged() before they find a
 * header with sectionLine() and a key below it with keyLine(). Edits alter the list and end in
 * changed(), which saves through UpdateFile() or leaves the change pending while a BeginUpdate()
 * is open. Line indexes hold only until the next edit or reload, so they are looked up anew in
 * each call.
 */
#include "platform/registry/IniFile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>

namespace {

bool hasLineBreak(const QString &s)
{
    return s.contains(QLatin1Char('\r')) || s.contains(QLatin1Char('\n'));
}

[[noreturn]] void throwInvalid(const QString &fileName, const QString &what)
{
    throw EIniFileException(QStringLiteral("Error INI 2"),
                            QStringLiteral("\"%1\" kan niet worden geschreven: %2.")
                                .arg(QDir::toNativeSeparators(fileName), what));
}

} // namespace

TIniFile::TIniFile(const QString &fileName) : m_fileName(fileName)
{
    reloadIfChanged();
}

TIniFile::~TIniFile()
{
    // Covers a BeginUpdate() left without its EndUpdate() and an earlier save that failed. The
    // error is only logged, because an exception leaving a destructor would end the program.
    if (m_dirty) {
        try {
            UpdateFile();
        } catch (const EQuivaneError &e) {
            qWarning("%s", qPrintable(e.message()));
        }
    }
}

// Size and modification time together tell whether the list is still current. A missing file
// counts as -1 for both, equal to the initial values, so a new object for it starts with an empty
// list and raises no error.
void TIniFile::reloadIfChanged()
{
    if (m_dirty) return; // pending changes of our own win
    const QFileInfo info(m_fileName);
    const qint64 size = info.exists() ? info.size() : -1;
    const qint64 mtime = info.exists() ? info.lastModified().toMSecsSinceEpoch() : -1;
    if (size == m_loadedSize && mtime == m_loadedMtime) return;
    m_loadedSize = size;
    m_loadedMtime = mtime;
    m_lines.clear();
    QFile f(m_fileName);
    if (!f.open(QIODevice::ReadOnly)) return;
    QByteArray bytes = f.readAll();
    // Left in place, the byte order mark would become three characters under the Latin-1 fallback,
    // and a header on the first line would no longer start with "[".
    if (bytes.startsWith("\xEF\xBB\xBF")) bytes.remove(0, 3);
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString text = utf8.decode(bytes);
    if (utf8.hasError()) text = QString::fromLatin1(bytes); // a file of the Windows code page
    // CRLF goes first: replacing single CRs first would turn each CRLF into two line ends and so
    // add blank lines.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    m_lines = text.split(QLatin1Char('\n'));
    // A final line end leaves an empty last element: "a=1\n" splits into "a=1" and "". Without
    // this step each load and save would add a blank line, since UpdateFile() ends every line with
    // CRLF.
    if (!m_lines.isEmpty() && m_lines.last().isEmpty()) m_lines.removeLast();
}

// Text after the first "]" is ignored, so "[ Main ] x" gives "Main". A line without "]" is no
// header and does not end the section it stands in.
bool TIniFile::isHeader(const QString &line, QString *name)
{
    const QString t = line.trimmed();
    if (!t.startsWith(QLatin1Char('['))) return false;
    const qsizetype close = t.indexOf(QLatin1Char(']'));
    if (close < 0) return false;
    if (name) *name = t.mid(1, close - 1).trimmed();
    return true;
}

// The first "=" splits the line, so "a=b=c" gives key "a" and value "b=c". On false, key and value
// hold nothing usable.
bool TIniFile::splitKeyLine(const QString &line, QString &key, QString &value)
{
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    if (eq < 0) return false;
    key = line.left(eq).trimmed();
    if (key.isEmpty()) return false;
    value = line.mid(eq + 1).trimmed();
    return true;
}

// When a name occurs twice the first header wins; keyLine() settles duplicate keys within a
// section the same way.
qsizetype TIniFile::sectionLine(const QString &section) const
{
    const QString wanted = section.trimmed();
    QString name;
    for (qsizetype i = 0; i < m_lines.size(); ++i)
        if (isHeader(m_lines[i], &name) && name.compare(wanted, Qt::CaseInsensitive) == 0) return i;
    return -1;
}

qsizetype TIniFile::sectionEnd(qsizetype headerLine) const
{
    qsizetype i = headerLine + 1;
    while (i < m_lines.size() && !isHeader(m_lines[i]))
        ++i;
    return i;
}

qsizetype TIniFile::keyLine(qsizetype headerLine, const QString &ident) const
{
    const QString wanted = ident.trimmed();
    const qsizetype end = sectionEnd(headerLine);
    QString key, value;
    for (qsizetype i = headerLine + 1; i < end; ++i)
        if (splitKeyLine(m_lines[i], key, value) && key.compare(wanted, Qt::CaseInsensitive) == 0) return i;
    return -1;
}

bool TIniFile::SectionExists(const QString &section)
{
    reloadIfChanged();
    return sectionLine(section) >= 0;
}

bool TIniFile::ValueExists(const QString &section, const QString &ident)
{
    reloadIfChanged();
    const qsizetype h = sectionLine(section);
    return h >= 0 && keyLine(h, ident) >= 0;
}

QString TIniFile::ReadString(const QString &section, const QString &ident, const QString &def)
{
    reloadIfChanged();
    const qsizetype h = sectionLine(section);
    if (h < 0) return def;
    const qsizetype k = keyLine(h, ident);
    if (k < 0) return def;
    QString key, value;
    splitKeyLine(m_lines[k], key, value);
    return value;
}

// A leading "$" marks hexadecimal: "$1F" gives 31. Empty text, other text such as "0x1F" and
// numbers outside the range of int give def.
int TIniFile::ReadInteger(const QString &section, const QString &ident, int def)
{
    const QString s = ReadString(section, ident, QString()).trimmed();
    bool ok = false;
    const int v = s.startsWith(QLatin1Char('$')) ? s.mid(1).toInt(&ok, 16) : s.toInt(&ok, 10);
    return ok ? v : def;
}

// Goes by number only: any value but 0 is true, while a word such as "true" is no number and gives
// def.
bool TIniFile::ReadBool(const QString &section, const QString &ident, bool def)
{
    return ReadInteger(section, ident, def ? 1 : 0) != 0;
}

void TIniFile::ReadSections(QStringList &sections)
{
    reloadIfChanged();
    sections.clear();
    QString name;
    for (const QString &line : std::as_const(m_lines))
        if (isHeader(line, &name)) sections.append(name);
}

void TIniFile::ReadSection(const QString &section, QStringList &idents)
{
    reloadIfChanged();
    idents.clear();
    const qsizetype h = sectionLine(section);
    if (h < 0) return;
    const qsizetype end = sectionEnd(h);
    QString key, value;
    for (qsizetype i = h + 1; i < end; ++i)
        if (splitKeyLine(m_lines[i], key, value)) idents.append(key);
}

void TIniFile::ReadSectionValues(const QString &section, QStringList &lines)
{
    reloadIfChanged();
    lines.clear();
    const qsizetype h = sectionLine(section);
    if (h < 0) return;
    const qsizetype end = sectionEnd(h);
    QString key, value;
    for (qsizetype i = h + 1; i < end; ++i)
        if (splitKeyLine(m_lines[i], key, value)) lines.append(key + QLatin1Char('=') + value);
}

void TIniFile::WriteString(const QString &section, const QString &ident, const QString &value)
{
    if (hasLineBreak(section) || section.contains(QLatin1Char(']')) || section.trimmed().isEmpty())
        throwInvalid(m_fileName, QStringLiteral("ongeldige sectienaam"));
    // These keys could not be read back: "=" would move the split in splitKeyLine(), and a line
    // such as "[a]=1" would pass isHeader() and start a new section.
    if (hasLineBreak(ident) || ident.contains(QLatin1Char('=')) || ident.trimmed().isEmpty() ||
        ident.trimmed().startsWith(QLatin1Char('[')))
        throwInvalid(m_fileName, QStringLiteral("ongeldige sleutel \"%1\"").arg(ident.simplified()));
    if (hasLineBreak(value))
        throwInvalid(m_fileName, QStringLiteral("de waarde van \"%1\" bevat een regeleinde").arg(ident));
    // Stands after the checks, so a refused text changes nothing, and before the lookups, because
    // a reload replaces the lines their indexes refer to.
    reloadIfChanged();
    const QString line = ident + QLatin1Char('=') + value;
    const qsizetype h = sectionLine(section);
    if (h < 0) {
        m_lines.append(QLatin1Char('[') + section + QLatin1Char(']'));
        m_lines.append(line);
    } else if (const qsizetype k = keyLine(h, ident); k >= 0) {
        m_lines[k] = line;
    } else {
        // Puts a new key above the blank lines that separate sections. With "[A]", "x=1", "",
        // "[B]" the section ends at 3, pos steps back to 2 and the key lands right below "x=1".
        // The bound h keeps it under its header.
        qsizetype pos = sectionEnd(h);
        while (pos - 1 > h && m_lines[pos - 1].trimmed().isEmpty())
            --pos;
        m_lines.insert(pos, line);
    }
    changed();
}

void TIniFile::WriteInteger(const QString &section, const QString &ident, int value)
{
    WriteString(section, ident, QString::number(value));
}

void TIniFile::WriteBool(const QString &section, const QString &ident, bool value)
{
    WriteString(section, ident, value ? QStringLiteral("1") : QStringLiteral("0"));
}

void TIniFile::DeleteKey(const QString &section, const QString &ident)
{
    reloadIfChanged();
    const qsizetype h = sectionLine(section);
    if (h < 0) return;
    const qsizetype k = keyLine(h, ident);
    if (k < 0) return;
    m_lines.removeAt(k);
    changed();
}

void TIniFile::EraseSection(const QString &section)
{
    reloadIfChanged();
    const qsizetype h = sectionLine(section);
    if (h < 0) return;
    const qsizetype end = sectionEnd(h);
    // Takes the header, its lines and the blank lines before the next header: for "[A]", "x=1",
    // "", "[B]" that is 3 lines from index 0.
    m_lines.remove(h, end - h);
    changed();
}

// Called after each edit of the list. If the save throws, the edit stays in memory as pending.
void TIniFile::changed()
{
    m_dirty = true;
    if (m_updateLevel == 0) UpdateFile();
}

void TIniFile::BeginUpdate()
{
    ++m_updateLevel;
}

void TIniFile::EndUpdate()
{
    // Calls nest, and only the outermost one saves. Without a matching BeginUpdate() the level
    // stays 0 and nothing happens.
    if (m_updateLevel > 0 && --m_updateLevel == 0 && m_dirty) UpdateFile();
}

void TIniFile::UpdateFile()
{
    if (!m_dirty) return;
    const QFileInfo info(m_fileName);
    QDir().mkpath(info.absolutePath());
    // QSaveFile writes to a temporary file and replaces the target in commit(), so a failure
    // before that leaves the old file as it was.
    QSaveFile out(m_fileName);
    QByteArray bytes;
    for (const QString &line : std::as_const(m_lines)) {
        bytes += line.toUtf8();
        bytes += "\r\n";
    }
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit())
        throw EIniFileException(QStringLiteral("Error INI 1"),
                                QStringLiteral("Kan niet schrijven naar \"%1\": %2.")
                                    .arg(QDir::toNativeSeparators(m_fileName), out.errorString()));
    // Reached only after a successful commit; after a failure the flag stays set, so a later
    // UpdateFile() or the destructor tries again.
    m_dirty = false;
    // Records the state just written, so the next read does not take our own save for a change
    // from outside.
    const QFileInfo saved(m_fileName);
    m_loadedSize = saved.size();
    m_loadedMtime = saved.lastModified().toMSecsSinceEpoch();
}
