/*
 * Imports semicolon-separated code lists into database tables. ImportCodeListFile reads the lines,
 * optionally deletes old rows, then decodes, splits, filters and merges each line by key through a
 * TCodeListMerge. That object holds the transaction scope, the prepared statement and the progress
 * box; leaving before Commit rolls everything back, the deletion included. Unreadable lines go to
 * TCodeListBadLines, which decides whether to go on and words the report. The last part offers the
 * import to other code through a replaceable hook.
 */
#include "core/CodeListImport.h"

#include "components/Progrbox.h"
#include "core/QVglobal.h"
#include "core/QVglobalDmod.h"
#include "platform/base/Errors.h"
#include "platform/base/Text.h"
#include "platform/dataset/DataSet.h"
#include "platform/dataset/TableCommits.h"
#include "platform/fb/FbError.h"
#include "platform/fb/FbStatement.h"
#include "platform/fb/FbTransactionScope.h"
#include "platform/ui/Message.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QStringDecoder>

namespace {

constexpr qint64 kIscConvertError = 335544334; // "conversion error from string"

// The LASTUPDATE columns of SETTINGS an import may write.
const QStringList &lastUpdateColumns()
{
    static const QStringList cols = {
        QStringLiteral("LASTUPDATE_CONDITIONS"),
        QStringLiteral("LASTUPDATE_EANCOMCODES"),
        QStringLiteral("LASTUPDATE_EANLOCCODES"),
        QStringLiteral("LASTUPDATE_FUSTCODES"),
        QStringLiteral("LASTUPDATE_GESLACHTEN"),
        QStringLiteral("LASTUPDATE_PAYCONDITIONS"),
        QStringLiteral("LASTUPDATE_PRODUCTCODES"),
        QStringLiteral("LASTUPDATE_PRODUCT_SORTCODES"),
        QStringLiteral("LASTUPDATE_SIZES"),
        QStringLiteral("LASTUPDATE_SKCODES"),
        QStringLiteral("LASTUPDATE_SKVALUECODES"),
        QStringLiteral("LASTUPDATE_UNITCODES"),
        QStringLiteral("LASTUPDATE_VEILGROEPNUMMERS"),
    };
    return cols;
}

QString lastUpdateColumn(const QString &name)
{
    // The result is placed in SQL text as a column name, so only names from the fixed list pass;
    // case and surrounding blanks do not matter.
    QString upper = name.trimmed().toUpper();
    if (!lastUpdateColumns().contains(upper))
        throw EQuivaneError(QStringLiteral("Error CODE 2"),
                            QStringLiteral("Onbekende datumkolom '%1' voor codelijsten.").arg(name));
    return upper;
}

// cp1252 0x80-0x9F; the rest is Latin-1.
constexpr char16_t kCp1252High[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                      0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                      0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                      0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

QString quoted(const QString &name, bool quote)
{
    // In quotes the engine takes a name exactly as written, case included; without them it folds
    // the name to upper case.
    return quote ? u'"' + name + u'"' : name;
}

bool isIntegerType(TFbType t)
{
    return t == TFbType::Smallint || t == TFbType::Integer || t == TFbType::Bigint;
}

} // namespace

QStringList SplitSemicolonFields(const QString &line, int count)
{
    QStringList fields;
    // The last field takes the rest of the line, semicolons and all: "a;b;c;d" with a count of 3
    // gives "a", "b" and "c;d". A short line is padded, so the result has exactly count fields.
    if (count < 1) count = 1;
    qsizetype from = 0;
    for (int i = 0; i < count - 1; ++i) {
        const qsizetype at = line.indexOf(u';', from);
        if (at < 0) {
            fields.append(line.mid(from));
            // A start beyond the end marks the line as used up, so the code after the loop adds an
            // empty field and not the last one again.
            from = line.size() + 1;
            break;
        }
        fields.append(line.mid(from, at - from));
        from = at + 1;
    }
    if (fields.size() < count) fields.append(from <= line.size() ? line.mid(from) : QString());
    while (fields.size() < count)
        fields.append(QString());
    return fields;
}

QString StripLeadingZeros(const QString &text)
{
    qsizetype i = 0;
    // Stopping before the last character keeps one zero: "007" becomes "7", "000" becomes "0", and
    // an empty text stays empty.
    while (i < text.size() - 1 && text.at(i) == u'0')
        ++i;
    return text.mid(i);
}

QString DecodeCodeListLine(const QByteArray &bytes)
{
    // UTF-8 is tried first and one invalid sequence sends the whole line to cp1252, so the choice
    // is made line by line. Stateless makes a sequence cut off at the end of the line count as an
    // error too.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8(bytes);
    if (!utf8.hasError()) return text;
    QString out;
    out.reserve(bytes.size());
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        // Only bytes 0x80 to 0x9F need the table: 0x80 becomes U+20AC, while 0xE9 keeps its value
        // as U+00E9.
        out.append(b >= 0x80 && b < 0xA0 ? QChar(kCp1252High[b - 0x80]) : QChar(b));
    }
    return out;
}

QString CodeListLineForMessage(const QString &line)
{
    constexpr qsizetype shown = 200;
    const QString head = LeftCharacters(line, shown);
    return head.size() < line.size() ? head + QStringLiteral("...") : line;
}

QList<QByteArray> SplitCodeListLines(const QByteArray &all)
{
    QList<QByteArray> lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < all.size(); ++i) {
        if (all.at(i) != '\n' && all.at(i) != '\r') continue;
        lines.append(all.sliced(start, i - start));
        // CR LF counts as one line end, while a lone CR or LF also ends a line. "a\r\nb\n\nc"
        // gives "a", "b", an empty line and "c"; a line end at the very end adds nothing.
        if (i + 1 < all.size() && all.at(i) == '\r' && all.at(i + 1) == '\n') ++i;
        start = i + 1;
    }
    if (start < all.size()) lines.append(all.sliced(start));
    return lines;
}

QList<QByteArray> ReadCodeListLines(const QString &fileName)
{
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly))
        throw EQuivaneError(QStringLiteral("Error CODE 3"),
                            QStringLiteral("Kan codelijst %1 niet lezen: %2").arg(fileName, f.errorString()));
    QByteArray all = f.readAll();
    // A byte order mark left in place would become part of the first field, and the list id check
    // on the first line would then fail.
    if (all.startsWith("\xEF\xBB\xBF")) all.remove(0, 3);
    QList<QByteArray> lines = SplitCodeListLines(all);
    lines.removeIf([](const QByteArray &line) { return line.trimmed().isEmpty(); });
    return lines;
}

TDateTime NewestCodeListFile(const QString &mask, QString &name, const QString &folder)
{
    name.clear();
    TDateTime newest(0);
    QDir dir(folder.isEmpty() ? CodelistFolder : folder);
    // Sorted by name so that "the first found" is the same on every run.
    const QFileInfoList files = dir.entryInfoList({mask}, QDir::Files, QDir::Name | QDir::IgnoreCase);
    for (const QFileInfo &fi : files) {
        const TDateTime d = TDateTime::fromQDateTime(fi.lastModified());
        // Only a strictly newer file replaces the one found, so equal dates keep the first by
        // name. Without a match the name stays empty and the date is 0.
        if (name.isEmpty() || d > newest) {
            newest = d;
            name = fi.filePath();
        }
    }
    return newest;
}

QString CheckedIdentifier(const QString &name)
{
    // Table and column names checked here go straight into SQL text; they must start with a letter
    // and hold only letters, digits, _ and $.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z][A-Za-z0-9_$]*$"));
    if (!plain.match(name).hasMatch())
        throw EQuivaneError(QStringLiteral("Error CODE 1"), QStringLiteral("Ongeldige naam '%1'.").arg(name));
    return name;
}

bool IsConversionError(const std::exception &e)
{
    const auto *fb = dynamic_cast<const EFbError *>(&e);
    return fb && fb->hasCode(kIscConvertError);
}

QString SkippedLinesText(int skipped, int cut)
{
    if (skipped == 0 && cut == 0) return {};
    return QStringLiteral("%1 regels overgeslagen (onleesbaar), %2 regels ingekort").arg(skipped).arg(cut);
}

// --- TCodeListBadLines -----------------------------------------------------------

bool TCodeListBadLines::Skip(const QString &line, const std::exception &e)
{
    ++m_count;
    if (m_first.isEmpty()) m_first = line;
    // Conversion errors are skipped without a question. Other errors ask at most once in a run,
    // because going on sets m_goOn; mrYes means stop, and the false result makes the caller give
    // up the import.
    if (!m_ask || m_goOn || IsConversionError(e)) return true;
    const int answer =
        MessageDlg(QStringLiteral("Kan regel:\r\n\r\n") + CodeListLineForMessage(line) +
                       QStringLiteral("\r\n\r\nniet inlezen.\r\n\r\nImport afbreken (Ok) of doorgaan (N)?"),
                   TMsgDlgType::mtError, mbYes | mbNo, mbYes);
    if (answer == mrYes) return false;
    m_goOn = true;
    return true;
}

QString TCodeListBadLines::firstLineText() const
{
    // The line is quoted in the report only for runs that do not ask about bad lines.
    if (m_ask || m_first.isEmpty()) return {};
    return QStringLiteral("Eerste overgeslagen regel: ") + CodeListLineForMessage(m_first);
}

QString TCodeListBadLines::Text(int cut) const
{
    QString text = SkippedLinesText(m_count, cut);
    const QString first = firstLineText();
    if (!first.isEmpty()) text += QStringLiteral("\r\n") + first;
    return text;
}

QString TCodeListBadLines::NothingReadText(const QString &codeListName, const QString &fileName) const
{
    const QString file = QFileInfo(fileName).fileName();
    QString text = QStringLiteral("Error CODE 7\r\n");
    // Tells a file with unreadable lines from one in which no line was left to import, for
    // instance because the filters dropped them all.
    if (m_count > 0)
        text += QStringLiteral("Uit bestand %1 is geen enkele regel ingelezen (%2 regels onleesbaar).")
                    .arg(file)
                    .arg(m_count);
    else
        text += QStringLiteral("Bestand %1 bevat geen regels voor de %2 codelijst.").arg(file, codeListName);
    text += QStringLiteral("\r\nUpdate %1 codelijst afgebroken.").arg(codeListName);
    const QString first = firstLineText();
    if (!first.isEmpty()) text += QStringLiteral("\r\n") + first;
    return text;
}

QVariant CodeListLastUpdate(TDataSet &ds, const QString &lastUpdateDateField)
{
    const QString col = lastUpdateColumn(lastUpdateDateField);
    TFbStatement st(ds.Connection());
    TFbTransaction &tr = ds.Transaction();
    // MAX reduces SETTINGS to a single value, however many rows it has; the read runs in the
    // dataset's own transaction.
    st.prepare(tr, QStringLiteral("SELECT MAX(") + col + QStringLiteral(") FROM SETTINGS"));
    st.execute(tr);
    QVariant v = st.fetch() ? st.value(0) : QVariant();
    st.closeCursor();
    return v;
}

// --- TCodeListMerge --------------------------------------------------------------

TCodeListMerge::TCodeListMerge(TDataSet &dataSet, const QString &caption, TProgressBox *progress)
    : m_dataSet(dataSet), m_caption(caption), m_progress(progress)
{
    // An edit still open in the dataset is settled before the scope starts, so it does not become
    // part of what a failed import rolls back.
    if (m_dataSet.Active()) m_dataSet.CheckBrowseMode();
    const auto kind = m_dataSet.TransactionMode() == TTransactionMode::tmAutoCommit
                          ? TFbTransactionScope::Kind::Retaining
                          : TFbTransactionScope::Kind::Transaction;
    m_scope = std::make_unique<TFbTransactionScope>(m_dataSet.Transaction(), kind);
    if (m_progress) {
        m_progress->ProgressBar->setMaximum(1000);
        m_progress->ProgressBar->setValue(0);
        // Step counts on from DoublePosition, not from the bar, so both are set to zero.
        m_progress->DoublePosition = 0;
        m_progress->setWindowTitle(m_caption);
        // Twice the caption's width leaves room for the count that Step appends to the title.
        m_progress->resize(
            qMax(m_progress->width(), 2 * QFontMetrics(m_progress->font()).horizontalAdvance(m_caption)),
            m_progress->height());
        m_progress->CancelBtn->show();
        // A box still visible from earlier work gets no show event, so an old cancel has to be
        // cleared here.
        m_progress->Init();
        m_progress->show();
    }
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    m_overrideCursor = true;
}

TCodeListMerge::~TCodeListMerge()
{
    // The order matters: the statement goes before the transaction it was prepared in, and the
    // dataset is refreshed only after the commit or rollback, so it shows the final rows.
    // Exceptions are swallowed because one leaving a destructor would end the program.
    m_merge.reset();
    try {
        m_scope.reset(); // rolls back unless committed
    } catch (const std::exception &) {
        // the connection may be gone
    }
    if (m_progress) m_progress->hide();
    try {
        if (m_dataSet.Active()) m_dataSet.Refresh();
    } catch (const std::exception &) {
        // shown by the next use of the dataset
    }
    if (m_overrideCursor) QGuiApplication::restoreOverrideCursor();
}

void TCodeListMerge::Prepare(const QString &table, const QStringList &columns, const QString &key, bool quote)
{
    QStringList names, params;
    for (const QString &c : columns) {
        names << quoted(CheckedIdentifier(c), quote);
        params << u':' + QStringLiteral("P%1").arg(params.size());
    }
    // For table T with columns CODE and NAME and key CODE this gives UPDATE OR INSERT INTO T
    // (CODE, NAME) VALUES (:P0, :P1) MATCHING (CODE) RETURNING OLD.CODE. The old value tells Merge
    // whether the row existed. The column list must not be empty.
    const QString sql = QStringLiteral("UPDATE OR INSERT INTO ") + CheckedIdentifier(table) +
                        QStringLiteral(" (") + names.join(QStringLiteral(", ")) +
                        QStringLiteral(") VALUES (") + params.join(QStringLiteral(", ")) +
                        QStringLiteral(") MATCHING (") + quoted(CheckedIdentifier(key), quote) +
                        QStringLiteral(") RETURNING OLD.") + names.first();
    m_merge = std::make_unique<TFbStatement>(m_dataSet.Connection());
    m_merge->prepare(m_scope->transaction(), sql);
    m_table = CheckedIdentifier(table);
}

bool TCodeListMerge::KeyIsInteger() const
{
    // Looks at the first parameter, so the answer concerns the key only when the key is the first
    // column. Prepare must have run.
    return isIntegerType(m_merge->paramInfo(0).type);
}

bool TCodeListMerge::Merge(const QList<QVariant> &values)
{
    for (int i = 0; i < values.size(); ++i) {
        const QVariant &v = values.at(i);
        // Texts for number columns are checked here, so that every unreadable number
        // is the engine's conversion error, whichever side would find it.
        if (v.typeId() == QMetaType::QString) {
            const TFbType t = m_merge->paramInfo(i).type;
            bool ok = true;
            if (isIntegerType(t))
                v.toString().toLongLong(&ok);
            else if (t == TFbType::Float || t == TFbType::Double || t == TFbType::Numeric)
                v.toString().toDouble(&ok);
            if (!ok) {
                TFbStatusInfo info;
                // Carrying the engine's own code lets IsConversionError recognise this error, so
                // the line is skipped without a question.
                info.gdsCodes = {kIscConvertError};
                info.engineText = QStringLiteral("conversion error from string \"%1\"").arg(v.toString());
                throw EFbError(info);
            }
        }
        m_merge->setParam(i, v);
    }
    m_merge->execute(m_scope->transaction());
    // OLD has no values for an inserted row, so a null first column means added; a value there
    // means an existing row was updated.
    const bool added = !m_merge->hasRow() || m_merge->isNull(0);
    return added;
}

qint64 TCodeListMerge::Execute(const QString &sql, const QList<std::pair<QString, QVariant>> &params)
{
    // Runs in the scope's transaction, so the change is undone with the rest when the import does
    // not reach Commit.
    TFbStatement st(m_dataSet.Connection());
    st.prepare(m_scope->transaction(), sql);
    for (const auto &[name, value] : params)
        st.setParam(name, value);
    st.execute(m_scope->transaction());
    return st.rowsAffected();
}

qint64 TCodeListMerge::CountRows(const QString &sql, const QList<std::pair<QString, QVariant>> &params)
{
    TFbStatement st(m_dataSet.Connection());
    st.prepare(m_scope->transaction(), sql);
    for (const auto &[name, value] : params)
        st.setParam(name, value);
    st.execute(m_scope->transaction());
    const qint64 n = st.fetch() ? st.value(0).toLongLong() : 0;
    st.closeCursor();
    return n;
}

bool TCodeListMerge::Step(qint64 merged)
{
    if (!m_progress) return true;
    double pos = m_progress->DoublePosition + 1;
    // The number of lines is not used for the bar; it fills and starts over, so after 1000 comes
    // 0.
    if (pos > m_progress->ProgressBar->maximum()) pos = 0;
    // The dialog is drawn, and asked for a cancel, a few times a second: a turn of the event
    // loop for every line cost more than the line's own merge.
    if (m_shown.isValid() && m_shown.elapsed() < kProgressIntervalMs) {
        // Between redraws only the counter moves. The timer is not yet valid on the first call, so
        // that one draws at once. True means go on, the reverse of what the progress box returns.
        m_progress->DoublePosition = pos;
        return !m_progress->ExitLoop;
    }
    m_shown.start();
    m_progress->setWindowTitle(m_caption + QStringLiteral("(") + QString::number(merged) +
                               QStringLiteral(")"));
    return !m_progress->SetProgress_or_Exit(pos);
}

void TCodeListMerge::SetLastUpdate(const QString &lastUpdateDateField, TDateTime date)
{
    if (lastUpdateDateField.isEmpty()) return;
    // There is no WHERE clause, so every row of SETTINGS gets the date.
    Execute(QStringLiteral("UPDATE SETTINGS SET ") + lastUpdateColumn(lastUpdateDateField) +
                QStringLiteral(" = :D"),
            {{QStringLiteral("D"), date.toQDate()}});
}

void TCodeListMerge::Commit()
{
    // The statement is released before its transaction ends. Whether the scope is a savepoint is
    // read before the commit, and the table is announced only after it, so a failed commit
    // announces nothing.
    m_merge.reset();
    // A savepoint lasts only when the caller's transaction commits.
    const bool committed = !m_scope->isSavepoint();
    m_scope->commit();
    if (!m_table.isEmpty()) AnnounceTableCommit(m_scope->transaction(), m_table, committed);
}

// --- ImportCodeListFile -----------------------------------------------------------

TCodelistImportResult ImportCodeListFile(const TCodeListImportArgs &a, QString &ResultInfo)
{
    ResultInfo.clear();
    if (!a.ADataSet)
        throw EQuivaneError(QStringLiteral("Error CODE 4"), QStringLiteral("Geen tabel voor de codelijst."));
    // FileColumns is one longer than Columns because its entry 0 is not used for a value: entry i
    // gives the file field for Columns[i - 1].
    if (a.Columns.isEmpty() || a.FileColumns.size() != a.Columns.size() + 1)
        throw EQuivaneError(QStringLiteral("Error CODE 4"),
                            QStringLiteral("Kolommen van de %1 codelijst kloppen niet.").arg(a.CodeListName));
    // Nothing to do when the table is as new as the file, unless always updating.
    if (!a.AlwaysUpdate && !a.LastUpdateDateField.isEmpty()) {
        const QVariant last = CodeListLastUpdate(*a.ADataSet, a.LastUpdateDateField);
        if (last.isValid() && TDateTime::fromQDate(last.toDate()) >= a.CodeListDateTime)
            return cliNotNecessary;
    }
    // Reading comes before the merge object exists, so an unreadable file throws before a box is
    // shown or anything in the table is touched.
    const QList<QByteArray> lines = ReadCodeListLines(a.AFileName);
    // The merge into the table, with the progress box.
    const QString caption = QStringLiteral("Updaten %1 codes....").arg(a.CodeListName);
    // From here on every return or exception before Commit undoes the import through this object's
    // destructor, which also hides the box.
    TCodeListMerge merge(*a.ADataSet, caption, QVglobalDmod ? QVglobalDmod->ProgressBox : nullptr);
    // Deleting first: the rows the delete conditions select, counted for the report.
    qint64 deleted = 0;
    if (a.DeleteFirst) {
        const QString table = CheckedIdentifier(a.TableName);
        QStringList parts;
        QList<std::pair<QString, QVariant>> params;
        if (a.MinLargeIntValue > 0) {
            parts << u'(' + CheckedIdentifier(a.LargeIntFieldName) + QStringLiteral(" > :LARGEINTFLDNAME)");
            params.append({QStringLiteral("LARGEINTFLDNAME"), a.MinLargeIntValue});
        }
        QStringList empty;
        for (const QString &f : a.EmptyFieldsForDelete)
            empty << CheckedIdentifier(f);
        // COALESCE over several fields is null only when all of them are, so a row is selected
        // only if every listed field is empty.
        if (empty.size() == 1)
            parts << u'(' + empty.first() + QStringLiteral(" IS NULL)");
        else if (empty.size() > 1)
            parts << QStringLiteral("(COALESCE(") + empty.join(QStringLiteral(", ")) +
                         QStringLiteral(") IS NULL)");
        QString where;
        // Without any condition the WHERE text stays empty and the deletion covers the whole
        // table.
        if (!parts.isEmpty()) {
            where = QStringLiteral(" WHERE (") + parts.join(QStringLiteral(" AND ")) + u')';
            if (std::any_of(empty.begin(), empty.end(), [](const QString &f) {
                    return f.compare(QLatin1String("ACTIVE"), Qt::CaseInsensitive) == 0;
                }))
                where += QStringLiteral(" OR (ACTIVE = 0)");
            // Position 7 is just past " WHERE ", so the condition with its OR is put in brackets
            // as a whole before AND NOT is added. AND binds tighter than OR, so without them the
            // kept rows would be spared from the last part only.
            if (!a.KeepCondition.isEmpty())
                where = QStringLiteral(" WHERE (") + where.mid(7) + QStringLiteral(") AND NOT (") +
                        a.KeepCondition + u')';
        }
        // Count and deletion share the same condition and parameters, so the report gives the
        // number of rows the deletion selects.
        deleted = merge.CountRows(QStringLiteral("SELECT COUNT(*) FROM ") + table + where, params);
        merge.Execute(QStringLiteral("DELETE FROM ") + table + where, params);
    }
    // The merge statement on the key field.
    merge.Prepare(a.TableName, a.Columns, a.KeyFieldName, a.QuoteFieldNames);
    const bool integerKey = merge.KeyIsInteger();
    // Every line of the file: its list id checked, filtered, then merged on its key.
    const int fieldCount = lines.isEmpty() ? 1 : int(lines.first().count(';')) + 1;
    qint64 added = 0, changed = 0, merged = 0;
    TCodeListBadLines bad(a.AskOnBadLines);
    for (const QByteArray &raw : lines) {
        const QString line = DecodeCodeListLine(raw);
        // The first line fixes the number of fields. If it is "1;A;x", a later "1;B;y;z" gives
        // "1", "B" and "y;z".
        const QStringList fields = SplitSemicolonFields(line, fieldCount);
        // A field number outside the line reads as empty, so a wrong or missing column does not
        // run past the list.
        auto field = [&](int n) { return n >= 0 && n < fields.size() ? fields.at(n).trimmed() : QString(); };
        // The id is compared as text, so "07" does not match 7. One line of another list stops the
        // import and undoes the lines already merged; an id of 0 turns the check off.
        if (a.CodeListID > 0 && field(0) != QString::number(a.CodeListID)) {
            ResultInfo =
                QStringLiteral("Fout bij inlezen %1 codes,\r\nCode list id = %2, moet zijn %3\r\n"
                               "Update %1 codelijst afgebroken.\r\n\r\nVoer opnieuw een codelijst update "
                               "uit\r\n(Hoofd/Aflev. window, Codelijsten menu).")
                    .arg(a.CodeListName, field(0))
                    .arg(a.CodeListID);
            ShowError(ResultInfo);
            return cliError;
        }
        bool skip = false;
        // In this mode the sign of a column is ignored and one match keeps the line; without
        // filters every line is kept.
        if (a.KeepOnAnyFilterMatch) {
            skip = !a.FilterColumns.isEmpty();
            for (int i = 0; i < a.FilterColumns.size() && i < a.FilterValues.size(); ++i)
                if (field(qAbs(a.FilterColumns[i])) == a.FilterValues[i]) skip = false;
        } else {
            // Here a positive column drops lines that match and a negative one drops lines that do
            // not. Columns 3 and -4 with values "X" and "NL" drop a line when field 3 is "X" or
            // field 4 is not "NL".
            for (int i = 0; i < a.FilterColumns.size() && i < a.FilterValues.size(); ++i) {
                const int c = a.FilterColumns[i];
                if ((c > 0 && field(c) == a.FilterValues[i]) || (c < 0 && field(-c) != a.FilterValues[i]))
                    skip = true;
            }
        }
        if (skip) continue;
        try {
            QList<QVariant> values;
            for (int i = 1; i < a.FileColumns.size(); ++i) {
                const int c = a.FileColumns[i];
                QString v = field(qAbs(c));
                // An empty field is stored as null, not as an empty text.
                if (v.isEmpty()) {
                    values << QVariant();
                    continue;
                }
                // A negative file column asks for leading zeros to be removed: -2 reads field 2
                // and turns "0012" into "12".
                if (c < 0) v = StripLeadingZeros(v);
                // Entry 1 belongs to the first column. A bad number here is not a conversion error
                // to IsConversionError, so Skip may ask the user about it.
                if (i == 1 && integerKey) {
                    bool ok = false;
                    const qint64 n = v.toLongLong(&ok);
                    if (!ok)
                        throw EQuivaneError(QStringLiteral("Error CODE 5"),
                                            QStringLiteral("Code '%1' is geen getal.").arg(v));
                    values << n;
                } else {
                    values << v;
                }
            }
            if (merge.Merge(values))
                ++added;
            else
                ++changed;
            ++merged;
        } catch (const EAbort &) {
            // An abort is not a bad line: it passes on to the caller, and unwinding rolls the
            // import back.
            throw;
        } catch (const std::exception &e) {
            if (!bad.Skip(line, e)) return cliError;
        }
        // Lines dropped by a filter never get here, while unreadable lines do and still move the
        // bar. A cancel gives up all lines merged so far.
        if (!merge.Step(merged)) return cliUserAbort;
    }
    // Nothing read is no update: the table and the date stay as they were.
    if (merged == 0) {
        // Returning without Commit also brings back the rows deleted at the start.
        ResultInfo = bad.NothingReadText(a.CodeListName, a.AFileName);
        if (a.ShowResultInfoMsgDlg) ShowError(ResultInfo);
        return cliError;
    }
    // The date of this list stored beside the rows, in the same transaction.
    merge.SetLastUpdate(a.LastUpdateDateField, a.CodeListDateTime);
    merge.Commit();
    if (a.DeleteFirst)
        ResultInfo =
            QStringLiteral("%1 codelijst update:\r\nalle oude %2 records verwijderd\r\n%3 records toegevoegd")
                .arg(a.CodeListName)
                .arg(deleted)
                .arg(added);
    else
        ResultInfo =
            QStringLiteral("%1 codelijst update:\r\n%2 records toegevoegd\r\n%3 records aangepast (of "
                           "dubbel in lijst)")
                .arg(a.CodeListName)
                .arg(added)
                .arg(changed);
    const QString extra = bad.Text();
    if (!extra.isEmpty()) ResultInfo += QStringLiteral("\r\n") + extra;
    if (a.ShowResultInfoMsgDlg) MessageDlg(ResultInfo, TMsgDlgType::mtInformation, mbOK);
    return cliCompleted;
}

// --- manual imports

QString TCodeListImportRequest::DeleteCondition() const
{
    static const QRegularExpression plainName(QStringLiteral("^[A-Za-z_][A-Za-z0-9_$]*$"));
    if (!DeleteFirst) return QString();
    auto checked = [](const QString &name) {
        if (!plainName.match(name).hasMatch())
            throw EQuivaneError(QStringLiteral("Error CODE 1"),
                                QStringLiteral("Ongeldige kolomnaam '%1'.").arg(name));
        return name;
    };
    // Builds the same selection as ImportCodeListFile, as text. With a positive MinLargeIntValue
    // the caller must bind :LARGEINTFLDNAME itself. The result is empty both without DeleteFirst
    // and without any condition, so the caller has to look at DeleteFirst as well.
    QStringList parts;
    if (MinLargeIntValue > 0)
        parts << QStringLiteral("(") + checked(LargeIntFieldName) + QStringLiteral(" > :LARGEINTFLDNAME)");
    bool active = false;
    QStringList empty;
    for (const QString &f : EmptyFieldsForDelete) {
        empty << checked(f);
        if (f.compare(QLatin1String("ACTIVE"), Qt::CaseInsensitive) == 0) active = true;
    }
    if (empty.size() == 1)
        parts << QStringLiteral("(") + empty.first() + QStringLiteral(" IS NULL)");
    else if (empty.size() > 1)
        parts << QStringLiteral("(COALESCE(") + empty.join(QStringLiteral(", ")) +
                     QStringLiteral(") IS NULL)");
    if (parts.isEmpty()) return QString();
    QString condition = QStringLiteral("(") + parts.join(QStringLiteral(" AND ")) + QStringLiteral(")");
    // The extra brackets keep the OR together, so that KeepCondition limits both of its sides.
    if (active) condition = QStringLiteral("(") + condition + QStringLiteral(" OR (ACTIVE = 0))");
    if (!KeepCondition.isEmpty())
        condition += QStringLiteral(" AND NOT (") + KeepCondition + QStringLiteral(")");
    return QStringLiteral("WHERE ") + condition;
}

TCodeListImportHook &CodeListImportHook()
{
    // One shared hook, made on first use and empty until something is assigned, so a caller has to
    // test it before calling.
    static TCodeListImportHook hook;
    return hook;
}

void InstallCodeListImportHook()
{
    // Replaces whatever hook was set before. Settings not copied here, such as AskOnBadLines and
    // KeepOnAnyFilterMatch, keep their defaults.
    CodeListImportHook() = [](const TCodeListImportRequest &r) {
        TCodeListImportArgs a;
        a.AFileName = r.FileName;
        a.LastUpdateDateField = r.LastUpdateDateField;
        a.AlwaysUpdate = r.AlwaysUpdate;
        a.CodeListDateTime = r.CodeListDateTime;
        a.CodeListName = r.CodeListName;
        a.KeyFieldName = r.KeyFieldName;
        a.TableName = r.TableName;
        a.ADataSet = r.DataSet;
        a.CodeListID = r.CodeListID;
        a.Columns = r.ImportColumns;
        a.FileColumns = r.FileColumns;
        a.FilterColumns = r.FilterColumns;
        a.FilterValues = r.FilterValues;
        a.QuoteFieldNames = r.QuoteFieldNames;
        a.ShowResultInfoMsgDlg = r.ShowResultInfoMsgDlg;
        a.DeleteFirst = r.DeleteFirst;
        a.EmptyFieldsForDelete = r.EmptyFieldsForDelete;
        a.MinLargeIntValue = r.MinLargeIntValue;
        a.LargeIntFieldName = r.LargeIntFieldName;
        a.KeepCondition = r.KeepCondition;
        QString info;
        ImportCodeListFile(a, info);
    };
}
