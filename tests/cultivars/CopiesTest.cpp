/*
 * Drives the copy actions of TDMod and checks both the module's state and the rows that reach the
 * database. Callbacks such as NewCultivarDialog stand in for the user: the copy calls them while
 * its new record is still being inserted, and their result decides whether it is kept. Every test
 * calls module() before gotoCultivar(), because the latter uses the module that the former
 * creates.
 */
#include "tests/cultivars/CultivarDb.h"

#include <QSet>

namespace {

// Holds after a finished, a cancelled and a failed copy alike, so it is called after each of
// these.
void expectFlagsDown(TDMod &m)
{
    EXPECT_FALSE(m.CopyingCultivar);
    EXPECT_FALSE(m.AlwaysAllowEdit);
    EXPECT_FALSE(m.tbCdatacopy->Active());
    EXPECT_FALSE(m.tbCdatacopy->Filtered());
}

} // namespace

TEST_F(CultivarDbTest, CultivarCopyTakesTheSizesWithoutStock)
{
    TDMod &m = module();
    gotoCultivar(1);
    QString sourceInDialog;
    // Runs in the middle of the copy, the one moment when the flag is up and the new origin can be
    // read before posting.
    m.NewCultivarDialog = [&] {
        EXPECT_TRUE(m.CopyingCultivar);
        EXPECT_EQ(m.tbCdata->State(), TDataSetState::dsInsert);
        sourceInDialog = m.tbCdata->FieldByName(QStringLiteral("Source"))->AsString();
        return int(mrOk);
    };
    m.MakeCultivarCopy();
    expectFlagsDown(m);
    EXPECT_EQ(sourceInDialog, QStringLiteral("A_1"));
    const int newId = m.tbCdata->FieldByName(QStringLiteral("ID"))->AsInteger();
    // The seed sets the generator to 10, so a new cultivar gets a higher ID.
    EXPECT_GT(newId, 10);
    EXPECT_EQ(
        committed(QStringLiteral("SELECT \"Status\" || '|' || ACTIVE || '|' || BOLPRODUCTCODE || '|' || "
                                 "\"Hoofdgroep\" FROM CDATA WHERE ID = %1")
                      .arg(newId))
            .toString(),
        QStringLiteral("Toegevoegd|1|1001|1"));
    EXPECT_EQ(m.tbCsizes->RecordCount(), 2);
    // The source sizes hold 100 and 90 in stock, yet both copies must have NULL there, not 0.
    EXPECT_EQ(committed(QStringLiteral(
                            "SELECT COUNT(*) FROM CSIZES WHERE IDCDATA = %1 AND \"Aantal\" IS NULL AND "
                            "\"Geboekt\" IS NULL AND BOLLENVOORRAAD IS NULL AND \"Status\" = 'Toegevoegd'")
                            .arg(newId))
                  .toInt(),
              2);
    // In SQL one NULL part makes the whole joined text NULL, so this also proves that each of the
    // three values was copied.
    EXPECT_EQ(
        committed(QStringLiteral("SELECT \"DnaG20\" || '|' || \"Dk_p1\" || '|' || \"Nperbox\" FROM CSIZES "
                                 "WHERE IDCDATA = %1 AND SIZECODE = 10")
                      .arg(newId))
            .toString(),
        QStringLiteral("14|21|30"));

    // A second copy gets the next free origin; a cancelled one leaves nothing.
    gotoCultivar(1);
    // The callback set above is still in place and accepts again. Origin A_1 is taken by now,
    // hence A_2.
    m.MakeCultivarCopy();
    EXPECT_EQ(m.tbCdata->FieldByName(QStringLiteral("Source"))->AsString(), QStringLiteral("A_2"));
    m.NewCultivarDialog = [] { return int(mrCancel); };
    gotoCultivar(1);
    m.MakeCultivarCopy();
    expectFlagsDown(m);
    // Three seeded cultivars and two accepted copies make 5.
    EXPECT_EQ(committed(QStringLiteral("SELECT COUNT(*) FROM CDATA")).toInt(), 5);
}

TEST_F(CultivarDbTest, CultivarCopyTakesTheSizesOfThatVeryCultivar)
{
    // Another cultivar of the same product with the same origin, told apart by its own name.
    exec(QStringLiteral("INSERT INTO CDATA (ID, BOLPRODUCTCODE, \"Source\", OLDPRODUCTNAAM, \"Status\") "
                        "VALUES (7, 1001, 'A', 'Anders', 'Toegevoegd')"));
    // Size 13 belongs to cultivar 7 alone. Sizes 10 or 11 in the copy would mean that the source
    // was looked up by product and origin, which cultivar 1 shares.
    exec(QStringLiteral("INSERT INTO CSIZES (ID, IDCDATA, SIZECODE, \"Dk_p1\") VALUES (71, 7, 13, 5)"));
    TDMod &m = module();
    gotoCultivar(7);
    m.MakeCultivarCopy();
    const int newId = m.tbCdata->FieldByName(QStringLiteral("ID"))->AsInteger();
    EXPECT_EQ(m.tbCdata->FieldByName(QStringLiteral("OLDPRODUCTNAAM"))->AsString(), QStringLiteral("Anders"));
    EXPECT_EQ(committed(QStringLiteral("SELECT LIST(SIZECODE) FROM CSIZES WHERE IDCDATA = %1").arg(newId))
                  .toString(),
              QStringLiteral("13"));
}

TEST_F(CultivarDbTest, SizeCopyKeepsTheStock)
{
    TestEnv::ScriptedMessages msgs;
    TDMod &m = module();
    gotoCultivar(1, 11);
    // Captured by reference, so a later assignment changes what the same callback picks.
    int chosen = 13;
    m.SizeSelectDialog = [&] {
        EXPECT_EQ(m.tbCsizes->State(), TDataSetState::dsInsert);
        EXPECT_TRUE(m.tbSizes->Locate(QStringLiteral("SIZECODE"), chosen));
        return int(mrOk);
    };
    m.MakeSizeCopy();
    expectFlagsDown(m);
    // Unlike a cultivar copy, this one keeps 100, 40 and 500. The status still changes from
    // DLV/LBO to Toegevoegd.
    EXPECT_EQ(
        committed(
            QStringLiteral(
                "SELECT \"Aantal\" || '|' || \"Geboekt\" || '|' || CAST(BOLLENVOORRAAD AS INTEGER) || '|' || "
                "\"DnaG20\" || '|' || \"Status\" FROM CSIZES WHERE IDCDATA = 1 AND SIZECODE = 13"))
            .toString(),
        QStringLiteral("100|40|500|14|Toegevoegd"));

    // A size the cultivar has already: the error passes on, nothing is left behind.
    gotoCultivar(1, 11);
    // Record 12 of this cultivar already has size 11.
    chosen = 11;
    EXPECT_THROW(m.MakeSizeCopy(), EQuivaneError);
    expectFlagsDown(m);
    EXPECT_EQ(m.tbCsizes->State(), TDataSetState::dsBrowse);
    // Records 11 and 12 and the copy with size 13; the failed insert adds no row.
    EXPECT_EQ(m.tbCsizes->RecordCount(), 3);

    m.SizeSelectDialog = [] { return int(mrCancel); };
    m.MakeSizeCopy();
    EXPECT_EQ(committed(QStringLiteral("SELECT COUNT(*) FROM CSIZES WHERE IDCDATA = 1")).toInt(), 3);
}

TEST_F(CultivarDbTest, SoilValuesGoToWaterAndIceForEverySizeOnce)
{
    TDMod &m = module();
    gotoCultivar(2, 21);
    QList<int> posted;
    // Notes the ID at each post, so a record posted twice would show up twice in the list.
    m.tbCsizes->AfterPost = [&](TDataSet &ds) {
        posted << ds.FieldByName(QStringLiteral("ID"))->AsInteger();
    };
    m.KopieerAllCsizesGrondnaarwater();
    // The order in which the records are visited does not matter here.
    std::sort(posted.begin(), posted.end());
    EXPECT_EQ(posted, (QList<int>{11, 12, 21}));
    // The run passes through other cultivars, but must end on the cultivar and size record where
    // it began.
    EXPECT_EQ(m.tbCdata->FieldByName(QStringLiteral("ID"))->AsInteger(), 2);
    EXPECT_EQ(m.tbCsizes->FieldByName(QStringLiteral("ID"))->AsInteger(), 21);
    // The water fields take the soil value of the same period, 21 for period 1 and 25 for period
    // 5. The ice fields take period 4: 24, 30 and 7.
    EXPECT_EQ(committed(QStringLiteral(
                            "SELECT \"Dk_p1_w\" || '|' || \"Dk_p5_w\" || '|' || \"DnaG20_w\" || '|' || "
                            "\"Dk_p_ice\" || '|' || \"Kd_p_ice\" || '|' || \"Minpld_ice\" || '|' || "
                            "\"Kostprijs_ice\" || '|' || \"Oogstverdeling_w\" FROM CSIZES WHERE ID = 11"))
                  .toString(),
              QStringLiteral("21|25|14|24|30|7|0.2500|1"));
    EXPECT_EQ(committed(QStringLiteral("SELECT \"Dk_p1_w\" || '|' || \"Dk_p_ice\" FROM CSIZES WHERE ID = 21"))
                  .toString(),
              QStringLiteral("7|9"));
    // Standard records keep their status: the water and ice values are not tracked.
    EXPECT_EQ(committed(QStringLiteral("SELECT \"Status\" FROM CSIZES WHERE ID = 12")).toString(),
              QStringLiteral("DLV/LBO"));
}
