#pragma once
#include "cultivars/BROEIDm.h"
#include "platform/dataset/Query.h"
#include "tests/support/ListDbTest.h"
#include "tests/support/TestEnv.h"

#include <memory>

// A fresh database with two lists, product codes, sizes, three cultivars with
// size records, and letters whose lots and deliveries link to the stock:
//
//   list 100: letter 1, lot 1 (size record 11, 100 sold), delivered on note 1
//             by delivered lot 1 (lines 5*10 + 2*20, 3 rejected), lot 2
//             (7 rejected, no lines) and lot 3 (own link to size record 12,
//             line 2*5, 2 short);
//   list 200: letter 2, lot 2 (size record 11, 40 sold).
//
//   cultivar 1 "DLV/LBO", bulb product 1001 (TULIPA Apeldoorn), origin A, own
//     name blank: size records 11 (size 10, stock 100, booked 40, 30 per box,
//     500 bulbs, standard) and 12 (size 11, 90, 30 per box, 200 bulbs);
//   cultivar 2 "Toegevoegd", bulb product 1001, origin B, inactive: record 21;
//   cultivar 3 unmarked, flower product 2002 only, select code 5: no records.
class CultivarDbTest : public ListDbTest
{
protected:
    CultivarDbTest()
        : ListDbTest({"CanDelEditStdRecs", "UseTormelindCdata", "CdataAlleenVoorraad",
                      "GeslachtCodesFiltered", "StdLandVanHerkomst", "StdAMstatus", "StdBewaarTemp",
                      "StdOogstType", "TussenTunit", "Kperiodunit"})
    {
    }

    void TearDown() override
    {
        mod.reset();
        ListDbTest::TearDown();
    }

    TDMod &module()
    {
        if (!mod) mod = std::make_unique<TDMod>(conn, listSource.get());
        return *mod;
    }

    void seed() override
    {
        const char *const rows[] = {
            "INSERT INTO QUIVANEMASTER (ID, SCHEDULE, OOGSTJAAR) VALUES (100, 'Lijst A', 2024)",
            "INSERT INTO QUIVANEMASTER (ID, SCHEDULE, OOGSTJAAR) VALUES (200, 'Lijst B', 2025)",
            "INSERT INTO PRODUCTCODES (PRODUCTCODE, PRODUCTNAAM, GESLACHT, CULTIVAR, SOORT, KLEUR, ACTIVE) "
            "VALUES (1001, 'Tulipa Apeldoorn', 'TULIPA', 'Apeldoorn', 'Darwin', 'rood', 1)",
            "INSERT INTO PRODUCTCODES (PRODUCTCODE, PRODUCTNAAM, ACTIVE) VALUES (2002, 'Tulp Rood', 1)",
            "INSERT INTO SIZES (SIZECODE, SIZENAME, ACTIVE, QTYUNIT, GEBRUIKSTYPE) VALUES (10, '10/11', 1, "
            "1, 0)",
            "INSERT INTO SIZES (SIZECODE, SIZENAME, ACTIVE, QTYUNIT, GEBRUIKSTYPE) VALUES (11, '11/12', 1, "
            "1, 0)",
            "INSERT INTO SIZES (SIZECODE, SIZENAME, ACTIVE, QTYUNIT, GEBRUIKSTYPE) VALUES (12, '12/+', 0, 1, "
            "1)",
            "INSERT INTO SIZES (SIZECODE, SIZENAME, ACTIVE, QTYUNIT, GEBRUIKSTYPE) VALUES (13, '13/+', 1, 0, "
            "3)",
            "INSERT INTO SELECTCODES (ID, DESCRIPTION) VALUES (5, 'Eigen')",
            "INSERT INTO CDATA (ID, BOLPRODUCTCODE, \"Source\", \"Status\", \"Hoofdgroep\", ACTIVE, "
            "OLDPRODUCTNAAM) "
            "VALUES (1, 1001, 'A', 'DLV/LBO', 1, 1, '  ')",
            "INSERT INTO CDATA (ID, BOLPRODUCTCODE, \"Source\", \"Status\", \"Hoofdgroep\", ACTIVE) "
            "VALUES (2, 1001, 'B', 'Toegevoegd', 1, 0)",
            "INSERT INTO CDATA (ID, PRODUCTCODE, \"Hoofdgroep\", ACTIVE, \"SelectCodeID\") VALUES (3, 2002, "
            "2, 1, 5)",
            "INSERT INTO CSIZES (ID, IDCDATA, SIZECODE, \"Aantal\", \"Geboekt\", \"Nperbox\", \"Npertray\", "
            "BOLLENVOORRAAD, \"DnaG20\", \"Dk_p1\", \"Dk_p2\", \"Dk_p3\", \"Dk_p4\", \"Dk_p5\", \"Kd_p4\", "
            "\"Minpld_p4\", \"Kostprijs\", \"Oogstdagen\", \"Oogstverdeling\", \"Status\") "
            "VALUES (11, 1, 10, 100, 40, 30, 0, 500, 14, 21, 22, 23, 24, 25, 30, 7, 0.25, 5, 1, 'DLV/LBO')",
            "INSERT INTO CSIZES (ID, IDCDATA, SIZECODE, \"Aantal\", \"Nperbox\", \"Npertray\", "
            "BOLLENVOORRAAD, "
            "\"Dk_p4\", \"Status\") VALUES (12, 1, 11, 90, 30, 45, 200, 28, 'DLV/LBO')",
            "INSERT INTO CSIZES (ID, IDCDATA, SIZECODE, \"Aantal\", \"Dk_p1\", \"Dk_p4\", \"Status\") "
            "VALUES (21, 2, 10, 0, 7, 9, 'Toegevoegd')",
            "SET GENERATOR CDATA_ID_GEN TO 10",
            "SET GENERATOR CSIZES_ID_GEN TO 100",
            "INSERT INTO KBRIEVEN (ID, ID_QVMASTER, KOOPBRIEFNR) VALUES (1, 100, 'KB1')",
            "INSERT INTO KBRIEVEN (ID, ID_QVMASTER, KOOPBRIEFNR) VALUES (2, 200, 'KB2')",
            "INSERT INTO KBPARTIJEN (ID, ID_KOOPBRIEF, KBPARTIJNR, ID_CSIZES, ID_CDATA, QTYVERKOCHT) "
            "VALUES (1, 1, 1, 11, 1, 100)",
            "INSERT INTO KBPARTIJEN (ID, ID_KOOPBRIEF, KBPARTIJNR, ID_CSIZES, ID_CDATA, QTYVERKOCHT) "
            "VALUES (2, 2, 1, 11, 1, 40)",
            "INSERT INTO LEVNOTAS (ID, ID_QVMASTER, NOTANR) VALUES (1, 100, 'N1')",
            "INSERT INTO LEVPARTIJEN (ID, ID_KBPARTIJEN, ID_LEVNOTAS, PARTIJNR, QTYUITVAL) VALUES (1, 1, 1, "
            "1, 3)",
            "INSERT INTO LEVPARTIJEN (ID, ID_KBPARTIJEN, ID_LEVNOTAS, PARTIJNR, QTYUITVAL) VALUES (2, 1, 1, "
            "2, 7)",
            "INSERT INTO LEVPARTIJEN (ID, ID_KBPARTIJEN, ID_LEVNOTAS, PARTIJNR, ID_CSIZES, QTYTEKORT) "
            "VALUES (3, 1, 1, 3, 12, 2)",
            "INSERT INTO LEVPARTIJREGELS (ID, ID_LEVPARTIJEN, FUSTCODE, FUSTCOUNT, QTYPERFUST, REGELNR) "
            "VALUES (1, 1, 1, 5, 10, 1)",
            "INSERT INTO LEVPARTIJREGELS (ID, ID_LEVPARTIJEN, FUSTCODE, FUSTCOUNT, QTYPERFUST, REGELNR) "
            "VALUES (2, 1, 1, 2, 20, 2)",
            "INSERT INTO LEVPARTIJREGELS (ID, ID_LEVPARTIJEN, FUSTCODE, FUSTCOUNT, QTYPERFUST, REGELNR) "
            "VALUES (3, 3, 1, 2, 5, 1)",
        };
        for (const char *sql : rows)
            exec(QString::fromUtf8(sql));
    }

    // Moves the module's two main datasets to a cultivar and one of its size records.
    void gotoCultivar(int cdataId, int csizeId = 0)
    {
        ASSERT_TRUE(mod->tbCdata->Locate(QStringLiteral("ID"), cdataId));
        if (csizeId) {
            ASSERT_TRUE(mod->tbCsizes->Locate(QStringLiteral("ID"), csizeId));
        }
    }

    std::unique_ptr<TDMod> mod;
};
