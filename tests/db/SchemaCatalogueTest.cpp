// The shipped schema holds exactly the tables, columns, generators, domain
// and procedures that the program relies on, with the types it reads.
#include "tests/db/Isql.h"
#include "tests/support/FreshDatabase.h"

#include <QDate>
#include <QMap>
#include <QSet>
#include <gtest/gtest.h>

namespace {

// One expected table. The column list is split at blanks, so a type text must not contain one. The
// blank at the end of every string piece matters: without it, the last column of one piece and the
// first of the next would merge into a single item.
struct ExpectedTable
{
    const char *name;
    // The marks come last, after a possible "/NONE" for character set NONE, as in
    // "PRODUCTNAAM:VARCHAR(105)/NONE!". "NUMERIC*" accepts a NUMERIC of any precision and scale.
    // The type must be spelled exactly as typeText writes it, because the two are compared as
    // text.
    const char *columns; // "NAME:TYPE" separated by blanks; "!" = not null, "*" = any type
};

// Column names as the engine stores them: upper case, except the quoted
// mixed-case names of CDATA, CSIZES, CONDITIES and LOCATIES.
const ExpectedTable kTables[] = {
    // clang-format off
    {"QUIVANEMASTER",
      "ID:INTEGER! OOGSTJAAR:INTEGER! OPM:VARCHAR(255) SCHEDULE:VARCHAR(20)! "},
    {"KBRIEVEN",
      "ID:BIGINT AGENTPARTY:BIGINT AGENTPARTYREP:BIGINT BEMIDBURNAW:INTEGER BUYER:BIGINT "
      "BUYERALTNAME:VARCHAR(70) BUYERREP:BIGINT COMMISSIONAIR:VARCHAR(15) COMMPROVISIEPERC:FLOAT "
      "DOCSTATUS:SMALLINT DOCUMENTTYPE:VARCHAR(3) EDI_AFLEVADRES:VARCHAR(70) "
      "EDI_OPHAALADRES:VARCHAR(70) EKBBERICHTID:VARCHAR(20) FRANCO:BOOLEAN ID_QVMASTER:INTEGER! "
      "KBCOUNT:INTEGER KOOPBRIEFNR:VARCHAR(15) LEVDATETYPE:SMALLINT MSGDATETIME:TIMESTAMP "
      "MUTDATETIME:TIMESTAMP NAW:INTEGER NAW_SELF_EDI:INTEGER OPM:VARCHAR(2000) ORDERDATETIME:TIMESTAMP "
      "ORDERNUMMER:VARCHAR(15) PDF_FILENAME:VARCHAR(50) PROVISIEBASISBUY:NUMERIC(18,4) "
      "PROVISIEBASISSELL:NUMERIC(18,4) PROVISIEPERCBUY:FLOAT PROVISIEPERCSELL:FLOAT REFDOCGLN:BIGINT "
      "REFDOCID:VARCHAR(10) SELLER:BIGINT SELLERALTNAME:VARCHAR(70) SELLERREP:BIGINT STATUS:VARCHAR(10) "
      "TRANSACTIONTYPE:SMALLINT TRANSHEFBUY:NUMERIC(18,4) TRANSHEFSELL:NUMERIC(18,4) "
      "UITEIGENP_AREAUNIT:SMALLINT VAKHEFFINGPERC:FLOAT VEILINGNR:SMALLINT VERTBEMIDBURNAW:INTEGER "
      "VERTKOPERNAW:INTEGER VERTVERKOPERNAW:INTEGER "},
    {"KB_CONDITIES",
      "ID:BIGINT CODE:INTEGER! ID_KOOPBRIEF:BIGINT! "},
    {"KBPARTIJEN",
      "ID:BIGINT ALTSIZECODE:INTEGER ARTIKELOMSCHR:VARCHAR(70) BEWAARTEMPERATUUR:FLOAT "
      "CONDCODES:VARCHAR(255) CONDVAR:BLOBTEXT FUSTCODEVOORKEUR:INTEGER FUSTOMSCHRVOORK:VARCHAR(30) "
      "ID_CDATA:INTEGER ID_CSIZES:INTEGER ID_KOOPBRIEF:BIGINT! KBPARTIJNR:SMALLINT! "
      "LEVDATETIME:TIMESTAMP LEVDATETIME2:TIMESTAMP LEVDATETIMETYPE:SMALLINT MUTDATETIME:TIMESTAMP "
      "OOGSTJAAR:SMALLINT OPM:VARCHAR(2000) PARTIJDOCSTATUS:SMALLINT PAYCONDINDEX:SMALLINT "
      "PAYDAYSAFTERDEL:SMALLINT PAYSCHEDULE:VARCHAR(1000) PRICEUNITCODE:SMALLINT PRODUCTCODE:INTEGER "
      "QTYPERFUSTVOORK:FLOAT QTYUNIT:SMALLINT QTYVERKOCHT:FLOAT ROOIDATUM:DATE SELLUNITCODE:SMALLINT "
      "SELLUNITPRICE:FLOAT SELLUNITQTY:FLOAT SIZECODE:INTEGER STUKSPRICE:COMPUTED SUPPLIER_VOORK:BIGINT "
      "TEELTWIJZE:SMALLINT UITEIGENPARTIJ_M2:FLOAT VALUTADATE:DATE PRICEUNITFACTOR:COMPUTED "},
    {"KBP_CONDITIES",
      "ID:BIGINT CODE:INTEGER! ID_KBPARTIJEN:BIGINT! "},
    {"KBP_PAYCONDITIES",
      "ID:BIGINT CODE:INTEGER! ID_KBPARTIJEN:BIGINT! "},
    {"LEVNOTAS",
      "ID:BIGINT! AGENT:BIGINT ARBEIDSKOSTEN:NUMERIC(18,4) BTWPERC_HOOG:FLOAT BTWPERC_LAAG:FLOAT "
      "BUYER:BIGINT CITESCERTIFNR:VARCHAR(11) DOWNPINVOICEPAYED:BOOLEAN DOWNPINVOICESENT:BOOLEAN "
      "E03_FRANCO:SMALLINT EABBERICHTCODE:SMALLINT EDI:BOOLEAN EDITEST:BOOLEAN ELNBERICHTID:VARCHAR(20) "
      "EMAILMEMO:BLOB EMAILSUBJECT:VARCHAR(100) FACTURENPRINTED:SMALLINT FACTUURNR:VARCHAR(11) "
      "GEBRUIKSGELD:NUMERIC(18,4) ID_QVMASTER:INTEGER! INVOICEPAYED:BOOLEAN INVOICESENT:BOOLEAN "
      "LEVDATE:DATE LEVNOTAPRINTED:BOOLEAN MESSAGESERIAL:SMALLINT NAWVERVOERDER:VARCHAR(10) "
      "NOTADOCSTATUS:SMALLINT NOTANR:VARCHAR(10)! OPM:VARCHAR(240) OVERIGEKOSTEN:NUMERIC(18,4) "
      "OVERIGEKOSTENOMSCHR:VARCHAR(70) PALLETCODE:VARCHAR(10) PALLETCOUNT:INTEGER "
      "PALLETSOWNER:VARCHAR(10) PAYCONDINDEX:SMALLINT PLAATSAFZENDING:VARCHAR(15) "
      "PLANTENPASPOORT:VARCHAR(60) SELLER:BIGINT STATUS:VARCHAR(10) TRANSACTIONOK:BOOLEAN "
      "TRANSACTIONTYPE:SMALLINT VALUTADATE:DATE VERVOERDER:VARCHAR(50) VOORSCHFACTNR:VARCHAR(12) "
      "VOORSCHOTPERC:FLOAT VOORSCHOTSAVE:NUMERIC(18,4) WEIGHTGROSS:INTEGER WEIGHTNET:INTEGER "
      "ZUURRECLPRINTED:BOOLEAN "},
    {"LEVPARTIJEN",
      "ID:BIGINT! ALTSIZECODE:INTEGER AMVRIJCODE:INTEGER BEWAARTEMP:FLOAT CERTIFCODE:INTEGER "
      "CERTIFNR:VARCHAR(11) HPI:VARCHAR(50) ID_CSIZES:INTEGER ID_KBPARTIJEN:BIGINT! ID_LEVNOTAS:BIGINT! "
      "KLASSECODE:INTEGER LEVPARTIJDOCSTATUS:SMALLINT OMSCHRRETOUR:VARCHAR(40) OPM:VARCHAR(100) "
      "PARTIJNR:SMALLINT! PARTIJTYPE:SMALLINT QTYRETOUR:FLOAT QTYTEKORT:FLOAT QTYUITVAL:FLOAT "
      "QTYUITVALZUUR:FLOAT ROOIDATUM:DATE SOURCE:VARCHAR(30) SUPPLIER:BIGINT "},
    {"LEVPARTIJREGELS",
      "ID:BIGINT! FUSTCODE:INTEGER! FUSTCOUNT:INTEGER! FUSTPRIJS:NUMERIC(18,4) FUSTVULLING:SMALLINT "
      "ID_LEVPARTIJEN:BIGINT! PACKAGEOWNER:BIGINT QTYPERFUST:FLOAT! REGELNR:SMALLINT! "},
    {"LEVNOTATOTALEN",
      "ID_LEVNOTAS:BIGINT! FUSTCOUNT:BIGINT QTYGROSS:DOUBLE NOTAPRIJSGROSS:DOUBLE "
      "PROVISIESELLGROSS:DOUBLE PROVISIEBUYGROSS:DOUBLE FUSTKOSTEN:NUMERIC(18,4) QTYUITVAL:DOUBLE "
      "QTYUITVALZUUR:DOUBLE QTYTEKORT:DOUBLE QTYRETOUR:DOUBLE UITVALPRIJS:DOUBLE ZUURPRIJS:DOUBLE "
      "TEKORTPRIJS:DOUBLE RETOURPRIJS:DOUBLE PROVISIESELLCORR:DOUBLE PROVISIEBUYCORR:DOUBLE "
      "MINKOOPBRIEFNR:VARCHAR(15) MINPROVISIEPERCSELL:FLOAT KAGENT:BIGINT KBUYER:BIGINT KSELLER:BIGINT "
      "DIRECTSALELOTS:INTEGER "},
    {"LEVLABELS",
      "NAME:VARCHAR(30)! TYPE:INTEGER STATUS:INTEGER PAPERSIZE:INTEGER PAGELENGTH:FLOAT "
      "LEFTMARGIN:FLOAT TOPMARGIN:FLOAT BETWEENMARGIN:FLOAT COLCOUNT:INTEGER ROWCOUNT:INTEGER "
      "HORPITCH:FLOAT VERTPITCH:FLOAT LARGEFONTSIZE:INTEGER SMALLFONTSIZE:INTEGER XHEADER:FLOAT "
      "YHEADER:FLOAT SHOWCOMPANYDATA:BOOLEAN SHOWKLASSE_CERTIFNR:BOOLEAN SHOWCOUNTRY_OF_ORIGIN:BOOLEAN "
      "SHOWAANTALPERFUST:BOOLEAN SHOWFRAMES:BOOLEAN SHOWTOTAALAANTAL:BOOLEAN SHOWPARTIJINFO:BOOLEAN "
      "NROFNOTESLINES:INTEGER SHOWSOURCE:BOOLEAN SHOWHOOFDGROEP:BOOLEAN BKRTELNEXTTONAME:BOOLEAN "},
    {"CDATA",
      "ID:INTEGER! ACTIVE:BOOLEAN AMVRIJCODE:INTEGER BEWAARTEMP:FLOAT Blad:VARCHAR(1) "
      "BOLPRODUCTCODE:INTEGER Broeivoorraad:BOOLEAN CERTIFCODE:INTEGER CertifNr:VARCHAR(11) "
      "Country_of_Origin:VARCHAR(3) CULTIVAR:VARCHAR(70) GESLACHT:VARCHAR(70) GESLACHTCODE:INTEGER "
      "Graphic:BLOB Hoofdgroep:SMALLINT Klasse:INTEGER OLDPRODUCTNAAM:VARCHAR(50) PRODUCTCODE:INTEGER "
      "ProductType:SMALLINT REMARKS:VARCHAR(255) ROOIDATUM:DATE SelectCodeID:INTEGER SOORT:VARCHAR(70) "
      "Source:VARCHAR(30) Status:VARCHAR(20) StdOogstType:INTEGER "},
    {"CSIZES",
      "ID:INTEGER! Aantal:INTEGER BOLLENVOORRAAD:FLOAT Dk_p1:SMALLINT Dk_p1_w:SMALLINT Dk_p2:SMALLINT "
      "Dk_p2_w:SMALLINT Dk_p3:SMALLINT Dk_p3_w:SMALLINT Dk_p4:SMALLINT Dk_p4_w:SMALLINT Dk_p5:SMALLINT "
      "Dk_p5_w:SMALLINT Dk_p_ice:SMALLINT DnaG20:SMALLINT DnaG20_ice:SMALLINT DnaG20_w:SMALLINT "
      "Geboekt:INTEGER Gstagemin:DATE IDCDATA:INTEGER! Kd_p1:SMALLINT Kd_p1_w:SMALLINT Kd_p2:SMALLINT "
      "Kd_p2_w:SMALLINT Kd_p3:SMALLINT Kd_p3_w:SMALLINT Kd_p4:SMALLINT Kd_p4_w:SMALLINT Kd_p5:SMALLINT "
      "Kd_p5_w:SMALLINT Kd_p_ice:SMALLINT Kostprijs:NUMERIC(18,4) Kostprijs_ice:NUMERIC(18,4) "
      "Kostprijs_w:NUMERIC(18,4) Locatie_broei_col:INTEGER Locatie_broei_date:TIMESTAMP "
      "Locatie_broei_row:INTEGER LOCATIE_ID_BROEI:INTEGER LOCATIE_ID_PLTGD:INTEGER "
      "Locatie_pltgd_col:INTEGER Locatie_pltgd_date:TIMESTAMP Locatie_pltgd_row:INTEGER "
      "Minpld_ice:SMALLINT Minpld_p1:SMALLINT Minpld_p1_w:SMALLINT Minpld_p2:SMALLINT "
      "Minpld_p2_w:SMALLINT Minpld_p3:SMALLINT Minpld_p3_w:SMALLINT Minpld_p4:SMALLINT "
      "Minpld_p4_w:SMALLINT Minpld_p5:SMALLINT Minpld_p5_w:SMALLINT Nperbox:INTEGER Npertray:INTEGER "
      "Npertray_ice:INTEGER Npertray_w:INTEGER Oogstdagen:INTEGER Oogstdagen_ice:INTEGER "
      "Oogstdagen_w:INTEGER Oogstverdeling:SMALLINT Oogstverdeling_ice:SMALLINT "
      "Oogstverdeling_w:SMALLINT PG_fustnaam:* PG_geboekt:NUMERIC* PG_perfust:* PG_prijs:* "
      "PG_unit:SMALLINT PG_voorraad:NUMERIC* Prijs:NUMERIC(18,4) Qtypermetermax:FLOAT "
      "Qtypermetermin:FLOAT Remarks:VARCHAR(240) SIZECODE:INTEGER! SIZENAMEOLD:VARCHAR(20) "
      "Status:VARCHAR(20) Std_Plant_dichtheid:FLOAT Std_teeltkosten_bol:NUMERIC(18,4) "
      "Std_verwerkkosten_bol:NUMERIC(18,4) "},
    {"SIZES",
      "ACTIVE:BOOLEAN GEBRUIKSTYPE:SMALLINT QTYUNIT:SMALLINT SIZECODE:INTEGER! SIZENAME:VARCHAR(2000)! "
      "STDBROEIKPRIJS:NUMERIC(18,4) "},
    {"GESLACHTEN",
      "ID:INTEGER! ACTIVE:BOOLEAN GESLACHTNAAM:VARCHAR(50)! "},
    {"PRODUCTCODES",
      "ACTIVE:BOOLEAN APPLICATION_ID:INTEGER COMP_INDICATOR:SMALLINT CULTIVAR:VARCHAR(70) "
      "EIGENNAAM:VARCHAR(70) GESLACHT:VARCHAR(70) KLEUR:VARCHAR(20) PLANT_REG_NUMBER:INTEGER "
      "PRODUCTCODE:INTEGER! PRODUCTNAAM:VARCHAR(105)/NONE! REGISTRATOR_ID:SMALLINT REMARKS:VARCHAR(255) "
      "SHORTNAME:VARCHAR(20) SK1:CHAR(3) SK2:CHAR(3) SK3:CHAR(3) SK4:CHAR(3) SOORT:VARCHAR(70) "
      "STATUS:VARCHAR(10) "},
    {"CONDITIES",
      "ACTIVE:BOOLEAN Code:INTEGER Omschrijving:VARCHAR(2000) "},
    {"PAYCONDITIES",
      "ACTIVE:BOOLEAN CODE:INTEGER! OMSCHRIJVING:VARCHAR(2000) "},
    {"UNITCODES",
      "ACTIVE:BOOLEAN UNITCODE:INTEGER! UNITOMSCHR:VARCHAR(2000)! "},
    {"FUSTCODES",
      "ABBREV:CHAR(3) ACTIVE:BOOLEAN FUSTCODE:INTEGER! FUSTOMSCHR:VARCHAR(2000) "},
    {"EANCOMNRS",
      "ACTIVE:BOOLEAN BKD:VARCHAR(20) CITY_NAME:VARCHAR(35) CITY_NAME_LEV:VARCHAR(35) "
      "COMPANY_NAME:VARCHAR(70)! COMPANY_NAME_LEV:VARCHAR(70) COUNTRY_CODE:CHAR(3) "
      "COUNTRY_CODE_LEV:CHAR(3) EAN:BIGINT! EMAIL:VARCHAR(100) FAX:VARCHAR(20) KVK:VARCHAR(35) "
      "LEGAL_NAME:VARCHAR(70) LEVEL_CODE:INTEGER OPM:VARCHAR(200) ORGCODE:BIGINT POSTCODE:VARCHAR(9) "
      "POSTCODE_LEV:VARCHAR(9) ROLE_CODE:CHAR(1) STREET_NAME:VARCHAR(35) STREET_NAME_LEV:VARCHAR(35) "
      "STREET_NUMBER:VARCHAR(9) STREET_NUMBER_LEV:VARCHAR(9) STREET_NUMBER_SUFFIX:VARCHAR(6) "
      "STREET_NUMBER_SUFFIX_LEV:VARCHAR(6) TEL:VARCHAR(20) VATNR:VARCHAR(20) VOORNAAM:VARCHAR(20) "
      "WWW:VARCHAR(70) "},
    {"IVBS",
      "ID:INTEGER! ACTIVE:BOOLEAN ALLOWEDITORDER:SMALLINT DESCRIPTION:VARCHAR(20)! GLN:BIGINT! "
      "GLN_SELLER:BIGINT MUTATIONDATETIME:TIMESTAMP MUTATIONDATETIME_CUST:TIMESTAMP "
      "MUTATIONDATETIME_DELCONFIRM:TIMESTAMP MUTATIONDATETIME_DEL_CUST:TIMESTAMP "
      "MUTDATETIMETOLMILISECS:FLOAT PW:VARCHAR(26) RELATIENR:VARCHAR(20) SOAPURL:VARCHAR(400) "
      "SOAPURL_CUST:VARCHAR(400) TESTMUTATIONDATETIME:TIMESTAMP TESTMUTATIONDATETIME_CUST:TIMESTAMP "
      "TESTMUTATIONDATETIME_DELCONFIRM:TIMESTAMP TESTMUTATIONDATETIME_DEL_CUST:TIMESTAMP "
      "TESTPW:VARCHAR(34) TESTPW_CUST:VARCHAR(34) TESTSOAPURL:VARCHAR(400) "
      "TESTSOAPURL_CUST:VARCHAR(400) TESTUN:VARCHAR(34) TESTUN_CUST:VARCHAR(34) UN:VARCHAR(26) "},
    {"LOCATIES",
      "ID:INTEGER! Humrel:FLOAT Inhm3:FLOAT MaxCols:INTEGER MaxRows:INTEGER Naam:VARCHAR(20) "
      "Opm:VARCHAR(255) Oppm2:FLOAT Temp:FLOAT "},
    {"SELECTCODES",
      "ID:INTEGER DESCRIPTION:VARCHAR(20)! "},
    {"TEELTWIJZEN",
      "ID:SMALLINT! TEELTWIJZE:VARCHAR(40)! "},
    {"UBDLANDCODES",
      "LAND:VARCHAR(40) UDBCODE:CHAR(2)! "},
    {"SETTINGS",
      "APPLICNAME:VARCHAR(20) APPLICVERSION:VARCHAR(10) ARBEIDBTWPERC:FLOAT BETVOORW:VARCHAR(240) "
      "BOEKIFNOPRICE:BOOLEAN BTWPERC:FLOAT DBASEVERSION:VARCHAR(10) EDALEVDATEMARGIN:INTEGER "
      "FUSTBTWPERC:FLOAT FUSTHUURBTWPERC:FLOAT IMAGENRPREFIX:VARCHAR(4) LASTGLOBALAVBNRAI2:VARCHAR(6) "
      "LASTGLOBALAVBNRFH:VARCHAR(6) LASTGLOBALAVBNRFHA:VARCHAR(6) LASTGLOBALAVBNRPLANTION:VARCHAR(6) "
      "LASTUPDATE_CONDITIONS:DATE LASTUPDATE_EANCOMCODES:DATE LASTUPDATE_EANLOCCODES:DATE "
      "LASTUPDATE_FUSTCODES:DATE LASTUPDATE_GESLACHTEN:DATE LASTUPDATE_PAYCONDITIONS:DATE "
      "LASTUPDATE_PRODUCTCODES:DATE LASTUPDATE_PRODUCT_SORTCODES:DATE LASTUPDATE_SIZES:DATE "
      "LASTUPDATE_SKCODES:DATE LASTUPDATE_SKVALUECODES:DATE LASTUPDATE_UNITCODES:DATE "
      "LASTUPDATE_VEILGROEPNUMMERS:DATE LEVVOORW:VARCHAR(240) NEXTIMAGEIDNR:INTEGER OVERIGBTWPERC:FLOAT "
      "PRODUCTCODELISTUPDATENAMES:BOOLEAN "},
    // clang-format on
};

// The complete set of generators that are not flagged as system ones. The order here is free,
// since the test sorts both sides, but a generator added to the schema must be added here too.
const char *const kGenerators[] = {
    "CDATA_ID_GEN",         "CSIZES_ID_GEN",          "IVBS_ID_GEN",
    "KBPARTIJEN_ID_GEN",    "KBP_CONDITIES_ID_GEN",   "KBP_PAYCONDITIES_ID_GEN",
    "KBRIEVEN_ID_GEN",      "KB_CONDITIES_ID_GEN",    "LEVNOTAS_ID_GEN",
    "LEVPARTIJEN_ID_GEN",   "LEVPARTIJREGELS_ID_GEN", "LOCATIES_ID_GEN",
    "QUIVANEMASTER_ID_GEN", "SELECTCODES_ID_GEN",
};

// One column as the database reports it, already translated into the notation of kTables.
struct Column
{
    QString type;
    // Set when either the column itself or the domain it is based on is declared NOT NULL.
    bool notNull = false;
};

// Type text of a column as the expectations write it.
QString typeText(const QStringList &f)
{
    // f: table, column, type, subtype, charlength, precision, scale, notnull, computed, source, charset
    const int type = f[2].toInt(), sub = f[3].toInt(), scale = f[6].toInt();
    // Must come before the checks on the type number. BOOLEAN is a domain stored as type 7, so
    // such a column would otherwise come out as SMALLINT. The source field holds the name of the
    // domain that a column is based on.
    if (f[9] == QLatin1String("BOOLEAN")) return QStringLiteral("BOOLEAN");
    // For a computed column only the fact that it is computed is reported, not the type the engine
    // derived for its expression. That is why STUKSPRICE and PRICEUNITFACTOR are listed as
    // COMPUTED.
    if (f[8] == QLatin1String("1")) return QStringLiteral("COMPUTED");
    // Firebird stores NUMERIC and DECIMAL as scaled integers, with the scale as a negative number.
    // Type 16 with precision 18 and scale -4 becomes "NUMERIC(18,4)". Subtype 1 or 2 catches those
    // with scale 0, which would otherwise look like plain integers. A DECIMAL gives the same text
    // as a NUMERIC.
    if ((type == 7 || type == 8 || type == 16) && (scale < 0 || sub == 1 || sub == 2))
        return QStringLiteral("NUMERIC(%1,%2)").arg(f[5]).arg(-scale);
    // Character set 0 is NONE. The query delivers -1 for columns without a character set, so they
    // are not mistaken for it. Only the CHAR and VARCHAR cases below append this text.
    const QString none = f[10] == QLatin1String("0") ? QStringLiteral("/NONE") : QString();
    switch (type) {
    case 7:
        return QStringLiteral("SMALLINT");
    case 8:
        return QStringLiteral("INTEGER");
    case 16:
        return QStringLiteral("BIGINT");
    case 10:
        return QStringLiteral("FLOAT");
    case 27:
        return QStringLiteral("DOUBLE");
    case 12:
        return QStringLiteral("DATE");
    case 13:
        return QStringLiteral("TIME");
    case 35:
        return QStringLiteral("TIMESTAMP");
    case 14:
        return QStringLiteral("CHAR(%1)").arg(f[4]) + none;
    // The length counts characters, not bytes, so a character set with several bytes per character
    // does not change the number. PRODUCTNAAM, with length 105 and character set 0, gives
    // "VARCHAR(105)/NONE".
    case 37:
        return QStringLiteral("VARCHAR(%1)").arg(f[4]) + none;
    // Subtype 1 is text. Every other subtype is reported as plain BLOB, so the expectations cannot
    // tell those apart.
    case 261:
        return sub == 1 ? QStringLiteral("BLOBTEXT") : QStringLiteral("BLOB");
    // An unlisted type keeps its number in the text. It equals no type written in kTables, and the
    // failure message then shows which number was found.
    default:
        return QStringLiteral("type %1").arg(type);
    }
}

// Adds no members to FreshDatabaseTest and so only gives the suite its own name. The tests below
// run nothing but SELECTs, so none depends on what another one did before it.
class SchemaCatalogueTest : public FreshDatabaseTest
{
};

} // namespace

// Compares in both directions. The walk through kTables finds missing tables and columns and wrong
// types, and the loops over the actual side find extra ones. A missing table or column ends the
// test at once, because the lines after it would read it. A wrong type only records a failure, so
// one run can report several.
TEST_F(SchemaCatalogueTest, TablesAndColumnsAreExactlyTheExpectedOnes)
{
    // QueryRows handles one-column queries, so eleven values are joined with '|' in the order of
    // the indexes that typeText uses. A new value must be added in both places and in the size
    // check. COALESCE is needed because one null operand would make the whole joined text null.
    // TRIM takes off the blanks that pad names in the system tables. The NOT NULL flag is the
    // column's own, or else that of its domain. RDB$RELATIONS lists views as well, so a view would
    // count as a table here.
    const QStringList rows = QueryRows(
        dbPath(),
        QStringLiteral(
            "SELECT TRIM(RF.RDB$RELATION_NAME) || '|' || TRIM(RF.RDB$FIELD_NAME) || '|' || F.RDB$FIELD_TYPE"
            " || '|' || COALESCE(F.RDB$FIELD_SUB_TYPE, 0) || '|' || COALESCE(F.RDB$CHARACTER_LENGTH, 0)"
            " || '|' || COALESCE(F.RDB$FIELD_PRECISION, 0) || '|' || COALESCE(F.RDB$FIELD_SCALE, 0)"
            " || '|' || COALESCE(RF.RDB$NULL_FLAG, F.RDB$NULL_FLAG, 0)"
            " || '|' || IIF(F.RDB$COMPUTED_BLR IS NULL, 0, 1) || '|' || TRIM(RF.RDB$FIELD_SOURCE)"
            " || '|' || COALESCE(F.RDB$CHARACTER_SET_ID, -1)"
            " FROM RDB$RELATION_FIELDS RF"
            " JOIN RDB$FIELDS F ON F.RDB$FIELD_NAME = RF.RDB$FIELD_SOURCE"
            " JOIN RDB$RELATIONS R ON R.RDB$RELATION_NAME = RF.RDB$RELATION_NAME"
            " WHERE COALESCE(R.RDB$SYSTEM_FLAG, 0) = 0;"));
    // Stops here when nothing was read, instead of going on to report the first expected table as
    // missing.
    ASSERT_FALSE(rows.isEmpty());

    // Keyed by table name and then by column name. The keys are case sensitive, so "Blad" and
    // "BLAD" would be two different columns, as they are for the engine with quoted names.
    QMap<QString, QMap<QString, Column>> actual;
    for (const QString &row : rows) {
        const QStringList f = row.split(QLatin1Char('|'));
        // Guards the fixed indexes used below and in typeText, the highest of which is 10. A null
        // row, shown as "<null>", has one part and stops here instead of being read past its end.
        ASSERT_EQ(f.size(), 11) << row.toStdString();
        // Example: CODE of KB_CONDITIES arrives with type 8, subtype 0, scale 0 and null flag 1,
        // and is stored as "INTEGER" with notNull set. The first column of a table also creates
        // the inner map for that table.
        actual[f[0]][f[1]] = Column{typeText(f), f[7] == QLatin1String("1")};
    }

    QSet<QString> expectedTables;
    for (const ExpectedTable &t : kTables) {
        const QString table = QString::fromLatin1(t.name);
        expectedTables << table;
        // Adds the table name to every failure inside this pass of the loop, since the messages
        // below give only the column.
        SCOPED_TRACE(t.name);
        // Has to come before the lookup: operator[] on this map, which is not const, would add an
        // empty entry for a missing table.
        ASSERT_TRUE(actual.contains(table));
        const QMap<QString, Column> &cols = actual[table];
        QSet<QString> expectedCols;
        // The lists end with a blank, which would give an empty last item. Skipping empty parts
        // keeps that from being looked up as a column without a name.
        for (const QString &item :
             QString::fromLatin1(t.columns).split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            // Splits at the first colon. "SCHEDULE:VARCHAR(20)!" gives the name SCHEDULE and the
            // type "VARCHAR(20)!"; the mark is then cut off and remembered, which leaves
            // "VARCHAR(20)" for the comparison.
            const qsizetype colon = item.indexOf(QLatin1Char(':'));
            const QString name = item.left(colon);
            QString type = item.mid(colon + 1);
            const bool notNull = type.endsWith(QLatin1Char('!'));
            if (notNull) type.chop(1);
            expectedCols << name;
            ASSERT_TRUE(cols.contains(name)) << name.toStdString();
            // cols is const, so operator[] returns a copy, and the reference keeps that copy alive
            // until the end of this pass.
            const Column &c = cols[name];
            // PG_geboekt and PG_voorraad need only be some NUMERIC. For a plain "*", as with
            // PG_prijs, no type is compared, but the column must still exist.
            if (type == QLatin1String("NUMERIC*")) {
                EXPECT_TRUE(c.type.startsWith(QLatin1String("NUMERIC("))) << name.toStdString();
            } else if (type != QLatin1String("*")) {
                EXPECT_EQ(c.type.toStdString(), type.toStdString()) << name.toStdString();
            }
            // Checked in one direction only: a column that is NOT NULL in the database but has no
            // "!" in kTables passes.
            if (notNull) {
                EXPECT_TRUE(c.notNull) << name.toStdString() << " must be NOT NULL";
            }
        }
        // The reverse check: a column that the schema has but kTables does not list is a failure
        // too, so a new column needs an entry there.
        for (auto it = cols.cbegin(); it != cols.cend(); ++it)
            EXPECT_TRUE(expectedCols.contains(it.key())) << "unexpected column " << it.key().toStdString();
    }
    // The same for whole tables. It runs after the loop, when expectedTables holds every name from
    // kTables.
    for (auto it = actual.cbegin(); it != actual.cend(); ++it)
        EXPECT_TRUE(expectedTables.contains(it.key())) << "unexpected table " << it.key().toStdString();
}

// Compares three complete lists, so an object added to the schema fails here until it is added to
// the expected side as well.
TEST_F(SchemaCatalogueTest, GeneratorsDomainAndProcedures)
{
    QStringList generators = QueryRows(
        dbPath(),
        QStringLiteral(
            "SELECT TRIM(RDB$GENERATOR_NAME) FROM RDB$GENERATORS WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0;"));
    // Both lists are sorted by the same Qt function, so neither the order in which the engine
    // returns the rows nor the order of kGenerators matters.
    generators.sort();
    QStringList expected;
    for (const char *g : kGenerators)
        expected << QString::fromLatin1(g);
    expected.sort();
    EXPECT_EQ(generators, expected);

    // The engine creates a domain with an RDB$ name for each column declared with a plain type.
    // Leaving those out keeps only the domains that the schema names itself. Type 7 is SMALLINT;
    // the check in typeText for the BOOLEAN name relies on this domain.
    EXPECT_EQ(
        QueryRows(
            dbPath(),
            QStringLiteral(
                "SELECT TRIM(RDB$FIELD_NAME) || ':' || RDB$FIELD_TYPE FROM RDB$FIELDS"
                " WHERE RDB$FIELD_NAME NOT STARTING WITH 'RDB$' AND COALESCE(RDB$SYSTEM_FLAG, 0) = 0;")),
        QStringList{QStringLiteral("BOOLEAN:7")});

    // Parameter type 0 means input, so output parameters do not appear. Because of the inner join,
    // a procedure without input parameters would not be listed at all. LIST yields a blob, and the
    // cast turns it into text that isql prints as an ordinary value. The result is sorted by the
    // whole text, so the expected entries must be in that order.
    EXPECT_EQ(QueryRows(dbPath(),
                        QStringLiteral(
                            "SELECT TRIM(P.RDB$PROCEDURE_NAME) || '(' || "
                            "CAST(LIST(TRIM(PP.RDB$PARAMETER_NAME), ',') AS VARCHAR(200)) || ')'"
                            " FROM RDB$PROCEDURES P JOIN RDB$PROCEDURE_PARAMETERS PP"
                            "   ON PP.RDB$PROCEDURE_NAME = P.RDB$PROCEDURE_NAME AND PP.RDB$PARAMETER_TYPE = 0"
                            " WHERE COALESCE(P.RDB$SYSTEM_FLAG, 0) = 0"
                            " GROUP BY P.RDB$PROCEDURE_NAME ORDER BY 1;")),
              (QStringList{QStringLiteral("ADD_COLUMN(TABLE_NAME,COLUMN_NAME,COLUMN_TYPE)"),
                           QStringLiteral("ALTER_COLUMN(TABLE_NAME,COLUMN_NAME,ALTERATION)"),
                           QStringLiteral("DROP_COLUMN(TABLE_NAME,COLUMN_NAME)"),
                           QStringLiteral("LEVNOTATOTALEN_BIJWERKEN(ID_LEVNOTAS)")}));
}

// Each query searches by name, so a key or index with the right columns but another name gives no
// row; QueryValue then returns "" and the comparison fails. The catalogue pads the rules with
// blanks, and removing all blanks also takes the one inside "FOREIGN KEY", hence
// "FOREIGNKEY:CASCADE:CASCADE". For IDX_LEVNOTAS_NOTANR, "1:0" means unique flag 1 and no
// constraint that uses the index.
TEST_F(SchemaCatalogueTest, NamedKeysThatTheUpgradeRebuilds)
{
    // The upgrade drops and re-creates these by name.
    EXPECT_EQ(
        QueryValue(dbPath(),
                   QStringLiteral(
                       "SELECT RC.RDB$CONSTRAINT_TYPE || ':' || R.RDB$UPDATE_RULE || ':' || R.RDB$DELETE_RULE"
                       " FROM RDB$RELATION_CONSTRAINTS RC JOIN RDB$REF_CONSTRAINTS R"
                       "   ON R.RDB$CONSTRAINT_NAME = RC.RDB$CONSTRAINT_NAME"
                       " WHERE RC.RDB$CONSTRAINT_NAME = 'FK_LEVPARTIJEN_KBPARTIJEN';"))
            .remove(QLatin1Char(' ')),
        QStringLiteral("FOREIGNKEY:CASCADE:CASCADE"));
    // The table name is trimmed in SQL because its padding would stand before the colon. The
    // padding after the constraint type is at the end of the line, where QueryRows removes it.
    EXPECT_EQ(
        QueryValue(
            dbPath(),
            QStringLiteral(
                "SELECT TRIM(RDB$RELATION_NAME) || ':' || RDB$CONSTRAINT_TYPE FROM RDB$RELATION_CONSTRAINTS"
                " WHERE RDB$CONSTRAINT_NAME = 'UQ_CDATA_2';")),
        QStringLiteral("CDATA:UNIQUE"));
    // A plain unique index (not a constraint), so that DROP INDEX works on it.
    EXPECT_EQ(
        QueryValue(dbPath(),
                   QStringLiteral(
                       "SELECT I.RDB$UNIQUE_FLAG || ':' || (SELECT COUNT(*) FROM RDB$RELATION_CONSTRAINTS C"
                       "                                  WHERE C.RDB$INDEX_NAME = I.RDB$INDEX_NAME)"
                       " FROM RDB$INDICES I WHERE I.RDB$INDEX_NAME = 'IDX_LEVNOTAS_NOTANR';")),
        QStringLiteral("1:0"));
    // The order of the columns is part of what is checked, so the rows are sorted by their
    // position in the index. The parentheses around the expected list are needed: the preprocessor
    // would otherwise split the macro argument at the commas inside the braces.
    EXPECT_EQ(QueryRows(dbPath(), QStringLiteral("SELECT TRIM(RDB$FIELD_NAME) FROM RDB$INDEX_SEGMENTS WHERE "
                                                 "RDB$INDEX_NAME = 'IDX_LEVNOTAS_NOTANR'"
                                                 " ORDER BY RDB$FIELD_POSITION;")),
              (QStringList{QStringLiteral("NOTANR"), QStringLiteral("TRANSACTIONTYPE"),
                           QStringLiteral("ID_QVMASTER")}));
}

// Indexes that belong to a primary, unique or foreign key are named in RDB$RELATION_CONSTRAINTS,
// and NOT EXISTS drops them. In "IDX_KBRIEVEN_LIST_DESC|0|1|KBRIEVEN|ID_QVMASTER,ID" the 0 means
// not unique and the 1 descending. COALESCE turns unset flags into 0, so that a null does not wipe
// out the whole line. The innermost select puts the columns in index order before LIST joins them.
// The rows come sorted by index name, so a new expected entry must go in at its sorted place.
TEST_F(SchemaCatalogueTest, IndexesOutsideTheKeys)
{
    // Every index that no key or constraint made: name, unique, descending, table and columns.
    EXPECT_EQ(
        QueryRows(dbPath(),
                  QStringLiteral(
                      "SELECT TRIM(I.RDB$INDEX_NAME) || '|' || COALESCE(I.RDB$UNIQUE_FLAG, 0) || '|'"
                      " || COALESCE(I.RDB$INDEX_TYPE, 0) || '|' || TRIM(I.RDB$RELATION_NAME) || '|'"
                      " || (SELECT CAST(LIST(TRIM(S.RDB$FIELD_NAME), ',') AS VARCHAR(200)) FROM"
                      "     (SELECT S2.RDB$FIELD_NAME FROM RDB$INDEX_SEGMENTS S2"
                      "      WHERE S2.RDB$INDEX_NAME = I.RDB$INDEX_NAME ORDER BY S2.RDB$FIELD_POSITION) S)"
                      " FROM RDB$INDICES I"
                      " WHERE COALESCE(I.RDB$SYSTEM_FLAG, 0) = 0 AND NOT EXISTS (SELECT 1 FROM "
                      "RDB$RELATION_CONSTRAINTS C"
                      "   WHERE C.RDB$INDEX_NAME = I.RDB$INDEX_NAME)"
                      " ORDER BY I.RDB$INDEX_NAME;")),
        (QStringList{
            QStringLiteral("IDX_IVBS_GLN|0|0|IVBS|GLN,GLN_SELLER"),
            QStringLiteral("IDX_KBPARTIJEN_CSIZES|0|0|KBPARTIJEN|ID_CSIZES,ID_KOOPBRIEF"),
            QStringLiteral("IDX_KBPARTIJEN_PRODUCTCODE|0|0|KBPARTIJEN|PRODUCTCODE,ID_KOOPBRIEF"),
            QStringLiteral("IDX_KBRIEVEN|1|0|KBRIEVEN|KOOPBRIEFNR,TRANSACTIONTYPE,AGENTPARTY,ID_QVMASTER"),
            QStringLiteral("IDX_KBRIEVEN_LIST|0|0|KBRIEVEN|ID_QVMASTER,ID"),
            QStringLiteral("IDX_KBRIEVEN_LIST_DESC|0|1|KBRIEVEN|ID_QVMASTER,ID"),
            QStringLiteral("IDX_KBRIEVEN_ORDER|0|1|KBRIEVEN|ORDERDATETIME,ID"),
            QStringLiteral("IDX_LEVNOTAS_NOTANR|1|0|LEVNOTAS|NOTANR,TRANSACTIONTYPE,ID_QVMASTER"),
            QStringLiteral("IDX_LEVPARTIJEN_CSIZES|0|0|LEVPARTIJEN|ID_CSIZES")}));
}

// Checks the rows that a new database starts with. QueryRows returns every row, so a list of one
// element also shows that SETTINGS, QUIVANEMASTER and IVBS each hold exactly one.
TEST_F(SchemaCatalogueTest, FirstRows)
{
    // The values are compared as text, so the decimals are those the engine prints for a FLOAT: 6
    // becomes "6.0000000" and 21 becomes "21.000000", eight digits each. The "-" stands for a
    // DBASEVERSION that is null; without COALESCE it would make the entire row null.
    EXPECT_EQ(
        QueryRows(
            dbPath(),
            QStringLiteral(
                "SELECT APPLICNAME || '|' || BTWPERC || '|' || EDALEVDATEMARGIN || '|' || FUSTHUURBTWPERC"
                " || '|' || COALESCE(DBASEVERSION, '-') FROM SETTINGS;")),
        QStringList{QStringLiteral("Quivane|6.0000000|28|21.000000|-")});
    // The year is worked out at run time on both sides: the engine compares OOGSTJAAR with its own
    // current date, and the test puts the year into the expected name, such as "Lijst 2030" in
    // 2030. If OOGSTJAAR differs, the query returns the number itself, so the failure message
    // shows which year was stored.
    EXPECT_EQ(QueryRows(dbPath(), QStringLiteral("SELECT SCHEDULE || '|' || IIF(OOGSTJAAR = EXTRACT(YEAR "
                                                 "FROM CURRENT_DATE), 'this year', OOGSTJAAR)"
                                                 " FROM QUIVANEMASTER;")),
              QStringList{QStringLiteral("Lijst %1|this year").arg(QDate::currentDate().year())});
    // ACTIVE appears as 1 because the BOOLEAN domain is a SMALLINT, not a type that prints as a
    // word.
    EXPECT_EQ(
        QueryRows(
            dbPath(),
            QStringLiteral(
                "SELECT GLN || '|' || DESCRIPTION || '|' || ACTIVE || '|' || ALLOWEDITORDER FROM IVBS;")),
        QStringList{QStringLiteral("0|Directe levering|1|2")});
}
