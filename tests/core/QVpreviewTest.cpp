/*
 * Drives the report preview window through preparing, paging, zooming, searching, saving, mailing,
 * printing and closing. PreviewTest fills a fresh database, builds a one-band report on it and
 * hands that through a TReportPreviewSource to a TQVPreviewForm. Callbacks in TestSeams answer in
 * place of the dialogs, and the messages shown are collected for checking. These callbacks, the
 * footer hook and the previewer are shared by the whole process, so the fixture saves them before
 * a test and puts them back after it. The PreviewPreparingTest tests need no database: they use a
 * source that makes its pages step by step, or a report with a single title.
 */
#include "core/QVpreview.h"
#include "core/QVglobal.h"
#include "core/QVrepunit.h"
#include "platform/dataset/Query.h"
#include "platform/fb/FbConnection.h"
#include "platform/fb/FbTransaction.h"
#include "platform/report/PreparedReport.h"
#include "platform/report/ReportPreview.h"
#include "platform/report/ReportPrint.h"
#include "tests/support/FreshDatabase.h"
#include "tests/support/TestEnv.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QPrinter>
#include <QProcess>
#include <QScrollBar>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QWheelEvent>
#include <gtest/gtest.h>
#include <memory>

namespace {

// The last argument sends the text to standard output. pdftotext ends a page with a form feed,
// which is why the tests count '\f' to get the number of pages. If the tool cannot be started or
// takes longer than 60 seconds the result is empty, and the text checks of the caller fail.
QString pdfText(const QString &pdf)
{
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    if (!p.waitForFinished(60000)) return {};
    return QString::fromUtf8(p.readAllStandardOutput());
}

// Thirty lists in a fresh database, listed by the base report form with one
// band of 20 mm each: three pages.
class PreviewTest : public FreshDatabaseTest
{
protected:
    void SetUp() override
    {
        FreshDatabaseTest::SetUp();
        // A fatal failure in the base SetUp returns from that function alone, so it has to be
        // checked here before attaching to a database that may not be there.
        if (HasFatalFailure()) return;
        TFbConnectParams params;
        params.database = dbPath();
        conn.attach(params);
        // Rows already in the table would shift the page count and could clash with the IDs 1 to
        // 30 inserted below.
        exec("DELETE FROM QUIVANEMASTER");
        // The first arg fills both places marked %1, the second fills %2: row 7 becomes 7, 2007,
        // 'Lijst 7'.
        for (int i = 1; i <= 30; ++i)
            exec(QStringLiteral(
                     "INSERT INTO QUIVANEMASTER (ID, OOGSTJAAR, SCHEDULE) VALUES (%1, %2, 'Lijst %1')")
                     .arg(i)
                     .arg(2000 + i));
        lists = std::make_unique<TQuery>(conn);
        lists->SetSQL("SELECT ID, OOGSTJAAR, SCHEDULE FROM QUIVANEMASTER ORDER BY ID");
        lists->Open();

        rep = std::make_unique<TQVrepForm>();
        // The name given here is the link between report and query: the DataSet of the band below
        // must be the same "qm".
        rep->SetReportDataSet("qm", lists.get());
        rep->QVreport->Options.Title = "Lijsten";
        TReportBand *data = rep->QVreport->AddBand(TReportBandType::btMasterData, "Data");
        data->Height = 20;
        data->DataSet = "qm";
        TReportObject *name = data->AddObject(TReportObjectType::otFieldText, "FName");
        name->DataField = "SCHEDULE";
        name->Width = 60;

        // Has to come before the footer hook is replaced. Otherwise restoreHooks would put back a
        // lambda that points to a fixture already destroyed.
        savedHooks();
        // The lambda reads pageFooter when it is called, so a test can change the field between
        // two preparations.
        TQVrepForm::DoPageFooter() = [this] { return pageFooter; };
    }
    void TearDown() override
    {
        // The order follows who uses whom: the previews refer to the report in rep, rep to the
        // query in lists, and the query to conn. Users therefore go first and the connection is
        // detached last.
        restoreHooks();
        rep.reset();
        lists.reset();
        if (conn.isConnected()) conn.detach();
    }

    // Runs in a transaction of its own and commits it, so the rows are visible to the query that
    // is opened afterwards.
    void exec(const QString &sql)
    {
        TFbTransaction tr(conn);
        tr.start();
        conn.executeImmediate(tr, sql);
        tr.commit();
    }

    // A preview of the report, shown and prepared (closed by the test or at the end).
    TQVPreviewForm *show()
    {
        // Show can return null, for instance while another preview is open. That is passed on, so
        // tests assert the pointer before using it.
        TQVPreviewForm *form =
            TQRQVPreviewInterface::Show(std::make_unique<TReportPreviewSource>(*rep->QVreport));
        if (form) opened.append(form);
        return form;
    }

    QString path(const QString &name) const { return folder() + "/" + name; }

    void savedHooks()
    {
        saveHook = TQVPreviewForm::TestSeams().SaveFileQuery;
        searchHook = TQVPreviewForm::TestSeams().SearchQuery;
        gotoHook = TQVPreviewForm::TestSeams().GotoPageQuery;
        setupHook = TQVPreviewForm::TestSeams().PrinterSetupQuery;
        printHook = TQVPreviewForm::TestSeams().PrintPages;
        footerHook = TQVrepForm::DoPageFooter();
        previewer = TReport::Previewer();
    }
    void restoreHooks()
    {
        // A preview that was closed may already have been deleted. Its QPointer is then null and
        // is skipped, which prevents a second delete.
        for (const QPointer<TQVPreviewForm> &f : opened)
            if (f) delete f.data();
        TQVPreviewForm::TestSeams().SaveFileQuery = saveHook;
        TQVPreviewForm::TestSeams().SearchQuery = searchHook;
        TQVPreviewForm::TestSeams().GotoPageQuery = gotoHook;
        TQVPreviewForm::TestSeams().PrinterSetupQuery = setupHook;
        TQVPreviewForm::TestSeams().PrintPages = printHook;
        TQVrepForm::DoPageFooter() = footerHook;
        TReport::SetPreviewer(previewer);
    }

    // The save dialog answers name with the filter whose text starts with filterStart.
    void answerSave(const QString &name, const QString &filterStart)
    {
        // Name and filterStart are captured by copy, because the callback runs long after
        // answerSave has returned. If no filter starts with filterStart, selected keeps the value
        // the form gave it.
        TQVPreviewForm::TestSeams().SaveFileQuery = [=, this](QWidget *, const QString &,
                                                              const QString &proposed,
                                                              const QStringList &filters, QString &selected) {
            proposedName = proposed;
            for (const QString &f : filters)
                if (f.startsWith(filterStart)) selected = f;
            return name;
        };
    }

    TFbConnection conn;
    std::unique_ptr<TQuery> lists;
    std::unique_ptr<TQVrepForm> rep;
    bool pageFooter = true;
    QString proposedName;
    QList<QPointer<TQVPreviewForm>> opened;
    // Collects the messages in shown, in order. The tests compare its size to prove that a step
    // gave exactly one message or none.
    TestEnv::ScriptedMessages messages;

    std::function<QString(QWidget *, const QString &, const QString &, const QStringList &, QString &)>
        saveHook;
    std::function<bool(QWidget *, QString &, bool &)> searchHook;
    std::function<bool(QWidget *, const QString &, const QString &, QString &)> gotoHook;
    std::function<bool(QWidget *, QPrinter &, TReportPrintOptions &)> setupHook;
    std::function<void(const TPreparedReport &, QPrinter &, const TReportPrintOptions &)> printHook;
    std::function<bool()> footerHook;
    IReportPreviewer *previewer = nullptr;
};

TEST_F(PreviewTest, PagesKeysAndGoToPage)
{
    TQVPreviewForm *form = show();
    ASSERT_TRUE(form);
    ASSERT_EQ(form->PageCount(), 3);
    EXPECT_EQ(form->windowTitle(), "Report Preview : Lijsten");
    EXPECT_EQ(form->size(), QSize(900, 700));
    EXPECT_TRUE(form->Print->isEnabled());
    EXPECT_FALSE(form->CancelButton->isEnabled());
    EXPECT_EQ(form->ThumbGrid->rowCount(), 3);
    form->Zoom100Click(); // a page higher than the window: there is something to scroll
    QScrollBar *v = form->QRPreview->verticalScrollBar();
    ASSERT_GT(v->maximum(), 0);

    // Ctrl+PageDown jumps to the last page, not to the next one: from page 1 straight to 3.
    QTest::keyClick(form, Qt::Key_PageDown, Qt::ControlModifier);
    EXPECT_EQ(form->CurrentPage(), 3);
    EXPECT_EQ(v->value(), 0);
    // At the top of a page Up has nothing left to scroll, so it goes to the previous page and
    // shows its bottom. Down at the bottom does the reverse and lands at the top of the next page.
    QTest::keyClick(form->QRPreview, Qt::Key_Up);
    EXPECT_EQ(form->CurrentPage(), 2);
    EXPECT_EQ(v->value(), v->maximum());
    EXPECT_EQ(form->StatusText(2), "Page 2 of 3");
    EXPECT_EQ(form->StatusText(3), "Lijsten");
    QTest::keyClick(form, Qt::Key_Down);
    EXPECT_EQ(form->CurrentPage(), 3);
    EXPECT_EQ(v->value(), 0);

    QTest::keyClick(form, Qt::Key_Home);
    // On the top of page 1 there is no previous page, so Up changes nothing.
    QTest::keyClick(form, Qt::Key_Up);
    EXPECT_EQ(form->CurrentPage(), 1);
    EXPECT_EQ(v->value(), 0);

    // The wheel turned toward the user acts as Down: at the bottom, the next page.
    v->setValue(v->maximum());
    QWheelEvent wheel(QPointF(10, 10), form->QRPreview->mapToGlobal(QPointF(10, 10)), {}, QPoint(0, -120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(form->QRPreview->viewport(), &wheel);
    EXPECT_EQ(form->CurrentPage(), 2);

    form->CopyClick();
    const QImage copied = QApplication::clipboard()->image();
    EXPECT_FALSE(copied.isNull());
    // The window is 900 by 700, wider than it is high. An image higher than it is wide therefore
    // shows that the page was copied and not the visible part of the window.
    EXPECT_GT(copied.height(), copied.width());

    struct Case
    {
        const char *typed;
        int page;
    };
    // The cases run in order, each from the page the one before left. "4" is typed on page 3 and
    // still ends on 1, so a number out of range is neither ignored nor limited to the last page.
    // Text that is no number also gives 1, and spaces around a number do not matter.
    const Case cases[] = {{"0", 1}, {"3", 3}, {"4", 1}, {"twee", 1}, {" 2 ", 2}};
    QString caption;
    for (const Case &c : cases) {
        TQVPreviewForm::TestSeams().GotoPageQuery = [&](QWidget *, const QString &cap, const QString &,
                                                        QString &text) {
            caption = cap;
            text = c.typed;
            return true;
        };
        form->GotoPageClick();
        EXPECT_EQ(form->CurrentPage(), c.page) << c.typed;
    }
    EXPECT_EQ(caption, "Select a page from 1 to 3");
    // Rows count from 0, so page 2 of the last case is row 1.
    EXPECT_TRUE(form->ThumbGrid->selectionModel()->isRowSelected(1, {}));

    form->close();
    QApplication::processEvents();
}

TEST_F(PreviewTest, ZoomSteps)
{
    TQVPreviewForm *form = show();
    ASSERT_TRUE(form);
    EXPECT_TRUE(form->ZoomFit->isChecked()); // the base form starts fitted
    EXPECT_EQ(form->ComboBoxZoom->currentText(), "Hele pagina");
    struct Case
    {
        int from;
        bool in;
        int to;
    };
    // Zooming goes to the nearest step beyond the current value, not by a fixed amount: 80 goes in
    // to 100 and out to 75. A value just beside a step, such as 199 or 26, moves on to that step,
    // and 25 and 200 are the ends where the zoom stays put.
    const Case cases[] = {{80, true, 100},   {80, false, 75}, {25, true, 50},  {199, true, 200},
                          {201, false, 200}, {26, false, 25}, {25, false, 25}, {200, true, 200}};
    for (const Case &c : cases) {
        form->QRPreview->SetZoom(c.from);
        c.in ? form->ZoomInClick() : form->ZoomOutClick();
        EXPECT_EQ(form->Zoom(), c.to) << c.from << (c.in ? " in" : " out");
    }
    // The argument is an index in the list of steps, not a percentage: 0 is 25 %, 3 is 100 % and 5
    // is 200 %. At either end the button leading further out of the range is disabled.
    form->ZoomListChanged(0);
    EXPECT_EQ(form->Zoom(), 25);
    EXPECT_FALSE(form->ZoomOutBtn->isEnabled());
    EXPECT_TRUE(form->ZoomInBtn->isEnabled());
    form->ZoomListChanged(5);
    EXPECT_FALSE(form->ZoomInBtn->isEnabled());
    form->ZoomListChanged(3);
    EXPECT_TRUE(form->Zoom100->isChecked());
}

TEST_F(PreviewTest, APreviewOpenedFromAModalWindowTakesClicks)
{
    QDialog owner;
    owner.setModal(true);
    int zoomBefore = -1, zoomAfter = -1;
    // The timer fires inside owner.exec(), so the preview is opened while the owner is already
    // modal. The zoom values start at -1, which makes the checks at the end fail if no preview
    // appeared.
    QTimer::singleShot(0, &owner, [&] {
        TQVPreviewForm *form = show();
        if (form) {
            EXPECT_TRUE(QTest::qWaitForWindowExposed(form));
            form->ZoomListChanged(3); // 100 %
            zoomBefore = form->Zoom();
            // Through the window system, so a window blocked by the modal one would miss it.
            QTest::mouseClick(form->windowHandle(), Qt::LeftButton, {},
                              form->ZoomInBtn->mapTo(form, form->ZoomInBtn->rect().center()));
            zoomAfter = form->Zoom();
            form->close();
        }
        // Ends owner.exec() even when no preview was opened; without it the test would wait
        // forever.
        owner.reject();
    });
    owner.exec();
    EXPECT_EQ(zoomBefore, 100);
    EXPECT_EQ(zoomAfter, 150);
}

TEST_F(PreviewTest, SearchListsThePagesOrSaysNothingMatched)
{
    TQVPreviewForm *form = show();
    ASSERT_TRUE(form);
    QString answer;
    // The callback holds answer by reference, so assigning a new text below is enough to change
    // what the next FindClick searches for.
    TQVPreviewForm::TestSeams().SearchQuery = [&](QWidget *, QString &text, bool &) {
        text = answer;
        return true;
    };
    // Typed in lower case while the report says "Lijst 29", so this also shows that the search
    // ignores case unless told otherwise.
    answer = "lijst 29";
    form->FindClick();
    ASSERT_EQ(form->SearchResultBox->count(), 1);
    EXPECT_EQ(form->SearchResultBox->item(0)->text(), "Page 3");
    EXPECT_TRUE(form->SearchResultBox->isEnabled());
    form->SearchResultClicked(form->SearchResultBox->item(0));
    EXPECT_EQ(form->CurrentPage(), 3);

    answer = "Tulp";
    form->FindClick();
    EXPECT_EQ(form->SearchTextLabel->text(), "Tulp");
    ASSERT_EQ(form->SearchResultBox->count(), 1);
    EXPECT_EQ(form->SearchResultBox->item(0)->text(), "No matching text");
    // The "No matching text" line is an ordinary item of the list; disabling the list keeps it
    // from being taken for a page.
    EXPECT_FALSE(form->SearchResultBox->isEnabled());
}

TEST_F(PreviewTest, SaveByExtensionAndFilter)
{
    TQVPreviewForm *form = show();
    ASSERT_TRUE(form);

    // The name has no extension, so the chosen filter decides and its extension is added in
    // capitals.
    answerSave(path("report"), "Adobe Acrobat PDF");
    EXPECT_EQ(form->SaveClick(), path("report.PDF"));
    EXPECT_EQ(proposedName, "*.QRP");
    const QString text = pdfText(path("report.PDF"));
    EXPECT_TRUE(text.contains("Lijst 30")) << text.toStdString();
    EXPECT_EQ(text.count('\f'), 3);

    answerSave(path("bewaard"), "QuickReport");
    EXPECT_EQ(form->SaveClick(), path("bewaard.QRP"));
    // Loading the saved file into a new object proves that it holds the three pages and not merely
    // that a file was written.
    TPreparedReport loaded;
    loaded.LoadFromFile(path("bewaard.QRP"));
    EXPECT_EQ(loaded.PageCount(), 3);

    answerSave(path("lijst.txt"), "QuickReport"); // the name's own extension counts
    EXPECT_EQ(form->SaveClick(), path("lijst.txt"));
    EXPECT_TRUE(QFile(path("lijst.txt")).size() > 0);
    ASSERT_TRUE(messages->shown.isEmpty());

    // An extension in the name wins over the filter even when it is unknown. The save then fails
    // with a message that names it in capitals, returns an empty path and writes no file.
    answerSave(path("lijst.xyz"), "QuickReport");
    EXPECT_EQ(form->SaveClick(), QString());
    ASSERT_EQ(messages->shown.size(), 1);
    EXPECT_TRUE(messages->shown[0].text.startsWith("Error PRV 1")) << messages->shown[0].text.toStdString();
    EXPECT_TRUE(messages->shown[0].text.contains("\"XYZ\""));
    EXPECT_FALSE(QFile::exists(path("lijst.xyz")));

    // The folder weg was never made, so the file cannot be written; the extension itself is a
    // valid one.
    answerSave(path("weg/report.pdf"), "Adobe");
    EXPECT_EQ(form->SaveClick(), QString());
    ASSERT_EQ(messages->shown.size(), 2);
    EXPECT_TRUE(messages->shown[1].text.startsWith("Error RPT 13")) << messages->shown[1].text.toStdString();
}

TEST_F(PreviewTest, EmailHandsTheSavedFileToTheMailClient)
{
    const QByteArray oldPath = qgetenv("PATH");
    // Puts a shell script named xdg-email at the front of PATH. It writes its arguments to the
    // file args, one on a line, and ends with the given exit code. PATH is built from oldPath, so
    // a second call does not add the folder twice.
    const auto fakeClient = [&](int exitCode) {
        QDir().mkpath(path("bin"));
        QFile f(path("bin/xdg-email"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + path("args").toUtf8() +
                "'\nexit " + QByteArray::number(exitCode) + "\n");
        f.close();
        // A newly written file is not executable, and without this bit the script would not be
        // run.
        f.setPermissions(f.permissions() | QFileDevice::ExeOwner);
        qputenv("PATH", path("bin").toUtf8() + ":" + oldPath);
    };
    TQVPreviewForm *form = show();
    ASSERT_TRUE(form);

    fakeClient(0);
    answerSave(path("mail"), "Adobe");
    EXPECT_EQ(form->SaveClick(true), path("mail.PDF"));
    QFile args(path("args"));
    ASSERT_TRUE(args.open(QIODevice::ReadOnly));
    // Splitting into lines makes contains compare whole arguments instead of parts of them.
    const QStringList recorded = QString::fromUtf8(args.readAll()).split('\n');
    EXPECT_TRUE(recorded.contains(path("mail.PDF")));
    EXPECT_TRUE(recorded.contains("--attach"));
    EXPECT_TRUE(recorded.contains("Lijsten"));
    EXPECT_TRUE(messages->shown.isEmpty());

    // A failing mail client gives a message, but the save itself succeeded: the path is still
    // returned and the file stays.
    fakeClient(4);
    answerSave(path("mail2"), "Adobe");
    EXPECT_EQ(form->SaveClick(true), path("mail2.PDF"));
    qputenv("PATH", oldPath);
    ASSERT_EQ(messages->shown.size(), 1);
    EXPECT_TRUE(messages->shown[0].text.startsWith("Error MAIL 2"));
    EXPECT_TRUE(QFile::exists(path("mail2.PDF")));
}

TEST_F(PreviewTest, PrintsToTheChosenPrinterAndRefusesToCloseMeanwhile)
{
    TQVPreviewForm *form = show();
    ASSERT_TRUE(form);
    TQVPreviewForm::TestSeams().PrinterSetupQuery = [&](QWidget *, QPrinter &printer,
                                                        TReportPrintOptions &o) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(path("printed.pdf"));
        o.FromPage = 2;
        o.ToPage = 3;
        o.Copies = 2;
        o.DuplexMode = TReportPrintOptions::Duplex::LongSide;
        return true;
    };
    // The choices made in the setup callback are kept by the form, and the click on Print further
    // down uses them.
    form->PrintSetupClick();
    EXPECT_EQ(form->PrintOptions().Copies, 2);
    // Takes the place of the print step, so close() is called at a moment when the form is surely
    // printing. The form has to stay visible and give a message; after that the real PrintReport
    // does the work.
    TQVPreviewForm::TestSeams().PrintPages = [&](const TPreparedReport &r, QPrinter &p,
                                                 const TReportPrintOptions &o) {
        form->close();
        EXPECT_TRUE(form->isVisible());
        PrintReport(r, p, o);
    };
    form->Print->click();
    ASSERT_EQ(messages->shown.size(), 1);
    EXPECT_EQ(messages->shown[0].text, "Wacht tot printen gereed is.");
    EXPECT_EQ(messages->shown[0].type, TMsgDlgType::mtInformation);
    const QString text = pdfText(path("printed.pdf"));
    // Pages 2 and 3 in two copies make 2 x 2 = 4 pages.
    EXPECT_EQ(text.count('\f'), 4);
    // The line break belongs to the search text: without it "Lijst 1" would also be found in
    // "Lijst 10" to "Lijst 19".
    EXPECT_FALSE(text.contains("Lijst 1\n"));
    EXPECT_TRUE(text.contains("Lijst 30"));

    QPointer<TQVPreviewForm> alive = form;
    form->close();
    QApplication::processEvents();
    // Outside a running event loop processEvents does not carry out deferred deletes, so they are
    // sent explicitly before the pointer is checked.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(alive);
}

TEST_F(PreviewTest, PageFooterFollowsTheSetting)
{
    for (bool on : {true, false}) {
        pageFooter = on;
        rep->QVreport->Prepare();
        const TPreparedReport &pages = rep->QVreport->PreparedPages();
        ASSERT_EQ(pages.PageCount(), 3);
        for (int i = 0; i < pages.PageCount(); ++i) {
            const QString text = pages.PageText(i);
            // Comparing with on checks both ways: the text must be there when the setting is on
            // and be absent when it is off.
            EXPECT_EQ(text.contains(QStringLiteral("Pagina %1").arg(i + 1)), on) << text.toStdString();
            EXPECT_EQ(text.contains("Afgedrukt op:"), on);
        }
        // The title and the version are expected in both rounds, so they do not depend on the
        // footer setting.
        const QString first = pages.PageText(0);
        EXPECT_TRUE(first.contains("Lijsten"));
        EXPECT_TRUE(first.contains("Quivane " + SettingsVersion));
    }
}

TEST_F(PreviewTest, BaseFormPutsTheDataSetBackAndOnePreviewAtATime)
{
    TQRQVPreviewInterface::Register();
    lists->SetRecNo(7);
    const QVariant id = lists->FieldByName("ID")->Value();
    bool secondRefused = false;
    // Preview() does not return before the preview is closed, so the checks in between run from a
    // timer. The function tries again every 10 ms until the form exists and has finished
    // preparing, and it closes the form at the end so that Preview() can return.
    std::function<void()> whenShown = [&] {
        TQVPreviewForm *current = TQRQVPreviewInterface::Current();
        if (!current || current->Preparing()) {
            QTimer::singleShot(10, whenShown);
            return;
        }
        // Without this move the dataset might still stand on record 7 by itself, and the check on
        // the ID would prove nothing.
        lists->First(); // the user moved the dataset meanwhile
        secondRefused = !TQRQVPreviewInterface::Show(std::make_unique<TReportPreviewSource>(*rep->QVreport));
        current->close();
    };
    QTimer::singleShot(0, whenShown);
    rep->Preview();
    EXPECT_TRUE(secondRefused);
    EXPECT_EQ(lists->FieldByName("ID")->Value(), id);
    ASSERT_EQ(messages->shown.size(), 1);
    EXPECT_EQ(messages->shown[0].type, TMsgDlgType::mtInformation);
    EXPECT_FALSE(TQRQVPreviewInterface::Current());
}

// Pages made one by one, each with a text; a hook runs after each page.
class SteppedSource : public TPreviewSource
{
public:
    SteppedSource(std::shared_ptr<TPreparedReport> pages, int count, std::function<void(int)> afterPage)
        : m_pages(std::move(pages)), m_count(count), m_afterPage(std::move(afterPage))
    {
    }
    TPreparedReport &Pages() override { return *m_pages; }
    // Returns false when the progress callback asks to cancel, and leaves the pages made so far in
    // place.
    bool Prepare(const TProgress &progress) override
    {
        m_pages->Clear();
        for (int i = 0; i < m_count; ++i) {
            TPreparedItem item;
            item.Rect = QRectF(10, 10, 100, 10);
            item.Lines = {QStringLiteral("Pagina %1").arg(i + 1)};
            item.FontIndex = m_pages->FontIndex(TReportFont());
            m_pages->AddPage(QSizeF(210, 297)).Items.push_back(item);
            // Runs before progress, so a Stop clicked in the hook is noticed at the same page:
            // clicked at page 5, it leaves exactly 5 pages.
            if (m_afterPage) m_afterPage(i + 1);
            bool cancel = false;
            // Dividing by m_count + 1 keeps the percentage under 100 while the loop runs: the last
            // of 1000 pages gives 100000 / 1001 = 99.
            progress({(i + 1) * 100 / (m_count + 1), m_pages->PageCount()}, cancel);
            if (cancel) return false;
        }
        return true;
    }

private:
    std::shared_ptr<TPreparedReport> m_pages;
    int m_count;
    std::function<void(int)> m_afterPage;
};

TEST(PreviewPreparingTest, StopEndsThePreparationAndThumbnailsWaitForIt)
{
    auto pages = std::make_shared<TPreparedReport>();
    TQVPreviewForm *form = nullptr;
    int paintedWhilePreparing = 0;
    // The hook uses form by reference, because the form can be built only after its source. The
    // pointer is set before PrepareReport makes the first page.
    auto source = std::make_unique<SteppedSource>(pages, 1000, [&](int page) {
        // repaint() paints at once instead of queueing an update, so thumbnails drawn too early
        // would show in the counter right here.
        form->ThumbGrid->viewport()->repaint();
        paintedWhilePreparing += form->ThumbnailsPainted;
        if (page == 5) form->CancelButton->click();
    });
    auto owned = std::make_unique<TQVPreviewForm>(nullptr, std::move(source));
    form = owned.get();
    form->show();
    EXPECT_FALSE(form->PrepareReport());
    EXPECT_EQ(paintedWhilePreparing, 0);
    EXPECT_FALSE(form->Preparing());
    EXPECT_EQ(form->PageCount(), 5);
    // The window works with the pages made so far.
    EXPECT_TRUE(form->LastPage->isEnabled());
    EXPECT_FALSE(form->CancelButton->isEnabled());
    form->LastPageClick();
    EXPECT_EQ(form->CurrentPage(), 5);
    EXPECT_EQ(form->StatusText(2), "Page 5 of 5");
    // The same repaint as in the hook now does draw thumbnails, which shows that the zero above
    // came from waiting and not from a grid that never paints.
    form->ThumbGrid->viewport()->repaint();
    EXPECT_GT(form->ThumbnailsPainted, 0);

    // Closed, it frees its pages.
    owned.reset();
    // The test shares ownership of the pages, so it can still look at them after the form is gone.
    EXPECT_TRUE(pages->IsEmpty());
}

TEST(PreviewPreparingTest, AClosedReportPreviewFreesThePagesAndKeepsTheirNumber)
{
    TReport report;
    TReportBand *title = report.AddBand(TReportBandType::btTitle, "Title");
    title->Height = 20;
    TReportObject *text = title->AddObject(TReportObjectType::otText, "T");
    text->Text = "Titel";
    text->Width = 60;
    {
        // The form lives only inside this block. Its destructor has run at the closing brace,
        // before the checks that follow.
        TQVPreviewForm form(nullptr, std::make_unique<TReportPreviewSource>(report));
        form.show();
        EXPECT_TRUE(form.PrepareReport());
        EXPECT_EQ(report.PreparedPages().PageCount(), 1);
    }
    EXPECT_TRUE(report.PreparedPages().IsEmpty());
    // The count is kept apart from the pages, so it still says 1 although the pages themselves
    // have been freed.
    EXPECT_EQ(report.PreparedPageCount(), 1);
}

} // namespace
