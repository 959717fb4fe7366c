/*
 * Gives report tests their input and something to compare against: a database holding lists and
 * purchase letters, a report layout built in code, and helpers that read files, PDFs and golden
 * data. A test seeds rows first, each committed by exec, and then calls openDataSets, whose
 * queries read them. DeclareListReport refers to its dataset by the name "qm" alone, so the test
 * has to tie that name to the open lists query. ExpectGolden either compares bytes with a stored
 * file or rewrites that file.
 */
#pragma once
#include "platform/dataset/DataSource.h"
#include "platform/dataset/Query.h"
#include "platform/fb/FbConnection.h"
#include "platform/fb/FbTransaction.h"
#include "platform/report/Report.h"
#include "tests/support/ExecSql.h"
#include "tests/support/FreshDatabase.h"

#include <QFile>
#include <QProcess>
#include <memory>

// A fresh database with `lists` lists (QUIVANEMASTER, IDs 1..n, OOGSTJAAR 2000 + ID) and
// purchase letters of the lists given in `letters` (KBRIEVEN), the lists open as "qm" and
// their letters as detail "kb".
class ReportDbTest : public FreshDatabaseTest
{
protected:
    void SetUp() override
    {
        FreshDatabaseTest::SetUp();
        // A fatal assertion in the base SetUp returns from that function alone, so without this
        // check the attach would go ahead on a database that was not set up.
        if (HasFatalFailure()) return;
        params.database = dbPath();
        conn.attach(params);
        // Seeded IDs start at 1, so rows already in the table would clash with them or appear as
        // extra lists.
        exec(QStringLiteral("DELETE FROM QUIVANEMASTER"));
    }
    void TearDown() override
    {
        // Users go before what they use: letters refers to listSource, listSource to lists, and
        // both queries to conn. Resetting an empty pointer does nothing, so a test that never
        // opened the datasets can pass here too.
        letters.reset();
        listSource.reset();
        lists.reset();
        conn.detach();
    }

    void exec(const QString &sql) { ExecCommitted(conn, sql); }

    void seedLists(int count)
    {
        // One arg(i) fills every %1 and the next arg fills %2, so i = 3 inserts (3, 2003, 'Lijst
        // 3', 'Opmerking 3'). A count of 0 inserts nothing.
        for (int i = 1; i <= count; ++i)
            exec(QStringLiteral("INSERT INTO QUIVANEMASTER (ID, OOGSTJAAR, SCHEDULE, OPM) "
                                "VALUES (%1, %2, 'Lijst %1', 'Opmerking %1')")
                     .arg(i)
                     .arg(2000 + i));
    }
    // The number goes between the quotes as it stands, so pass one without an apostrophe. The
    // letter shows up in the detail query only while the list with the ID given in list is
    // current.
    void seedLetter(int id, int list, const QString &number)
    {
        exec(QStringLiteral("INSERT INTO KBRIEVEN (ID, ID_QVMASTER, KOOPBRIEFNR) VALUES (%1, %2, '%3')")
                 .arg(id)
                 .arg(list)
                 .arg(number));
    }

    // Call this after seeding, since the queries run here.
    void openDataSets()
    {
        lists = std::make_unique<TQuery>(conn);
        // The fixed order makes list 1 come first in each run, which a golden comparison depends
        // on.
        lists->SetSQL(QStringLiteral("SELECT ID, OOGSTJAAR, SCHEDULE, OPM FROM QUIVANEMASTER ORDER BY ID"));
        lists->Open();
        listSource = std::make_unique<TDataSource>(lists.get());
        letters = std::make_unique<TQuery>(conn);
        letters->SetSQL(QStringLiteral("SELECT ID, ID_QVMASTER, KOOPBRIEFNR FROM KBRIEVEN WHERE ID_QVMASTER "
                                       "= :ID ORDER BY KOOPBRIEFNR"));
        // Feeds :ID from the current list, so it must be in place before Open. With list 2
        // current, the letters are those with ID_QVMASTER 2.
        letters->SetMasterSource(listSource.get(), QStringLiteral("ID"));
        letters->Open();
    }

    TFbConnectParams params;
    // Declared ahead of the queries, so it is destroyed after them.
    TFbConnection conn;
    std::unique_ptr<TQuery> lists;
    std::unique_ptr<TDataSource> listSource;
    std::unique_ptr<TQuery> letters;
};

// The list report as the tests declare it in code: A4, title, page header, column header,
// one band of 20 mm per list, summary and a page footer "Pagina n van m".
inline void DeclareListReport(TReport &r)
{
    r.Name = QStringLiteral("Lijsten");
    r.Options.Title = QStringLiteral("Overzicht lijsten");
    // A fixed moment instead of the clock, so output that shows the print date stays comparable
    // between runs.
    r.PrintDateTime = QDateTime(QDate(2026, 3, 14), QTime(9, 30));
    // Adds an object 5 high and returns it, so that a caller can override what the shared defaults
    // do not suit.
    auto text = [](TReportBand *b, TReportObjectType type, const QString &name, double left, double width,
                   const QString &t) {
        TReportObject *o = b->AddObject(type, name);
        o->Left = left;
        o->Width = width;
        o->Height = 5;
        o->Text = t;
        return o;
    };
    TReportBand *title = r.AddBand(TReportBandType::btTitle, QStringLiteral("Title"));
    title->Height = 15;
    TReportObject *t = text(title, TReportObjectType::otSystemText, QStringLiteral("TitleText"), 0, 120, {});
    t->SystemText = TSystemText::stTitle;
    t->Font.Size = 14;
    t->Font.Bold = true;
    // Letters of 14 points are about 4.9 mm high, which would all but fill the default height of
    // 5.
    t->Height = 8;
    TReportBand *header = r.AddBand(TReportBandType::btPageHeader, QStringLiteral("Header"));
    header->Height = 10;
    text(header, TReportObjectType::otText, QStringLiteral("HeaderText"), 0, 80,
         QStringLiteral("Quivane lijsten"));
    // 130 + 60 ends at 190, the same right edge as the page number in the footer, 140 + 50.
    TReportObject *d = text(header, TReportObjectType::otExprText, QStringLiteral("HeaderDate"), 130, 60,
                            QStringLiteral("Afgedrukt op [Date]"));
    d->Alignment = Qt::AlignRight | Qt::AlignTop;
    TReportBand *columns = r.AddBand(TReportBandType::btColumnHeader, QStringLiteral("Columns"));
    columns->Height = 6;
    text(columns, TReportObjectType::otText, QStringLiteral("ColId"), 0, 20, QStringLiteral("Nr"))
        ->Frame.Sides = fsBottom;
    text(columns, TReportObjectType::otText, QStringLiteral("ColName"), 20, 60, QStringLiteral("Lijst"));
    text(columns, TReportObjectType::otText, QStringLiteral("ColYear"), 80, 30, QStringLiteral("Oogstjaar"));
    TReportBand *data = r.AddBand(TReportBandType::btMasterData, QStringLiteral("Data"));
    // A bare A4 page of 297 mm holds at most 14 whole bands of 20 mm, so 15 lists are sure to need
    // a second page.
    data->Height = 20;
    data->DataSet = QStringLiteral("qm");
    TReportObject *id = text(data, TReportObjectType::otFieldText, QStringLiteral("FId"), 0, 20, {});
    id->DataField = QStringLiteral("ID");
    id->Alignment = Qt::AlignRight | Qt::AlignTop;
    text(data, TReportObjectType::otFieldText, QStringLiteral("FName"), 20, 60, {})->DataField =
        QStringLiteral("SCHEDULE");
    // Refers to one field with quotes and one without, and keeps the parentheses as plain text:
    // list 1 reads "2001 (Opmerking 1)".
    text(data, TReportObjectType::otExprText, QStringLiteral("FYear"), 80, 60,
         QStringLiteral("[qm.\"OOGSTJAAR\"] ([qm.OPM])"));
    TReportBand *summary = r.AddBand(TReportBandType::btSummary, QStringLiteral("Summary"));
    summary->Height = 8;
    text(summary, TReportObjectType::otExprText, QStringLiteral("Total"), 0, 100,
         QStringLiteral("Einde van [TotalPages#] pagina's"));
    TReportBand *footer = r.AddBand(TReportBandType::btPageFooter, QStringLiteral("Footer"));
    footer->Height = 8;
    TReportObject *p = text(footer, TReportObjectType::otSystemText, QStringLiteral("PageNo"), 140, 50,
                            QStringLiteral("Pagina "));
    p->SystemText = TSystemText::stPageOfPages;
    p->Alignment = Qt::AlignRight | Qt::AlignTop;
}

// The text of a file; empty when it cannot be read.
inline QByteArray ReadAll(const QString &fileName)
{
    QFile f(fileName);
    // An empty file gives the same result as an unreadable one.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// pdftotext's text of a PDF (pages split by form feeds).
inline QString PdfText(const QString &pdf)
{
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    // This is also false when pdftotext cannot be started, so a machine without it yields an empty
    // text.
    if (!p.waitForFinished(60000)) return {};
    return QString::fromUtf8(p.readAllStandardOutput());
}

// Compares with a golden file beside the tests; QUIVANE_UPDATE_GOLDEN=1 writes it instead.
inline void ExpectGolden(const QByteArray &actual, const QString &name)
{
    const QString path = QStringLiteral(REPORT_TEST_DATA "/") + name;
    if (qEnvironmentVariableIntValue("QUIVANE_UPDATE_GOLDEN") == 1) {
        QFile f(path);
        // The assertion returns from this helper only; the calling test runs on, marked as failed.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(actual);
        return;
    }
    const QByteArray expected = ReadAll(path);
    // An empty golden file counts as missing, so two empty outputs never pass as equal.
    ASSERT_FALSE(expected.isEmpty()) << "missing golden file " << path.toStdString();
    EXPECT_EQ(QString::fromUtf8(actual).toStdString(), QString::fromUtf8(expected).toStdString())
        << name.toStdString();
}
