/*
 * Checks what the datasets of TDMod show: totals per size record, calculated fields, names,
 * filters, code tables and period units. Expected numbers follow from the rows seeded by
 * CultivarDbTest. The usual path is module(), then gotoCultivar() to choose a cultivar, then
 * reading fields of its size records. The totals depend on the current list, and a change of list
 * shows only after ReopenCdataCsizes. The last test leaves the fixture's module aside and starts
 * one through CreateDMod on the global connection.
 */
#include "tests/cultivars/CultivarDb.h"

#include "core/QVDmodUnit.h"
#include "core/QVglobalDmod.h"

namespace {

// Moves tbCsizes to the record and leaves it there, so later edits in a test apply to the record
// read last. Only sizes of the current cultivar can be found. The result is a QVariant because
// callers must tell a missing value from 0.
QVariant sizeValue(TDMod &m, int csizeId, const char *field)
{
    EXPECT_TRUE(m.tbCsizes->Locate(QStringLiteral("ID"), csizeId));
    return m.tbCsizes->FieldByName(QLatin1String(field))->Value();
}

} // namespace

TEST_F(CultivarDbTest, SizeTotalsCountTheLettersOfTheCurrentList)
{
    TDMod &m = module();
    gotoCultivar(1);
    EXPECT_EQ(m.tbCsizes->RecordCount(), 2);
    // List 100: lot 1 sold 100, delivered 50 + 40; the delivered lot without
    // lines counts nowhere; the one with its own link counts for record 12.
    EXPECT_DOUBLE_EQ(sizeValue(m, 11, "QTYVERKOCHT").toDouble(), 100);
    // Lines of delivered lot 1: 5 * 10 + 2 * 20 = 90.
    EXPECT_DOUBLE_EQ(sizeValue(m, 11, "QTYGELEVERD").toDouble(), 90);
    // The 7 rejected of the lot without lines are not added.
    EXPECT_DOUBLE_EQ(sizeValue(m, 11, "QTYUITVAL").toDouble(), 3);
    // 500 bulbs less 100 sold.
    EXPECT_DOUBLE_EQ(sizeValue(m, 11, "BOLLENRESTVERK").toDouble(), 400);
    // 500 less 90 delivered; the 3 rejected are not taken off.
    EXPECT_DOUBLE_EQ(sizeValue(m, 11, "BOLLENRESTLEV").toDouble(), 410);
    // No lot sold from this record, so the total is missing and not 0.
    EXPECT_FALSE(sizeValue(m, 12, "QTYVERKOCHT").isValid());
    EXPECT_DOUBLE_EQ(sizeValue(m, 12, "QTYGELEVERD").toDouble(), 10);
    EXPECT_DOUBLE_EQ(sizeValue(m, 12, "QTYTEKORT").toDouble(), 2);
    // The missing sold total counts as nothing here, which leaves all 200 bulbs.
    EXPECT_DOUBLE_EQ(sizeValue(m, 12, "BOLLENRESTVERK").toDouble(), 200);

    // Another list, after the re-open: only its letters count.
    ASSERT_TRUE(lists->Locate(QStringLiteral("ID"), 200));
    m.ReopenCdataCsizes(false);
    // Needed again, as the re-open fetched both datasets anew.
    gotoCultivar(1);
    EXPECT_DOUBLE_EQ(sizeValue(m, 11, "QTYVERKOCHT").toDouble(), 40);
    EXPECT_FALSE(sizeValue(m, 11, "QTYGELEVERD").isValid());
    // List 200 has no deliveries, so the full 500 remain.
    EXPECT_DOUBLE_EQ(sizeValue(m, 11, "BOLLENRESTLEV").toDouble(), 500);
    EXPECT_FALSE(sizeValue(m, 12, "QTYGELEVERD").isValid());
    EXPECT_DOUBLE_EQ(sizeValue(m, 12, "BOLLENRESTLEV").toDouble(), 200);
}

TEST_F(CultivarDbTest, BoxesTraysAndRestAreCalculated)
{
    TDMod &m = module();
    gotoCultivar(1);
    // 100 / 30 is 3.33, and a partly filled box counts as a whole one.
    EXPECT_EQ(sizeValue(m, 11, "Nboxes").toInt(), 4); // 100 at 30 a box
    // 100 in stock less 40 booked.
    EXPECT_EQ(sizeValue(m, 11, "Resterend").toInt(), 60);
    // Dividing by 0 per tray is avoided by showing no value at all.
    EXPECT_FALSE(sizeValue(m, 11, "Ntrays").isValid()); // 0 per tray
    EXPECT_FALSE(sizeValue(m, 11, "Ntrays_w").isValid());
    EXPECT_EQ(sizeValue(m, 12, "Nboxes").toInt(), 3); // 90 at 30
    EXPECT_EQ(sizeValue(m, 12, "Ntrays").toInt(), 2); // 90 at 45
    EXPECT_EQ(m.tbCsizes->FieldByName(QStringLiteral("Aantal"))->DisplayText(), QStringLiteral("90"));

    // A negative count per box shows no boxes either; the calculation follows the edit.
    m.tbCsizes->Edit();
    // The cursor is on record 12 after the reads above, so the stock in this calculation is 90.
    m.tbCsizes->FieldByName(QStringLiteral("Nperbox"))->SetAsInteger(-5);
    EXPECT_FALSE(m.tbCsizes->FieldByName(QStringLiteral("Nboxes"))->Value().isValid());
    m.tbCsizes->FieldByName(QStringLiteral("Nperbox"))->SetAsInteger(100);
    // 90 at 100 a box still needs one box.
    EXPECT_EQ(m.tbCsizes->FieldByName(QStringLiteral("Nboxes"))->AsInteger(), 1);
    m.tbCsizes->Cancel();
}

TEST_F(CultivarDbTest, AStockCountChangedByAnotherWorkstationIsNotOverwritten)
{
    TDMod &m = module();
    gotoCultivar(1, 12);
    // The other workstation saves 75 while this one still shows 90.
    exec(QStringLiteral("UPDATE CSIZES SET \"Aantal\" = 75 WHERE ID = 12"));
    m.tbCsizes->Edit();
    m.tbCsizes->FieldByName(QStringLiteral("Aantal"))->SetAsInteger(80);
    // A plain try block, because the code of the exception has to be checked as well as its type.
    try {
        m.tbCsizes->Post();
        FAIL() << "80 was written over 75";
    } catch (const EUpdateConflict &e) {
        // The size record's own texts for engine errors leave this one as it is.
        EXPECT_EQ(e.code(), QStringLiteral("Error DB 4"));
    }
    // The refused post keeps the record in edit with the typed 80, so the input is not lost.
    EXPECT_EQ(m.tbCsizes->State(), TDataSetState::dsEdit);
    EXPECT_EQ(m.tbCsizes->FieldByName(QStringLiteral("Aantal"))->AsInteger(), 80);
    m.tbCsizes->Cancel();
    // Only after Cancel can the saved value be fetched. The cursor must stay on the same record.
    m.tbCsizes->Refresh();
    EXPECT_EQ(m.tbCsizes->FieldByName(QStringLiteral("ID"))->AsInteger(), 12);
    EXPECT_EQ(m.tbCsizes->FieldByName(QStringLiteral("Aantal"))->AsInteger(), 75);
}

TEST_F(CultivarDbTest, CultivarNamesComeFromTheProductCodes)
{
    TDMod &m = module();
    gotoCultivar(1);
    const auto text = [&](const char *f) { return m.tbCdata->FieldByName(QLatin1String(f))->AsString(); };
    // A blank own name counts as missing: the bulb product's cultivar.
    EXPECT_EQ(text("BLOEMDISPLAYNAAM"), QStringLiteral("Apeldoorn"));
    EXPECT_EQ(text("CULTIVAR"), QStringLiteral("Apeldoorn"));
    EXPECT_EQ(text("GESLACHT"), QStringLiteral("TULIPA"));
    EXPECT_EQ(text("BOLPRODUCTNAAM"), QStringLiteral("Tulipa Apeldoorn"));
    // Main group 1 is shown as TU here, and group 2 of cultivar 3 as IR further down.
    EXPECT_EQ(text("HoofdGroepAfk"), QStringLiteral("TU"));
    EXPECT_EQ(m.tbCdata->FieldByName(QStringLiteral("Hoofdgroep"))->DisplayText(),
              QStringLiteral("Tulpen TU"));
    // Without own name and bulb product: the flower product's name.
    gotoCultivar(3);
    // Cultivar 3 has only flower product 2002, so both names come from that one.
    EXPECT_EQ(text("BLOEMDISPLAYNAAM"), QStringLiteral("Tulp Rood"));
    EXPECT_EQ(text("BLOEMPRODUCTNAAM"), QStringLiteral("Tulp Rood"));
    EXPECT_EQ(text("HoofdGroepAfk"), QStringLiteral("IR"));

    // The flat size view names every record with its cultivar.
    m.CsizesIBCQuery->Open();
    // All three size records of both cultivars, whichever cultivar is current.
    EXPECT_EQ(m.CsizesIBCQuery->RecordCount(), 3);
    ASSERT_TRUE(m.CsizesIBCQuery->Locate(QStringLiteral("IDCSIZES"), 11));
    EXPECT_EQ(m.CsizesIBCQuery->FieldByName(QStringLiteral("SIZENAME"))->AsString(), QStringLiteral("10/11"));
    EXPECT_EQ(m.CsizesIBCQuery->FieldByName(QStringLiteral("Rest"))->AsInteger(), 60);
    EXPECT_EQ(m.CsizesIBCQuery->FieldByName(QStringLiteral("Dk_p1"))->DisplayLabel,
              QStringLiteral("Dk_p1_gr"));
    // Opening the query must leave its SQL equal to the kept standard text.
    EXPECT_EQ(m.StdCsizesIBCquerySQLText, m.CsizesIBCQuery->SQL());
}

TEST_F(CultivarDbTest, StockOnlyShowsCultivarsWithBulbs)
{
    TDMod &m = module();
    EXPECT_EQ(m.tbCdata->RecordCount(), 3);
    m.ReopenCdataCsizes(true);
    // Cultivar 1 has 500 and 200 bulbs. The one size record of cultivar 2 has no bulb stock, and
    // cultivar 3 has no size records.
    EXPECT_EQ(m.tbCdata->RecordCount(), 1);
    EXPECT_EQ(m.tbCdata->FieldByName(QStringLiteral("ID"))->AsInteger(), 1);
    // The setting chooses it at opening.
    settings.WriteBool(QStringLiteral("CdataAlleenVoorraad"), true);
    m.OpenTables();
    EXPECT_EQ(m.tbCdata->RecordCount(), 1);
}

TEST_F(CultivarDbTest, FiltersByMainGroupActiveAndSelectCode)
{
    TDMod &m = module();
    gotoCultivar(3);
    // Walks the whole dataset and leaves the cursor at the end, so a test that checks the position
    // must choose its cultivar again afterwards.
    const auto ids = [&] {
        QList<int> out;
        for (m.tbCdata->First(); !m.tbCdata->Eof(); m.tbCdata->Next())
            out << m.tbCdata->FieldByName(QStringLiteral("ID"))->AsInteger();
        return out;
    };
    // The first argument is the main group and the second the select code, where 0 means no
    // restriction. The last one keeps active cultivars only, which drops cultivar 2 in the next
    // call.
    m.SetCdataFilters(1, 0, false, false);
    EXPECT_EQ(ids(), (QList<int>{1, 2}));
    m.SetCdataFilters(1, 0, false, true);
    EXPECT_EQ(ids(), (QList<int>{1}));
    // A select code that does not exist filters nothing.
    m.SetCdataFilters(0, 0, false, false);
    gotoCultivar(3);
    m.SetCdataFilters(0, 99, false, false);
    EXPECT_FALSE(m.tbCdata->Filtered());
    EXPECT_EQ(m.tbCdata->FieldByName(QStringLiteral("ID"))->AsInteger(), 3); // stays on the cultivar
    m.SetCdataFilters(0, 5, false, true);
    EXPECT_EQ(ids(), (QList<int>{3}));
    // Returns whether there was a filter to remove, so the second call gives false.
    EXPECT_TRUE(m.CdataUnFilter());
    EXPECT_FALSE(m.CdataUnFilter());
    EXPECT_EQ(m.tbCdata->RecordCount(), 3);
}

TEST_F(CultivarDbTest, CodeTablesOpenWithTheirFilters)
{
    exec(QStringLiteral("INSERT INTO GESLACHTEN (ID, GESLACHTNAAM, ACTIVE) VALUES (1, 'Tulipa', 1)"));
    exec(QStringLiteral("INSERT INTO GESLACHTEN (ID, GESLACHTNAAM, ACTIVE) VALUES (2, 'Allium', 0)"));
    exec(QStringLiteral("INSERT INTO CONDITIES (\"Code\", \"Omschrijving\") VALUES (1, 'Klasse I')"));
    exec(QStringLiteral(
        "INSERT INTO CONDITIES (\"Code\", \"Omschrijving\") VALUES (2, 'minimaal klasse II')"));
    exec(QStringLiteral("INSERT INTO CONDITIES (\"Code\", \"Omschrijving\") VALUES (3, 'AM vrij')"));
    // Holds the letters "am" inside a word, to prove that the AM query does not pick it up. No
    // query below may return code 4.
    exec(QStringLiteral("INSERT INTO CONDITIES (\"Code\", \"Omschrijving\") VALUES (4, 'Ham en kaas')"));
    exec(QStringLiteral("INSERT INTO CONDITIES (\"Code\", \"Omschrijving\") VALUES (5, 'MPS-A')"));
    // Set before the module is made, as its tables are opened with the filters chosen by then.
    settings.WriteBool(QStringLiteral("GeslachtCodesFiltered"), true);
    TDMod &m = module();
    // Sizes 10, 11 and 13; size 12 is seeded as inactive.
    EXPECT_EQ(m.tbSizes->RecordCount(), 3); // active sizes
    EXPECT_EQ(m.tbAllSizes->RecordCount(), 4);
    ASSERT_TRUE(m.tbSizes->Locate(QStringLiteral("SIZECODE"), 13));
    // Unit 0 reads as kg. The name also shows that fields are found whatever their case, since the
    // column is QTYUNIT.
    EXPECT_EQ(m.tbSizes->FieldByName(QStringLiteral("QtyUnit"))->DisplayText(), QStringLiteral("kg"));
    EXPECT_EQ(m.tbSizes->FieldByName(QStringLiteral("GEBRUIKSTYPE"))->DisplayText(),
              QStringLiteral("Overig"));
    // Allium is not active and drops out.
    EXPECT_EQ(m.tbGeslachtcodes->RecordCount(), 1);
    EXPECT_TRUE(m.tbProductcodesBOLLEN->Active());
    EXPECT_FALSE(m.tbProductcodesBLOEMEN->Active());

    // Opens the query itself, so it can be given one that is still closed.
    const auto codes = [](TDataSet *q) {
        q->Open();
        QList<int> out;
        for (q->First(); !q->Eof(); q->Next())
            out << q->FieldByName(QStringLiteral("Code"))->AsInteger();
        return out;
    };
    // Both match, although "klasse" differs in case and stands at another place in the text.
    EXPECT_EQ(codes(m.qryKlasseCondities), (QList<int>{1, 2}));
    EXPECT_EQ(codes(m.qryAMstatusCondities), (QList<int>{3}));
    EXPECT_EQ(codes(m.qryCertifCondities), (QList<int>{5}));
}

TEST_F(CultivarDbTest, ProductcodeSourceCountTakesMissingOriginAsEmpty)
{
    TDMod &m = module();
    // The stored origin is NULL, which no plain SQL comparison with a text would match.
    EXPECT_EQ(m.CDATA_ProductcodeSourceCount(2002, QString()), 1); // cultivar 3 has no origin
    EXPECT_EQ(m.CDATA_ProductcodeSourceCount(2002, QStringLiteral("A")), 0);
    exec(QStringLiteral("INSERT INTO CDATA (ID, PRODUCTCODE, \"Source\") VALUES (4, 2002, 'A')"));
    // Counts the new row without any re-open, and leaves cultivar 3 out.
    EXPECT_EQ(m.CDATA_ProductcodeSourceCount(2002, QStringLiteral("A")), 1);
}

TEST_F(CultivarDbTest, PeriodFieldsShowInTheirUnits)
{
    // Only the cold period is set to days. The other unit has no setting here and stays at 7, that
    // is weeks.
    settings.WriteInteger(QStringLiteral("Kperiodunit"), 1);
    TDMod &m = module();
    EXPECT_EQ(m.TussenTunit, 7);
    EXPECT_EQ(m.WorDnaGunitstr, QStringLiteral("Weken na G"));
    EXPECT_EQ(m.WorDkoudeunitstr, QStringLiteral("Dagen Koude:"));
    // Whole days need no decimal sign, while the field in weeks also accepts the user's decimal
    // separator.
    EXPECT_EQ(m.KoudeValidInputChars, QStringLiteral("+0123456789"));
    EXPECT_TRUE(m.DnaGValidInputChars.endsWith(UserDefaultFormatSettings().DecimalSeparator));
    gotoCultivar(1, 11);
    EXPECT_EQ(m.tbCsizes->FieldByName(QStringLiteral("DnaG20"))->DisplayText(),
              QStringLiteral("2")); // 14 days
    EXPECT_EQ(m.tbCsizes->FieldByName(QStringLiteral("Dk_p1"))->DisplayText(), QStringLiteral("21"));
    // The Kd fields are not periods to convert: 30 is shown as stored in either unit.
    EXPECT_EQ(m.tbCsizes->FieldByName(QStringLiteral("Kd_p4"))->DisplayText(), QStringLiteral("30"));

    // The options change the cold-period unit to weeks.
    int shownPage = -2;
    // Changes the unit the way the options dialog would. EditOptions must then renew the label
    // texts and the displayed values.
    m.OptionsDialog = [&](int page) {
        shownPage = page;
        m.Kperiodunit = 7;
        return int(mrOk);
    };
    EXPECT_TRUE(m.EditOptions(-1));
    EXPECT_EQ(shownPage, -1);
    EXPECT_EQ(m.WorDkoudeunitstr, QStringLiteral("Weken Koude:"));
    EXPECT_EQ(m.tbCsizes->FieldByName(QStringLiteral("Dk_p1"))->DisplayText(),
              QStringLiteral("3")); // 21 days

    gotoCultivar(2, 21); // an added record: its periods may change
    m.tbCsizes->Edit();
    // 1.5 weeks are 10.5 days, which is stored as 10.
    m.SetPeriodText(*m.tbCsizes->FieldByName(QStringLiteral("Dk_p2")), QStringLiteral("1,5"));
    m.SetPeriodText(*m.tbCsizes->FieldByName(QStringLiteral("Kd_p2")), QStringLiteral("4"));
    // A day past the end of the month becomes its last day, 28 or 29 February depending on the
    // current year.
    m.SetGstageText(*m.tbCsizes->FieldByName(QStringLiteral("Gstagemin")), QStringLiteral("31-2"));
    EXPECT_EQ(m.tbCsizes->FieldByName(QStringLiteral("Dk_p2"))->AsInteger(), 10);
    EXPECT_EQ(m.tbCsizes->FieldByName(QStringLiteral("Kd_p2"))->AsInteger(), 4); // shown as stored
    const QDate feb(QDate::currentDate().year(), 2, 1);
    EXPECT_EQ(m.tbCsizes->FieldByName(QStringLiteral("Gstagemin"))->DisplayText(),
              QStringLiteral("%1/02").arg(feb.daysInMonth()));
    // A day without a month is no date and clears the field.
    m.SetGstageText(*m.tbCsizes->FieldByName(QStringLiteral("Gstagemin")), QStringLiteral("12"));
    EXPECT_TRUE(m.tbCsizes->FieldByName(QStringLiteral("Gstagemin"))->IsNull());
    m.tbCsizes->Cancel();
}

TEST_F(CultivarDbTest, StartUpOpensItOnTheGlobalConnection)
{
    // Runs before QVglobalDmod is set, so there is no connection to open the tables on.
    EXPECT_EQ(CreateDMod(), nullptr); // no database, no module
    TQVglobalDmod global(nullptr, false);
    QVglobalDmod = &global;
    global.QVdatabase.attach(params);
    {
        // The lists module lives in an inner block, so it is gone before the database is detached
        // for good at the end.
        TQVDmod listsModule(global.QVdatabase);
        QVDmod = &listsModule;
        std::unique_ptr<TDMod> m = CreateDMod();
        // Fatal, since everything below uses the module.
        ASSERT_TRUE(m);
        EXPECT_EQ(DMod, m.get());
        ASSERT_EQ(global.ModuleTables.cultivars, m.get());
        EXPECT_EQ(m->tbCdata->RecordCount(), 3);
        // It follows the lists module's current list.
        ASSERT_TRUE(listsModule.tbQuivaneMaster->Locate(QStringLiteral("ID"), 100));
        // The totals are tied to the list chosen when the tables open, so they must be opened
        // again after moving to list 100.
        m->ReopenCdataCsizes(false);
        ASSERT_TRUE(m->tbCdata->Locate(QStringLiteral("ID"), 1));
        ASSERT_TRUE(m->tbCsizes->Locate(QStringLiteral("ID"), 11));
        EXPECT_DOUBLE_EQ(m->tbCsizes->FieldByName(QStringLiteral("QTYVERKOCHT"))->AsFloat(), 100);

        // The database closed and connected again: the module opens the tables anew.
        global.QVdatabase.detach();
        global.QVdatabase.attach(params);
        exec(QStringLiteral("INSERT INTO CDATA (ID, BOLPRODUCTCODE, \"Source\") VALUES (5, 1001, 'C')"));
        // Reached through the global module, the same way the program can reopen tables without
        // knowing TDMod itself.
        global.ModuleTables.cultivars->OpenModuleTables();
        // The three seeded cultivars and the one added while the tables were closed.
        EXPECT_EQ(m->tbCdata->RecordCount(), 4);
        EXPECT_TRUE(m->tbSizes->Active());
        // Destroying the module takes it out of both globals, so neither is left pointing to it.
        m.reset();
        EXPECT_EQ(DMod, nullptr);
        EXPECT_EQ(global.ModuleTables.cultivars, nullptr);
        // Cleared by hand, as listsModule ends with this block.
        QVDmod = nullptr;
    }
    global.QVdatabase.detach();
    QVglobalDmod = nullptr;
}
