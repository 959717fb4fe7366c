// The trade module's part of the industry code lists: the product-code list
// and the run over the eight lists of the code-list folder.
#include "components/PXReg.h"
#include "core/CodeListImport.h"
#include "core/QVglobal.h"
#include "core/QVglobalDmod.h"
#include "cultivars/BROEIDm.h"
#include "platform/base/Errors.h"
#include "platform/base/Text.h"
#include "platform/dataset/Query.h"
#include "platform/dataset/Table.h"
#include "platform/fb/FbError.h"
#include "platform/ui/Message.h"
#include "trade/AflOptunit.h"
#include "trade/AflevDM.h"
#include "trade/CodeListRoutines.h"

#include <QFileInfo>

namespace {

// One list of the processing.
struct TCodeListTableDef
{
    // The pattern goes to NewestCodeListFile, which picks the file to read. The five rows with
    // C209*.txt share one file, so a run reads that file once for each of them and takes another
    // sub-list each time.
    const char *mask;
    const char *subList; // list 209 only
    int listId;
    // The name also chooses the dataset in UpdateCodeListIfNewer, by plain comparison. A table
    // added here without a branch there is imported through the temporary query instead, and no
    // dataset of the module is chosen for it.
    const char *table;
    const char *key;
    const char *name;
    const char *lastUpdate;
    std::vector<std::pair<const char *, int>> columns; // column, file field
    // Passed on as QuoteFieldNames. CONDITIES needs it: its columns Code and Omschrijving are in
    // mixed case, and Firebird folds an unquoted name to upper case and then does not find them.
    bool quoted;
};

// The table is built at the first call and shared afterwards, so the reference stays valid for the
// whole run of the program. Callers address a list by its row number, which makes the order of the
// rows part of the contract.
const std::vector<TCodeListTableDef> &codeListTables()
{
    // The product codes must stay in row 0, because UpdateCodeListIfNewer tests for that number
    // and sends the row to importProductCodes. Their column list is empty since that method maps
    // the file fields itself.
    static const std::vector<TCodeListTableDef> rows = {
        {"C201*.txt",
         "",
         201,
         "PRODUCTCODES",
         "PRODUCTCODE",
         "Productcodelijst",
         "LASTUPDATE_PRODUCTCODES",
         {},
         false},
        {"C209*.txt",
         "E08",
         209,
         "FUSTCODES",
         "FUSTCODE",
         "Fustcodes",
         "LASTUPDATE_FUSTCODES",
         {{"FUSTCODE", 2}, {"FUSTOMSCHR", 3}},
         true},
        {"C209*.txt",
         "E13",
         209,
         "PAYCONDITIES",
         "CODE",
         "Betalingscondities",
         "LASTUPDATE_PAYCONDITIONS",
         {{"CODE", 2}, {"OMSCHRIJVING", 3}},
         true},
        {"C209*.txt",
         "E03",
         209,
         "CONDITIES",
         "Code",
         "Condities",
         "LASTUPDATE_CONDITIONS",
         {{"Code", 2}, {"Omschrijving", 3}},
         true},
        {"C209*.txt",
         "E04",
         209,
         "UNITCODES",
         "UNITCODE",
         "Eenheidcodes",
         "LASTUPDATE_UNITCODES",
         {{"UNITCODE", 2}, {"UNITOMSCHR", 3}},
         true},
        {"C209*.txt",
         "E02",
         209,
         "SIZES",
         "SIZECODE",
         "Maatcodes bollen",
         "LASTUPDATE_SIZES",
         {{"SIZECODE", 2}, {"SIZENAME", 3}},
         true},
        {"C251*.txt",
         "",
         251,
         "EANCOMNRS",
         "EAN",
         "EDIbulb bedrijfscodes",
         "LASTUPDATE_EANCOMCODES",
         {{"EAN", 1},
          {"COMPANY_NAME", 2},
          {"LEVEL_CODE", 6},
          {"ROLE_CODE", 7},
          {"ORGCODE", 11},
          {"KVK", 12},
          {"LEGAL_NAME", 13},
          {"STREET_NAME", 14},
          {"STREET_NUMBER", 15},
          {"STREET_NUMBER_SUFFIX", 16},
          {"POSTCODE", 17},
          {"CITY_NAME", 18},
          {"COUNTRY_CODE", 19}},
         false},
        {"C204*.txt",
         "",
         204,
         "GESLACHTEN",
         "ID",
         "Geslachtcodes bollen",
         "LASTUPDATE_GESLACHTEN",
         {{"ID", 1}, {"GESLACHTNAAM", 2}},
         false},
    };
    return rows;
}

constexpr int kProductNameBytes = 105; // PRODUCTNAAM holds bytes (CHARACTER SET NONE)
constexpr int kNamePartChars = 70;     // GESLACHT, SOORT, CULTIVAR

// The longest head of the text whose UTF-8 form fits `bytes`, cut between characters.
QString cutToBytes(const QString &text, int bytes)
{
    // Bytes and string positions are counted apart, as one character may take several bytes. With
    // a limit of 105, a text of 104 plain letters followed by "é" (2 bytes) would reach 106, so
    // the loop stops and 104 characters are returned.
    int used = 0;
    qsizetype i = 0;
    while (i < text.size()) {
        // A character outside the basic plane takes two positions in a QString. Both halves are
        // measured and kept together; cut in between, the text would end in half a character that
        // has no valid UTF-8 form.
        const qsizetype len = text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        const int n = int(text.mid(i, len).toUtf8().size());
        if (used + n > bytes) break;
        used += n;
        i += len;
    }
    return text.left(i);
}

// Blank text becomes an invalid QVariant, which stands for NULL. The flag is set when text is lost
// but not reset otherwise, so one flag can gather the result of several fields of a line.
QVariant textOrNull(QString text, int maxChars, bool &cut)
{
    text = text.trimmed();
    if (text.isEmpty()) return {};
    // The lengths are compared after the outer trim, so spaces around the text do not count as a
    // cut. The second trim removes a space that the cut itself may have left at the end.
    const QString head = LeftCharacters(text, maxChars);
    if (head.size() < text.size()) {
        text = head.trimmed();
        cut = true;
    }
    return text;
}

} // namespace

// The three parts of a product name: genus, species between round brackets and
// cultivar between single quotes.
void SplitProductName(const QString &name, QString &geslacht, QString &soort, QString &cultivar)
{
    // These are the first positions of each sign, or -1. In "Tulipa (gesneriana) 'Apeldoorn'" they
    // are 7, 18 and 20, which gives the parts Tulipa, gesneriana and Apeldoorn.
    const qsizetype open = name.indexOf(u'(');
    const qsizetype close = name.indexOf(u')');
    const qsizetype quote = name.indexOf(u'\'');
    if (open >= 0)
        geslacht = name.left(open).trimmed();
    else if (quote >= 0)
        geslacht = name.left(quote).trimmed();
    else
        geslacht = name.trimmed();
    // A closing bracket that stands before the opening one, or is absent, gives no species rather
    // than a wrong slice.
    soort = open >= 0 && close > open ? name.mid(open + 1, close - open - 1).trimmed() : QString();
    // The closing quote is one that no letter follows: the apostrophe of "Jeanne d'Arc" ends nothing.
    qsizetype quote2 = -1;
    // Without an opening quote the search starts at -1 and the loop is not entered, so quote2
    // stays equal to quote and the test below fails.
    for (qsizetype i = quote >= 0 ? name.indexOf(u'\'', quote + 1) : -1; i >= 0;
         i = name.indexOf(u'\'', i + 1))
        if (i + 1 >= name.size() || !name.at(i + 1).isLetterOrNumber()) {
            quote2 = i;
            break;
        }
    // Without a closing quote the text behind the bracket serves as cultivar: "Tulipa (Darwin)
    // Apeldoorn" still gives Apeldoorn. With neither quotes nor brackets the whole name has gone
    // to the genus and the cultivar is cleared, so no value from an earlier name stays behind.
    if (quote2 > quote)
        cultivar = name.mid(quote + 1, quote2 - quote - 1).trimmed();
    else if (open >= 0 && close >= 0)
        cultivar = LeftCharacters(name.mid(close + 1).trimmed(), 105);
    else
        cultivar.clear();
}

// The entry for an import started on its own: it asks on bad lines. The run over the folder calls
// importProductCodes directly with that switch off.
int TAflevDMod::ImportQuivaneProductcodelist(const QString &AFileName, const QString &LastUpdateDateField,
                                             QString &ResultInfo, bool ShowResultInfoMsgDlg,
                                             bool AlwaysUpdate, TDateTime CodeListDateTime)
{
    return importProductCodes(AFileName, LastUpdateDateField, ResultInfo, ShowResultInfoMsgDlg, AlwaysUpdate,
                              CodeListDateTime, true);
}

// Reads the whole file, merges it line by line and commits once at the end. A wrong list id, a
// refused bad line, a user stop or an empty result returns before SetLastUpdate and Commit, so the
// stored date moves only with a completed list.
int TAflevDMod::importProductCodes(const QString &AFileName, const QString &LastUpdateDateField,
                                   QString &ResultInfo, bool ShowResultInfoMsgDlg, bool AlwaysUpdate,
                                   TDateTime CodeListDateTime, bool askOnBadLines)
{
    ResultInfo.clear();
    TDataSet &ds = *qryProductcodes;
    // The stored value is a day at midnight. A file date that carries a time of the same day
    // therefore counts as newer; the folder run passes the date part to compare whole days.
    if (!AlwaysUpdate) {
        const QVariant last = CodeListLastUpdate(ds, LastUpdateDateField);
        if (last.isValid() && TDateTime::fromQDate(last.toDate()) >= CodeListDateTime) return cliNotNecessary;
    }
    const QList<QByteArray> lines = ReadCodeListLines(AFileName);
    TCodeListMerge merge(ds, QStringLiteral("Updaten productcodes...."),
                         QVglobalDmod ? QVglobalDmod->ProgressBox : nullptr);
    // The order of these columns must match the order of the values list in the loop, as the
    // values are handed over by position.
    merge.Prepare(QStringLiteral("PRODUCTCODES"),
                  {QStringLiteral("PRODUCTCODE"), QStringLiteral("APPLICATION_ID"),
                   QStringLiteral("PRODUCTNAAM"), QStringLiteral("SHORTNAME"),
                   QStringLiteral("REGISTRATOR_ID"), QStringLiteral("PLANT_REG_NUMBER"),
                   QStringLiteral("COMP_INDICATOR"), QStringLiteral("GESLACHT"), QStringLiteral("SOORT"),
                   QStringLiteral("CULTIVAR")},
                  QStringLiteral("PRODUCTCODE"), false);
    // The first line sets the number of fields for the whole file: 9 semicolons mean 10 fields. An
    // empty file gives 1 and the loop does not run.
    const int fieldCount = lines.isEmpty() ? 1 : int(lines.first().count(';')) + 1;
    qint64 added = 0, changed = 0, merged = 0;
    int cutLines = 0;
    TCodeListBadLines bad(askOnBadLines);
    for (const QByteArray &raw : lines) {
        const QString line = DecodeCodeListLine(raw);
        // Fields up to index 6 are read below, so at least seven are asked for even when the first
        // line is shorter.
        const QStringList f = SplitSemicolonFields(line, qMax(fieldCount, 7));
        // This check stands outside the try block on purpose: a line of another list means a wrong
        // file, which ends the import instead of being skipped as one bad line.
        if (f.at(0).trimmed() != QLatin1String("201")) {
            ResultInfo =
                QStringLiteral("Fout bij inlezen productcodes,\r\nCode list id = %1, moet zijn 201\r\n"
                               "Update %2 codelijst afgebroken.\r\n\r\nVoer opnieuw een codelijst update "
                               "uit\r\n(Hoofd/Aflev. window, Codelijsten menu).")
                    .arg(f.at(0).trimmed(), QStringLiteral("Productcode"));
            ShowError(ResultInfo);
            return cliError;
        }
        try {
            bool ok = false;
            // An empty or non-numeric code leaves ok false. The exception is caught below in the
            // same turn, so the line goes to the bad lines and the loop can go on.
            const qint64 code = f.at(1).trimmed().toLongLong(&ok);
            if (!ok)
                throw EQuivaneError(QStringLiteral("Error CODE 5"),
                                    QStringLiteral("Productcode '%1' is geen getal.").arg(f.at(1).trimmed()));
            bool cut = false;
            const QString fullName = f.at(3).trimmed();
            QString name = cutToBytes(fullName, kProductNameBytes);
            if (name.size() < fullName.size()) cut = true;
            QString geslacht, soort, cultivar;
            // The full name is split, not the shortened one; a cut at 105 bytes could remove the
            // closing quote and with it the cultivar.
            SplitProductName(fullName, geslacht, soort, cultivar);
            auto plain = [&](int n) {
                return f.at(n).trimmed().isEmpty() ? QVariant() : QVariant(f.at(n).trimmed());
            };
            // COMP_INDICATOR, the seventh value, has no source in the file and is passed as NULL.
            // The last three values may still set the cut flag, which is why it is read only after
            // the list is built.
            const QList<QVariant> values = {code,
                                            plain(2),
                                            name.isEmpty() ? QVariant() : QVariant(name),
                                            plain(4),
                                            plain(5),
                                            plain(6),
                                            QVariant(),
                                            textOrNull(geslacht, kNamePartChars, cut),
                                            textOrNull(soort, kNamePartChars, cut),
                                            textOrNull(cultivar, kNamePartChars, cut)};
            // A code that occurs twice in the file counts as added the first time and as changed
            // the second, which the result text mentions.
            if (merge.Merge(values))
                ++added;
            else
                ++changed;
            ++merged;
            if (cut) ++cutLines;
        } catch (const EAbort &) {
            // An abort is passed on to the caller and must be caught ahead of the general handler,
            // or it could be treated as a bad line.
            throw;
        } catch (const std::exception &e) {
            if (!bad.Skip(line, e)) return cliError;
        }
        // Runs for skipped lines too, but with an unchanged count, since merged rises only after a
        // successful Merge.
        if (!merge.Step(merged)) return cliUserAbort;
    }
    // Nothing read is no update: the table and the date stay as they were.
    if (merged == 0) {
        ResultInfo = bad.NothingReadText(QStringLiteral("Productcode"), AFileName);
        if (ShowResultInfoMsgDlg) ShowError(ResultInfo);
        return cliError;
    }
    // The date is set before Commit, so the rows and their date are committed together.
    merge.SetLastUpdate(LastUpdateDateField, CodeListDateTime);
    merge.Commit();
    ResultInfo =
        QStringLiteral("Productcodelijst update:\r\n%1 records toegevoegd\r\n%2 records aangepast (of "
                       "dubbel in lijst)")
            .arg(added)
            .arg(changed);
    const QString extra = bad.Text(cutLines);
    if (!extra.isEmpty()) ResultInfo += QStringLiteral("\r\n") + extra;
    if (ShowResultInfoMsgDlg) MessageDlg(ResultInfo, TMsgDlgType::mtInformation, mbOK);
    // merge's end refreshes the query; then to its first row
    return cliCompleted;
}

// The result tells whether the run may go on, not whether the list was updated: only a user stop
// in a list other than the product codes gives false. Updates are counted in iupdated and
// explained in ReportLines.
bool TAflevDMod::UpdateCodeListIfNewer(int row, QStringList &ReportLines, bool AlwaysUpdate, int &iupdated)
{
    const TCodeListTableDef &d = codeListTables().at(size_t(row));
    const QString name = QString::fromUtf8(d.name);
    QString file;
    const TDateTime fileDate = NewestCodeListFile(QString::fromLatin1(d.mask), file);
    // No file for the list is not an error: nothing is reported, and the caller counts the list as
    // skipped.
    if (file.isEmpty()) return true;
    const TDateTime fileDay = fileDate.datePart();
    const QString fileName = QFileInfo(file).fileName();
    const QString lastCol = QString::fromLatin1(d.lastUpdate);
    ReportLines << QString();

    // Datasets whose transaction takes the import and that are refreshed after it.
    TDataSet *ds = nullptr;
    const QString table = QString::fromLatin1(d.table);
    if (table == QLatin1String("PRODUCTCODES"))
        ds = qryProductcodes;
    else if (table == QLatin1String("FUSTCODES"))
        ds = tbFustcodes;
    else if (table == QLatin1String("PAYCONDITIES"))
        ds = tbAllPayCondities;
    else if (table == QLatin1String("CONDITIES"))
        ds = tbAllCondities;
    else if (table == QLatin1String("UNITCODES"))
        ds = tbUnitCodes;
    else if (table == QLatin1String("EANCOMNRS"))
        ds = qryEANcom;
    else if (table == QLatin1String("SIZES") && m_dmod)
        ds = m_dmod->tbSizes;
    else if (table == QLatin1String("GESLACHTEN") && m_dmod)
        ds = m_dmod->tbGeslachtcodes;
    // Used when no dataset was chosen, as for SIZES and GESLACHTEN without m_dmod. It is a local
    // that lives until the method returns, so ds stays valid during the import.
    TQuery standIn(Connection());
    if (!ds) ds = &standIn;

    const QVariant last = CodeListLastUpdate(*ds, lastCol);
    const bool upToDate = last.isValid() && TDateTime::fromQDate(last.toDate()) >= fileDay;

    if (row == 0) {
        // The product codes go only when newer, and never stop the run.
        if (upToDate) {
            ReportLines << QStringLiteral("Productcodelijst is reeds up-to-date.");
            return true;
        }
        QString info;
        // The date was compared above, so the import is told to update regardless and does not
        // repeat the check. It shows no result window and asks nothing on bad lines.
        const int r = importProductCodes(file, lastCol, info, false, true, fileDay, false);
        if (r == cliCompleted) {
            ReportLines << info
                        << QStringLiteral("Productcodelijst succesvol geupdate van file %1.").arg(fileName);
            ++iupdated;
        } else if (r == cliError) {
            ReportLines << QStringLiteral("Productcodelijst update afgebroken door fout.\r\n\r\n") + info;
        } else if (r == cliUserAbort) {
            ReportLines << QStringLiteral("Productcodelijst update afgebroken door gebruiker.");
            ++iupdated;
        }
        if (r == cliCompleted && qryProductcodes->Active()) qryProductcodes->First();
        return true;
    }

    if (upToDate && !AlwaysUpdate) {
        ReportLines << QStringLiteral("%1-codelijst is reeds up-to-date.").arg(name);
        return true;
    }
    TCodeListImportArgs a;
    a.AFileName = file;
    a.LastUpdateDateField = lastCol;
    a.AlwaysUpdate = true;
    a.CodeListDateTime = fileDay;
    a.CodeListName = name;
    a.KeyFieldName = QString::fromLatin1(d.key);
    a.TableName = table;
    a.ADataSet = ds;
    a.CodeListID = d.listId;
    // Starts with file field 0, so this list is one longer than Columns. For FUSTCODES, Columns
    // becomes FUSTCODE, FUSTOMSCHR and FileColumns becomes 0, 2, 3.
    a.FileColumns = {0};
    for (const auto &[col, field] : d.columns) {
        a.Columns << QString::fromLatin1(col);
        a.FileColumns << field;
    }
    if (*d.subList) {
        a.FilterColumns = {-1};
        a.FilterValues = {QString::fromLatin1(d.subList)};
    }
    a.QuoteFieldNames = d.quoted;
    a.AskOnBadLines = false;
    QString info;
    const TCodelistImportResult r = ImportCodeListFile(a, info);
    switch (r) {
    case cliCompleted:
        ReportLines << info
                    << QStringLiteral("%1-codelijst succesvol geupdate van file %2 (datum %3).")
                           .arg(name, fileName, DateToStr(fileDay));
        ++iupdated;
        return true;
    case cliError:
        ReportLines << QStringLiteral("%1-codelijst update afgebroken door fout.\r\n\r\n").arg(name) + info;
        return true;
    case cliUserAbort:
        ReportLines << QStringLiteral("%1-codelijst update afgebroken door gebruiker.").arg(name);
        return false;
    case cliNotNecessary:
        return true;
    }
    return true;
}

// True means that iupdated reached the number of lists. Up-to-date, absent, failed and unreached
// lists all end up in iskipped: with 3 of the 8 counted as updated it is 5 and the result is
// false.
bool TAflevDMod::UpdateTablesFromCodelijsten(QStringList &ReportLines, bool AlwaysUpdate, int &iskipped,
                                             int &iupdated)
{
    iupdated = 0;
    const int lists = int(codeListTables().size());
    for (int row = 0; row < lists; ++row) {
        bool goOn = true;
        // An abort ends the run without a report line, while an EQuivaneError costs just the
        // current list. Other exception types leave the method, and iskipped is then not set.
        try {
            goOn = UpdateCodeListIfNewer(row, ReportLines, AlwaysUpdate, iupdated);
        } catch (const EAbort &) {
            goOn = false;
        } catch (const EQuivaneError &e) {
            // A list that cannot be read or written is reported; the others follow.
            ReportLines << QStringLiteral("%1-codelijst update afgebroken door fout.\r\n\r\n")
                                   .arg(QString::fromUtf8(codeListTables().at(size_t(row)).name)) +
                               e.message();
        }
        if (!goOn) break;
    }
    iskipped = lists - iupdated;
    return iskipped == 0;
}

// --- hooks ------------------------------------------------------------------------

void InstallCodeListRoutines(TAflevDMod &trade)
{
    // The hook is set first, so it is in place when waiting lists are processed below. That step
    // needs a live connection and an interval above 0; without the setting the default of 1 lets
    // it run.
    if (QVglobalDmod) QVglobalDmod->CodeListTables = &trade;
    // Lists that a download at start-up left waiting.
    if (QVglobalDmod && QVglobalDmod->DoCodelistUpd && QVglobalDmod->DBaseMaster &&
        QVglobalDmod->Connected() &&
        TQVglobalDmod::Settings().ReadInteger(QStringLiteral("clupdinterval"), 1) > 0)
        QVglobalDmod->ProcessCodeListsPresentInCodeListFolderIntoTables(false, false);
}
