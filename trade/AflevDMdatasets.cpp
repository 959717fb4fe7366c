// The datasets of the trade data module: their SQL, fields, links and the shared grid editors. The
// letters' and lots' statements are TLotsQueries' (LotsQueries.cpp).
#include "cultivars/BROEIDm.h"
#include "platform/dataset/DataSetHelpers.h"
#include "platform/dataset/TableCommits.h"
#include "trade/AflevDM.h"
#include "trade/LotsQueries.h"
#include "trade/NotaTotals.h"

#include "platform/dataset/DataSource.h"
#include "platform/dataset/Field.h"
#include "platform/dataset/Query.h"
#include "platform/dataset/SQLScripts.h"
#include "platform/dataset/Table.h"
#include "platform/fb/FbStatement.h"
#include "platform/fb/FbTransaction.h"
#include "platform/grid/GridColumn.h"
#include "platform/grid/GridSummary.h"

#include <QPointer>
#include <algorithm>
#include <functional>

namespace {

// The notes that deliver a lot of the letter :ID, each once, read from the letter's lots. The outer
// join keeps that order (the letter's few lots first, then their delivered lots by index): as an
// inner join the engine may scan every delivered lot instead.
const QString NotesOfLetter =
    QStringLiteral("(SELECT DISTINCT LP2.ID_LEVNOTAS AS ID FROM KBPARTIJEN KBP2\n"
                   "       LEFT JOIN LEVPARTIJEN LP2 ON (LP2.ID_KBPARTIJEN = KBP2.ID)\n"
                   "      WHERE (KBP2.ID_KOOPBRIEF = :ID) AND (LP2.ID_LEVNOTAS IS NOT NULL))");

// NotesOfLetter occurs twice: as the driving list NL and inside the joins of the totals, so that
// totals are built for the notes of this letter and not for the whole table. Both occurrences use
// the same :ID, the key of the letter. The text is put together at program start and needs
// NotesOfLetter, which must therefore stay defined above it.
const QString KBriefNotasSQL =
    NotaListColumnsSQL() + QStringLiteral("FROM ") + NotesOfLetter +
    QStringLiteral(" NL\n"
                   "JOIN LEVNOTAS L ON (L.ID = NL.ID)\n"
                   "LEFT JOIN EANCOMNRS B ON (B.EAN = L.BUYER)\n"
                   "LEFT JOIN QUIVANEMASTER QM ON (QM.ID = L.ID_QVMASTER)\n") +
    NotaLotTotalsJoinsSQL(NotesOfLetter +
                          QStringLiteral(" N\n  JOIN LEVPARTIJEN LP ON (LP.ID_LEVNOTAS = N.ID)")) +
    QStringLiteral("ORDER BY L.LEVDATE, L.ID");

// The outbox: sales notes with at least one delivered lot whose send state is "to be sent",
// "failed" or "confirmation reply waiting". The exchange window appends its own AND conditions.
const QString OutboxNotasSQL = QStringLiteral(
    "SELECT L.ID, L.ID_QVMASTER, L.NOTANR, L.FACTUURNR, L.LEVDATE, L.EABBERICHTCODE, L.ARBEIDSKOSTEN,\n"
    "  L.OVERIGEKOSTEN, L.BTWPERC_LAAG, L.BTWPERC_HOOG, L.EMAILMEMO, L.EMAILSUBJECT, L.VALUTADATE, "
    "L.VERVOERDER,\n"
    "  L.NAWVERVOERDER, L.PLAATSAFZENDING, L.GEBRUIKSGELD, L.OPM, L.PALLETCOUNT, L.PALLETCODE, "
    "L.PALLETSOWNER,\n"
    "  L.PLANTENPASPOORT, L.CITESCERTIFNR, L.LEVNOTAPRINTED, L.FACTURENPRINTED, L.ZUURRECLPRINTED,\n"
    "  L.TRANSACTIONOK, L.VOORSCHFACTNR, L.VOORSCHOTPERC, L.VOORSCHOTSAVE, L.PAYCONDINDEX, L.STATUS,\n"
    "  L.ELNBERICHTID, L.EDI, L.EDITEST, L.MESSAGESERIAL, L.NOTADOCSTATUS, L.E03_FRANCO,\n"
    "  QM.SCHEDULE,\n"
    "  (SELECT FIRST 1 I.DESCRIPTION FROM IVBS I\n"
    "    WHERE (I.GLN = L.AGENT) AND ((I.GLN_SELLER = L.SELLER) OR (I.GLN_SELLER IS NULL))\n"
    "    ORDER BY I.GLN_SELLER NULLS LAST, I.ID) AS IVBDESCRIPTION,\n"
    "  X.TRANSACTIONTYPE, X.MINKB, X.BUYER_KVK, X.BUYER_BKD\n"
    "FROM LEVNOTAS L\n"
    "LEFT JOIN QUIVANEMASTER QM ON (QM.ID = L.ID_QVMASTER)\n"
    "JOIN (SELECT LP.ID_LEVNOTAS, MAX(COALESCE(K.TRANSACTIONTYPE,0)) AS TRANSACTIONTYPE,\n"
    "        MIN(K.KOOPBRIEFNR) AS MINKB, MIN(E.KVK) AS BUYER_KVK, MIN(E.BKD) AS BUYER_BKD\n"
    "      FROM LEVPARTIJEN LP\n"
    "      JOIN KBPARTIJEN KBP ON (KBP.ID = LP.ID_KBPARTIJEN)\n"
    "      JOIN KBRIEVEN K ON (K.ID = KBP.ID_KOOPBRIEF)\n"
    "      LEFT JOIN EANCOMNRS E ON (E.EAN = K.BUYER)\n"
    "      GROUP BY LP.ID_LEVNOTAS) X ON (X.ID_LEVNOTAS = L.ID)\n"
    "WHERE (SUBSTRING(L.STATUS FROM 2 FOR 1) IN ('1','3','7')) AND (X.TRANSACTIONTYPE = 0)");

// The sums over LEVPARTIJREGELS are subselects, so a lot stays one row however many lines it has.
// Lines of 10 packages of 100 and 5 of 200 give QTY 2000 and FUSTCOUNT 15; a lot without lines
// gives NULL. The name falls back from EIGENNAAM to CULTIVAR, PRODUCTNAAM and ARTIKELOMSCHR.
// CONDITIES is joined three times, once for each code of the lot, and the left joins keep a lot
// whose code is not in the table. GESLACHTCODE prefers the CDATA row found through the size and
// then takes the lot's own ID_CDATA.
const QString OutboxNotaPartijenSQL = QStringLiteral(
    "SELECT LP.*, K.AGENTPARTY, K.KOOPBRIEFNR, KBP.KBPARTIJNR, KBP.PRODUCTCODE, KBP.SIZECODE, KBP.QTYUNIT,\n"
    "  KBP.QTYVERKOCHT, KBP.SELLUNITCODE, KBP.SELLUNITQTY, U.UNITOMSCHR AS SELLUNITNAME, PC.PRODUCTNAAM,\n"
    "  COALESCE(NULLIF(PC.EIGENNAAM,''), PC.CULTIVAR, PC.PRODUCTNAAM, KBP.ARTIKELOMSCHR) AS "
    "PRODUCTDISPLAYNAME,\n"
    "  (SELECT SUM(R.FUSTCOUNT * R.QTYPERFUST) FROM LEVPARTIJREGELS R WHERE (R.ID_LEVPARTIJEN = LP.ID)) AS "
    "QTY,\n"
    "  (SELECT SUM(R.FUSTCOUNT) FROM LEVPARTIJREGELS R WHERE (R.ID_LEVPARTIJEN = LP.ID)) AS FUSTCOUNT,\n"
    "  (SELECT SUM(R.FUSTCOUNT * R.FUSTPRIJS) FROM LEVPARTIJREGELS R WHERE (R.ID_LEVPARTIJEN = LP.ID)) AS "
    "FUSTKOSTEN,\n"
    "  CK.\"Omschrijving\" AS LP_KLASSE, CA.\"Omschrijving\" AS LP_AMSTATUS, CC.\"Omschrijving\" AS "
    "LP_CERTIF,\n"
    "  COALESCE(CDS.\"GESLACHTCODE\", CDL.\"GESLACHTCODE\") AS GESLACHTCODE\n"
    "FROM LEVPARTIJEN LP\n"
    "JOIN KBPARTIJEN KBP ON (KBP.ID = LP.ID_KBPARTIJEN)\n"
    "JOIN KBRIEVEN K ON (K.ID = KBP.ID_KOOPBRIEF)\n"
    "LEFT JOIN UNITCODES U ON (U.UNITCODE = KBP.SELLUNITCODE)\n"
    "LEFT JOIN PRODUCTCODES PC ON (PC.PRODUCTCODE = KBP.PRODUCTCODE)\n"
    "LEFT JOIN CONDITIES CK ON (CK.\"Code\" = LP.KLASSECODE)\n"
    "LEFT JOIN CONDITIES CA ON (CA.\"Code\" = LP.AMVRIJCODE)\n"
    "LEFT JOIN CONDITIES CC ON (CC.\"Code\" = LP.CERTIFCODE)\n"
    "LEFT JOIN CSIZES CS ON (CS.\"ID\" = KBP.ID_CSIZES)\n"
    "LEFT JOIN CDATA CDS ON (CDS.\"ID\" = CS.\"IDCDATA\")\n"
    "LEFT JOIN CDATA CDL ON (CDL.\"ID\" = KBP.ID_CDATA)\n"
    "WHERE (LP.ID_LEVNOTAS = :ID_LEVNOTAS)\n"
    "ORDER BY LP.PARTIJNR, LP.ID");

// The statement ends after its joins, without WHERE or ORDER BY, so a search can add its condition
// at the end. OLDPRODUCTNAAM goes first in the display name, unlike in the outbox lots. A name of
// blanks alone is trimmed to an empty text and turned into NULL, so that COALESCE moves on to the
// next one.
const QString SearchCultivarSQL = QStringLiteral(
    "SELECT KB.ID_QVMASTER, KBP.ID_KOOPBRIEF, KBP.ID,\n"
    "  COALESCE(NULLIF(TRIM(CD.\"OLDPRODUCTNAAM\"),''), NULLIF(TRIM(PC.EIGENNAAM),''), PC.CULTIVAR,\n"
    "    PC.PRODUCTNAAM, KBP.ARTIKELOMSCHR) AS PRODUCTDISPLAYNAME\n"
    "FROM KBPARTIJEN KBP\n"
    "JOIN KBRIEVEN KB ON (KB.ID = KBP.ID_KOOPBRIEF)\n"
    "LEFT JOIN PRODUCTCODES PC ON (PC.PRODUCTCODE = KBP.PRODUCTCODE)\n"
    "LEFT JOIN CSIZES CS ON (CS.\"ID\" = KBP.ID_CSIZES)\n"
    "LEFT JOIN CDATA CD ON (CD.\"ID\" = CS.\"IDCDATA\")");

// The columns a letter copy takes over from the letter, and those a lot copy takes over from
// the lot (besides its letter).
const QString CopiedKBriefColumns = QStringLiteral(
    "ID_QVMASTER, TRANSACTIONTYPE, VEILINGNR, DOCUMENTTYPE, MUTDATETIME, AGENTPARTY,\n"
    "  AGENTPARTYREP, SELLER, SELLERREP, BUYER, BUYERREP, PROVISIEPERCSELL, PROVISIEBASISSELL, "
    "VAKHEFFINGPERC,\n"
    "  COMMPROVISIEPERC, PROVISIEPERCBUY, PROVISIEBASISBUY, COMMISSIONAIR, UITEIGENP_AREAUNIT, OPM, "
    "ORDERNUMMER,\n"
    "  STATUS, EKBBERICHTID, BEMIDBURNAW, VERTBEMIDBURNAW, VERTKOPERNAW, EDI_AFLEVADRES, EDI_OPHAALADRES,\n"
    "  NAW_SELF_EDI, TRANSHEFBUY, TRANSHEFSELL, FRANCO, NAW, DOCSTATUS, REFDOCGLN, REFDOCID, "
    "VERTVERKOPERNAW,\n"
    "  PDF_FILENAME, MSGDATETIME, LEVDATETYPE, BUYERALTNAME, SELLERALTNAME");
// The same text serves as the insert list and as the select list, which keeps both in the same
// order. A new column of KBPARTIJEN is not copied until it is added here. ID and ID_KOOPBRIEF must
// stay out: the first is the key of the old lot, and the second is supplied by the copy statement
// itself.
const QString CopiedKBpartijColumns = QStringLiteral(
    "KBPARTIJNR, PRODUCTCODE, ID_CSIZES, ARTIKELOMSCHR, QTYVERKOCHT,\n"
    "  FUSTOMSCHRVOORK, FUSTCODEVOORKEUR, QTYPERFUSTVOORK, OPM, SIZECODE, SELLUNITCODE, PRICEUNITCODE,\n"
    "  SELLUNITQTY, SELLUNITPRICE, QTYUNIT, OOGSTJAAR, LEVDATETIME, LEVDATETIME2, VALUTADATE, PAYCONDINDEX,\n"
    "  UITEIGENPARTIJ_M2, CONDCODES, CONDVAR, TEELTWIJZE, PARTIJDOCSTATUS, MUTDATETIME, LEVDATETIMETYPE,\n"
    "  ROOIDATUM, BEWAARTEMPERATUUR, PAYDAYSAFTERDEL, ID_CDATA, SUPPLIER_VOORK, PAYSCHEDULE");

// The letter copy: the current letter with a new number and the server's time stamp, then its lots.
const QString CopyKBriefSQL = QStringLiteral("INSERT INTO KBRIEVEN (") + CopiedKBriefColumns +
                              QStringLiteral(", KOOPBRIEFNR, ORDERDATETIME)\nSELECT ") + CopiedKBriefColumns +
                              QStringLiteral(",\n  CAST(:KOOPBRIEFNR AS VARCHAR(15)), CURRENT_TIMESTAMP\n"
                                             "FROM KBRIEVEN WHERE (ID = :ID)\n"
                                             "RETURNING ID");

// Here :ID is the letter that is copied and :NEW_ID the letter that receives the lots. The value
// for :NEW_ID comes from the RETURNING clause of CopyKBriefSQL, so the letter has to be copied
// first. One statement takes all lots of the letter; a letter without lots inserts nothing.
const QString CopyKBpartijenSQL = QStringLiteral("INSERT INTO KBPARTIJEN (ID_KOOPBRIEF, ") +
                                  CopiedKBpartijColumns + QStringLiteral(")\nSELECT :NEW_ID, ") +
                                  CopiedKBpartijColumns +
                                  QStringLiteral("\nFROM KBPARTIJEN WHERE (ID_KOOPBRIEF = :ID)");

// --- field declarations

void dataFields(TDataSet &ds, std::initializer_list<const char *> names, bool readOnly = false)
{
    // Fields are declared by name alone, without a type. The names must match columns of the
    // dataset's statement or table.
    for (const char *n : names)
        ds.AddField({.FieldName = QString::fromLatin1(n), .ReadOnly = readOnly});
}

// For fields that no statement delivers: the kind fkCalculated marks them as computed in the
// program. Callers give a size for text fields and leave it at 0 for the other types.
void calcField(TDataSet &ds, const char *name, TFieldType type, int size = 0,
               const QString &displayFormat = {})
{
    ds.AddField({.FieldName = QString::fromLatin1(name),
                 .DataType = type,
                 .Size = size,
                 .FieldKind = TFieldKind::fkCalculated,
                 .DisplayFormat = displayFormat});
}

// The calculated fields of both lot datasets.
void declareLotCalcFields(TDataSet &ds)
{
    // One list for both lot datasets keeps their calculated fields equal. declareFields later sets
    // a money format on most of these names for both, so a name removed here must go there as
    // well.
    for (const char *n : {"Partijprijsverk", "Partijprijslev", "PrijsUitval", "PrijsZuur", "PrijsRetour",
                          "PrijsTekort", "QtyGeleverdNetto", "PartijprijslevNetto"})
        calcField(ds, n, TFieldType::ftFloat);
    calcField(ds, "PriceUnit", TFieldType::ftString, 10);
}

bool activeRow(TDataSet &ds)
{
    // Reads ACTIVE from the dataset itself, so each dataset with this filter must have that column
    // in its result. That is why the statement of qryEANcomKwekers, which lists its columns one by
    // one, includes E.ACTIVE.
    return ds.FieldByName(QStringLiteral("ACTIVE"))->AsInteger() == 1;
}

} // namespace

// Works in three stages whose order matters. First the datasets and their data sources are made,
// then declareFields adds the fields to them, and last the master links are set, which need the
// data sources of the first stage. m_connection and m_scripts must exist before the call, as both
// are used without a test.
void TAflevDMod::createDataSets()
{
    // The module is handed over as owner of each new query. The object name is the same as the
    // member's name, so that a dataset can be recognised at run time.
    const auto query = [this](const char *name) {
        auto *q = new TQuery(*m_connection, this);
        q->setObjectName(QString::fromLatin1(name));
        return q;
    };
    // A query whose rows are written back to one table; a named generator numbers its new rows.
    const auto updatable = [&query](const char *name, const QString &sql, const char *updateTable,
                                    const char *keyFields, const char *generator = nullptr) {
        // The statement may join other tables, but changes go back to updateTable alone, to the
        // row found by keyFields. Without a generator the property is left as it is, as for the
        // outbox queries, qryIVBs and qryProductcodes.
        TQuery *q = query(name);
        q->SetSQL(sql);
        q->UpdateTable = QString::fromLatin1(updateTable);
        q->KeyFields = QString::fromLatin1(keyFields);
        if (generator) q->GeneratorName = QString::fromLatin1(generator);
        return q;
    };
    // For tables that are opened directly, without a statement. The index argument names the
    // column that sets the order of the rows.
    const auto table = [this](const char *name, const char *tableName, const char *index) {
        auto *t = new TTable(*m_connection, this);
        t->setObjectName(QString::fromLatin1(name));
        t->TableName = QString::fromLatin1(tableName);
        t->IndexFieldNames = QString::fromLatin1(index);
        return t;
    };

    const QString lettersSQL = TLotsQueries::LettersSQL(), lotsSQL = TLotsQueries::LotsSQL();
    // The scripts keep the base texts under a name, apart from the queries, so that a window can
    // start from the unchanged text when it adds conditions. Some script names differ from the
    // object name of the query, such as AllSchedKBpartijen and qryAllSchedKBpartijen, so the two
    // cannot be swapped.
    m_scripts->Add(QStringLiteral("qryKBrieven"), lettersSQL);
    // This text ends inside its WHERE clause, which is what lets conditions starting with AND be
    // added behind it. An ORDER BY at the end of the constant would break that.
    m_scripts->Add(QStringLiteral("qryOutboxNotas"), OutboxNotasSQL);
    m_scripts->Add(QStringLiteral("SearchCultivarKBriefFDQuery"), SearchCultivarSQL);
    m_scripts->Add(QStringLiteral("AllSchedKBpartijen"), lotsSQL);

    // Purchase letters of the current list.
    qryKBrieven = updatable("qryKBrieven", lettersSQL, "KBRIEVEN", "ID", "KBRIEVEN_ID_GEN");
    // A single letter is read again with a statement of its own instead of the one for the whole
    // list.
    qryKBrieven->RefreshRecordSQL = TLotsQueries::LetterRecordSQL();
    // The data source is more than a link to the screen: further down it is the master of the
    // lots, the notes and the conditions of the letter.
    dsKbrieven = NewDataSource(qryKBrieven, this, "dsKbrieven");

    // Lots of the current letter.
    qryKBpartijen =
        updatable("qryKBpartijen", TLotsQueries::LetterLotsSQL(), "KBPARTIJEN", "ID", "KBPARTIJEN_ID_GEN");
    dsKBpartijen = NewDataSource(qryKBpartijen, this, "dsKBpartijen");

    // All lots of the current list.
    qryAllSchedKBpartijen =
        updatable("qryAllSchedKBpartijen", lotsSQL, "KBPARTIJEN", "ID", "KBPARTIJEN_ID_GEN");
    // Uses the same text as the script AllSchedKBpartijen. It holds the lots of all letters of a
    // list, next to qryKBpartijen with the lots of one letter; both write to KBPARTIJEN and number
    // new rows from the same generator.
    dsAllSchedKBpartijen = NewDataSource(qryAllSchedKBpartijen, this, "dsAllSchedKBpartijen");

    // Notes of the current letter.
    qryKBriefNotas = updatable("qryKBriefNotas", KBriefNotasSQL, "LEVNOTAS", "ID", "LEVNOTAS_ID_GEN");
    // The result mixes columns of LEVNOTAS with joined names and totals. Just LEVNOTAS is written
    // back, which is why declareFields marks the others read-only.
    dsKBriefNotas = NewDataSource(qryKBriefNotas, this, "dsKBriefNotas");

    // The EDIbulb outbox.
    qryOutboxNotas = updatable("qryOutboxNotas", OutboxNotasSQL, "LEVNOTAS", "ID");
    // No generator is named here, unlike for the notes of a letter: the outbox shows notes that
    // exist already.
    dsOutboxNotas = NewDataSource(qryOutboxNotas, this, "dsOutboxNotas");

    // The statement selects LP.*, so ID in the result is the key of LEVPARTIJEN, the table that is
    // written back. The quantities in the same row are sums and cannot be changed through this
    // dataset.
    qryOutboxNotaPartijen = updatable("qryOutboxNotaPartijen", OutboxNotaPartijenSQL, "LEVPARTIJEN", "ID");
    dsOutboxNotaPartijen = NewDataSource(qryOutboxNotaPartijen, this, "dsOutboxNotaPartijen");

    // Holds the package lines behind the sums of the outbox lots, in the order of REGELNR. Its
    // link to the lot is set at the end of this method.
    tbOutboxNotaPartijregels = table("tbOutboxNotaPartijregels", "LEVPARTIJREGELS", "REGELNR");

    // Conditions.
    qryKB_CONDITIES = updatable("qryKB_CONDITIES",
                                QStringLiteral("SELECT KC.*, C.\"Omschrijving\" FROM KB_CONDITIES KC\n"
                                               "LEFT JOIN CONDITIES C ON (C.\"Code\" = KC.CODE)\n"
                                               "WHERE (KC.ID_KOOPBRIEF = :ID_KOOPBRIEF)\n"
                                               "ORDER BY KC.ID"),
                                "KB_CONDITIES", "ID", "KB_CONDITIES_ID_GEN");
    // The description in this query comes from a left join, so a condition whose code is not in
    // CONDITIES still shows, with an empty description.
    dsKB_CONDITIES = NewDataSource(qryKB_CONDITIES, this, "dsKB_CONDITIES");

    // The counterpart for one lot: the same shape as the query for the letter, but with the lot's
    // key as parameter and its own table and generator.
    qryKBP_CONDITIES = updatable("qryKBP_CONDITIES",
                                 QStringLiteral("SELECT KC.*, C.\"Omschrijving\" FROM KBP_CONDITIES KC\n"
                                                "LEFT JOIN CONDITIES C ON (C.\"Code\" = KC.CODE)\n"
                                                "WHERE (KC.ID_KBPARTIJEN = :ID_KBPARTIJEN)\n"
                                                "ORDER BY KC.ID"),
                                 "KBP_CONDITIES", "ID", "KBP_CONDITIES_ID_GEN");
    dsKBP_CONDITIES = NewDataSource(qryKBP_CONDITIES, this, "dsKBP_CONDITIES");

    // PAYCONDITIES names its column OMSCHRIJVING in upper case. The alias brings it to the same
    // name as in the two queries above, so declareFields can treat the three in one loop.
    qryKBP_PAYCONDITIES =
        updatable("qryKBP_PAYCONDITIES",
                  QStringLiteral("SELECT KP.*, P.OMSCHRIJVING AS \"Omschrijving\" FROM KBP_PAYCONDITIES KP\n"
                                 "LEFT JOIN PAYCONDITIES P ON (P.CODE = KP.CODE)\n"
                                 "WHERE (KP.ID_KBPARTIJEN = :ID_KBPARTIJEN)\n"
                                 "ORDER BY KP.ID"),
                  "KBP_PAYCONDITIES", "ID", "KBP_PAYCONDITIES_ID_GEN");
    dsKBP_PAYCONDITIES = NewDataSource(qryKBP_PAYCONDITIES, this, "dsKBP_PAYCONDITIES");

    // The index name is written as Code because the column of CONDITIES has that mixed case;
    // PAYCONDITIES has CODE in upper case.
    tbAllCondities = table("tbAllCondities", "CONDITIES", "Code");
    // The filter hides inactive codes from the list to choose from. Conditions already given to a
    // letter or a lot keep their description, as their queries join the table itself and not this
    // dataset.
    tbAllCondities->SetFilter(activeRow);
    dsAllCondities = NewDataSource(tbAllCondities, this, "dsAllCondities");
    tbAllPayCondities = table("tbAllPayCondities", "PAYCONDITIES", "CODE");
    tbAllPayCondities->SetFilter(activeRow);
    dsAllPayCondities = NewDataSource(tbAllPayCondities, this, "dsAllPayCondities");

    // Company codes.
    qryEANcom = query("qryEANcom");
    // UBDLANDCODES is joined twice because a company has two country codes, COUNTRY_CODE and
    // COUNTRY_CODE_LEV. The names come out as LAND and LEVLAND, and a company without a known code
    // stays in the list.
    qryEANcom->SetSQL(QStringLiteral("SELECT E.*, L1.LAND, L2.LAND AS LEVLAND FROM EANCOMNRS E\n"
                                     "LEFT JOIN UBDLANDCODES L1 ON (L1.UDBCODE = E.COUNTRY_CODE)\n"
                                     "LEFT JOIN UBDLANDCODES L2 ON (L2.UDBCODE = E.COUNTRY_CODE_LEV)\n"
                                     "ORDER BY E.EAN"));
    qryEANcomKopers = query("qryEANcomKopers");
    // Takes the roles B and O. The query for the kwekers takes S and O, so a company with role O
    // appears in both lists. Both are sorted by name, with the EAN to settle equal names, while
    // qryEANcom is sorted by EAN.
    qryEANcomKopers->SetSQL(QStringLiteral("SELECT E.*, L1.LAND FROM EANCOMNRS E\n"
                                           "LEFT JOIN UBDLANDCODES L1 ON (L1.UDBCODE = E.COUNTRY_CODE)\n"
                                           "WHERE (E.ROLE_CODE IN ('B', 'O'))\n"
                                           "ORDER BY E.COMPANY_NAME, E.EAN"));
    qryEANcomKwekers = query("qryEANcomKwekers");
    qryEANcomKwekers->SetSQL(
        QStringLiteral("SELECT E.EAN, E.COMPANY_NAME, E.STREET_NAME, E.STREET_NUMBER,\n"
                       "  E.STREET_NUMBER_SUFFIX, E.CITY_NAME, E.COUNTRY_CODE, E.ACTIVE\n"
                       "FROM EANCOMNRS E\n"
                       "WHERE (E.ROLE_CODE IN ('S', 'O'))\n"
                       "ORDER BY E.COMPANY_NAME, E.EAN"));
    // The three queries are views of the one table EANCOMNRS and therefore share the same
    // write-back settings. The joined country names play no part in the update, as the row is
    // found by EAN.
    for (TQuery *q : {qryEANcom, qryEANcomKopers, qryEANcomKwekers}) {
        q->AutoCalcFields = false;
        q->UpdateTable = QStringLiteral("EANCOMNRS");
        q->KeyFields = QStringLiteral("EAN");
        q->SetFilter(activeRow);
    }
    dsEANcom = NewDataSource(qryEANcom, this, "dsEANcom");
    dsEANcomKopers = NewDataSource(qryEANcomKopers, this, "dsEANcomKopers");
    dsEANcomKwekers = NewDataSource(qryEANcomKwekers, this, "dsEANcomKwekers");

    // Agent parties.
    qryIVBs = updatable(
        "qryIVBs",
        QStringLiteral("SELECT I.*, E.COMPANY_NAME, E.CITY_NAME, S.COMPANY_NAME AS SELLERNAME FROM IVBS I\n"
                       "LEFT JOIN EANCOMNRS E ON (E.EAN = I.GLN)\n"
                       "LEFT JOIN EANCOMNRS S ON (S.EAN = I.GLN_SELLER)\n"
                       "ORDER BY I.ID"),
        "IVBS", "ID");
    // In this query EANCOMNRS is joined twice, once for the agent's own GLN and once for
    // GLN_SELLER. An agent row without GLN_SELLER is kept, with an empty SELLERNAME; the outbox
    // statement uses such a row when there is none for the note's seller.
    dsIVBs = NewDataSource(qryIVBs, this, "dsIVBs");

    // Product codes and genera.
    qryProductcodes =
        updatable("qryProductcodes",
                  QStringLiteral("SELECT P.*, COALESCE(NULLIF(P.EIGENNAAM,''), P.CULTIVAR, P.SHORTNAME,\n"
                                 "    P.PRODUCTNAAM) AS DISPLAYNAME\n"
                                 "FROM PRODUCTCODES P\n"
                                 "ORDER BY P.PRODUCTCODE"),
                  "PRODUCTCODES", "PRODUCTCODE");
    // DISPLAYNAME takes the first filled name in the order EIGENNAAM, CULTIVAR, SHORTNAME,
    // PRODUCTNAAM; an empty EIGENNAAM is turned into NULL so that it does not win. The code-list
    // import works through this same dataset, and moves it to its first row after a completed run
    // if it is open.
    qryProductcodes->SetFilter(activeRow);
    dsProductCodes = NewDataSource(qryProductcodes, this, "dsProductCodes");

    UpdateProductCodesIBCQuery = query("UpdateProductCodesIBCQuery");
    // In Firebird this changes the row with the given PRODUCTCODE or adds one if there is none. On
    // an existing row only PRODUCTNAAM changes; the other columns, such as EIGENNAAM, keep their
    // values.
    UpdateProductCodesIBCQuery->SetSQL(
        QStringLiteral("UPDATE OR INSERT INTO PRODUCTCODES (PRODUCTCODE, PRODUCTNAAM)\n"
                       "VALUES (:PRODUCTCODE, :PRODUCTNAAM)\n"
                       "MATCHING (PRODUCTCODE)"));

    qryGeslachten = query("qryGeslachten");
    // Takes the first word of GESLACHT. For "Tulipa Darwin" the space is at position 7, so 7
    // characters are taken and the trim removes the space at the end, which leaves "Tulipa".
    // DISTINCT then reduces the many product codes of a genus to one row. ORDER BY 1 sorts on that
    // computed column.
    qryGeslachten->SetSQL(QStringLiteral("SELECT DISTINCT CASE WHEN POSITION(' ' IN P.GESLACHT) > 0\n"
                                         "    THEN TRIM(SUBSTRING(P.GESLACHT FROM 1 FOR POSITION(' ' IN "
                                         "P.GESLACHT))) ELSE '' END AS GESLACHT\n"
                                         "FROM PRODUCTCODES P\n"
                                         "ORDER BY 1"));
    // A row stands for many product codes at once, so there is no single record that a change
    // could be written to.
    qryGeslachten->ReadOnly = true;
    dsGeslachten = NewDataSource(qryGeslachten, this, "dsGeslachten");

    tbLEVlabels = table("tbLEVlabels", "LEVLABELS", "NAME");
    dsLEVlabels = NewDataSource(tbLEVlabels, this, "dsLEVlabels");

    SearchCultivarKBriefPartijFDQuery = query("SearchCultivarKBriefPartijFDQuery");
    // The same text is registered in m_scripts above, so a search can rebuild the statement from
    // there after conditions were added to this query.
    SearchCultivarKBriefPartijFDQuery->SetSQL(SearchCultivarSQL);
    SearchCultivarKBriefPartijFDQuery->ReadOnly = true;

    qryCopyKBrief = query("qryCopyKBrief");
    // Two statements make one copy of a letter. This one returns the ID of the new letter, which
    // the query for the lots then needs as :NEW_ID; in the reverse order there would be no letter
    // for the lots to belong to.
    qryCopyKBrief->SetSQL(CopyKBriefSQL);
    qryCopyKBpartijen = query("qryCopyKBpartijen");
    qryCopyKBpartijen->SetSQL(CopyKBpartijenSQL);

    // Package and unit codes of the look-ups, until the settings window gives its own.
    tbFustcodes = table("tbFustcodes", "FUSTCODES", "FUSTCODE");
    // As with the conditions, this hides inactive codes from the choice list. The outbox lots join
    // UNITCODES in their own statement, so a unit that has become inactive still shows its name
    // there.
    tbFustcodes->SetFilter(activeRow);
    dsFustcodes = NewDataSource(tbFustcodes, this, "dsFustcodes");
    tbUnitCodes = table("tbUnitCodes", "UNITCODES", "UNITCODE");
    tbUnitCodes->SetFilter(activeRow);
    dsUnitCodes = NewDataSource(tbUnitCodes, this, "dsUnitCodes");

    // The look-up lists of the code tables follow their imports.
    const std::pair<TDataSet *, const char *> lookups[] = {
        {tbAllCondities, "CONDITIES"},   {tbAllPayCondities, "PAYCONDITIES"},
        {qryEANcom, "EANCOMNRS"},        {qryEANcomKopers, "EANCOMNRS"},
        {qryEANcomKwekers, "EANCOMNRS"}, {qryProductcodes, "PRODUCTCODES"},
        {qryGeslachten, "PRODUCTCODES"}, {tbFustcodes, "FUSTCODES"},
        {tbUnitCodes, "UNITCODES"},
    };
    // Each list is tied to the table whose commits must refresh it; a table may serve several
    // lists, as EANCOMNRS does three and PRODUCTCODES two. A new list on a code table needs an
    // entry in the array, or it keeps showing the old rows after an import.
    for (const auto &[ds, codeTable] : lookups)
        RefreshOnTableCommit(*ds, {QLatin1String(codeTable)});

    // Must come after all datasets are made, as it uses nearly all of them without a test for
    // null.
    declareFields();

    // Links: letters follow the current list, the rest follow the letters and the outbox.
    if (m_dsQuivaneMaster) {
        // Without a source for the current list these two datasets stay without a master, while
        // the links below are still made. The ID of the list is matched with ID_QVMASTER of the
        // letters and of their lots.
        qryKBrieven->SetMasterSource(m_dsQuivaneMaster, QStringLiteral("ID"), QStringLiteral("ID_QVMASTER"));
        qryAllSchedKBpartijen->SetMasterSource(m_dsQuivaneMaster, QStringLiteral("ID"),
                                               QStringLiteral("ID_QVMASTER"));
    }
    // The first field name is that of the master and the second that of the detail: a lot belongs
    // to the letter whose ID is in its ID_KOOPBRIEF.
    qryKBpartijen->SetMasterSource(dsKbrieven, QStringLiteral("ID"), QStringLiteral("ID_KOOPBRIEF"));
    // No detail field is given here. The statement takes the letter's key through :ID, while the
    // field ID in its result is the key of the note, and none of the declared note fields holds
    // the letter's key.
    qryKBriefNotas->SetMasterSource(dsKbrieven, QStringLiteral("ID"));
    qryKB_CONDITIES->SetMasterSource(dsKbrieven, QStringLiteral("ID"), QStringLiteral("ID_KOOPBRIEF"));
    // This is the second step of a chain. Another letter gives other lots, and another current lot
    // in turn gives other conditions and payment conditions.
    qryKBP_CONDITIES->SetMasterSource(dsKBpartijen, QStringLiteral("ID"), QStringLiteral("ID_KBPARTIJEN"));
    qryKBP_PAYCONDITIES->SetMasterSource(dsKBpartijen, QStringLiteral("ID"), QStringLiteral("ID_KBPARTIJEN"));
    // The outbox has a chain of its own, apart from the letters: from the note to its delivered
    // lots, and from a lot to its package lines.
    qryOutboxNotaPartijen->SetMasterSource(dsOutboxNotas, QStringLiteral("ID"),
                                           QStringLiteral("ID_LEVNOTAS"));
    tbOutboxNotaPartijregels->SetMasterSource(dsOutboxNotaPartijen, QStringLiteral("ID"),
                                              QStringLiteral("ID_LEVPARTIJEN"));
}

// For most datasets the columns of the table that is written back come first, then the joined
// columns as read-only, and then the calculated fields. The money formats at the end find their
// fields by name, so they must stay below the declarations. A column added to a statement needs a
// place in the matching group here.
void TAflevDMod::declareFields()
{
    // Letters: the columns of KBRIEVEN, then the joined names (read-only).
    dataFields(*qryKBrieven, {"ID",
                              "ID_QVMASTER",
                              "DOCUMENTTYPE",
                              "ORDERDATETIME",
                              "MUTDATETIME",
                              "AGENTPARTY",
                              "AGENTPARTYREP",
                              "SELLER",
                              "SELLERREP",
                              "BUYER",
                              "BUYERREP",
                              "Status",
                              "Veilingnr",
                              "Koopbriefnr",
                              "Commissionair",
                              "TransactionType",
                              "UitEigenP_areaunit",
                              "Vakheffingperc",
                              "Provisiepercsell",
                              "Provisiepercbuy",
                              "Ordernummer",
                              "EKBberichtID",
                              "CommProvisieperc",
                              "EDI_AflevAdres",
                              "EDI_OphaalAdres",
                              "TransHefbuy",
                              "TransHefsell",
                              "OPM",
                              "FRANCO",
                              "BEMIDBURNAW",
                              "VERTBEMIDBURNAW",
                              "VERTKOPERNAW",
                              "NAW_SELF_EDI",
                              "NAW",
                              "DOCSTATUS",
                              "REFDOCGLN",
                              "REFDOCID",
                              "PROVISIEBASISSELL",
                              "PROVISIEBASISBUY",
                              "VERTVERKOPERNAW",
                              "PDF_FILENAME",
                              "MSGDATETIME",
                              "LEVDATETYPE",
                              "BUYERALTNAME",
                              "SELLERALTNAME"});
    // These columns describe the list, the buyer, the seller and the agent, and do not belong to
    // KBRIEVEN, to which the letters are written. To give a letter another buyer, its BUYER code
    // is changed, not these texts.
    dataFields(*qryKBrieven,
               {"KBLIJST",
                "OOGSTJAAR",
                "BUYERNAME",
                "BUYERVOORNAAM",
                "BUYERSTREET",
                "BUYERSTREETNR",
                "BUYERSTREETNRSUFF",
                "BUYERPOSTCODE",
                "BUYERCITY",
                "BUYERCOUNTRYCODE",
                "BUYERTEL",
                "BUYERFAX",
                "BUYEREMAIL",
                "BUYERWWW",
                "BUYERKVK",
                "BUYERBKD",
                "BUYER_BTW_NR",
                "BUYERNAME_LEV",
                "BUYERSTREET_LEV",
                "BUYERSTREETNR_LEV",
                "BUYERSTREETNRSUFF_LEV",
                "BUYERPOSTCODE_LEV",
                "BUYERCITY_LEV",
                "BUYERCOUNTRYCODE_LEV",
                "BUYERCOUNTRY",
                "BUYERCOUNTRY_LEV",
                "SELLERNAME",
                "SELLERVOORNAAM",
                "SELLERSTREET",
                "SELLERSTREETNR",
                "SELLERSTREETNRSUFF",
                "SELLERPOSTCODE",
                "SELLERCITY",
                "SELLERCOUNTRYCODE",
                "SELLERTEL",
                "SELLERFAX",
                "SELLEREMAIL",
                "SELLERWWW",
                "SELLERKVK",
                "SELLERBKD",
                "SELLER_BTW_NR",
                "SELLERNAME_LEV",
                "SELLERSTREET_LEV",
                "SELLERSTREETNR_LEV",
                "SELLERSTREETNRSUFF_LEV",
                "SELLERPOSTCODE_LEV",
                "SELLERCITY_LEV",
                "SELLERCOUNTRYCODE_LEV",
                "SELLERCOUNTRY",
                "SELLERCOUNTRY_LEV",
                "BUYERREPNAME",
                "SELLERREPNAME",
                "AGENTREPNAME",
                "AGENTNAME",
                "AGENTSTREET",
                "AGENTSTREETNR",
                "AGENTSTREETNRSUFF",
                "AGENTPOSTCODE",
                "AGENTCITY",
                "ALLOWEDITORDER",
                "KBCOUNT"},
               true);
    // The format shows the full day name, the day without a leading zero, the short month and the
    // year, as in "Monday 3 Mar 2025" with English names.
    calcField(*qryKBrieven, "SellDateWithDayName", TFieldType::ftDateTime, 0,
              QStringLiteral("dddd d mmm yyyy"));
    // A letter stores two percentages, Provisiepercsell and Provisiepercbuy. This single one is
    // not a column of KBRIEVEN and is computed for display.
    calcField(*qryKBrieven, "Provisieperc", TFieldType::ftFloat);
    calcField(*qryKBrieven, "Commprovisie", TFieldType::ftFloat);
    for (const char *n :
         {"BUYERDISPLAYNAME", "SELLERDISPLAYNAME", "BUYERSTREETADDRESSLINE", "SELLERSTREETADDRESSLINE",
          "BUYERSTREETADDRESSLINE_LEV", "SELLERSTREETADDRESSLINE_LEV"})
        calcField(*qryKBrieven, n, TFieldType::ftString, 100);

    // Lots of the letter: the columns of KBPARTIJEN, then the joined names and totals.
    dataFields(*qryKBpartijen, {"ID",
                                "ALTSIZECODE",
                                "ARTIKELOMSCHR",
                                "BEWAARTEMPERATUUR",
                                "CondCodes",
                                "CondVar",
                                "FUSTCODEVOORKEUR",
                                "FUSTOMSCHRVOORK",
                                "ID_CDATA",
                                "ID_CSIZES",
                                "ID_KOOPBRIEF",
                                "KBpartijnr",
                                "LEVDATETIME",
                                "LEVDATETIME2",
                                "LEVDATETIMETYPE",
                                "MUTDATETIME",
                                "OOGSTJAAR",
                                "OPM",
                                "PARTIJDOCSTATUS",
                                "PayCondIndex",
                                "PAYDAYSAFTERDEL",
                                "PAYSCHEDULE",
                                "PRICEUNITCODE",
                                "PRODUCTCODE",
                                "QTYPERFUSTVOORK",
                                "QtyUnit",
                                "QtyVerkocht",
                                "ROOIDATUM",
                                "SELLUNITCODE",
                                "SELLUNITPRICE",
                                "SELLUNITQTY",
                                "SIZECODE",
                                "SUPPLIER_VOORK",
                                "TEELTWIJZE",
                                "UITEIGENPARTIJ_M2",
                                "VALUTADATE"});
    // Names from the code tables, and quantities delivered, rejected, short and returned that come
    // from other records than the lot. They are read-only because KBPARTIJEN, the table behind
    // this dataset, is the only one written back.
    dataFields(*qryKBpartijen,
               {"STUKSPRICE", "PRICEUNITFACTOR", "PRODUCTNAAM", "CULTIVARNAAM", "CSSIZENAME", "CDSOURCE",
                "KLASSECODE", "AMVRIJCODE", "CERTIFCODE", "CERTIFNR", "SIZENAME", "QTYUNITNAME",
                "PRICEUNITNAME", "PRODUCTDISPLAYNAME", "QTYGELEVERD", "QTYUITVAL", "QTYUITVALZUUR",
                "QTYTEKORT", "QTYRETOUR"},
               true);
    // Declares the calculated amounts after the stored and joined columns, with the same helper as
    // for the lots of the whole list.
    declareLotCalcFields(*qryKBpartijen);

    // All lots of the list.
    dataFields(*qryAllSchedKBpartijen,
               {"ID",          "ID_KOOPBRIEF", "KBPARTIJNR", "PARTIJDOCSTATUS", "MUTDATETIME",
                "PRODUCTCODE", "SIZECODE",     "OOGSTJAAR",  "TEELTWIJZE",      "ROOIDATUM",
                "SELLUNITQTY", "QtyVerkocht",  "QtyUnit",    "SELLUNITPRICE",   "LEVDATETIMETYPE",
                "LEVDATETIME", "LEVDATETIME2", "VALUTADATE", "PAYDAYSAFTERDEL", "ARTIKELOMSCHR",
                "OPM"});
    // Here the columns of the letter itself, such as SELLER, BUYER and KOOPBRIEFNR, are read-only
    // too. They repeat for each lot of a letter, and the row is written to KBPARTIJEN; the letter
    // is changed through qryKBrieven.
    dataFields(*qryAllSchedKBpartijen,
               {"STUKSPRICE",         "ID_QVMASTER",   "TRANSACTIONTYPE", "DOCSTATUS",   "VEILINGNR",
                "KOOPBRIEFNR",        "ORDERDATETIME", "AGENTPARTY",      "SELLER",      "BUYER",
                "ORDERNUMMER",        "FRANCO",        "BUYERNAME",       "SELLERNAME",  "AGENTNAME",
                "PRODUCTDISPLAYNAME", "SIZENAME",      "CSSIZENAME",      "CDSOURCE",    "KLASSECODE",
                "AMVRIJCODE",         "CERTIFCODE",    "CERTIFNR",        "QTYUNITNAME", "PRICEUNITNAME",
                "QTYGELEVERD",        "QTYUITVAL",     "QTYUITVALZUUR",   "QTYTEKORT",   "QTYRETOUR"},
               true);
    declareLotCalcFields(*qryAllSchedKBpartijen);

    // Notes of the letter: the columns of LEVNOTAS, then the joined names and totals.
    dataFields(*qryKBriefNotas, {"ID",
                                 "AGENT",
                                 "ARBEIDSKOSTEN",
                                 "BTWPERC_HOOG",
                                 "BTWPERC_LAAG",
                                 "BUYER",
                                 "CITESCERTIFNR",
                                 "DOWNPINVOICEPAYED",
                                 "DOWNPINVOICESENT",
                                 "E03_FRANCO",
                                 "EABBERICHTCODE",
                                 "EDI",
                                 "EDITEST",
                                 "ELNBERICHTID",
                                 "EMAILMEMO",
                                 "EMAILSUBJECT",
                                 "FACTURENPRINTED",
                                 "FACTUURNR",
                                 "GEBRUIKSGELD",
                                 "ID_QVMASTER",
                                 "INVOICEPAYED",
                                 "INVOICESENT",
                                 "LEVDATE",
                                 "LEVNOTAPRINTED",
                                 "MESSAGESERIAL",
                                 "NAWVERVOERDER",
                                 "NOTADOCSTATUS",
                                 "NOTANR",
                                 "OPM",
                                 "OVERIGEKOSTEN",
                                 "OVERIGEKOSTENOMSCHR",
                                 "PALLETCODE",
                                 "PALLETCOUNT",
                                 "PALLETSOWNER",
                                 "PAYCONDINDEX",
                                 "PLAATSAFZENDING",
                                 "PLANTENPASPOORT",
                                 "SELLER",
                                 "STATUS",
                                 "TRANSACTIONOK",
                                 "TRANSACTIONTYPE",
                                 "VALUTADATE",
                                 "VERVOERDER",
                                 "VOORSCHFACTNR",
                                 "VOORSCHOTPERC",
                                 "VOORSCHOTSAVE",
                                 "WEIGHTGROSS",
                                 "WEIGHTNET",
                                 "ZUURRECLPRINTED"});
    // Apart from VATNR and SCHEDULE these are quantities, prices and costs of the note as a whole,
    // built from its delivered lots. They follow the lots and are not stored with the note, so
    // there is nothing to edit here.
    dataFields(*qryKBriefNotas,
               {"VATNR",
                "SCHEDULE",
                "FUSTCOUNT",
                "QTYGROSS",
                "NOTAPRIJSGROSS",
                "PROVISIESELLGROSS",
                "PROVISIEBUYGROSS",
                "FUSTKOSTEN",
                "QTYUITVAL",
                "QTYUITVALZUUR",
                "QTYTEKORT",
                "QTYRETOUR",
                "UITVALPRIJS",
                "ZUURPRIJS",
                "TEKORTPRIJS",
                "RETOURPRIJS",
                "PROVISIESELLCORR",
                "PROVISIEBUYCORR",
                "QTYNET",
                "TOTKOSTEN",
                "TOTPROVISIESELL"},
               true);
    // These amounts are computed in the program, on top of the stored costs and the totals that
    // the statement delivers. The currency type sets them apart from the calculated fields of the
    // lots, which are plain floats.
    for (const char *n : {"Notaprijsnet", "BTWtotaal", "NotaprijstotinclBTW", "Notaprijs_NoZuur",
                          "VoorschotCalc_exBTW", "VoorschotBTW", "VoorschotCalc_inclBTW", "InvoiceRest"})
        calcField(*qryKBriefNotas, n, TFieldType::ftCurrency);
    // A yes or no next to the stored VOORSCHOTPERC and VOORSCHOTSAVE, so it gets no money format
    // further down.
    calcField(*qryKBriefNotas, "Voorschot", TFieldType::ftBoolean);
    calcField(*qryKBriefNotas, "RestValutaDate", TFieldType::ftDateTime);

    // Outbox notes.
    dataFields(*qryOutboxNotas, {"ID",
                                 "ID_QVMASTER",
                                 "Notanr",
                                 "Factuurnr",
                                 "LevDate",
                                 "EABberichtcode",
                                 "Arbeidskosten",
                                 "Overigekosten",
                                 "BTWperc_laag",
                                 "BTWperc_hoog",
                                 "Emailmemo",
                                 "Emailsubject",
                                 "ValutaDate",
                                 "Vervoerder",
                                 "NAWvervoerder",
                                 "PlaatsAfzending",
                                 "Gebruiksgeld",
                                 "Opm",
                                 "PalletCount",
                                 "PalletCode",
                                 "PalletsOwner",
                                 "Plantenpaspoort",
                                 "CitesCertifNr",
                                 "Levnotaprinted",
                                 "Facturenprinted",
                                 "Zuurreclprinted",
                                 "TransactionOK",
                                 "VoorschFactnr",
                                 "VoorschotPerc",
                                 "VoorschotSave",
                                 "PayCondIndex",
                                 "Status",
                                 "ELNberichtID",
                                 "EDI",
                                 "EDITEST",
                                 "MESSAGESERIAL",
                                 "NOTADOCSTATUS",
                                 "E03_FRANCO"});
    // TRANSACTIONTYPE is not the note's own column here: the statement takes the highest value
    // among the letters whose lots the note delivers, with NULL counted as 0. As the statement
    // asks for 0, a note with a lot from a letter of a higher type stays out of the outbox.
    dataFields(*qryOutboxNotas, {"SCHEDULE", "TRANSACTIONTYPE", "IVBDESCRIPTION", "BUYER_KVK", "BUYER_BKD"},
               true);
    // Declared apart because dataFields has no argument for a caption. A note can deliver lots of
    // several letters, and this is the lowest of their numbers; the caption says with "(oa)" that
    // there may be more.
    qryOutboxNotas->AddField({.FieldName = QStringLiteral("MINKB"),
                              .DisplayLabel = QStringLiteral("Bij koopbrief (oa)"),
                              .ReadOnly = true});

    // Delivered lots of the outbox note.
    dataFields(*qryOutboxNotaPartijen,
               {"ID", "ID_LEVNOTAS", "ID_KBPARTIJEN", "Partijnr", "Source", "OmschrRetour", "Opm",
                "PartijType", "QTYRETOUR", "QTYTEKORT", "QTYUITVAL", "QTYUITVALZUUR", "LEVPARTIJDOCSTATUS",
                "KLASSECODE", "AMVRIJCODE", "CERTIFCODE", "CERTIFNR", "SUPPLIER", "HPI"});
    // QTY, FUSTCOUNT and FUSTKOSTEN are sums over the package lines, and the rest comes from the
    // letter, the lot and the code tables. A quantity is changed in the lines below, not in this
    // row.
    dataFields(*qryOutboxNotaPartijen,
               {"AGENTPARTY", "KOOPBRIEFNR", "KBPARTIJNR", "PRODUCTCODE", "SIZECODE", "QTY", "FUSTCOUNT",
                "FUSTKOSTEN", "QTYUNIT", "PRODUCTNAAM", "LP_KLASSE", "LP_AMSTATUS", "LP_CERTIF",
                "PRODUCTDISPLAYNAME", "GESLACHTCODE", "QTYVERKOCHT", "SELLUNITCODE", "SELLUNITQTY",
                "SELLUNITNAME"},
               true);

    dataFields(*tbOutboxNotaPartijregels, {"ID", "ID_LEVPARTIJEN", "Regelnr", "Fustcount", "Qtyperfust",
                                           "Fustcode", "Fustprijs", "Fustvulling", "PACKAGEOWNER"});
    // This dataset is a plain table without a statement that could multiply, so the quantity of a
    // line has to be a calculated field. For the lots above, QTY does come from the SQL.
    calcField(*tbOutboxNotaPartijregels, "QTY", TFieldType::ftFloat);

    // Conditions.
    for (TQuery *q : {qryKB_CONDITIES, qryKBP_CONDITIES, qryKBP_PAYCONDITIES}) {
        // ID and CODE can be written, and Omschrijving follows from the code through the join,
        // which is why it is read-only.
        dataFields(*q, {"ID", "CODE"});
        dataFields(*q, {"Omschrijving"}, true);
    }
    // The key of the owner is declared outside the loop because it differs: the first query
    // belongs to a letter, the other two to a lot. The names must be those given as detail field
    // in the master links.
    dataFields(*qryKB_CONDITIES, {"ID_KOOPBRIEF"});
    dataFields(*qryKBP_CONDITIES, {"ID_KBPARTIJEN"});
    dataFields(*qryKBP_PAYCONDITIES, {"ID_KBPARTIJEN"});

    // Just the kwekers query has this field. It selects the street number and its suffix as
    // separate columns.
    calcField(*qryEANcomKwekers, "STREET_NR", TFieldType::ftString, 200);

    dataFields(*qryIVBs, {"ID", "GLN", "SOAPURL", "UN", "PW", "ACTIVE", "MUTATIONDATETIME", "DESCRIPTION",
                          "RELATIENR", "ALLOWEDITORDER", "GLN_SELLER"});
    // Both company names and the city come from the joins with EANCOMNRS; the row itself holds the
    // codes GLN and GLN_SELLER.
    dataFields(*qryIVBs, {"COMPANY_NAME", "CITY_NAME", "SELLERNAME"}, true);

    // Amounts show as money: two decimals and thousands separators ("1.890,50").
    const auto money = [](TDataSet &ds, std::initializer_list<const char *> names) {
        // Looks up fields that exist already, so a name in the lists below must be declared above
        // in the same dataset, as stored, joined or calculated field.
        for (const char *n : names)
            ds.FieldByName(QString::fromLatin1(n))->SetDisplayFormat(QStringLiteral("#,##0.00"));
    };
    // Of the calculated fields of a lot, QtyGeleverdNetto is left out because it is a quantity,
    // and PriceUnit because it is text.
    for (TDataSet *lots :
         {static_cast<TDataSet *>(qryKBpartijen), static_cast<TDataSet *>(qryAllSchedKBpartijen)})
        money(*lots, {"Partijprijsverk", "Partijprijslev", "PartijprijslevNetto", "PrijsUitval", "PrijsZuur",
                      "PrijsRetour", "PrijsTekort"});
    money(*qryKBrieven, {"TransHefbuy", "TransHefsell", "PROVISIEBASISSELL", "PROVISIEBASISBUY"});
    // The list mixes stored, joined and calculated amounts, since the format does not depend on
    // where a value comes from. The quantities, the percentages, the yes or no of Voorschot and
    // the date RestValutaDate are left out.
    money(*qryKBriefNotas, {"ARBEIDSKOSTEN",
                            "OVERIGEKOSTEN",
                            "GEBRUIKSGELD",
                            "VOORSCHOTSAVE",
                            "NOTAPRIJSGROSS",
                            "PROVISIESELLGROSS",
                            "PROVISIEBUYGROSS",
                            "FUSTKOSTEN",
                            "UITVALPRIJS",
                            "ZUURPRIJS",
                            "TEKORTPRIJS",
                            "RETOURPRIJS",
                            "PROVISIESELLCORR",
                            "PROVISIEBUYCORR",
                            "TOTKOSTEN",
                            "TOTPROVISIESELL",
                            "Notaprijsnet",
                            "BTWtotaal",
                            "NotaprijstotinclBTW",
                            "Notaprijs_NoZuur",
                            "VoorschotCalc_exBTW",
                            "VoorschotBTW",
                            "VoorschotCalc_inclBTW",
                            "InvoiceRest"});
}

// The items take over the data source pointers as they are at this moment. createDataSets must
// therefore have run, and m_unitCodeSource and m_fustcodeSource must have been set; a source
// replaced later does not reach an item by itself.
void TAflevDMod::createEditors()
{
    // Builds list columns from field names without captions. The list for buyers is written out by
    // hand because it gives captions to some of its columns.
    const auto columns = [](std::initializer_list<const char *> names) {
        QList<TEditListColumn> out;
        for (const char *n : names)
            out.append({QString::fromLatin1(n)});
        return out;
    };
    // The cell holds the value of the key field, while the user sees the field named by shown.
    // With "EAN" and "COMPANY_NAME" the record keeps the number and the grid shows the company.
    const auto lookup = [](const char *name, TDataSource *list, const char *key, const char *shown,
                           QList<TEditListColumn> listColumns) {
        // Options not named here keep their defaults; the callers set the exceptions, such as the
        // number of rows, on the finished item.
        return TEditRepositoryItem{.name = QString::fromLatin1(name),
                                   .kind = TGridEditor::LookupCombo,
                                   .listSource = list,
                                   .keyField = QString::fromLatin1(key),
                                   .listField = QString::fromLatin1(shown),
                                   .listColumns = std::move(listColumns)};
    };
    // Links each stored number to a fixed text, without a dataset behind it.
    const auto imageCombo = [](const char *name, QList<TGridComboItem> items) {
        return TEditRepositoryItem{
            .name = QString::fromLatin1(name), .kind = TGridEditor::ImageCombo, .items = std::move(items)};
    };

    // The list offers the active companies of qryEANcom, whatever their role, with the name as
    // first column for those who search by name.
    EANCOMNAMEScxEditRepository1LookupComboBoxItem =
        lookup("EANCOMNAMEScxEditRepository1LookupComboBoxItem", dsEANcom, "EAN", "COMPANY_NAME",
               columns({"COMPANY_NAME", "EAN", "STREET_NAME", "STREET_NUMBER", "STREET_NUMBER_SUFFIX",
                        "CITY_NAME"}));
    EANCOMNAMEScxEditRepository1LookupComboBoxItem.clearOnDelete = true;
    EANCOMNAMEScxEditRepository1LookupComboBoxItem.dropDownRows = 18;

    // Differs from the item above in the order of its columns: the EAN comes first. The key and
    // the text in the cell are the same for both.
    EANCOMNRScxEditRepository1LookupComboBoxItem =
        lookup("EANCOMNRScxEditRepository1LookupComboBoxItem", dsEANcom, "EAN", "COMPANY_NAME",
               columns({"EAN", "COMPANY_NAME", "STREET_NAME", "STREET_NUMBER", "STREET_NUMBER_SUFFIX",
                        "CITY_NAME"}));
    EANCOMNRScxEditRepository1LookupComboBoxItem.clearOnDelete = true;
    EANCOMNRScxEditRepository1LookupComboBoxItem.dropDownRows = 18;

    // Draws on the kopers query, so the list is limited to active companies with role B or O.
    // EMAIL is available because that statement selects all columns of EANCOMNRS; the kwekers
    // query would not deliver it.
    BUYERLookupComboBoxItem = lookup("BUYERLookupComboBoxItem", dsEANcomKopers, "EAN", "COMPANY_NAME",
                                     {{QStringLiteral("COMPANY_NAME"), QStringLiteral("Koper")},
                                      {QStringLiteral("CITY_NAME"), QStringLiteral("City_name")},
                                      {QStringLiteral("EAN")},
                                      {QStringLiteral("EMAIL"), QStringLiteral("Email")}});
    BUYERLookupComboBoxItem.postImmediately = true;

    // The cell keeps the GLN of the agent and shows the description from IVBS; the company name
    // beside it in the list comes from the join of qryIVBs.
    IVBLookupComboBoxItem = lookup("IVBLookupComboBoxItem", dsIVBs, "GLN", "DESCRIPTION",
                                   columns({"DESCRIPTION", "COMPANY_NAME"}));
    IVBLookupComboBoxItem.showHeader = false;

    // Typed text is taken as a product code.
    ProductCodeNaamcxLookupComboBoxItem =
        lookup("ProductCodeNaamcxLookupComboBoxItem", dsProductCodes, "PRODUCTCODE", "PRODUCTCODE",
               columns({"PRODUCTCODE", "DISPLAYNAME", "PRODUCTNAAM", "SOORT", "GESLACHT", "REMARKS"}));
    ProductCodeNaamcxLookupComboBoxItem.postImmediately = true;
    // Stores the same product code as the item above but shows DISPLAYNAME, so a cell shows
    // EIGENNAAM where that is filled and one of the other names where it is not. Both lists leave
    // out inactive product codes through the filter of the query.
    ProductNaamcxLookupComboBoxItem = lookup(
        "ProductNaamcxLookupComboBoxItem", dsProductCodes, "PRODUCTCODE", "DISPLAYNAME",
        columns({"PRODUCTCODE", "DISPLAYNAME", "PRODUCTNAAM", "SHORTNAME", "SOORT", "GESLACHT", "REMARKS"}));
    ProductNaamcxLookupComboBoxItem.postImmediately = true;

    // Uses the member source and not dsUnitCodes directly, which lets the module work with the
    // unit list of the settings window in place of its own.
    UnitLookupComboBoxItem = lookup("UnitLookupComboBoxItem", m_unitCodeSource, "UNITCODE", "UNITOMSCHR",
                                    columns({"UNITOMSCHR", "UNITCODE"}));
    // The source of the package codes is replaceable in the same way. Whichever dataset stands
    // behind it must have the fields FUSTCODE, FUSTOMSCHR and ABBREV.
    FustcodeComboBoxItem = lookup("FustcodeComboBoxItem", m_fustcodeSource, "FUSTCODE", "FUSTOMSCHR",
                                  columns({"FUSTCODE", "FUSTOMSCHR", "ABBREV"}));

    // The numbers are the values kept in the records, so giving a text another number would change
    // how existing documents are shown. The order here is that of the list and not of the numbers.
    DOCSTATUSImageComboBoxItem =
        imageCombo("DOCSTATUSImageComboBoxItem", {{DefaultDocStatus, QStringLiteral("Origineel")},
                                                  {5, QStringLiteral("Update")},
                                                  {3, QStringLiteral("Vervallen")}});
    // The values 4 and 6 speak of a period and the others of a single moment; the lots have
    // LEVDATETIME and LEVDATETIME2 to hold two dates.
    LEVDATETYPEComboBoxItem =
        imageCombo("LEVDATETYPEComboBoxItem", {{1, QStringLiteral("Op")},
                                               {2, QStringLiteral("Voor")},
                                               {3, QStringLiteral("Na")},
                                               {4, QStringLiteral("Periode")},
                                               {5, QStringLiteral("Afroep na datum")},
                                               {6, QStringLiteral("Afroep binnen periode")}});
    // The values rise with what is allowed: 0 is reading, 1 adds new records and 2 also allows
    // changes. The texts belong to ALLOWEDITORDER, which IVBS stores and the letters show
    // read-only.
    AllowEditOrderImageComboBox =
        imageCombo("AllowEditOrderImageComboBox", {{0, QStringLiteral("Alleen lezen")},
                                                   {1, QStringLiteral("Toevoegen")},
                                                   {2, QStringLiteral("Toevoegen/bewerken")}});
    AllowEditOrderImageComboBox.clearOnDelete = true;
    AllowEditOrderImageComboBox.postImmediately = true;

    // The key and the shown field are the same, since a genus in this list has no code: the text
    // itself is the value.
    GeslachtcxLookupComboBoxItem =
        lookup("GeslachtcxLookupComboBoxItem", dsGeslachten, "GESLACHT", "GESLACHT", columns({"GESLACHT"}));
    GeslachtcxLookupComboBoxItem.showHeader = false;
    GeslachtcxLookupComboBoxItem.clearOnDelete = true;
}
