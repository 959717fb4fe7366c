/*
 * Finds out whether size records are still linked to lots of purchase letters, and can tell the
 * user which letters hold them. The check for a whole cultivar first collects its size ids and
 * then runs the single-size check on each until one is in use. Each check starts its own
 * read-committed transaction on the connection passed in, and a true result means that the size is
 * linked.
 */
#include "cultivars/CultivarSizeUse.h"

#include "platform/fb/FbConnection.h"
#include "platform/fb/FbStatement.h"
#include "platform/fb/FbTransaction.h"
#include "platform/ui/Message.h"

#include <QStringList>

// The left joins keep the size record's row even when its cultivar, product codes or size name are
// not found; those columns are then null. The quoted names are case-sensitive in Firebird and must
// be written exactly so.
const QString CsizesInfoSQL = QStringLiteral(
    "SELECT CS.\"ID\", CS.\"IDCDATA\", C.\"PRODUCTCODE\", C.\"Source\", C.\"BOLPRODUCTCODE\",\n"
    "  PB.PRODUCTNAAM AS BOLPRODUCTNAAM, P.PRODUCTNAAM AS BLOEMPRODUCTNAAM,\n"
    "  COALESCE(C.\"OLDPRODUCTNAAM\", P.PRODUCTNAAM) AS BLOEMDISPLAYNAAM, S.SIZENAME\n"
    "FROM CSIZES CS\n"
    "LEFT JOIN CDATA C ON (C.\"ID\" = CS.\"IDCDATA\")\n"
    "LEFT JOIN PRODUCTCODES P ON (P.PRODUCTCODE = C.\"PRODUCTCODE\")\n"
    "LEFT JOIN PRODUCTCODES PB ON (PB.PRODUCTCODE = C.\"BOLPRODUCTCODE\")\n"
    "LEFT JOIN SIZES S ON (S.SIZECODE = CS.\"SIZECODE\")\n"
    "WHERE CS.\"ID\" = :CSIZESID");

namespace {

// EXISTS gives one row for each letter, however many of its lots use the size, so the row count
// below counts letters and not lots.
const QString UsingLettersSQL =
    QStringLiteral("SELECT KB.ID, KB.KOOPBRIEFNR, QVM.SCHEDULE FROM KBRIEVEN KB\n"
                   "LEFT JOIN QUIVANEMASTER QVM ON QVM.ID=KB.ID_QVMASTER\n"
                   "WHERE EXISTS (SELECT KBP.ID FROM KBPARTIJEN KBP\n"
                   "              WHERE (KBP.ID_KOOPBRIEF=KB.ID) AND(KBP.ID_CSIZES=:CSIZES_ID) )");

const int MaxListedLetters = 4;

} // namespace

bool CultivarSizeInUse(TFbConnection &connection, qint64 csizeID, bool doWarn)
{
    TFbTransaction tr(connection, {TFbTransactionOptions::Isolation::ReadCommitted, true});
    tr.start();
    TFbStatement st(connection);
    st.prepare(tr, UsingLettersSQL);
    st.setParam(QStringLiteral("CSIZES_ID"), QVariant::fromValue<qlonglong>(csizeID));
    st.execute(tr);
    QString lists;
    int rows = 0;
    while (st.fetch()) {
        // The fifth row only proves that there are more: four letters are listed, then the marker,
        // and the cursor is closed because rows may be left unread.
        if (++rows > MaxListedLetters) {
            lists += QStringLiteral("....(meer)...");
            st.closeCursor();
            break;
        }
        lists += QStringLiteral("%1 (koopbrief %2)")
                     .arg(st.value(2).toString(), st.value(1).toString().trimmed()) +
                 QStringLiteral("\r\n");
    }
    if (rows == 0) return false;
    if (doWarn) {
        TFbStatement info(connection);
        info.prepare(tr, CsizesInfoSQL);
        info.setParam(QStringLiteral("CSIZESID"), QVariant::fromValue<qlonglong>(csizeID));
        info.execute(tr);
        QString sizeName, productName, source;
        // Without a row the three names stay empty and the message still appears, since the size
        // has already been found in use.
        if (info.fetch()) {
            sizeName = info.value(QStringLiteral("SIZENAME")).toString();
            productName = info.value(QStringLiteral("BOLPRODUCTNAAM")).toString();
            source = info.value(QStringLiteral("Source")).toString();
            info.closeCursor();
        }
        // One arg call with all four texts fills the places in a single pass, so a percent sign
        // followed by a digit in a name or in the letter list is not taken for a place.
        ShowError(
            QStringLiteral("Error QVP 5\r\n\r\n") +
            QStringLiteral("Kan zift %1 van cultivar \"%2\"\r\nmet herkomst \"%3\" niet verwijderen.\r\n\r\n"
                           "Deze is ingebruik (gekoppeld) in:\r\n%4\r\n"
                           "(verwijder evt. de cultivar/herkomst eerst uit Lijst(en):\r\n"
                           "alvorens hem uit de cultivarlijst te verwijderen)")
                .arg(sizeName, productName, source, lists));
    }
    return true;
}

bool CultivarSizesInUse(TFbConnection &connection, qint64 cdataID, bool doWarn)
{
    // The ids are read to the end and this transaction goes out of scope before the checks below
    // start their own.
    QList<qint64> sizes;
    {
        TFbTransaction tr(connection, {TFbTransactionOptions::Isolation::ReadCommitted, true});
        tr.start();
        TFbStatement st(connection);
        st.prepare(tr,
                   QStringLiteral("SELECT \"ID\" FROM CSIZES WHERE \"IDCDATA\" = :IDCDATA ORDER BY \"ID\""));
        st.setParam(QStringLiteral("IDCDATA"), QVariant::fromValue<qlonglong>(cdataID));
        st.execute(tr);
        while (st.fetch())
            sizes << st.value(0).toLongLong();
    }
    // Stops at the first size in use, so at most one message is shown however many sizes are
    // linked.
    for (qint64 id : sizes)
        if (CultivarSizeInUse(connection, id, doWarn)) return true;
    return false;
}
