// The database connection dialog, offscreen, on the embedded database and
// on a private server on 127.0.0.1.
#include "core/DBaseConnectionForm.h"

#include "components/NumFld.h"
#include "components/PXReg.h"
#include "core/QVaflevunit.h"
#include "core/QVglobal.h"
#include "core/QVglobalDmod.h"
#include "core/RegForm.h"
#include "platform/dataset/Table.h"
#include "platform/fb/FbConnection.h"
#include "platform/ui/FileDialog.h"
#include "tests/support/FirebirdServer.h"
#include "tests/support/FreshDatabase.h"
#include "tests/support/TestEnv.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFile>
#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <gtest/gtest.h>
#include <ostream>

// Readable texts in failure messages.
inline void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace {

// Gives each test a fresh database, a data module and a dialog built on that module. The global
// RegForm points at the fixture's own object, through which the tests read and write the stored
// settings.
class DBaseConnectionFormTest : public FreshDatabaseTest
{
protected:
    std::unique_ptr<TRegForm> regForm;
    std::unique_ptr<TQVglobalDmod> dm;
    std::unique_ptr<TDBaseConnectionForm> form;
    TestEnv::ScriptedMessages messages;

    void SetUp() override
    {
        FreshDatabaseTest::SetUp();
        InitQVglobal(SystemBaseFolders());
        regForm = std::make_unique<TRegForm>();
        RegForm = regForm.get();
        TPXRegistry &r = *RegForm->Reg;
        // Clears what was stored before, so that a value left by another test cannot decide which
        // mode, server or path the dialog begins with.
        for (const char *k :
             {"FBdbaseType", "UpdateDBase", "ServerPassWord", "ServerPassWordEnc", "ServerName",
              "ServerDatabase", "ServerUserName", "ServerPort", "AutoConnectionInfo"})
            r.DeleteValue(QLatin1String(k));
        // The history entries are numbered 0 to 9, so this removes ServerName_0 to ServerName_9
        // and the same ten for the other two lists.
        for (int i = 0; i < 10; ++i)
            for (const char *k : {"ServerName_%1", "ServerDatabase_%1", "FBembeddeddbasepath_%1"})
                r.DeleteValue(QString::fromLatin1(k).arg(i));
        // Stored before the dialog is made. With FBdbaseType gone as well, the tests expect it to
        // come up in local mode on this file.
        r.WriteString("FBembeddeddbasepath", dbPath());
        dm = std::make_unique<TQVglobalDmod>(nullptr, false);
        form = std::make_unique<TDBaseConnectionForm>(*dm);
    }
    void TearDown() override
    {
        // The reverse of the order in SetUp: the form was built on a reference to the data module,
        // so it has to go before the module does.
        form.reset();
        dm.reset();
        regForm.reset();
    }
    // A failed ASSERT in here ends only this helper, not the test that called it, so the test's
    // later checks still run and may fail as well.
    void connectLocal()
    {
        dm->OpenTheDataBase();
        ASSERT_TRUE(dm->Connected());
    }
    // An index past the last message gives an empty text, so a question that was not asked fails
    // the comparison instead of reading outside the list.
    QString shown(int i) { return i < messages->shown.size() ? messages->shown[i].text : QString(); }
};

} // namespace

TEST_F(DBaseConnectionFormTest, SwitchingToTheServerClosesAtOnceAndOkAsksToConnect)
{
    connectLocal();
    form->show();
    EXPECT_EQ(form->windowTitle(), "Database connection settings");
    EXPECT_EQ(form->LabelConnectStatus->text(), "Connected");
    EXPECT_EQ(form->ConnectButton->text(), "Disconnect");
    EXPECT_EQ(form->LocalEmbeddedDBaseFileComboBox->currentText(), dbPath());
    // Filling the fields from the stored settings must not count as a change by the user.
    EXPECT_FALSE(form->SettingsChanged);
    EXPECT_TRUE(form->LocalDbaseGroupBox->isEnabled());
    EXPECT_FALSE(form->ServerGroupBox->isEnabled());

    // The click alone closes the connection; the Connect button is not needed for it. The status,
    // the button's caption and the enabled group box must all follow at once.
    form->FirebirdServerDbaseRadioButton->click();
    EXPECT_FALSE(dm->Connected());
    EXPECT_TRUE(form->SettingsChanged);
    EXPECT_EQ(form->LabelConnectStatus->text(), "Disconnected");
    EXPECT_EQ(form->ConnectButton->text(), "Connect");
    EXPECT_TRUE(form->ServerGroupBox->isEnabled());
    EXPECT_EQ(form->ServerDbaseVersionLabel->text(), "(no version information)");

    // Set before the click, because the question is asked and answered while click() is still
    // running.
    messages->answers = {mrNo};
    form->OKButton->click();
    ASSERT_EQ(messages->shown.size(), 1);
    EXPECT_TRUE(shown(0).startsWith("Not connected to a database. Do you want to connect (Y/N)?"));
    EXPECT_FALSE(form->isVisible());
    // Type 1 is the server and 0 the local file. The default passed here is 0, so a value that was
    // not stored fails the check. Answering No still keeps the choice.
    EXPECT_EQ(RegForm->Reg->ReadInteger("FBdbaseType", 0), 1);
}

// The seven are the database type, the local path and the server's name, database, user, password
// and port. Each gets another value below, so one that is left out of the restore makes the
// comparison with the first snapshot fail.
TEST_F(DBaseConnectionFormTest, CancelAfterChangesRestoresAllSevenSettingsAndConnects)
{
    TPXRegistry &r = *RegForm->Reg;
    r.WriteString("ServerName", "dbhost");
    r.WriteString("ServerDatabase", "/srv/q.fdb");
    r.WriteString("ServerUserName", "ANNA");
    TQVglobalDmod::WriteServerPassword("geheim");
    r.WriteInteger("ServerPort", 3051);
    connectLocal();
    // Taken from the stored settings before the window is shown, as the state that Cancel has to
    // bring back.
    const TConnectionData before = TDBaseConnectionForm::StoredConnectionData();
    form->show();

    form->FirebirdServerDbaseRadioButton->click();
    form->ServerLHistoryOrListComboBox->setEditText("anderhost");
    form->ServerDBaseFileComboBox->setEditText("/srv/ander.fdb");
    form->ServerUserNameEdit->setText("PIET");
    form->ServerPasswordMaskEdit->setText("anders");
    form->ServerPortNumFld->SetValue(4000);
    form->LocalEmbeddedDBaseFileComboBox->setEditText(folder() + "/ander.fdb");
    // Writes the changed fields to the store. Without this the stored settings would still equal
    // the snapshot, and the restore would have nothing to prove.
    form->SaveConnectionSettings();
    EXPECT_NE(TDBaseConnectionForm::StoredConnectionData(), before);

    // Cancel on the question keeps the window; Ok reverts and connects.
    messages->answers = {mrCancel};
    form->CancelButton->click();
    EXPECT_TRUE(form->isVisible());
    messages->answers = {mrOk};
    form->CancelButton->click();
    EXPECT_FALSE(form->isVisible());
    // The messages add up over the test: the first Cancel asked entry 0, so the question answered
    // with Ok is entry 1.
    EXPECT_TRUE(shown(1).startsWith("Do you want to revert to the original database network settings"));
    EXPECT_EQ(TDBaseConnectionForm::StoredConnectionData(), before);
    // The click on the server's radio button had closed the connection, so being connected here is
    // the work of Cancel.
    EXPECT_TRUE(dm->Connected());
    // Closed, the window holds the password no more; shown again, it has it back.
    EXPECT_TRUE(form->ServerPasswordMaskEdit->text().isEmpty());
    EXPECT_TRUE(form->SaveConnectionData.ServerPassword.isEmpty());
    form->show();
    EXPECT_EQ(form->ServerPasswordMaskEdit->text(), "geheim");
    form->hide();
    // The new connection uses the restored path, not the ander.fdb that was typed and saved in
    // between.
    EXPECT_EQ(dm->QVdatabase.databaseName().path, dbPath());
}

// Fills the history with server0 to server9 and adds one name. The new name takes place 0 and the
// others move up one, so server8 ends at place 9 and server9 falls off.
TEST_F(DBaseConnectionFormTest, AnEleventhServerNameDropsTheOldestFromTheHistory)
{
    for (int i = 0; i < 10; ++i)
        RegForm->Reg->WriteString(QStringLiteral("ServerName_%1").arg(i), QStringLiteral("server%1").arg(i));
    form->show();
    ASSERT_EQ(form->ServerLHistoryOrListComboBox->count(), 10);
    form->ServerLHistoryOrListComboBox->setEditText("nieuweserver");
    // The test sends the loss of focus itself, before saving, as when a user types a name and
    // leaves the box.
    QFocusEvent out(QEvent::FocusOut);
    QCoreApplication::sendEvent(form->ServerLHistoryOrListComboBox, &out);
    form->SaveConnectionSettings();
    EXPECT_EQ(RegForm->Reg->ReadString("ServerName_0", ""), "nieuweserver");
    EXPECT_EQ(RegForm->Reg->ReadString("ServerName_9", ""), "server8");
    EXPECT_EQ(RegForm->Reg->ReadString("ServerName", ""), "nieuweserver");
}

TEST_F(DBaseConnectionFormTest, LocalModeShowsTheClientVersionWithoutClosingBracket)
{
    // Set before the connection is made and the window shown, so that Label2 can tell the rights
    // of this PC.
    dm->DBaseMaster = true;
    connectLocal();
    form->show();
    const QString client = FbClientVersion();
    EXPECT_FALSE(client.isEmpty());
    // Both texts are compared whole. With client version X this label reads "(client version: X"
    // and the local one "(version: X)", so a bracket more or less in either fails.
    EXPECT_EQ(form->ServerDbaseVersionLabel->text(), "(client version: " + client);
    EXPECT_EQ(form->LocalDbaseVersionLabel->text(), "(version: " + client + ")");
    EXPECT_EQ(form->Label1->text(), "Database local embedded");
    EXPECT_EQ(form->Label2->text(), "This PC has MASTER (admin) access rights");
}

TEST_F(DBaseConnectionFormTest, SelectConnectsToTheChosenFile)
{
    QString other = MakeFreshDatabase(folder() + "/other");
    const TOpenFileChooser previous = OpenFileChooser();
    // The chooser is shared by the whole program and the replacement below refers to locals of
    // this test, so the old one must come back however the test ends.
    auto restore = qScopeGuard([&] { OpenFileChooser() = previous; });
    QString askedFolder, askedFilter;
    // Takes the place of the file dialog: it notes what it was asked and answers with the second
    // database straight away.
    OpenFileChooser() = [&](QWidget *, const QString &, const QString &start, const QString &filter) {
        askedFolder = start;
        askedFilter = filter;
        return other;
    };
    connectLocal();
    form->show();
    form->SelectDbaseFileButton->click();
    // The dialog is started at the full path of the current database, not merely at its folder.
    EXPECT_EQ(askedFolder, dbPath());
    EXPECT_EQ(askedFilter, "Firebird database (*.fdb);;All files (*)");
    EXPECT_TRUE(dm->Connected());
    // Choosing the file is enough: the old connection is replaced by one to the new file, and the
    // path is stored without a click on Connect or OK.
    EXPECT_EQ(dm->QVdatabase.databaseName().path, other);
    EXPECT_TRUE(form->SettingsChanged);
    EXPECT_EQ(RegForm->Reg->ReadString("FBembeddeddbasepath", ""), other);
}

TEST_F(DBaseConnectionFormTest, ConnectsToTheServerAndBack)
{
    if (!FirebirdServer::installed()) GTEST_SKIP() << FirebirdServer::notInstalledReason().toStdString();
    FirebirdServer server;
    ASSERT_TRUE(server.start()) << server.error().toStdString();
    // The server gets its own copy of the fresh database. It is taken before any connection is
    // made: connectLocal() is not called in this test, so the window starts as Disconnected.
    ASSERT_TRUE(QFile::copy(dbPath(), server.dataPath("SHARED.FDB")));
    form->show();
    EXPECT_EQ(form->LabelConnectStatus->text(), "Disconnected");

    form->FirebirdServerDbaseRadioButton->click();
    form->ServerLHistoryOrListComboBox->setEditText(server.host());
    form->ServerDBaseFileComboBox->setEditText(server.dataPath("SHARED.FDB"));
    form->ServerUserNameEdit->setText("SYSDBA");
    form->ServerPortNumFld->SetValue(server.port());

    // A wrong password: no connection, no crash.
    form->ServerPasswordMaskEdit->setText("fout");
    form->ConnectButton->click();
    EXPECT_FALSE(dm->Connected());
    EXPECT_EQ(form->LabelConnectStatus->text(), "Disconnected");

    // Only the password is replaced, so the failed attempt must have left the other fields as they
    // were typed.
    form->ServerPasswordMaskEdit->setText(server.password());
    form->ConnectButton->click();
    ASSERT_TRUE(dm->Connected());
    EXPECT_EQ(form->LabelConnectStatus->text(), "Connected");
    EXPECT_EQ(dm->QVdatabase.serverName(), server.host());
    EXPECT_TRUE(form->ServerDbaseVersionLabel->text().contains("  Server version: 3.0."))
        << form->ServerDbaseVersionLabel->text().toStdString();
    EXPECT_TRUE(form->ServerDbaseVersionLabel->text().endsWith(")"));
    // The connect upgraded the database.
    EXPECT_EQ(dm->tbSettings->FieldByName("DBASEVERSION")->AsString(), ExeFileVersion);

    // And back to the local file.
    form->LocalEmbeddedDbaseRadioButton->click();
    // As in the other direction, changing the mode closes the connection, and Connect then opens
    // the database of the mode that is chosen.
    EXPECT_FALSE(dm->Connected());
    form->ConnectButton->click();
    ASSERT_TRUE(dm->Connected());
    EXPECT_TRUE(dm->DBaseIsLocalEmbedded());
    EXPECT_EQ(dm->QVdatabase.databaseName().path, dbPath());
    form->OKButton->click();
    // The default is 1 here, so only a stored 0 passes.
    EXPECT_EQ(RegForm->Reg->ReadInteger("FBdbaseType", 1), 0);
    // Working on the local file must not clear the server's settings; they stay stored for the
    // next change of mode.
    EXPECT_EQ(RegForm->Reg->ReadString("ServerName", ""), server.host());
    EXPECT_EQ(TQVglobalDmod::ReadServerPassword(), server.password());
}

// The window is made once: a second call gives the same object. Its parent is the main form, yet
// it has to go together with the data module, and the global pointer to it must then be null.
TEST_F(DBaseConnectionFormTest, TheProgramsWindowBindsTheMenuAndGoesWithTheDataModule)
{
    // A data module of the test's own instead of the fixture's, because it has to be destroyed
    // halfway through the test.
    auto global = std::make_unique<TQVglobalDmod>(nullptr, false);
    QVglobalDmod = global.get();
    TQuivaneMainForm main;
    QuivaneMainForm = &main;
    // Declared after main, so it runs first when the test ends and clears the globals before main
    // is destroyed.
    auto restore = qScopeGuard([] {
        QuivaneMainForm = nullptr;
        QVglobalDmod = nullptr;
    });
    EXPECT_FALSE(main.CommandBound(TQVaflevCommand::NetworkSettings));
    TDBaseConnectionForm *made = CreateDBaseConnectionForm();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->parent(), &main);
    EXPECT_EQ(CreateDBaseConnectionForm(), made);
    EXPECT_TRUE(main.CommandBound(TQVaflevCommand::NetworkSettings));
    EXPECT_TRUE(main.CommandBound(TQVaflevCommand::UpdateDatabase));
    global.reset();
    EXPECT_EQ(DBaseConnectionForm, nullptr);
}

TEST_F(DBaseConnectionFormTest, EveryLabelShowsACaptionAndNoControlName)
{
    form->show();
    QStringList names;
    // Gathers the names of all named objects in the window, so that a label still showing a name
    // such as "Label1" as its text can be recognised below.
    for (const QObject *o : form->findChildren<QObject *>())
        if (!o->objectName().isEmpty()) names << o->objectName();
    for (const QLabel *label : form->findChildren<QLabel *>()) {
        // Hidden labels may be empty. Visibility is asked relative to the form, so a label counts
        // when nothing between it and the form hides it.
        if (!label->isVisibleTo(form.get())) continue;
        EXPECT_FALSE(label->text().isEmpty()) << label->objectName().toStdString();
        EXPECT_NE(label->text(), "Unit") << label->objectName().toStdString();
        EXPECT_FALSE(names.contains(label->text())) << label->text().toStdString();
    }
    // The port's row is captioned by the field's own label.
    ASSERT_NE(form->ServerPortNumFld->EditLabel(), nullptr);
    EXPECT_EQ(form->ServerPortNumFld->EditLabel()->text(), "Port");
    EXPECT_TRUE(form->ServerPortNumFld->EditLabel()->isVisibleTo(form.get()));
}
