// The main window without the modules of a connected database: its controls,
// caption, stored settings and layouts.
#include "core/QVaflevunit.h"

#include "components/PXReg.h"
#include "core/QVglobal.h"
#include "core/QVglobalDmod.h"
#include "core/QVglobalDmodRoutines.h"
#include "core/RegForm.h"
#include "platform/grid/GridView.h"
#include "tests/support/TestEnv.h"

#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QRadioButton>
#include <QScopeGuard>
#include <QSplitter>
#include <QStackedWidget>
#include <QTabBar>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QUrl>
#include <gtest/gtest.h>
#include <memory>

namespace {

using C = TQVaflevCommand;

// Counts the runs of the commands bound to it.
struct CountingCommands : IQVaflevCommandHandler
{
    int runs = 0;
    // Ignores which command it is given; a test that needs to know the command or the order keeps
    // a list instead.
    void RunCommand(TQVaflevCommand) override { ++runs; }
};

// Starts each test with a registry form of its own and without stored window settings or grid
// layouts, so that a window opens as designed unless the test stores something first. No database
// is opened here.
class QVaflevunitTest : public ::testing::Test
{
protected:
    // Owns the form; the global RegForm only points to it, and reg() goes through that global.
    std::unique_ptr<TRegForm> regForm;
    // Records the messages the program shows, in messages->shown, so a test can check their text
    // or that there were none.
    TestEnv::ScriptedMessages messages;

    void SetUp() override
    {
        InitQVglobal(SystemBaseFolders());
        regForm = std::make_unique<TRegForm>();
        RegForm = regForm.get();
        // Settings that closing a window or a test itself may have left. They are removed at the
        // start and not in TearDown, so a test that broke off halfway does not affect the next
        // one.
        for (const char *k : {"IVBselectGLN", "RememberQVaflevWindowState", "QVaflevWindowWindowMaximized",
                              "W_KBPartijenGroupBox"})
            reg().DeleteValue(QLatin1String(k));
        // Closing a window writes layout files here. Left in place, they would change the column
        // widths and visible columns the next test expects.
        QDir(GridLayoutFolder()).removeRecursively();
    }
    void TearDown() override
    {
        // The global is cleared before the form is destroyed, so nothing can reach a form that is
        // already gone.
        RegForm = nullptr;
        regForm.reset();
    }

    // Valid only between SetUp and TearDown, while RegForm is set.
    TPXRegistry &reg() { return *RegForm->Reg; }

    // A window as the program shows it (close() writes its settings and layouts).
    std::unique_ptr<TQuivaneMainForm> shownWindow()
    {
        // Tests that check what was stored call close() themselves and let the window go out of
        // scope before they open the next one.
        auto w = std::make_unique<TQuivaneMainForm>();
        w->show();
        return w;
    }

    // Searches the whole tree below w by object name and type. It gives null when either does not
    // match, so a wrong T looks the same as a missing control.
    template <class T> static T *child(QObject &w, const char *name)
    {
        return w.findChild<T *>(QString::fromLatin1(name));
    }
};

// Menu items are actions with an object name and are found from the window, without opening a
// menu. Null when there is no such item.
QAction *menuItem(QWidget &w, const char *name)
{
    return w.findChild<QAction *>(QString::fromLatin1(name));
}

} // namespace

TEST_F(QVaflevunitTest, ControlsCarryTheirCaptionsAndHints)
{
    // The window is never shown: captions, hints, hidden columns and the sort order must all be
    // there after construction.
    TQuivaneMainForm w;
    struct Case
    {
        const char *name;
        const char *text;
        const char *hint;
    };
    const Case buttons[] = {
        {"NieuwAVBtn", "&Nieuw", "Maak nieuwe koopbrief"},
        {"BewAVBtn", "&Bewerk", "Bewerk koopbrief"},
        {"NotasSpeedButton", "&Nota's", ""},
        {"ActionListBtn", "&Actielijst",
         "Financiele Actielijst (waarschuwing \r\ntijdig versturen facturen directe levering)"},
        {"EDIbulbBtn", "&EDIbulb", "EDIbulb berichten postbak"},
        {"FinanceBtn", "&Financieel", "Financieel overzicht"},
        {"InVerkOverzBtn", "&In-Verk.Overz.",
         "Overzicht In- en Verkopen.\r\nOok te gebruiken als paklijst. "},
        {"CultivarGegBtn", "&Voorraad", "Ga naar Cultivar- en voorraad gegevens"},
        {"ProductCodesSpeedButton", "&Productcodes", "Ga naar EDIbulb productcodes window"},
        {"BedrijfscodestBtn", "&Bedrijfscodes", "Ga naar EDIbulb bedrijfscodes"},
        {"HelpBtn", "&Help", "Vraag om help"},
        {"CloseBtn", "&Sluiten", "Afsluiten"},
        {"ResetGridLayout", "Layout", "Reset layout van tabellen"},
    };
    for (const Case &c : buttons) {
        auto *b = child<QToolButton>(w, c.name);
        // Stops the test at a missing button, since the next lines would use the null pointer. The
        // name is printed because the loop gives no other clue to the failing case.
        ASSERT_NE(b, nullptr) << c.name;
        EXPECT_EQ(b->text(), QString::fromUtf8(c.text)) << c.name;
        EXPECT_EQ(b->toolTip(), QString::fromUtf8(c.hint)) << c.name;
    }
    const Case labels[] = {
        {"DBaseServerLabel", "Verbinding:   ", "Naam van de server"},
        {"DBaseStatusLabel", "Verbonden ", "Status van de verbinding"},
        {"Label1", "Lijst", "Aanvoerbrieven geselecteerd op veiling en standaard veiling bij \"Nieuw\"."},
        {"Label4", "IVB", ""},
        {"Label2", "Zoek cultivar", ""},
    };
    for (const Case &c : labels) {
        auto *l = child<QLabel>(w, c.name);
        ASSERT_NE(l, nullptr) << c.name;
        EXPECT_EQ(l->text(), QString::fromUtf8(c.text)) << c.name;
        EXPECT_EQ(l->toolTip(), QString::fromUtf8(c.hint)) << c.name;
    }

    // Navigator hints: the letters are shown newest first.
    const Case nav[] = {{"nbFirst", "", "Laatste koopbrief"},
                        {"nbPrior", "", "Volgende koopbrief"},
                        {"nbNext", "", "Vorige koopbrief"},
                        {"nbLast", "", "Eerste koopbrief"},
                        {"nbDelete", "", "Verwijder koopbrief"}};
    // The lookup starts at the navigator, not at the window. With the newest letter on top, one
    // row up is a later letter, so nbPrior reads "Volgende" and nbFirst reads "Laatste".
    for (const Case &c : nav)
        EXPECT_EQ(child<QToolButton>(*w.DBNavigator1, c.name)->toolTip(), QString::fromUtf8(c.hint));

    // The order of the tabs matters: other tests here select sales as index 0 and purchase as
    // index 1.
    EXPECT_EQ(w.InkVerkTabControl->count(), 2);
    EXPECT_EQ(w.InkVerkTabControl->tabText(0), "Verkoop");
    EXPECT_EQ(w.InkVerkTabControl->tabText(1), "Inkoop");
    EXPECT_EQ(w.KoopbrievenGroupBox->title(), "Koopbrieven");
    EXPECT_EQ(w.KBPartijenGroupBox->title(), "Koopbrief partijen");
    EXPECT_EQ(w.NotasGroupBox->title(), "Notas deze koopbrief");
    EXPECT_EQ(w.IVBselectcxImageComboBox->width(), 156);
    EXPECT_EQ(w.SearchStringcxTextEdit->toolTip(),
              "Zoek op deel naam\r\n(gevonden is groen, niet gevonden rood)");
    EXPECT_EQ(w.SearchNextCultivarAction->toolTip(),
              "Zoek eerstvolgende koopbrief/partij met text in cultivar naam");
    EXPECT_EQ(w.SearchPriorCultivarAction->toolTip(),
              "Zoek vorige koopbrief/partij met text in cultivar naam");
    EXPECT_TRUE(w.KoopbrievenRadioButton->isChecked());
    EXPECT_EQ(w.KoopbrievenRadioButton->text(), "K.brieven");
    EXPECT_EQ(w.KBpartijenRadioButton->text(), "Partijen");
    EXPECT_EQ(w.minimumSize(), QSize(450, 350));
    // The help number is kept as a dynamic property, so a misspelt name would give 0 here and no
    // compile error.
    EXPECT_EQ(w.property("HelpContext").toInt(), 76000);

    // The "Debug" bands and the key columns of the lower grids are hidden.
    EXPECT_FALSE(w.KbrievencxGridDBBandedTableView1->bandVisible(0));
    EXPECT_FALSE(w.KbrievencxGridDBBandedTableView2->bandVisible(0));
    for (const char *c : {"ID", "ID_KOOPBRIEF", "ID_CSIZES"})
        EXPECT_FALSE(w.KBpartijencxGrid->columnVisible(QLatin1String(c))) << c;
    for (const char *c : {"ID", "ID_QVMASTER"})
        EXPECT_FALSE(w.NotascxGrid->columnVisible(QLatin1String(c))) << c;
    EXPECT_TRUE(w.KbrievencxGridDBBandedTableView1->column("DOCSTATUS")->readOnly());
    // Without rows the footers still show their text, with a count of 0.
    EXPECT_EQ(w.KbrievencxGridDBBandedTableView1->footerText("Status"), "Totalen:");
    EXPECT_EQ(w.KbrievencxGridDBBandedTableView1->footerText("Koopbriefnr"), "0 brieven");
    EXPECT_EQ(w.KbrievencxGridDBBandedTableView2->footerText("KBpartijnr"), "0 partijen");
    EXPECT_EQ(w.KBpartijencxGrid->footerText("PRODUCTDISPLAYNAME"), "0 partijen");
    // The lots view shows the product name in two bands, under two names.
    EXPECT_NE(w.KbrievencxGridDBBandedTableView2->column("PRODUCTDISPLAYNAME_2"), nullptr);
    // The lots view sorts on date with the newest first; the comparison covers the whole list, so
    // a second sort key would fail.
    EXPECT_EQ(w.KbrievencxGridDBBandedTableView2->sortKeys(),
              (QList<TGridSortKey>{{"ORDERDATETIME", Qt::DescendingOrder}}));
}

TEST_F(QVaflevunitTest, MenuItemsOfWindowsNotYetThereAreDisabled)
{
    TQuivaneMainForm w;
    QStringList menus;
    // Compares the full list, so a menu that is added, renamed or moved shows up here, ampersands
    // included.
    for (QAction *a : w.TBToolbar1->actions())
        menus << a->text();
    EXPECT_EQ(menus, (QStringList{"&Bestand", "&Lijst", "Koopbrief", "&Window", "&Instellingen",
                                  "&Codelijsten", "&Help"}));

    struct Case
    {
        const char *item;
        const char *caption;
        bool enabled;
    };
    // Items marked false wait for a command to be bound to them. Those marked true are enabled in
    // a window to which nothing has been bound.
    const Case items[] = {
        {"BackupMakenItem", "&Back-up maken", false},
        {"ImporteerBDEItem", "&Importeer oude versie BDE database", true},
        {"ControlerenDatabaseItem", "&Controleren database", true},
        {"UpdateDatabaseItem", "&Update database", false},
        {"AfsluitenItem", "Af&sluiten", true},
        {"VerwijderLijstItem", "&Verwijder lijst", true},
        {"NieuwKoopbriefItem", "&Nieuw", false},
        {"EDIbulbWindowItem", "&EDIbulb", false}, // the button's command, not bound here
        {"NetwerkInformatieItem", "&Netwerk Informatie", false},
        {"InVerkoopOverzichtItem", "In-&Verkoop Overzicht", false},
        {"OpbrengstInstItem", "&Opbrengstanalyse-instellingen", false},
        {"InVerkoopInstItem", "&In-/Verkoop", false},
        {"BetalingConditiesItem", "Be&talingCondities", false},
        {"VersieOpmerkingenItem", "Versie-op&merkingen", true},
        {"HulpOpAfstandItem", "&Hulp op afstand", true},
    };
    for (const Case &c : items) {
        QAction *a = menuItem(w, c.item);
        ASSERT_NE(a, nullptr) << c.item;
        EXPECT_EQ(a->text(), QString::fromUtf8(c.caption)) << c.item;
        EXPECT_EQ(a->isEnabled(), c.enabled) << c.item;
    }
    // Buttons follow the same rule as the menu items: without a bound command they are disabled,
    // while closing the window needs none.
    EXPECT_FALSE(w.NieuwAVBtn->isEnabled());
    EXPECT_FALSE(w.SpeedButton1->isEnabled());
    EXPECT_TRUE(w.CloseBtn->isEnabled());

    // This item is enabled but has no import behind it; choosing it only shows a message. The
    // count is asserted first, because reading shown[0] from an empty list is not allowed.
    menuItem(w, "ImporteerBDEItem")->trigger();
    ASSERT_EQ(messages->shown.size(), 1);
    EXPECT_EQ(messages->shown[0].text, "Geen BDE functies in deze versie. Neem contact op met Holmarune.");

    // A command bound later enables its menu item and its button, and runs from both.
    CountingCommands commands;
    const int &runs = commands.runs;
    // Binding works after construction as well: it refreshes the state of everything that carries
    // the command, here one menu item and one button.
    w.BindCommand(C::ActionList, &commands);
    EXPECT_TRUE(menuItem(w, "ActielijstItem")->isEnabled());
    EXPECT_TRUE(w.ActionListBtn->isEnabled());
    menuItem(w, "ActielijstItem")->trigger();
    w.ActionListBtn->click();
    // One run from the menu item and one from the button. A higher count would mean that a click
    // runs the command twice.
    EXPECT_EQ(runs, 2);
}

// Such a button is enabled only when its command is bound and its own rule allows it. The commands
// are bound first, so what changes below comes from the rules alone.
TEST_F(QVaflevunitTest, ButtonsThatFollowTheSelectionNeedTheirRuleAndTheirCommand)
{
    CountingCommands commands;
    TQuivaneMainForm w;
    w.BindCommand(C::EDIbulb, &commands);
    w.BindCommand(C::EditLetter, &commands);
    // -1 stands for all agent parties and the large number for one particular party; both allow
    // EDIbulb. The number does not fit in 32 bits, hence qint64.
    for (qint64 v : {qint64(-1), qint64(8710000000009)}) {
        w.SetIVBselectValue(v);
        EXPECT_TRUE(w.EDIbulbBtn->isEnabled()) << v;
    }
    w.SetIVBselectValue(0); // direct delivery
    EXPECT_FALSE(w.EDIbulbBtn->isEnabled());

    // EditLetter is bound, yet the button stays disabled until SetBewAVBtnEnabled(true) is called.
    EXPECT_FALSE(w.BewAVBtn->isEnabled());
    w.SetBewAVBtnEnabled(true);
    EXPECT_TRUE(w.BewAVBtn->isEnabled());
    // The menu item shares the command and so follows the button's rule, without a call of its
    // own.
    EXPECT_TRUE(menuItem(w, "BewerkKoopbriefItem")->isEnabled());
    w.SetBewAVBtnEnabled(false);
    EXPECT_FALSE(w.BewAVBtn->isEnabled());
}

TEST_F(QVaflevunitTest, WindowItemsCarryTheButtonsCommandsAndTheDeleteKeyDeletesLetters)
{
    // Keeps the commands in the order they were run, so one comparison at the end covers the menu
    // items and the key together.
    struct Recording : IQVaflevCommandHandler
    {
        QList<TQVaflevCommand> run;
        void RunCommand(TQVaflevCommand c) override { run << c; }
    } commands;
    TQuivaneMainForm w;
    EXPECT_FALSE(menuItem(w, "CultivargegevensWindowItem")->isEnabled());
    w.BindCommand(C::Stock, &commands);
    w.BindCommand(C::EDIbulb, &commands);
    w.BindCommand(C::DeleteLetters, &commands);
    EXPECT_TRUE(menuItem(w, "CultivargegevensWindowItem")->isEnabled());
    // Both items are used while the selection still allows EDIbulb; the selection changes to 0
    // only after that.
    menuItem(w, "CultivargegevensWindowItem")->trigger();
    menuItem(w, "EDIbulbWindowItem")->trigger();
    // The EDIbulb item follows the button's rule: not for direct delivery.
    w.SetIVBselectValue(0);
    EXPECT_FALSE(menuItem(w, "EDIbulbWindowItem")->isEnabled());
    QKeyEvent del(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
    // The key goes to the tree view inside the grid, the widget that would have the focus.
    // sendEvent delivers it at once, so the command has run before the next line.
    QCoreApplication::sendEvent(w.KbrievencxGridDBBandedTableView1->treeView(), &del);
    EXPECT_EQ(commands.run, (QList<TQVaflevCommand>{C::Stock, C::EDIbulb, C::DeleteLetters}));
    // Binding null takes the handler away again and disables what carries the command.
    w.BindCommand(C::Stock, nullptr);
    EXPECT_FALSE(menuItem(w, "CultivargegevensWindowItem")->isEnabled());
}

TEST_F(QVaflevunitTest, WebPagesOpenTheAddressOfTheirSetting)
{
    QList<QUrl> opened;
    // OpenWebPage is a static that can be replaced, so the test collects the addresses and starts
    // no browser. The guard puts the original back even when an assertion ends the test early.
    const auto previous = TQuivaneMainForm::OpenWebPage;
    const auto restore = qScopeGuard([&] { TQuivaneMainForm::OpenWebPage = previous; });
    TQuivaneMainForm::OpenWebPage = [&](const QUrl &url) {
        opened << url;
        return true;
    };
    reg().WriteString("WebRemoteAssistanceAddress", "https://hulp.example.test/module");
    // SetUp does not remove this setting, so the test clears it itself.
    const auto clear = qScopeGuard([this] { reg().DeleteValue("WebRemoteAssistanceAddress"); });
    TQuivaneMainForm w;
    w.RemoteAssistanceSpeedButton->click();
    menuItem(w, "MakerWebSiteItem")->trigger();
    ASSERT_EQ(opened.size(), 2);
    EXPECT_EQ(opened[0], QUrl("https://hulp.example.test/module"));
    // Only the host is compared, so the page on that site may change without breaking the test.
    EXPECT_EQ(opened[1].host(), "www.holmarune.nl");
}

// Indexes 1 to 8 are the auction numbers themselves, and index 9 gives auction 0. Everything else
// tried here gives -1: index 0, index 10 just past the last, and -1 for no selection. Since 0 is a
// valid result, callers have to test for -1.
TEST_F(QVaflevunitTest, AuctionSelectorIndexToAuctionNumber)
{
    TQuivaneMainForm w;
    const std::pair<int, int> cases[] = {{1, 1}, {8, 8}, {9, 0}, {0, -1}, {10, -1}, {-1, -1}};
    for (auto [index, auction] : cases)
        EXPECT_EQ(w.GetVeilingNrFromVeilSelectCBox(index), auction) << index;
}

TEST_F(QVaflevunitTest, RunsWithoutDatabaseAndKeepsTheStoredAgentParty)
{
    // Stored as text; the window turns it into the number checked below.
    reg().WriteString("IVBselectGLN", "8710000000009");
    {
        // The block ends the window's life before the store is read, so the check after it sees
        // what closing left behind.
        auto w = shownWindow();
        EXPECT_FALSE(w->DataConnected());
        EXPECT_EQ(w->windowTitle(), "Quivane 16.0");
        // The panel around the tabs is disabled as a whole while there is no connection.
        EXPECT_FALSE(w->InkVerkTabControl->parentWidget()->isEnabled());
        EXPECT_EQ(w->KbrievencxGridDBBandedTableView1->rowCount(), 0);
        EXPECT_EQ(w->IVBselectValue(), 8710000000009);

        // What needs the modules does nothing.
        w->SearchStringcxTextEdit->setText("tul");
        w->SearchNextCultivar();
        w->ChooseAgentParty(0);
        // Switching to the lots view works without data: the flag and the title of the box change
        // even though no rows can be loaded.
        w->ShowLotsView(true);
        EXPECT_TRUE(w->LotsViewShown());
        EXPECT_EQ(w->KoopbrievenGroupBox->title(), "Koopbriefpartijen");
        w->ShowLotsView(false);
        w->InkVerkTabControl->setCurrentIndex(1);
        w->InkVerkTabControl->setCurrentIndex(0);
        // Ends on the party that was loaded at the start, after 0 was tried above, so the stored
        // value has to come out of close() unchanged.
        w->ChooseAgentParty(8710000000009);
        w->close();
    }
    EXPECT_EQ(reg().ReadString("IVBselectGLN", ""), "8710000000009");
    // None of the calls above may bother the user with a message about the missing database.
    EXPECT_TRUE(messages->shown.isEmpty());

    // A stored value that is no number selects all agent parties.
    reg().WriteString("IVBselectGLN", "Veiling");
    auto w = shownWindow();
    EXPECT_EQ(w->IVBselectValue(), -1);
}

TEST_F(QVaflevunitTest, CaptionNamesTheNetworkDatabase)
{
    TQVglobalDmod dm(nullptr, false);
    // The global points to a local module, so it is set back to null at the end of the test,
    // before that module is destroyed.
    QVglobalDmod = &dm;
    TQuivaneMainForm w;
    w.SetFormCaption();
    // No database has been named yet, so the caption carries no network suffix.
    EXPECT_EQ(w.windowTitle(), "Quivane 16.0");

    // A database on a server (here one that does not answer).
    TFbConnectParams p;
    p.database = QStringLiteral("127.0.0.1/1:/nowhere/quivane.fdb");
    // The attach has to fail, and the exception is expected. The caption below still says
    // "Netwerk", so it depends on the database that was named and not on a working connection.
    EXPECT_ANY_THROW(dm.QVdatabase.attach(p));
    dm.DBaseMaster = false;
    w.SetFormCaption();
    EXPECT_EQ(w.windowTitle(), "Quivane 16.0  Netwerk");
    // Only this flag differs from the previous check; it adds "MASTER" to the caption of a network
    // database.
    dm.DBaseMaster = true;
    w.SetFormCaption();
    EXPECT_EQ(w.windowTitle(), "Quivane 16.0  Netwerk MASTER");
    QVglobalDmod = nullptr;
}

// The two upper views keep one layout per tab, the two lower views one for both tabs. The test
// stores different widths on each tab, restarts, switches between the tabs and then resets.
TEST_F(QVaflevunitTest, LayoutsSurviveARestartPerTabAndLayoutResetsThem)
{
    {
        auto w = shownWindow();
        ASSERT_TRUE(w->DefaultKbrievenTabelLayout().has_value());
        // Widths unlike the designed 80 are used, so a layout that was not restored cannot pass by
        // accident.
        w->KbrievencxGridDBBandedTableView1->setColumnWidth("Koopbriefnr", 211);
        w->KbrievencxGridDBBandedTableView2->setColumnVisible("AGENTNAME", false);
        w->KBpartijencxGrid->setColumnWidth("QtyVerkocht", 123);
        w->NotascxGrid->setColumnVisible("Notanr", false);
        // To the purchase tab: the sales layouts are stored; the purchase tab has none stored yet
        // and keeps what it shows.
        w->InkVerkTabControl->setCurrentIndex(1);
        EXPECT_TRUE(QFile::exists(GridLayoutFolder() + "KbrievenTabelLijstLayout.ini"));
        EXPECT_EQ(w->KbrievencxGridDBBandedTableView1->columnWidth("Koopbriefnr"), 211);
        // Changed while the purchase tab is shown, so close() stores 99 for that tab, and the 211
        // of the sales tab must survive it.
        w->KbrievencxGridDBBandedTableView1->setColumnWidth("Koopbriefnr", 99);
        w->close();
    }
    // The purchase tab's files carry the suffix _Inkoop. The files of the two lower views below
    // have none, as those views do not differ per tab.
    EXPECT_TRUE(QFile::exists(GridLayoutFolder() + "KbrievenTabelLijstLayout_Inkoop.ini"));
    EXPECT_TRUE(QFile::exists(GridLayoutFolder() + "KBpartijenTabelLijstLayout_Inkoop.ini"));
    EXPECT_TRUE(QFile::exists(GridLayoutFolder() + "KBpartijencxGridDBTableView1Layout.ini"));
    EXPECT_TRUE(QFile::exists(GridLayoutFolder() + "NotascxGridDBTableView1Layout.ini"));

    // The first window was closed on the purchase tab, but a new one starts on sales, so 211 is
    // expected before 99.
    auto w = shownWindow(); // on the sales tab
    TGridView *letters = w->KbrievencxGridDBBandedTableView1;
    EXPECT_EQ(letters->columnWidth("Koopbriefnr"), 211);
    EXPECT_FALSE(w->KbrievencxGridDBBandedTableView2->columnVisible("AGENTNAME"));
    EXPECT_EQ(w->KBpartijencxGrid->columnWidth("QtyVerkocht"), 123);
    EXPECT_FALSE(w->NotascxGrid->columnVisible("Notanr"));
    w->InkVerkTabControl->setCurrentIndex(1);
    // Now that a purchase layout is stored, changing tabs loads it, unlike the first visit above.
    // Going back has to bring 211 again and not carry 99 along.
    EXPECT_EQ(letters->columnWidth("Koopbriefnr"), 99);
    w->InkVerkTabControl->setCurrentIndex(0);
    EXPECT_EQ(letters->columnWidth("Koopbriefnr"), 211);

    // "Layout": the view shown above and the two lower views go back to their design; the lots
    // view, not shown, keeps its layout.
    w->ResetGridLayouts();
    // 80 is the designed width; the stored 211 no longer counts.
    EXPECT_EQ(letters->columnWidth("Koopbriefnr"), 80);
    EXPECT_FALSE(w->KbrievencxGridDBBandedTableView2->columnVisible("AGENTNAME"));
    EXPECT_EQ(w->KBpartijencxGrid->columnWidth("QtyVerkocht"), 80);
    EXPECT_TRUE(w->NotascxGrid->columnVisible("Notanr"));
    // Reset works on the upper view that is shown, so the lots view has to be brought up before
    // its hidden column can come back.
    w->ShowLotsView(true);
    w->ResetGridLayouts();
    EXPECT_TRUE(w->KbrievencxGridDBBandedTableView2->columnVisible("AGENTNAME"));
}

TEST_F(QVaflevunitTest, LotsBoxWidthIsRememberedAndCutToThePanel)
{
    {
        auto w = shownWindow();
        // SetUp removed the stored width, so the designed one applies.
        EXPECT_EQ(w->KBPartijenGroupBox->width(), TQuivaneMainForm::DesignLotsBoxWidth);
        // The second size is what is left of the splitter's width, so the lots box on the left
        // gets its 300.
        w->LowerSplitter->setSizes({300, w->LowerSplitter->width() - 300});
        w->close();
    }
    // The default of 0 cannot be mistaken for the width stored by close().
    EXPECT_EQ(reg().ReadInteger("W_KBPartijenGroupBox", 0), 300);
    {
        auto w = shownWindow();
        EXPECT_EQ(w->KBPartijenGroupBox->width(), 300);
    }
    // Much wider than the window, as a width stored on a larger screen could be.
    reg().WriteInteger("W_KBPartijenGroupBox", 5000);
    auto w = shownWindow();
    // The box is cut to the panel's width less 100, which leaves room for the notes beside it: in
    // a panel 900 wide the box would get 800.
    EXPECT_EQ(w->KBPartijenGroupBox->width(), w->KBpartijenEnNotasPanel->width() - 100);
}

// RememberQVaflevWindowState governs both directions. Without it the stored state is neither
// applied on opening nor overwritten on closing.
TEST_F(QVaflevunitTest, MaximizedStateOnlyWhenRemembered)
{
    reg().WriteBool("QVaflevWindowWindowMaximized", true);
    {
        auto w = shownWindow();
        // The stored value says maximized, but SetUp removed the setting that lets it count.
        EXPECT_FALSE(w->isMaximized());
        w->close();
    }
    // The window was closed in its normal state. Had close() written that, the value would be
    // false now.
    EXPECT_TRUE(reg().ReadBool("QVaflevWindowWindowMaximized", false)); // not written

    reg().WriteBool("RememberQVaflevWindowState", true);
    {
        auto w = shownWindow();
        EXPECT_TRUE(w->isMaximized());
        // Back to normal size before closing, so the value to be stored differs from the true that
        // is there already.
        w->showNormal();
        w->close();
    }
    // The default is true, so only a false really written by close() passes.
    EXPECT_FALSE(reg().ReadBool("QVaflevWindowWindowMaximized", true));
}
