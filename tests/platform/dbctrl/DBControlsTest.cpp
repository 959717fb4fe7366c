// The data-aware controls driven as a user does: the date edit's calendar, the
// look-up list after its list dataset is read again, a look-up box that looks up once shown, and
// read-only edits that follow their field.
#include "platform/dbctrl/DBControls.h"
#include "platform/dataset/DataSource.h"
#include "platform/dataset/Field.h"
#include "platform/dataset/Table.h"
#include "tests/platform/dataset/DataSetTestDb.h"
#include "tests/support/DatePopupDriver.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace {

class DBControlsTest : public DataSetDbTest
{
protected:
    void SetUp() override
    {
        DataSetDbTest::SetUp();
        if (HasFatalFailure()) return;
        fillLists(1);
        exec(QStringLiteral("INSERT INTO CODES (CODE, DESCR, ACTIVE) VALUES ('A', 'Eerste', 1)"));
        lists = std::make_unique<TTable>(conn);
        lists->TableName = QStringLiteral("LISTS");
        lists->Open();
        listSource = std::make_unique<TDataSource>(lists.get());
    }

    void TearDown() override
    {
        listSource.reset();
        lists.reset();
    }

    // A look-up box on ITEMS.CODE over the list CODES (its rows read rowsetSize at a time when
    // given), in a window not shown yet; one item with that code.
    struct LookupBox
    {
        explicit LookupBox(TFbConnection &c) : codes(c), items(c) {}
        TTable codes;
        TDataSource codeSource{&codes};
        TTable items;
        TDataSource itemSource{&items};
        QWidget window;
        TDBLookupComboBox *box = nullptr;
    };
    std::unique_ptr<LookupBox> lookupBox(const char *itemCode, int rowsetSize = 0)
    {
        auto b = std::make_unique<LookupBox>(conn);
        b->codes.TableName = QStringLiteral("CODES");
        b->codes.IndexFieldNames = QStringLiteral("CODE");
        if (rowsetSize > 0) b->codes.RowsetSize = rowsetSize;
        b->codes.Open();
        b->items.TableName = QStringLiteral("ITEMS");
        exec(QStringLiteral("INSERT INTO ITEMS (ID, LIST_ID, CODE) VALUES (1, 1, %1)")
                 .arg(itemCode ? QStringLiteral("'%1'").arg(QString::fromLatin1(itemCode))
                               : QStringLiteral("NULL")));
        b->items.Open();
        b->box = new TDBLookupComboBox(&b->window);
        b->box->SetDataField(&b->itemSource, QStringLiteral("CODE"));
        b->box->SetListSource(&b->codeSource, QStringLiteral("CODE"), QStringLiteral("DESCR"));
        return b;
    }

    std::unique_ptr<TTable> lists;
    std::unique_ptr<TDataSource> listSource;
};

TEST_F(DBControlsTest, AnEmptyDateOpensOnTodayAndStaysEmptyUntilADayIsPicked)
{
    QWidget window;
    auto *edit = new TDBDateEdit(&window);
    edit->SetDataField(listSource.get(), QStringLiteral("MADE"));
    window.resize(300, 60);
    edit->resize(200, 30);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    TField *made = lists->FieldByName(QStringLiteral("MADE"));
    ASSERT_TRUE(made->IsNull());
    ASSERT_TRUE(edit->IsEmpty());

    const QDate today = QDate::currentDate();
    QCalendarWidget *calendar = edit->calendarWidget();
    for (const bool pick : {false, true}) {
        ASSERT_TRUE(DatePopupDriver::Open(edit)) << pick;
        EXPECT_EQ(calendar->yearShown(), today.year());
        EXPECT_EQ(calendar->monthShown(), today.month());
        EXPECT_TRUE(edit->IsEmpty()) << "opening chose a day: " << edit->date().toString().toStdString();
        EXPECT_TRUE(made->IsNull());
        if (!pick) {
            ASSERT_TRUE(DatePopupDriver::Escape(edit));
            EXPECT_TRUE(edit->IsEmpty());
            EXPECT_TRUE(made->IsNull());
            continue;
        }
        ASSERT_TRUE(DatePopupDriver::ClickDay(edit, 15));
        EXPECT_EQ(edit->date(), QDate(today.year(), today.month(), 15));
        EXPECT_EQ(made->AsDateTime().toQDate(), QDate(today.year(), today.month(), 15));
    }
    // A filled date opens on its own month.
    lists->Edit();
    made->SetAsDateTime(TDateTime::fromQDate(QDate(2021, 3, 9)));
    lists->Post();
    ASSERT_TRUE(DatePopupDriver::Open(edit));
    EXPECT_EQ(calendar->yearShown(), 2021);
    EXPECT_EQ(calendar->monthShown(), 3);
    EXPECT_TRUE(DatePopupDriver::Escape(edit));
    EXPECT_EQ(made->AsDateTime().toQDate(), QDate(2021, 3, 9));
}

TEST_F(DBControlsTest, ALookupListShowsTheRowsOfItsListReadAgain)
{
    const std::unique_ptr<LookupBox> b = lookupBox(nullptr);
    TTable &codes = b->codes;
    TTable &items = b->items;
    TDBLookupComboBox *box = b->box;
    QWidget &window = b->window;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    // Closed: a key that the list does not hold yet shows its text once the list is read again.
    exec(QStringLiteral("INSERT INTO CODES (CODE, DESCR, ACTIVE) VALUES ('B', 'Tweede', 1)"));
    items.Edit();
    items.FieldByName(QStringLiteral("CODE"))->SetAsString(QStringLiteral("B"));
    items.Post();
    EXPECT_EQ(box->currentText(), QString());
    codes.Refresh();
    EXPECT_EQ(box->currentText(), QStringLiteral("Tweede"));

    // Open: the new rows join the shown list.
    box->showPopup();
    ASSERT_TRUE(box->view()->isVisible());
    EXPECT_EQ(box->count(), 2);
    exec(QStringLiteral("INSERT INTO CODES (CODE, DESCR, ACTIVE) VALUES ('C', 'Derde', 1)"));
    codes.Refresh();
    EXPECT_EQ(box->count(), 3);
    EXPECT_EQ(box->currentText(), QStringLiteral("Tweede"));
    box->hidePopup();
}

// A look-up box of a window not shown reads no more of its list than is open; once shown it shows
// the text of the field's key as it is then, also after changes made while it was hidden again.
TEST_F(DBControlsTest, AHiddenLookupReadsItsListWhenShown)
{
    for (int i = 1; i <= 30; ++i)
        exec(QStringLiteral("INSERT INTO CODES (CODE, DESCR, ACTIVE) VALUES ('X%1', 'Code %1', 1)")
                 .arg(i, 2, 10, QLatin1Char('0')));
    const std::unique_ptr<LookupBox> b = lookupBox("X30", 5);
    TTable &codes = b->codes;
    TTable &items = b->items;
    TDBLookupComboBox *box = b->box;
    QWidget &window = b->window;
    EXPECT_EQ(codes.RowCount(), 5);
    EXPECT_TRUE(box->isEnabled());

    struct Step
    {
        const char *code;  // the field's key, set while the window is hidden
        const char *shown; // the box's text once shown
    };
    const Step steps[] = {{"X30", "Code 30"}, {"X02", "Code 02"}, {nullptr, ""}, {"A", "Eerste"}};
    for (const Step &step : steps) {
        window.hide();
        items.Edit();
        if (step.code)
            items.FieldByName(QStringLiteral("CODE"))->SetAsString(QString::fromLatin1(step.code));
        else
            items.FieldByName(QStringLiteral("CODE"))->Clear();
        items.Post();
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        EXPECT_EQ(box->currentText(), QString::fromLatin1(step.shown)) << (step.code ? step.code : "null");
        EXPECT_EQ(box->DisplayText(), QString::fromLatin1(step.shown));
    }
    // Shown, a change shows at once.
    items.Edit();
    items.FieldByName(QStringLiteral("CODE"))->SetAsString(QStringLiteral("X15"));
    EXPECT_EQ(box->currentText(), QStringLiteral("Code 15"));
    items.Cancel();
}

// A read-only edit shows its field as it is now: with a display format given to the open field,
// and a calculated field as soon as the field it is made of changes.
TEST_F(DBControlsTest, AReadOnlyEditShowsItsFieldAsItIsNow)
{
    TTable table(conn);
    table.TableName = QStringLiteral("LISTS");
    table.AddField({.FieldName = QStringLiteral("DOUBLED"),
                    .DataType = TFieldType::ftFloat,
                    .FieldKind = TFieldKind::fkCalculated});
    table.OnCalcFields = [](TDataSet &ds) {
        ds.FieldByName(QStringLiteral("DOUBLED"))
            ->SetAsFloat(2 * ds.FieldByName(QStringLiteral("PRICE"))->AsFloat());
    };
    table.Open();
    TDataSource source(&table);
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    const auto readOnlyEdit = [&](const char *field) {
        auto *e = new TDBEdit(&window);
        e->SetDataField(&source, QString::fromLatin1(field));
        e->setReadOnly(true);
        e->DataLink()->ReadOnly = true;
        layout->addWidget(e);
        return e;
    };
    TDBEdit *price = readOnlyEdit("PRICE"), *doubled = readOnlyEdit("DOUBLED");
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    TField *priceField = table.FieldByName(QStringLiteral("PRICE"));
    TField *doubledField = table.FieldByName(QStringLiteral("DOUBLED"));
    ASSERT_EQ(price->text(), priceField->DisplayText());
    ASSERT_FALSE(price->text().startsWith(QLatin1String("EUR")));

    for (TField *f : {priceField, doubledField})
        f->SetDisplayFormat(QStringLiteral("\"EUR \"#,##0.00"));
    EXPECT_EQ(price->text(), QStringLiteral("EUR 1,25"));
    EXPECT_EQ(doubled->text(), QStringLiteral("EUR 2,50"));

    table.Edit();
    priceField->SetAsFloat(1500);
    EXPECT_EQ(price->text(), QStringLiteral("EUR 1.500,00"));
    EXPECT_EQ(doubled->text(), QStringLiteral("EUR 3.000,00"));
    table.Cancel();
    EXPECT_EQ(doubled->text(), QStringLiteral("EUR 2,50"));
}

} // namespace
