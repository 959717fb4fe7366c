/*
 * Drives the cultivar editor and its dialogs through their own controls and checks the outcome in
 * the database, the stored settings and the messages shown. The fixture points the global DMod at
 * the seeded module before a form is made, owns the form, and takes both down in reverse order.
 * Dialogs run as callbacks set on the module: a test builds the dialog inside the callback, fills
 * it in and returns the modal result. Questions to the user are answered from a scripted list and
 * recorded, so a test can count them. Results are mostly read back with SQL instead of from the
 * datasets, so an unposted edit does not pass for a stored one.
 */
#include "cultivars/CdataForm.h"
#include "cultivars/NewCultivarForm.h"
#include "platform/dbctrl/DBControls.h"
#include "platform/dbctrl/DBNavigator.h"
#include "platform/grid/GridView.h"
#include "tests/cultivars/CultivarDb.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QtTest/QTest>

namespace {

// The editor on the seeded cultivars, with the module as the program's one.
class CdataFormTest : public CultivarDbTest
{
protected:
    void SetUp() override
    {
        CultivarDbTest::SetUp();
        // A fatal failure in the base set-up only leaves that function, so it has to be tested
        // here before the lines below use the settings and the database.
        if (HasFatalFailure()) return;
        // A stored filter or tab would decide what the editor opens with, so these keys go first
        // and each test sets the ones it depends on.
        for (const char *key : {"CdataSelecteCodeID", "ActiveCultivarOnly", "CdataHoofdgroepIndex",
                                "CdataPageControlTabIndex", "ShowBroeiData", "ActiveArtikelCodesOnly"})
            settings.DeleteValue(QLatin1String(key));
        // Genus 7 is the one the test on several selected cultivars assigns.
        exec(QStringLiteral("INSERT INTO GESLACHTEN (ID, GESLACHTNAAM, ACTIVE) VALUES (7, 'Tulipa', 1)"));
        DMod = &module();
    }

    void TearDown() override
    {
        // The form goes first, while DMod and the database behind it still exist. A test may leave
        // its form open and rely on this.
        form.reset();
        DMod = nullptr;
        CultivarDbTest::TearDown();
    }

    // The fixture keeps ownership, so the returned reference is good only until closeForm, the
    // next openForm or TearDown.
    TCdataForm &openForm()
    {
        form = std::make_unique<TCdataForm>();
        form->show();
        return *form;
    }

    // Destroying a widget sends it no close event, so close() comes first to let the form do its
    // work on closing. The test on reopening depends on that for its stored filters.
    void closeForm()
    {
        form->close();
        form.reset();
    }

    // Finds the row by ID in the rows the dataset holds now, without moving the current record.
    // The number is also used as a grid row. A cultivar that is absent or filtered out gives -1,
    // so a test unticks the filters that would hide it before selecting.
    int rowOf(int cdataId)
    {
        const TField *id = mod->tbCdata->FieldByName(QStringLiteral("ID"));
        for (int r = 0; r < mod->tbCdata->RowCount(); ++r)
            if (mod->tbCdata->RowValue(r, id).toInt() == cdataId) return r;
        return -1;
    }

    std::unique_ptr<TCdataForm> form;
};

} // namespace

TEST_F(CdataFormTest, InsertUnchecksStockOnlySoTheNewCultivarStays)
{
    // Written before the form is made, because the form takes the box's state from the settings
    // when it opens.
    settings.WriteBool(QStringLiteral("CdataAlleenVoorraad"), true);
    TCdataForm &f = openForm();
    ASSERT_TRUE(f.VoorraadCheckBox->isChecked());
    EXPECT_EQ(mod->tbCdata->RecordCount(), 1); // only cultivar 1 has stock
    // Stands in for the user: the dialog is prepared with FormShow but never shown, the origin is
    // typed into the record, and OK is pressed in code. The return value is what the module would
    // get from a modal dialog.
    mod->NewCultivarDialog = [this] {
        TNewCultivarForm dlg;
        dlg.FormShow();
        mod->tbCdata->FieldByName(QStringLiteral("Source"))->SetAsString(QStringLiteral("Nieuw"));
        return dlg.OKClick() ? int(mrOk) : int(mrCancel);
    };
    f.CdataNavigator->BtnClick(TNavigateBtn::nbInsert);
    EXPECT_FALSE(f.VoorraadCheckBox->isChecked());
    // The default passed is true, so a missing key fails the check as well as an old value does.
    EXPECT_FALSE(settings.ReadBool(QStringLiteral("CdataAlleenVoorraad"), true)); // written at once
    EXPECT_EQ(mod->tbCdata->FieldByName(QStringLiteral("Source"))->AsString(), QStringLiteral("Nieuw"));
    EXPECT_EQ(mod->tbCdata->State(), TDataSetState::dsBrowse);
    // The ID comes from the current record. A row number of 0 or more shows that the new cultivar,
    // which has no stock yet, is among the listed rows.
    EXPECT_GE(rowOf(mod->tbCdata->FieldByName(QStringLiteral("ID"))->AsInteger()), 0);
}

TEST_F(CdataFormTest, GenusOfThreeSelectedCultivarsGoesToAllInOneUpdate)
{
    TCdataForm &f = openForm();
    // Cultivar 2 is inactive in the seed. With the box ticked rowOf(2) could give -1 and the
    // selection would not reach three rows.
    f.ActiefCheckBox->setChecked(false);
    gotoCultivar(1);
    f.CdataGrid->selectRow(rowOf(1));
    // The second argument adds the row to the selection; without it the row selected before would
    // be replaced.
    f.CdataGrid->selectRow(rowOf(2), true);
    f.CdataGrid->selectRow(rowOf(3), true);
    ASSERT_EQ(f.CdataGrid->selectedRows().size(), 3);
    TestEnv::ScriptedMessages msgs;
    f.SetGenusForSelection(7);
    EXPECT_TRUE(msgs->shown.isEmpty());
    EXPECT_EQ(committed(QStringLiteral("SELECT COUNT(*) FROM CDATA WHERE GESLACHTCODE = 7")).toInt(), 3);
    // The update must leave the user on the cultivar that was current before it.
    EXPECT_EQ(mod->tbCdata->FieldByName(QStringLiteral("ID"))->AsInteger(), 1);
}

// At its default size the window stays on the screen: the size grid's rows, a new row after the last
// one, and its footer are in view.
TEST_F(CdataFormTest, TheSizeGridsNewRowIsOnTheScreenAtTheDefaultSize)
{
    TCdataForm &f = openForm();
    gotoCultivar(3);
    // Layout and resizing are handled as events, so they are processed before any measuring, and
    // again after the new row is added.
    QApplication::processEvents();
    const QRect screen = f.screen()->availableGeometry();
    EXPECT_LE(f.height(), screen.height()) << f.height() << " on " << screen.height();
    ASSERT_NE(f.CsizesGrid, nullptr);
    // An appended row that is not posted is enough to make the grid show its new line. It is
    // cancelled at the end so that no half-filled record is pending when the form is destroyed.
    mod->tbCsizes->Append();
    QApplication::processEvents();
    // The screen's geometry is in global coordinates, so the grid's corner is mapped to them
    // before the two are compared.
    const QRect grid(f.CsizesGrid->mapToGlobal(QPoint(0, 0)), f.CsizesGrid->size());
    // QRect::bottom() is the last row of pixels inside the grid, so this one point proves that the
    // footer's lower edge is in view. The point lies one pixel in from the left edge.
    EXPECT_TRUE(screen.contains(QPoint(grid.left() + 1, grid.bottom())))
        << grid.bottom() << " on " << screen.bottom();
    mod->tbCsizes->Cancel();
}

TEST_F(CdataFormTest, AddingActiveSizesStopsAtFortyWithAWarning)
{
    // With the seeded sizes inactive, exactly the 50 sizes added below, codes 200 to 249, can be
    // offered.
    exec(QStringLiteral("UPDATE SIZES SET ACTIVE = 0"));
    for (int i = 0; i < 50; ++i)
        exec(QStringLiteral("INSERT INTO SIZES (SIZECODE, SIZENAME, ACTIVE) VALUES (%1, 'M%1', 1)")
                 .arg(200 + i));
    TCdataForm &f = openForm();
    // The sizes were inserted with SQL, outside this dataset, so it has to be read again before
    // the form can add them.
    mod->tbSizes->Refresh();
    gotoCultivar(3);
    struct Press
    {
        int added;
        int warnings;
    };
    // The limit holds for one press, not for the cultivar. Of 50 active sizes the first press adds
    // 40 and warns, the second adds the remaining 10 without a warning, and the third finds
    // nothing left to add.
    const Press expected[] = {{40, 1}, {10, 0}, {0, 0}};
    for (const Press &p : expected) {
        // A new recorder for each press, so the number of messages belongs to that press alone.
        TestEnv::ScriptedMessages msgs;
        EXPECT_EQ(f.AddAllActiveSizes(), p.added);
        ASSERT_EQ(msgs->shown.size(), p.warnings);
        if (p.warnings) {
            EXPECT_EQ(msgs->shown[0].text,
                      QStringLiteral("Aantal toegevoegde maten beperkt tot maximum van 40"));
        }
    }
    EXPECT_EQ(committed(QStringLiteral("SELECT COUNT(*) FROM CSIZES WHERE IDCDATA = 3")).toInt(), 50);
}

TEST_F(CdataFormTest, DeletingSelectedCultivars)
{
    TCdataForm &f = openForm();
    f.ActiefCheckBox->setChecked(false);
    // One selected row: the navigator deletes it without a question.
    {
        // Each block has its own recorder, so a message from the first deletion cannot be counted
        // in the second.
        TestEnv::ScriptedMessages msgs;
        gotoCultivar(3);
        f.CdataGrid->selectRow(rowOf(3));
        f.CdataNavigator->BtnClick(TNavigateBtn::nbDelete);
        EXPECT_TRUE(msgs->shown.isEmpty());
        EXPECT_EQ(committed(QStringLiteral("SELECT COUNT(*) FROM CDATA WHERE ID = 3")).toInt(), 0);
    }
    // Two selected: one question; each passes the delete rules (cultivar 1 is in use and stays).
    {
        TestEnv::ScriptedMessages msgs;
        // One answer serves the whole selection. Cultivar 1 may bring further messages when it is
        // refused, which is why only a minimum number is asserted below.
        msgs->answers = {mrOk};
        gotoCultivar(1);
        f.CdataGrid->selectRow(rowOf(1));
        f.CdataGrid->selectRow(rowOf(2), true);
        f.CdataNavigator->BtnClick(TNavigateBtn::nbDelete);
        ASSERT_GE(msgs->shown.size(), 1);
        EXPECT_EQ(msgs->shown[0].text,
                  QStringLiteral("Alle geselecteerde cultivars incl. maten verwijderen?"));
        // LIST joins the remaining IDs into one string. Cultivar 3 went in the first block and 2
        // in this one, so "1" alone is left.
        EXPECT_EQ(committed(QStringLiteral("SELECT LIST(ID) FROM CDATA")).toString(), QStringLiteral("1"));
        EXPECT_TRUE(f.CdataGrid->selectedRows().isEmpty());
    }
}

TEST_F(CdataFormTest, ReopeningRestoresTheFilters)
{
    {
        TCdataForm &f = openForm();
        f.HoofdgroepComboBox->setCurrentIndex(2);
        // The select code is found by the ID kept as item data, so the test does not depend on its
        // place in the list.
        f.SelectCodeComboBox->setCurrentIndex(f.SelectCodeComboBox->findData(5));
        f.ActiefCheckBox->setChecked(false);
        f.VoorraadCheckBox->setChecked(true);
        f.PageControl->setCurrentIndex(1);
        // Closing and destroying the form makes the second one start from the stored settings,
        // with nothing carried over in memory.
        closeForm();
    }
    {
        TCdataForm &f = openForm();
        EXPECT_EQ(f.HoofdgroepComboBox->currentIndex(), 2);
        EXPECT_EQ(f.SelectCodeFilterID(), 5);
        EXPECT_FALSE(f.ActiefCheckBox->isChecked());
        EXPECT_TRUE(f.VoorraadCheckBox->isChecked());
        EXPECT_EQ(f.PageControl->currentIndex(), 1);
        closeForm();
    }
    // A select code can be deleted after its ID was stored. The editor must then fall back to the
    // first entry, whose filter ID 0 means no select code.
    settings.WriteInteger(QStringLiteral("CdataSelecteCodeID"), 99); // no such select code
    TCdataForm &f = openForm();
    EXPECT_EQ(f.SelectCodeComboBox->currentIndex(), 0);
    EXPECT_EQ(f.SelectCodeFilterID(), 0);
}

TEST_F(CdataFormTest, ProductCodeQuestionOncePerShowing)
{
    TCdataForm &f = openForm();
    TestEnv::ScriptedMessages msgs;
    // The answers are used in order: Cancel for the first drop-down, OK for the second, and the
    // last OK for the drop-down after the form is shown again.
    msgs->answers = {mrCancel, mrOk, mrOk};
    // False keeps the list closed. A refusal is not remembered, so the next attempt asks again; an
    // OK is, and it covers the other product code boxes too. Four attempts therefore give two
    // questions.
    EXPECT_FALSE(f.BolProductnaamLookupComboBox->BeforeDropDown());
    EXPECT_TRUE(f.BolProductnaamLookupComboBox->BeforeDropDown());
    EXPECT_TRUE(f.BloemProductcodeLookupComboBox->BeforeDropDown());
    EXPECT_TRUE(f.BloemProductnaamLookupComboBox->BeforeDropDown());
    EXPECT_EQ(msgs->shown.size(), 2);
    f.hide();
    f.close();
    // The same form object is shown again, so the new question proves that the consent ends with
    // the showing and not with the form's lifetime.
    f.show();
    EXPECT_TRUE(f.BolProductnaamLookupComboBox->BeforeDropDown());
    EXPECT_EQ(msgs->shown.size(), 3);
}

TEST_F(CdataFormTest, DeletingInactiveCultivarsKeepsStandardAndUsedOnes)
{
    exec(QStringLiteral("UPDATE CDATA SET ACTIVE = 0 WHERE ID = 1")); // standard and in use
    // Cultivar 4 is kept for its status, with no size or lot pointing to it. Cultivar 5 has an
    // ordinary status and is kept because a lot refers to it and to its size 51.
    exec(QStringLiteral(
        "INSERT INTO CDATA (ID, \"Source\", \"Status\", ACTIVE) VALUES (4, 'S', 'DLV/LBO', 0)"));
    exec(QStringLiteral(
        "INSERT INTO CDATA (ID, \"Source\", \"Status\", ACTIVE) VALUES (5, 'U', 'Toegevoegd', 0)"));
    exec(QStringLiteral("INSERT INTO CSIZES (ID, IDCDATA, SIZECODE) VALUES (51, 5, 10)"));
    exec(QStringLiteral("INSERT INTO KBPARTIJEN (ID, ID_KOOPBRIEF, KBPARTIJNR, ID_CSIZES, ID_CDATA) "
                        "VALUES (9, 1, 9, 51, 5)"));
    TCdataForm &f = openForm();
    TestEnv::ScriptedMessages msgs;
    msgs->answers = {mrYes};
    f.DeleteInactiveCultivars();
    // The question counts only what can go and the second message what stays. Of the four inactive
    // cultivars, number 2 is deletable, which gives 1, and 1, 4 and 5 are kept, which gives 3.
    ASSERT_EQ(msgs->shown.size(), 2);
    EXPECT_EQ(msgs->shown[0].text,
              QStringLiteral("Weet u zeker dat u alle 1 inactieve cultivar incl. maat en oogstgegevens wilt "
                             "verwijderen?"));
    EXPECT_TRUE(msgs->shown[1].text.startsWith(QStringLiteral("3 inactieve cultivars zijn niet verwijderd")));
    // The inner query sorts the IDs first, so the joined string can be compared as a whole.
    EXPECT_EQ(committed(QStringLiteral("SELECT LIST(ID) FROM (SELECT ID FROM CDATA ORDER BY ID)")).toString(),
              QStringLiteral("1,3,4,5"));
    // The sizes of a deleted cultivar have to go with it.
    EXPECT_EQ(committed(QStringLiteral("SELECT COUNT(*) FROM CSIZES WHERE IDCDATA = 2")).toInt(), 0);
}

TEST_F(CdataFormTest, PicturesAreStoredAsJpeg)
{
    TCdataForm &f = openForm();
    gotoCultivar(3);
    QImage image(20, 10, QImage::Format_RGB32);
    image.fill(Qt::red);
    QApplication::clipboard()->setImage(image);
    // Called directly so that the state of the actions does not depend on when the clipboard's
    // change signal arrives.
    f.UpdateImageActions();
    ASSERT_TRUE(f.PasteImageAction->isEnabled());
    f.PasteImageAction->trigger();
    const QByteArray stored =
        committed(QStringLiteral("SELECT \"Graphic\" FROM CDATA WHERE ID = 3")).toByteArray();
    // The next two lines index into the bytes, so a shorter value has to stop the test here.
    ASSERT_GE(stored.size(), 2);
    // A JPEG stream begins with the bytes FF D8. The cast is needed because char may be signed,
    // and FF would then compare as -1.
    EXPECT_EQ(quint8(stored[0]), 0xFF);
    EXPECT_EQ(quint8(stored[1]), 0xD8);
    EXPECT_TRUE(f.SaveImageAsAction->isEnabled());

    // A file that is no image gives an error and stores nothing.
    QTemporaryDir dir;
    const QString bad = dir.filePath(QStringLiteral("geen.jpg"));
    QFile file(bad);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("no picture");
    // Closing writes out the buffered text; before that the loader could find an empty file.
    file.close();
    TestEnv::ScriptedMessages msgs;
    // The exception must come before the field is touched. The bytes compared afterwards are those
    // of the picture pasted above.
    EXPECT_THROW(f.GraphicDBImage->LoadFromFile(bad), EQuivaneError);
    EXPECT_EQ(committed(QStringLiteral("SELECT \"Graphic\" FROM CDATA WHERE ID = 3")).toByteArray(), stored);

    f.ClearImageAction->trigger();
    // Clearing leaves the column null, not an empty value.
    EXPECT_TRUE(committed(QStringLiteral("SELECT \"Graphic\" FROM CDATA WHERE ID = 3")).isNull());
    EXPECT_FALSE(f.CopyImageAction->isEnabled());
}

// --- the new-cultivar and size-selection dialogs ----------------------------------

TEST_F(CdataFormTest, BulbCodeGivesMainGroupAndProductTypeOfItsGenus)
{
    // A product whose genus name matches no known one, for the case in which nothing can be
    // derived.
    exec(QStringLiteral("INSERT INTO PRODUCTCODES (PRODUCTCODE, PRODUCTNAAM, GESLACHT, ACTIVE) "
                        "VALUES (3003, 'Iets', 'ONBEKEND', 1)"));
    mod->tbProductcodesBOLLEN->Refresh();
    mod->tbCdata->Append(); // without a dialog the new record stays in insert
    TNewCultivarForm dlg;
    dlg.FormShow();
    struct Case
    {
        int code;
        int group;
        int type;
    };
    // The order matters: 1001 fills in group 1 and type 1 first, so the zeros expected for 3003
    // show that an unknown genus clears earlier values instead of leaving them.
    for (const Case &c : {Case{1001, 1, 1}, Case{3003, 0, 0}}) {
        SCOPED_TRACE(c.code);
        ASSERT_TRUE(dlg.BolProductcodeLookupComboBox->ChooseKey(c.code));
        EXPECT_EQ(mod->tbCdata->FieldByName(QStringLiteral("Hoofdgroep"))->AsInteger(), c.group);
        EXPECT_EQ(mod->tbCdata->FieldByName(QStringLiteral("ProductType"))->AsInteger(), c.type);
    }
}

TEST_F(CdataFormTest, NewCultivarTakesTheEditorsFilters)
{
    TCdataForm &f = openForm();
    f.HoofdgroepComboBox->setCurrentIndex(1);
    f.SelectCodeComboBox->setCurrentIndex(f.SelectCodeComboBox->findData(5));
    int shown = 0;
    // One callback serves both the insert and the copy below. The checks run inside it, after
    // FormShow has filled the record and before OK posts it, and the counter proves that it was
    // reached.
    mod->NewCultivarDialog = [&] {
        TNewCultivarForm dlg;
        dlg.FormShow();
        ++shown;
        const TQuery *cd = mod->tbCdata;
        // CopyingCultivar tells the two runs apart. The insert takes group 1 from the filter,
        // while the copy keeps group 2 of cultivar 3.
        EXPECT_EQ(cd->FieldByName(QStringLiteral("Hoofdgroep"))->AsInteger(), mod->CopyingCultivar ? 2 : 1);
        EXPECT_TRUE(cd->FieldByName(QStringLiteral("Active"))->AsBoolean());
        EXPECT_EQ(cd->FieldByName(QStringLiteral("SelectCodeID"))->AsInteger(), 5);
        return dlg.OKClick() ? int(mrOk) : int(mrCancel);
    };
    f.InsertCultivar(false);
    EXPECT_EQ(shown, 1);
    // A copy keeps the main group of the cultivar it copies (3, group 2) but takes the select code filter.
    f.HoofdgroepComboBox->setCurrentIndex(0);
    f.SelectCodeComboBox->setCurrentIndex(f.SelectCodeComboBox->findData(5));
    gotoCultivar(3);
    f.CopyCultivar();
    EXPECT_EQ(shown, 2);
    // Cultivar 3 and its copy make two. The cultivar inserted first also has select code 5 but is
    // in group 1, so it is not counted.
    EXPECT_EQ(committed(QStringLiteral(
                            "SELECT COUNT(*) FROM CDATA WHERE \"Hoofdgroep\" = 2 AND \"SelectCodeID\" = 5"))
                  .toInt(),
              2);
}

TEST_F(CdataFormTest, ActiveOnlyHidesInactiveCodesYetAChosenOneKeepsItsName)
{
    exec(QStringLiteral("INSERT INTO PRODUCTCODES (PRODUCTCODE, PRODUCTNAAM, CULTIVAR, ACTIVE) "
                        "VALUES (1002, 'Tulipa Oud', 'Oud', 0)"));
    // Cultivar 2 now refers to the inactive code, which an active-only list leaves out. Both
    // datasets are refreshed because these changes bypass them.
    exec(QStringLiteral("UPDATE CDATA SET BOLPRODUCTCODE = 1002 WHERE ID = 2"));
    mod->tbProductcodesBOLLEN->Refresh();
    mod->tbCdata->Refresh();
    gotoCultivar(2);
    mod->tbCdata->Edit();
    // The flag is shared through the module, so it is set only around FormShow and dropped at
    // once. Without it FormShow would treat the record as a new one.
    mod->CopyingCultivar = true; // as in a copy: the record keeps its values
    TNewCultivarForm dlg;
    dlg.FormShow();
    mod->CopyingCultivar = false;
    dlg.ActiefCheckBox->setChecked(true);
    // Opening the list narrows it to the active codes and AfterCloseUp ends that. The texts are
    // read in between, when the chosen code 1002 is not on offer but must still be shown with its
    // name.
    ASSERT_TRUE(dlg.BolProductcodeLookupComboBox->BeforeDropDown());
    const QList<QVariant> offered = dlg.BolProductcodeLookupComboBox->ListKeys();
    EXPECT_TRUE(offered.contains(QVariant(1001)));
    EXPECT_FALSE(offered.contains(QVariant(1002)));
    EXPECT_EQ(dlg.BolProductcodeLookupComboBox->DisplayText(), QStringLiteral("1002"));
    EXPECT_EQ(dlg.BolNaamLookupComboBox->DisplayText(), QStringLiteral("Oud"));
    dlg.BolProductcodeLookupComboBox->AfterCloseUp();
    dlg.ActiefCheckBox->setChecked(false);
    dlg.BolProductcodeLookupComboBox->BeforeDropDown();
    // With the box unticked the same list offers the inactive code again, so the tick alone had
    // hidden it.
    EXPECT_TRUE(dlg.BolProductcodeLookupComboBox->ListKeys().contains(QVariant(1002)));
    dlg.BolProductcodeLookupComboBox->AfterCloseUp();
    mod->tbCdata->Cancel();
}

TEST_F(CdataFormTest, OriginThatExistsAsksToChangeItOrCancel)
{
    // Cultivar 3 has flower code 2002 without origin.
    for (int answer : {int(mrOk), int(mrCancel)}) {
        SCOPED_TRACE(answer);
        mod->tbCdata->Append();
        // The new record has product code 2002 and no origin, the same pair as cultivar 3.
        mod->tbCdata->FieldByName(QStringLiteral("PRODUCTCODE"))->SetAsInteger(2002);
        TNewCultivarForm dlg;
        dlg.show();
        TestEnv::ScriptedMessages msgs;
        msgs->answers = {answer};
        EXPECT_FALSE(dlg.OKClick());
        ASSERT_EQ(msgs->shown.size(), 1);
        EXPECT_EQ(msgs->shown[0].text, TNewCultivarForm::ExistsText());
        // OK leaves the dialog open so that the origin can be changed; Cancel closes it. In both
        // cases the record stays in insert, so it is for the caller to post or cancel it.
        EXPECT_EQ(dlg.isVisible(), answer == mrOk);
        EXPECT_EQ(mod->tbCdata->State(), TDataSetState::dsInsert);
        if (answer == mrOk) {
            // A new origin passes.
            mod->tbCdata->FieldByName(QStringLiteral("Source"))->SetAsString(QStringLiteral("Anders"));
            EXPECT_TRUE(dlg.OKClick());
            EXPECT_EQ(mod->tbCdata->State(), TDataSetState::dsBrowse);
        } else {
            mod->tbCdata->Cancel();
        }
    }
    // Cultivar 3 and the record saved under the origin "Anders" make two; the cancelled round adds
    // nothing.
    EXPECT_EQ(committed(QStringLiteral("SELECT COUNT(*) FROM CDATA WHERE PRODUCTCODE = 2002")).toInt(), 2);
}

TEST_F(CdataFormTest, SizeSelectionByDoubleClickOrEscape)
{
    TCdataForm &f = openForm();
    gotoCultivar(1, 11);
    struct Case
    {
        bool doubleClick;
        int sizes; // size records of cultivar 1 after the copy
    };
    // Escape comes first and must leave the two size records as they are, so the third can only
    // come from the double click.
    for (const Case &c : {Case{false, 2}, Case{true, 3}}) {
        SCOPED_TRACE(c.doubleClick);
        mod->SizeSelectDialog = [&] {
            TSizeSelDlg dlg;
            dlg.show();
            if (c.doubleClick) {
                const TField *code = mod->tbSizes->FieldByName(QStringLiteral("SIZECODE"));
                int row = -1;
                // Looks up the row of size code 13, because the grid's signal carries a row number
                // and not a key.
                for (int r = 0; r < mod->tbSizes->RowCount(); ++r)
                    if (mod->tbSizes->RowValue(r, code).toInt() == 13) row = r;
                // Emitting the grid's own signal runs the dialog's handler without having to work
                // out mouse positions.
                Q_EMIT dlg.SizesGrid->rowDoubleClicked(row, QStringLiteral("SIZENAME"));
            } else {
                QTest::keyClick(&dlg, Qt::Key_Escape);
            }
            // The dialog runs without exec(), so its outcome is read from result(), which stays at
            // rejected unless it was accepted.
            return dlg.result() == QDialog::Accepted ? int(mrOk) : int(mrCancel);
        };
        f.CopySizeBtn->click();
        EXPECT_EQ(committed(QStringLiteral("SELECT COUNT(*) FROM CSIZES WHERE IDCDATA = 1")).toInt(),
                  c.sizes);
    }
    EXPECT_EQ(committed(QStringLiteral("SELECT \"Nperbox\" FROM CSIZES WHERE IDCDATA = 1 AND SIZECODE = 13"))
                  .toInt(),
              30);
}

TEST_F(CdataFormTest, TheInformationPageIsNotCutAtTheDefaultSize)
{
    TCdataForm &f = openForm();
    QCoreApplication::processEvents();
    auto *scroll = qobject_cast<QScrollArea *>(f.PageControl->widget(0));
    ASSERT_TRUE(scroll);
    // A scroll bar with maximum 0 has nothing to scroll, so the page fits the width of the
    // viewport. On failure both widths are printed.
    EXPECT_EQ(scroll->horizontalScrollBar()->maximum(), 0)
        << scroll->viewport()->width() << " < " << f.AlgemeenTabSheet->minimumSizeHint().width();
    // Why a lot may not count as sold here is said beside the figures.
    auto *note = f.findChild<QLabel *>(QStringLiteral("VoorraadKoppelingLabel"));
    ASSERT_TRUE(note);
    EXPECT_TRUE(note->text().contains(QStringLiteral("\"Cultivar/maat (voorraad)\"")));
    // The label and the tooltip on the sold figure must carry the same explanation, so a change to
    // one has to reach the other.
    EXPECT_EQ(f.VerkochtDBEdit->toolTip(), note->text());
}
