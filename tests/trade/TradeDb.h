/*
 * Provides the fixture for the trade tests: a seeded database, a module that is built on it when
 * first asked for, and fakes for the main window and the maker of note windows. seed() writes the
 * rows, a test may alter them with exec(), and module() then creates the TAflevDMod and links it
 * to members of the fixture. Tests steer the fakes through their public fields and read there what
 * the module asked of them. Because the module is linked by plain pointers, it has to go before
 * the objects behind them, which TearDown and the order of the members take care of.
 */
#pragma once
#include "platform/dataset/Field.h"
#include "platform/dataset/Query.h"
#include "tests/support/ListDbTest.h"
#include "tests/support/TestEnv.h"
#include "trade/AflevDM.h"
#include "trade/TradeTexts.h"

#include <functional>
#include <memory>

// What the module asks of the main window, as a test sets it.
class FakeMainForm : public IAflevMainForm
{
public:
    // InkVerkTabIndex reads this field at each call, so a test can switch the tab while the module
    // is in use.
    int tab = 0;
    // The start value -1 is also the value that the "Alle IVBs" entry of the agent-party selector
    // carries.
    qint64 ivb = -1;
    // A running total of SetFormCaption calls. A test should note the value before the step it
    // checks and compare the difference, since earlier steps may have counted too.
    int captions = 0;
    // Keeps the argument of each call in call order, so both the number of calls and the last
    // state can be checked.
    QList<bool> bewAVBtn;
    int InkVerkTabIndex() const override { return tab; }
    qint64 IVBselectValue() const override { return ivb; }
    void SetBewAVBtnEnabled(bool enabled) override { bewAVBtn.append(enabled); }
    void SetFormCaption() override { ++captions; }
};

// These numbers have 13 digits and do not fit in 32 bits, hence qint64. The SQL in seed() repeats
// them as literals, so a change here must be made there as well.
inline constexpr qint64 Agent9 = 8710000000009; // "Veiling X", two accounts
inline constexpr qint64 Agent8 = 8710000000008; // no company code, account "Alleen IVB"
inline constexpr qint64 Buyer = 8710000000001;  // "Jan" "Koper BV", VAT number
inline constexpr qint64 Seller = 8710000000002; // "Kweker BV"

// A fresh database with the trade documents of two lists:
//
//   list 100 (current): letter 1 (Veiling X, buyer, seller, "KB1", sale, 1 Mar 2024) with
//     lot 11 (1000 pieces at 250 per 1000, stock size 11) and lot 12 (50 at 2);
//     letter 2 (no agent party, 5 Mar), letter 3 (agent party 0, purchase, 3 Mar, lot 13),
//     letter 4 (Alleen IVB, 1 Feb, lot 14);
//   list 200: letter 5 (Veiling X, lot 15).
//
//   notes: N1 (status " 1") delivers lot 11 twice: delivered lot 101 (losses 10 rejected,
//     5 short; lines 10x20 at 1.5, 5x20 at 1.5, 2x10) and 102 (4 rejected, 2 acid, 6 returned;
//     lines 1x10, 1x10, 3x10); N2 ("12") delivers lot 12 (5x10); N3 ("17", agent 0) and
//     N4 ("03", Alleen IVB) deliver lot 14; N5 (" 1") delivers nothing; N6 (" 1") delivers
//     lot 13 of the purchase letter.
// Makes the note windows of a module as the test says; none while make is empty.
struct TestNotaForms : INotaFormFactory
{
    // While this is empty CreateNotaForm returns null, which ShowModalNotaForm answers with
    // EQuivaneError. Otherwise the caller becomes the owner of the window that is returned.
    std::function<std::unique_ptr<INotaForm>(TAflevDMod &owner)> make;
    std::unique_ptr<INotaForm> CreateNotaForm(TAflevDMod &owner) override
    {
        return make ? make(owner) : nullptr;
    }
};

// Tests reach the trade module through module(). The rows are shared by tests with very different
// aims, so a test that needs another situation changes its own database with exec() and leaves
// seed() as it is.
class TradeDbTest : public ListDbTest
{
protected:
    TradeDbTest()
        : ListDbTest({"IVBselectGLN", "ActiveArtikelCodesOnly", "LastLEVLabel", "ProvisiePerc", "LaagBTWperc",
                      "HoogBTWperc", "VoorschotPercHV", "OverigeKostenOmschr", "FustcodesFilterActive"})
    {
    }

    void TearDown() override
    {
        // The module was built on conn, listSource and settings, which the base class supplies, so
        // it must be gone before the base tears down.
        mod.reset();
        ListDbTest::TearDown();
    }

    // Builds the module at the first call and returns the same one afterwards. Rows changed with
    // exec() before that first call are already in the datasets when a test uses them. A change
    // made later shows after a Refresh of the dataset.
    TAflevDMod &module()
    {
        if (!mod) {
            // The links are plain pointers and pass on no ownership: listSource stays with the
            // fixture, as do settings and mainForm.
            mod = std::make_unique<TAflevDMod>(conn, TAflevDModLinks{.dsQuivaneMaster = listSource.get(),
                                                                     .Reg = &settings,
                                                                     .MainForm = &mainForm});
            // The module gets the address of the member, so a test can still assign or replace
            // notaForms.make after the module exists.
            mod->NotaFormFactory = &notaForms;
        }
        return *mod;
    }

    // The values of one field over every row of a dataset, in its order.
    static QStringList column(TDataSet &ds, const QString &field)
    {
        QStringList out;
        // Walks the whole dataset with its own cursor, so the row that was current before the call
        // is lost. Afterwards the first row is current, and a test that needs another one must
        // Locate it again.
        ds.First();
        while (!ds.Eof()) {
            out << ds.FieldByName(field)->AsString();
            ds.Next();
        }
        ds.First();
        return out;
    }

    // Reads the current row, so the caller has to Locate the wanted row first.
    static double value(TDataSet &ds, const char *field)
    {
        return ds.FieldByName(QLatin1String(field))->AsFloat();
    }

    // Fills the tables from a list of single statements. Tests rely on exact numbers of rows, such
    // as five letters and five lots in all, so an extra row here can upset expectations far away.
    void seed() override
    {
        // A row comes after the rows whose IDs it names: list, letter, lot, note, delivered lot,
        // package line. Expected amounts hang on the quantities: delivered lot 101 has 10 * 20 + 5
        // * 20 + 2 * 10 = 320 pieces and lot 102 has 50, which at 250 per 1000 makes 80 + 12.5 =
        // 92.5 for note N1. The blank in a status such as ' 1' counts, as it puts the digit at
        // position 2.
        const char *const rows[] = {
            "INSERT INTO QUIVANEMASTER (ID, SCHEDULE, OOGSTJAAR) VALUES (100, 'Lijst A', 2024)",
            "INSERT INTO QUIVANEMASTER (ID, SCHEDULE, OOGSTJAAR) VALUES (200, 'Lijst B', 2025)",
            "INSERT INTO UBDLANDCODES (UDBCODE, LAND) VALUES ('NL', 'Nederland')",
            "INSERT INTO UBDLANDCODES (UDBCODE, LAND) VALUES ('DE', 'Duitsland')",
            "INSERT INTO EANCOMNRS (EAN, COMPANY_NAME, VOORNAAM, STREET_NAME, STREET_NUMBER, "
            "STREET_NUMBER_SUFFIX, "
            "POSTCODE, CITY_NAME, COUNTRY_CODE, COUNTRY_CODE_LEV, STREET_NAME_LEV, STREET_NUMBER_LEV, VATNR, "
            "KVK, BKD, "
            "EMAIL, ROLE_CODE, ACTIVE) VALUES (8710000000001, 'Koper BV', 'Jan', 'Dorpsstraat', '12', 'a', "
            "'1234 AB', "
            "'Lisse', 'NL', 'DE', 'Hafenweg', '3', 'NL123B01', '123', 'B1', 'koper@example.nl', 'B', 1)",
            "INSERT INTO EANCOMNRS (EAN, COMPANY_NAME, STREET_NAME, STREET_NUMBER, CITY_NAME, ROLE_CODE, "
            "ACTIVE) "
            "VALUES (8710000000002, 'Kweker BV', 'Polderweg', '7', 'Hillegom', 'S', 1)",
            "INSERT INTO EANCOMNRS (EAN, COMPANY_NAME, CITY_NAME, ROLE_CODE, ACTIVE) "
            "VALUES (8710000000009, 'Veiling X', 'Lisse', 'O', 0)",
            "INSERT INTO IVBS (ID, GLN, DESCRIPTION, ALLOWEDITORDER, ACTIVE) VALUES (9, 8710000000009, 'VX "
            "algemeen', 1, 1)",
            "INSERT INTO IVBS (ID, GLN, GLN_SELLER, DESCRIPTION, ALLOWEDITORDER, ACTIVE) "
            "VALUES (10, 8710000000009, 8710000000002, 'VX kweker', 2, 1)",
            "INSERT INTO IVBS (ID, GLN, DESCRIPTION, ALLOWEDITORDER, ACTIVE) VALUES (8, 8710000000008, "
            "'Alleen IVB', 0, 1)",
            "INSERT INTO PRODUCTCODES (PRODUCTCODE, PRODUCTNAAM, CULTIVAR, EIGENNAAM, GESLACHT, ACTIVE) "
            "VALUES (1001, 'Tulipa Apeldoorn', 'Apeldoorn', 'Mijn tulp', 'Tulipa hybr.', 1)",
            "INSERT INTO PRODUCTCODES (PRODUCTCODE, PRODUCTNAAM, GESLACHT, ACTIVE) VALUES (1002, "
            "'Narcissus', "
            "'Narcissus', 0)",
            "INSERT INTO SIZES (SIZECODE, SIZENAME, ACTIVE) VALUES (10, '10/11', 1)",
            "INSERT INTO SIZES (SIZECODE, SIZENAME, ACTIVE) VALUES (11, '11/12', 1)",
            "INSERT INTO UNITCODES (UNITCODE, UNITOMSCHR, ACTIVE) VALUES (1, 'Stuks', 1)",
            "INSERT INTO UNITCODES (UNITCODE, UNITOMSCHR, ACTIVE) VALUES (11, 'per stuk', 1)",
            "INSERT INTO UNITCODES (UNITCODE, UNITOMSCHR, ACTIVE) VALUES (18, 'per 1000', 1)",
            "INSERT INTO FUSTCODES (FUSTCODE, FUSTOMSCHR, ACTIVE) VALUES (1, 'Kist', 1)",
            "INSERT INTO FUSTCODES (FUSTCODE, FUSTOMSCHR, ACTIVE) VALUES (2, 'Oude kist', 0)",
            "INSERT INTO CONDITIES (\"Code\", \"Omschrijving\", ACTIVE) VALUES (5, 'Klasse I', 1)",
            "INSERT INTO CONDITIES (\"Code\", \"Omschrijving\", ACTIVE) VALUES (6, 'Oud', 0)",
            "INSERT INTO CDATA (ID, \"Source\", \"Klasse\", \"CertifNr\", OLDPRODUCTNAAM, GESLACHTCODE, "
            "ACTIVE) "
            "VALUES (1, 'A', 5, 'C-1', '  ', 77, 1)",
            "INSERT INTO CSIZES (ID, IDCDATA, SIZECODE) VALUES (11, 1, 11)",
            "INSERT INTO KBRIEVEN (ID, ID_QVMASTER, AGENTPARTY, BUYER, SELLER, KOOPBRIEFNR, TRANSACTIONTYPE, "
            "ORDERDATETIME, PROVISIEPERCSELL, PROVISIEPERCBUY) "
            "VALUES (1, 100, 8710000000009, 8710000000001, 8710000000002, 'KB1', 0, '2024-03-01', 2, 1)",
            "INSERT INTO KBRIEVEN (ID, ID_QVMASTER, KOOPBRIEFNR, TRANSACTIONTYPE, ORDERDATETIME) "
            "VALUES (2, 100, 'KB2', 0, '2024-03-05')",
            "INSERT INTO KBRIEVEN (ID, ID_QVMASTER, AGENTPARTY, KOOPBRIEFNR, TRANSACTIONTYPE, ORDERDATETIME) "
            "VALUES (3, 100, 0, 'KB3', 1, '2024-03-03')",
            "INSERT INTO KBRIEVEN (ID, ID_QVMASTER, AGENTPARTY, SELLER, KOOPBRIEFNR, TRANSACTIONTYPE, "
            "ORDERDATETIME) "
            "VALUES (4, 100, 8710000000008, 8710000000002, 'KB4', 0, '2024-02-01')",
            "INSERT INTO KBRIEVEN (ID, ID_QVMASTER, AGENTPARTY, KOOPBRIEFNR, TRANSACTIONTYPE, ORDERDATETIME) "
            "VALUES (5, 200, 8710000000009, 'KB5', 0, '2024-01-01')",
            "INSERT INTO KBPARTIJEN (ID, ID_KOOPBRIEF, KBPARTIJNR, QTYVERKOCHT, SELLUNITPRICE, "
            "PRICEUNITCODE, QTYUNIT, "
            "PRODUCTCODE, SIZECODE, SELLUNITCODE, PAYCONDINDEX, LEVDATETIME, CONDCODES, ID_CSIZES) "
            "VALUES (11, 1, 1, 1000, 250, 18, 1, 1001, 10, 1, 3, '2020-01-01', 'A1', 11)",
            "INSERT INTO KBPARTIJEN (ID, ID_KOOPBRIEF, KBPARTIJNR, QTYVERKOCHT, SELLUNITPRICE, "
            "PRICEUNITCODE, QTYUNIT) "
            "VALUES (12, 1, 2, 50, 2, 11, 0)",
            "INSERT INTO KBPARTIJEN (ID, ID_KOOPBRIEF, KBPARTIJNR, QTYVERKOCHT, SELLUNITPRICE, "
            "PRICEUNITCODE) "
            "VALUES (13, 3, 1, 10, 1, 11)",
            "INSERT INTO KBPARTIJEN (ID, ID_KOOPBRIEF, KBPARTIJNR, QTYVERKOCHT, SELLUNITPRICE, "
            "PRICEUNITCODE) "
            "VALUES (14, 4, 1, 20, 1, 11)",
            "INSERT INTO KBPARTIJEN (ID, ID_KOOPBRIEF, KBPARTIJNR, QTYVERKOCHT) VALUES (15, 5, 1, 5)",
            "INSERT INTO LEVNOTAS (ID, ID_QVMASTER, NOTANR, STATUS, TRANSACTIONTYPE, BUYER, AGENT, SELLER, "
            "LEVDATE, "
            "GEBRUIKSGELD, ARBEIDSKOSTEN) VALUES (1, 100, 'N1', ' 1', 0, 8710000000001, 8710000000009, "
            "8710000000002, '2024-04-01', 5, 10)",
            "INSERT INTO LEVNOTAS (ID, ID_QVMASTER, NOTANR, STATUS, LEVDATE) VALUES (2, 100, 'N2', '12', "
            "'2024-04-02')",
            "INSERT INTO LEVNOTAS (ID, ID_QVMASTER, NOTANR, STATUS, AGENT) VALUES (3, 100, 'N3', '17', 0)",
            "INSERT INTO LEVNOTAS (ID, ID_QVMASTER, NOTANR, STATUS, AGENT) VALUES (4, 100, 'N4', '03', "
            "8710000000008)",
            "INSERT INTO LEVNOTAS (ID, ID_QVMASTER, NOTANR, STATUS) VALUES (5, 100, 'N5', ' 1')",
            "INSERT INTO LEVNOTAS (ID, ID_QVMASTER, NOTANR, STATUS, TRANSACTIONTYPE) VALUES (6, 100, 'N6', ' "
            "1', 1)",
            "INSERT INTO LEVPARTIJEN (ID, ID_KBPARTIJEN, ID_LEVNOTAS, PARTIJNR, QTYUITVAL, QTYTEKORT, "
            "KLASSECODE) "
            "VALUES (101, 11, 1, 1, 10, 5, 5)",
            "INSERT INTO LEVPARTIJEN (ID, ID_KBPARTIJEN, ID_LEVNOTAS, PARTIJNR, QTYUITVAL, QTYUITVALZUUR, "
            "QTYRETOUR) "
            "VALUES (102, 11, 1, 2, 4, 2, 6)",
            "INSERT INTO LEVPARTIJEN (ID, ID_KBPARTIJEN, ID_LEVNOTAS, PARTIJNR) VALUES (103, 12, 2, 1)",
            "INSERT INTO LEVPARTIJEN (ID, ID_KBPARTIJEN, ID_LEVNOTAS, PARTIJNR) VALUES (104, 14, 3, 1)",
            "INSERT INTO LEVPARTIJEN (ID, ID_KBPARTIJEN, ID_LEVNOTAS, PARTIJNR) VALUES (105, 14, 4, 1)",
            "INSERT INTO LEVPARTIJEN (ID, ID_KBPARTIJEN, ID_LEVNOTAS, PARTIJNR) VALUES (106, 13, 6, 1)",
            "INSERT INTO LEVPARTIJREGELS (ID, ID_LEVPARTIJEN, FUSTCODE, FUSTCOUNT, QTYPERFUST, FUSTPRIJS, "
            "REGELNR) "
            "VALUES (1, 101, 1, 10, 20, 1.5, 1)",
            "INSERT INTO LEVPARTIJREGELS (ID, ID_LEVPARTIJEN, FUSTCODE, FUSTCOUNT, QTYPERFUST, FUSTPRIJS, "
            "REGELNR) "
            "VALUES (2, 101, 1, 5, 20, 1.5, 2)",
            "INSERT INTO LEVPARTIJREGELS (ID, ID_LEVPARTIJEN, FUSTCODE, FUSTCOUNT, QTYPERFUST, REGELNR) "
            "VALUES (3, 101, 2, 2, 10, 3)",
            "INSERT INTO LEVPARTIJREGELS (ID, ID_LEVPARTIJEN, FUSTCODE, FUSTCOUNT, QTYPERFUST, REGELNR) "
            "VALUES (4, 102, 2, 1, 10, 1)",
            "INSERT INTO LEVPARTIJREGELS (ID, ID_LEVPARTIJEN, FUSTCODE, FUSTCOUNT, QTYPERFUST, REGELNR) "
            "VALUES (5, 102, 2, 1, 10, 2)",
            "INSERT INTO LEVPARTIJREGELS (ID, ID_LEVPARTIJEN, FUSTCODE, FUSTCOUNT, QTYPERFUST, REGELNR) "
            "VALUES (6, 102, 2, 3, 10, 3)",
            "INSERT INTO LEVPARTIJREGELS (ID, ID_LEVPARTIJEN, FUSTCODE, FUSTCOUNT, QTYPERFUST, REGELNR) "
            "VALUES (7, 103, 1, 5, 10, 1)",
            "INSERT INTO LEVLABELS (NAME, TYPE) VALUES ('Etiket A', 1)",
            "INSERT INTO LEVLABELS (NAME, TYPE) VALUES ('Etiket B', 2)",
            "SET GENERATOR KBRIEVEN_ID_GEN TO 1000",
            "SET GENERATOR KBPARTIJEN_ID_GEN TO 1000",
            "SET GENERATOR LEVNOTAS_ID_GEN TO 1000",
            "SET GENERATOR LEVPARTIJEN_ID_GEN TO 1000",
            "SET GENERATOR LEVPARTIJREGELS_ID_GEN TO 1000",
        };
        // The statements at the end of the list set the ID generators to 1000, above the seeded
        // IDs. The next ID drawn is 1001, so new rows do not collide with seeded ones and can be
        // told by an ID over 1000.
        for (const char *sql : rows)
            exec(QString::fromUtf8(sql));
    }

    // The module holds the address of this object, so it has to outlive mod.
    FakeMainForm mainForm;
    // Collects the messages shown during a test, which can then be counted and read through its
    // shown list.
    TestEnv::ScriptedMessages messages;
    // The note windows of module() (its NotaFormFactory).
    TestNotaForms notaForms;
    // Declared last on purpose of order: C++ destroys members in reverse, so even without TearDown
    // the module would go before the mainForm and notaForms it points to.
    std::unique_ptr<TAflevDMod> mod;
};
