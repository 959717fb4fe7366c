/*
 * Checks the rules the data module enforces when cultivars, sizes and size codes are edited,
 * added, deleted or reopened. Tests move to a seeded record with gotoCultivar, change it through
 * the module's datasets, and compare the dataset's state with what committed reads from the
 * database. Where EAbort is expected, the user has already been told, so the text is looked up in
 * the scripted messages; a caught EQuivaneError carries its text itself. Standard records are
 * protected by a setting that can lift the rule, while use in a purchase letter blocks a deletion
 * before that setting matters.
 */
#include "tests/cultivars/CultivarDb.h"

#include "cultivars/CultivarSizeUse.h"

namespace {

// Text of a field in the current record, so the result depends on where the dataset stands.
QString field(TDataSet *ds, const char *name)
{
    return ds->FieldByName(QLatin1String(name))->AsString();
}

} // namespace

// The refusal comes from setting the field, not from Post. It also ends the edit, so the dataset
// is back in browse with the old value and a further change needs a new Edit.
TEST_F(CultivarDbTest, StandardCultivarsAreProtectedUnlessAllowed)
{
    TDMod &m = module();
    gotoCultivar(1);
    m.tbCdata->Edit();
    try {
        m.tbCdata->FieldByName(QStringLiteral("Source"))->SetAsString(QStringLiteral("Z"));
        // FAIL returns from the test rather than throwing, so the handler below does not catch it.
        FAIL() << "a standard record was changed";
    } catch (const EQuivaneError &e) {
        EXPECT_TRUE(
            e.message().startsWith(QStringLiteral("Error QV 2\r\nStandaard DLV/LBO cultivar records")));
    }
    EXPECT_EQ(m.tbCdata->State(), TDataSetState::dsBrowse);
    EXPECT_EQ(field(m.tbCdata, "Source"), QStringLiteral("A"));

    // Fields that are not tracked may be changed.
    m.tbCdata->Edit();
    m.tbCdata->FieldByName(QStringLiteral("REMARKS"))->SetAsString(QStringLiteral("opm"));
    m.tbCdata->Post();
    // An untracked field leaves the status alone, so the record still counts as a standard one.
    EXPECT_EQ(field(m.tbCdata, "Status"), QStringLiteral("DLV/LBO"));

    // The setting permits the change but does not hide it: the status still becomes "Aangepast".
    settings.WriteBool(QStringLiteral("CanDelEditStdRecs"), true);
    m.tbCdata->Edit();
    m.tbCdata->FieldByName(QStringLiteral("Source"))->SetAsString(QStringLiteral("Z"));
    m.tbCdata->Post();
    EXPECT_EQ(committed(QStringLiteral("SELECT \"Status\" || '|' || \"Source\" FROM CDATA WHERE ID = 1"))
                  .toString(),
              QStringLiteral("Aangepast|Z"));
}

// A tracked change to cultivar 2 gives the combined status for added and changed, whereas cultivar
// 3 becomes plain "Aangepast".
TEST_F(CultivarDbTest, ChangesMarkTheRecordStatus)
{
    TDMod &m = module();
    gotoCultivar(2, 21);
    m.tbCdata->Edit();
    m.tbCdata->FieldByName(QStringLiteral("Source"))->SetAsString(QStringLiteral("B2"));
    m.tbCdata->Post();
    EXPECT_EQ(committed(QStringLiteral("SELECT \"Status\" FROM CDATA WHERE ID = 2")).toString(),
              QStringLiteral("Toeg.\\Aangep."));
    gotoCultivar(3);
    m.tbCdata->Edit();
    m.tbCdata->FieldByName(QStringLiteral("Hoofdgroep"))->SetAsInteger(4);
    // The status changes as soon as the field is set, before any Post, so Cancel takes both back.
    EXPECT_EQ(field(m.tbCdata, "Status"), QStringLiteral("Aangepast"));
    m.tbCdata->Cancel();

    // Size records: period 5 is not tracked; period 1 is.
    gotoCultivar(1, 11);
    m.tbCsizes->Edit();
    m.tbCsizes->FieldByName(QStringLiteral("Dk_p5"))->SetAsInteger(40);
    // The water variant of period 1 is not tracked either, so this post goes through on a standard
    // record.
    m.tbCsizes->FieldByName(QStringLiteral("Dk_p1_w"))->SetAsInteger(40);
    m.tbCsizes->Post();
    // Status and value are joined in one read: "DLV/LBO" followed by 40.
    EXPECT_EQ(
        committed(QStringLiteral("SELECT \"Status\" || \"Dk_p5\" FROM CSIZES WHERE ID = 11")).toString(),
        QStringLiteral("DLV/LBO40"));
    m.tbCsizes->Edit();
    EXPECT_THROW(m.tbCsizes->FieldByName(QStringLiteral("Dk_p1"))->SetAsInteger(1), EQuivaneError);
    EXPECT_EQ(m.tbCsizes->State(), TDataSetState::dsBrowse);
    EXPECT_EQ(m.tbCsizes->FieldByName(QStringLiteral("Dk_p1"))->AsInteger(), 21);
}

// Size 11 is a standard record as well, yet the message is about its use: that check comes before
// the standard record check.
TEST_F(CultivarDbTest, SizesInUseAreNeverDeleted)
{
    TestEnv::ScriptedMessages msgs;
    TDMod &m = module();
    gotoCultivar(1, 11);
    EXPECT_THROW(m.tbCsizes->Delete(), EAbort);
    // Fatal, because the next check indexes the first message.
    ASSERT_EQ(msgs->shown.size(), 1);
    EXPECT_EQ(
        msgs->shown[0].text,
        QStringLiteral("Error QVP 5\r\n\r\nKan zift 10/11 van cultivar \"Tulipa Apeldoorn\"\r\nmet herkomst "
                       "\"A\" niet verwijderen.\r\n\r\nDeze is ingebruik (gekoppeld) in:\r\n"
                       "Lijst A (koopbrief KB1)\r\nLijst B (koopbrief KB2)\r\n\r\n"
                       "(verwijder evt. de cultivar/herkomst eerst uit Lijst(en):\r\n"
                       "alvorens hem uit de cultivarlijst te verwijderen)"));
    // Deleting the cultivar would take the size records with it.
    EXPECT_THROW(m.tbCdata->Delete(), EAbort);
    EXPECT_EQ(msgs->shown.size(), 2);
    // Nothing was removed on the way: both sizes and all three cultivars are still there.
    EXPECT_EQ(committed(QStringLiteral("SELECT COUNT(*) FROM CSIZES WHERE IDCDATA = 1")).toInt(), 2);
    EXPECT_EQ(m.tbCdata->RecordCount(), 3);

    // Not in use, but a standard record.
    gotoCultivar(1, 12);
    // With no use to report, the next rule refuses the deletion, this time by an exception with
    // its own text instead of a message box.
    try {
        m.tbCsizes->Delete();
        FAIL() << "a standard size record was deleted";
    } catch (const EQuivaneError &e) {
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("Error QV 5\r\n")));
    }
    settings.WriteBool(QStringLiteral("CanDelEditStdRecs"), true);
    m.tbCsizes->Delete();
    EXPECT_EQ(committed(QStringLiteral("SELECT COUNT(*) FROM CSIZES WHERE ID = 12")).toInt(), 0);
}

// Six purchase letters are added that use size 21, more than the message lists.
TEST_F(CultivarDbTest, InUseListShowsFourLettersAtMost)
{
    for (int i = 3; i <= 8; ++i) {
        // arg replaces each %1 in the text, so i = 3 gives letter 3 named KB3, and below it lot 3
        // belonging to that letter.
        exec(QStringLiteral("INSERT INTO KBRIEVEN (ID, ID_QVMASTER, KOOPBRIEFNR) VALUES (%1, 100, 'KB%1')")
                 .arg(i));
        exec(QStringLiteral(
                 "INSERT INTO KBPARTIJEN (ID, ID_KOOPBRIEF, KBPARTIJNR, ID_CSIZES) VALUES (%1, %1, 1, 21)")
                 .arg(i));
    }
    TestEnv::ScriptedMessages msgs;
    // The last argument asks for the message. An unused size shows none even then, and a size in
    // use can be checked silently, as the empty list of messages confirms.
    EXPECT_FALSE(CultivarSizeInUse(conn, 12, true));
    EXPECT_TRUE(CultivarSizeInUse(conn, 21, false));
    EXPECT_TRUE(msgs->shown.isEmpty());
    EXPECT_TRUE(CultivarSizeInUse(conn, 21, true));
    ASSERT_EQ(msgs->shown.size(), 1);
    const QString text = msgs->shown[0].text;
    // Four letters are listed; the line with "(meer)" stands for the rest.
    EXPECT_EQ(text.count(QStringLiteral("(koopbrief KB")), 4);
    EXPECT_TRUE(text.contains(QStringLiteral(")\r\n....(meer)...\r\n(verwijder")));
}

TEST_F(CultivarDbTest, StandardCultivarIsNotDeletedFreeOneIs)
{
    TestEnv::ScriptedMessages msgs;
    // Removes all use, so that only the standard record rule can still stop a deletion.
    exec(QStringLiteral("DELETE FROM KBPARTIJEN"));
    TDMod &m = module();
    gotoCultivar(1);
    EXPECT_THROW(m.tbCdata->Delete(), EDatabaseError);
    gotoCultivar(2);
    m.tbCdata->Delete();
    EXPECT_EQ(committed(QStringLiteral("SELECT COUNT(*) FROM CDATA WHERE ID = 2")).toInt(), 0);
    // The standard record was refused by exception alone, without a message box.
    EXPECT_TRUE(msgs->shown.isEmpty());
}

// Append fills in the defaults from the settings and then runs the dialog callback before it
// returns. The settings and the callback therefore have to be in place first.
TEST_F(CultivarDbTest, NewCultivarGetsDefaultsAndGoesThroughTheDialog)
{
    settings.WriteString(QStringLiteral("StdLandVanHerkomst"), QStringLiteral("NL"));
    settings.WriteInteger(QStringLiteral("StdAMstatus"), 3);
    settings.WriteFloat(QStringLiteral("StdBewaarTemp"), 17.5);
    TDMod &m = module();
    int dialogs = 0;
    // Plays the user: it finds the defaults already in the record, adds the product code and
    // origin, and posts the record itself before answering mrOk.
    m.NewCultivarDialog = [&] {
        ++dialogs;
        EXPECT_EQ(field(m.tbCdata, "Status"), QStringLiteral("Toegevoegd"));
        EXPECT_EQ(field(m.tbCdata, "Country_of_Origin"), QStringLiteral("NL"));
        EXPECT_EQ(m.tbCdata->FieldByName(QStringLiteral("AMVRIJCODE"))->AsInteger(), 3);
        EXPECT_DOUBLE_EQ(m.tbCdata->FieldByName(QStringLiteral("BEWAARTEMP"))->AsFloat(), 17.5);
        m.tbCdata->FieldByName(QStringLiteral("BOLPRODUCTCODE"))->SetAsInteger(1001);
        m.tbCdata->FieldByName(QStringLiteral("Source"))->SetAsString(QStringLiteral("N"));
        m.tbCdata->Post();
        return int(mrOk);
    };
    m.tbCdata->Append();
    EXPECT_EQ(dialogs, 1);
    EXPECT_EQ(m.tbCdata->State(), TDataSetState::dsBrowse);
    // The dialog never set ACTIVE, so the 1 comes from the defaults of a new record.
    EXPECT_EQ(committed(QStringLiteral("SELECT ACTIVE FROM CDATA WHERE \"Source\" = 'N'")).toInt(), 1);
    EXPECT_EQ(m.tbCdata->RecordCount(), 4);

    // A cancelled dialog drops the insert: the count stays at 4, the three seeded cultivars and
    // the one added above.
    m.NewCultivarDialog = [] { return int(mrCancel); };
    m.tbCdata->Append();
    EXPECT_EQ(m.tbCdata->State(), TDataSetState::dsBrowse);
    EXPECT_EQ(committed(QStringLiteral("SELECT COUNT(*) FROM CDATA")).toInt(), 4);
}

TEST_F(CultivarDbTest, NewSizeRecordNeedsItsSize)
{
    TestEnv::ScriptedMessages msgs;
    TDMod &m = module();
    gotoCultivar(3);
    m.tbCdata->Edit();
    m.tbCdata->FieldByName(QStringLiteral("REMARKS"))->SetAsString(QStringLiteral("eerst bewaard"));
    m.tbCsizes->Append(); // posts the pending cultivar change first
    EXPECT_EQ(committed(QStringLiteral("SELECT REMARKS FROM CDATA WHERE ID = 3")).toString(),
              QStringLiteral("eerst bewaard"));
    EXPECT_EQ(field(m.tbCsizes, "Status"), QStringLiteral("Toegevoegd"));
    EXPECT_EQ(m.tbCsizes->FieldByName(QStringLiteral("DnaG20"))->AsInteger(), 0);
    // The new size is linked to the current cultivar without the caller setting the key.
    EXPECT_EQ(m.tbCsizes->FieldByName(QStringLiteral("IDCDATA"))->AsInteger(), 3);
    // A refused Post leaves the record in insert, so the size can be filled in and the same record
    // posted again.
    EXPECT_THROW(m.tbCsizes->Post(), EAbort);
    ASSERT_EQ(msgs->shown.size(), 1);
    EXPECT_EQ(msgs->shown[0].text, QStringLiteral("Error QV 8\r\nZift moet ingevuld zijn"));
    EXPECT_EQ(m.tbCsizes->State(), TDataSetState::dsInsert);
    m.tbCsizes->FieldByName(QStringLiteral("SIZECODE"))->SetAsInteger(13);
    m.tbCsizes->Post();
    EXPECT_EQ(committed(QStringLiteral("SELECT COUNT(*) FROM CSIZES WHERE IDCDATA = 3")).toInt(), 1);

    // A second record of the same size.
    m.tbCsizes->Append();
    m.tbCsizes->FieldByName(QStringLiteral("SIZECODE"))->SetAsInteger(13);
    try {
        m.tbCsizes->Post();
        FAIL() << "a size was stored twice";
    } catch (const EQuivaneError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Maat bestaat reeds voor deze cultivar"));
    }
    // A duplicate also leaves the insert open; Cancel is needed to leave it.
    EXPECT_EQ(m.tbCsizes->State(), TDataSetState::dsInsert);
    m.tbCsizes->Cancel();
}

// Three database failures are provoked: a duplicate size code, a duplicate cultivar combination
// and a locked row. In the two cultivar cases the state after the failure is checked too, as the
// user's input must survive it.
TEST_F(CultivarDbTest, DatabaseErrorsBecomeTheProgramsMessages)
{
    TestEnv::ScriptedMessages msgs;
    TDMod &m = module();
    // A size code that exists.
    m.tbSizes->Append();
    EXPECT_TRUE(m.tbSizes->FieldByName(QStringLiteral("ACTIVE"))->AsBoolean());
    m.tbSizes->FieldByName(QStringLiteral("SIZECODE"))->SetAsInteger(10);
    m.tbSizes->FieldByName(QStringLiteral("SIZENAME"))->SetAsString(QStringLiteral("dubbel"));
    try {
        m.tbSizes->Post();
        FAIL() << "a size code was stored twice";
    } catch (const EQuivaneError &e) {
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("Error QV 11\r\nZift bestaat reeds;")));
    }
    m.tbSizes->Cancel();

    // The same product, origin, bulb product and own name twice.
    exec(QStringLiteral("INSERT INTO CDATA (ID, PRODUCTCODE, BOLPRODUCTCODE, \"Source\", OLDPRODUCTNAAM) "
                        "VALUES (6, 2002, 1001, 'X', 'Eigen')"));
    // No dialog callback is set in this test, so Append leaves the record in insert and the fields
    // can be filled here.
    m.tbCdata->Append();
    m.tbCdata->FieldByName(QStringLiteral("PRODUCTCODE"))->SetAsInteger(2002);
    m.tbCdata->FieldByName(QStringLiteral("BOLPRODUCTCODE"))->SetAsInteger(1001);
    m.tbCdata->FieldByName(QStringLiteral("Source"))->SetAsString(QStringLiteral("X"));
    m.tbCdata->FieldByName(QStringLiteral("OLDPRODUCTNAAM"))->SetAsString(QStringLiteral("Eigen"));
    EXPECT_THROW(m.tbCdata->Post(), EAbort);
    ASSERT_EQ(msgs->shown.size(), 1);
    EXPECT_TRUE(msgs->shown[0].text.startsWith(
        QStringLiteral("Database fout: de combinatie productcode - partij/herkomst bestaat reeds\r\n")));
    EXPECT_EQ(m.tbCdata->State(), TDataSetState::dsInsert);
    m.tbCdata->Cancel();

    // A record another workstation is changing.
    TFbConnection other;
    other.attach(params);
    // The update below stays uncommitted, so this transaction holds the row and the module's Post
    // runs into it.
    TFbTransaction tr(other);
    tr.start();
    other.executeImmediate(tr, QStringLiteral("UPDATE CDATA SET REMARKS = 'bezet' WHERE ID = 3"));
    gotoCultivar(3);
    m.tbCdata->Edit();
    m.tbCdata->FieldByName(QStringLiteral("REMARKS"))->SetAsString(QStringLiteral("ook"));
    EXPECT_THROW(m.tbCdata->Post(), EAbort);
    ASSERT_EQ(msgs->shown.size(), 2);
    // The message names the record by cultivar and origin; the origin is empty for cultivar 3.
    EXPECT_TRUE(msgs->shown[1].text.startsWith(QStringLiteral(
        "Cultivar gegevens record met:\r\n    Cultivar: Tulp Rood\r\n    Herkomst: \r\nis gelocked")));
    EXPECT_EQ(m.tbCdata->State(), TDataSetState::dsEdit);
    // Releases the row. The dataset is still in edit with its value, so the same change can be
    // posted without typing it again.
    tr.rollback();
    m.tbCdata->Post();
    EXPECT_EQ(committed(QStringLiteral("SELECT REMARKS FROM CDATA WHERE ID = 3")).toString(),
              QStringLiteral("ook"));
}

namespace {

// Answers every message; the first one also runs an action (the fault mends).
class MendingMessages : public IMessageService
{
public:
    // Runs while the first message is being shown, that is, between the failed attempt and the
    // next one.
    std::function<void()> onFirst;
    QStringList shown;
    int show(TMsgDlgType, const QString &text, TMsgDlgButtons, TMsgDlgBtn, QWidget *) override
    {
        // Stored first, so that a size of 1 marks the first message. Clearing the list makes the
        // next message count as first again, and onFirst would then run once more.
        shown << text;
        if (shown.size() == 1 && onFirst) onFirst();
        return mrOk;
    }
};

// Installs the service for the lifetime of the scope and puts the previous one back afterwards.
// The pointer handed out does not own the service, so it must not be used once the scope has
// ended.
struct MessageServiceScope
{
    explicit MessageServiceScope(MendingMessages *&out)
    {
        auto s = std::make_unique<MendingMessages>();
        out = s.get();
        prev = SetMessageService(std::move(s));
    }
    ~MessageServiceScope() { SetMessageService(std::move(prev)); }
    std::unique_ptr<IMessageService> prev;
};

} // namespace

// Covers three courses: the fault mends between two attempts, a single attempt fails, and both
// attempts fail.
TEST_F(CultivarDbTest, ReopenTriesOnceMoreWithTheSiblingChoice)
{
    TDMod &m = module();
    MendingMessages *msgs = nullptr;
    MessageServiceScope scope(msgs);
    const QString failed = QStringLiteral("Cultivar Database %1 kon niet geopened worden").arg(dbPath());

    // The sibling choice on: the first failure is told and tried again.
    settings.WriteBool(QStringLiteral("UseTormelindCdata"), true);
    conn.detach();
    // Reattaches during the first message, so the second attempt finds a working connection and no
    // second message follows.
    msgs->onFirst = [&] { conn.attach(params); };
    m.ReOpenCultivarDBase();
    ASSERT_EQ(msgs->shown.size(), 1);
    EXPECT_EQ(msgs->shown[0],
              failed + QStringLiteral("\r\nde standaard Quivane Cultivar database wordt nu weer geopend"));
    // The retry also turns the sibling choice off, so the standard database stays the choice from
    // then on.
    EXPECT_FALSE(settings.ReadBool(QStringLiteral("UseTormelindCdata"), true));
    EXPECT_EQ(m.tbCdata->RecordCount(), 3);
    EXPECT_TRUE(m.tbTeeltwijzen->Active());

    // Without it the first failure passes on.
    msgs->shown.clear();
    // Without this, the failure below would be mended as well.
    msgs->onFirst = nullptr;
    conn.detach();
    EXPECT_THROW(m.ReOpenCultivarDBase(), EQuivaneError);
    EXPECT_EQ(msgs->shown, QStringList{failed});

    // With it, but failing twice.
    msgs->shown.clear();
    // The choice has to be set again, as the first course switched it off. The connection is still
    // detached from the second course, so both attempts fail; only the first message announces the
    // retry.
    settings.WriteBool(QStringLiteral("UseTormelindCdata"), true);
    EXPECT_THROW(m.ReOpenCultivarDBase(), EQuivaneError);
    EXPECT_EQ(msgs->shown.size(), 2);
    EXPECT_EQ(msgs->shown[1], failed);
    EXPECT_FALSE(m.tbCdata->Active());
    // Leaves the connection attached again for the fixture.
    conn.attach(params);
}
