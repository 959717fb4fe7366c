#pragma once
// The stock sizes of the trade test database with what a list sold and delivered of each, as the
// stock lists of the letter and note windows must give them, and a second size that delivered lots
// name as their own.
#include "platform/dataset/DataSet.h"
#include "platform/dataset/Field.h"
#include "platform/dataset/Query.h"

#include <QMap>
#include <QStringList>

// Sold: the list's letter lots linked to the size. Delivered: the package lines of the list's
// delivered lots whose own size is the size, or that have none and whose letter lot's is.
inline const QString StockSumsSQL = QStringLiteral(
    "SELECT CS.ID,\n"
    "  (SELECT SUM(KBP.QTYVERKOCHT) FROM KBPARTIJEN KBP JOIN KBRIEVEN K ON (K.ID = KBP.ID_KOOPBRIEF)\n"
    "    WHERE (K.ID_QVMASTER = :ID_QVMASTER) AND (KBP.ID_CSIZES = CS.ID)) AS QTYVERKOCHT,\n"
    "  (SELECT SUM(R.FUSTCOUNT * R.QTYPERFUST) FROM LEVPARTIJREGELS R\n"
    "    JOIN LEVPARTIJEN LP ON (LP.ID = R.ID_LEVPARTIJEN)\n"
    "    JOIN KBPARTIJEN KBP ON (KBP.ID = LP.ID_KBPARTIJEN)\n"
    "    JOIN KBRIEVEN K ON (K.ID = KBP.ID_KOOPBRIEF)\n"
    "    WHERE (K.ID_QVMASTER = :ID_QVMASTER) AND (COALESCE(LP.ID_CSIZES, KBP.ID_CSIZES) = CS.ID)) AS "
    "QTYGELEVERD\n"
    "FROM CSIZES CS ORDER BY CS.ID");

// Size 12 of cultivar 1: delivered lot 102 (of lot 11, size 11) names it as its own, and lot 14
// links to it, whose delivered lot 104 has no own size and 105 names size 11. Letter 5's lot
// links to size 11 on the other list.
inline const char *const StockSumsRows[] = {
    "INSERT INTO CSIZES (ID, IDCDATA, SIZECODE) VALUES (12, 1, 10)",
    "UPDATE LEVPARTIJEN SET ID_CSIZES = 12 WHERE ID = 102",
    "UPDATE KBPARTIJEN SET ID_CSIZES = 12 WHERE ID = 14",
    "UPDATE LEVPARTIJEN SET ID_CSIZES = 11 WHERE ID = 105",
    "UPDATE KBPARTIJEN SET ID_CSIZES = 11 WHERE ID = 15",
    "INSERT INTO LEVPARTIJREGELS (ID, ID_LEVPARTIJEN, REGELNR, FUSTCODE, FUSTCOUNT, QTYPERFUST) "
    "VALUES (900, 104, 1, 1, 2, 7)",
    "INSERT INTO LEVPARTIJREGELS (ID, ID_LEVPARTIJEN, REGELNR, FUSTCODE, FUSTCOUNT, QTYPERFUST) "
    "VALUES (901, 105, 1, 1, 3, 5)",
};

// Each row of ds as "field=text|..." over its statement's columns and calculated fields, by the
// value of key.
inline QMap<QString, QString> StockRows(TDataSet &ds, const QString &key)
{
    QMap<QString, QString> out;
    for (ds.First(); !ds.Eof(); ds.Next()) {
        QStringList cells;
        for (TField *f : ds.Fields())
            cells << f->FieldName + QLatin1Char('=') + f->AsString();
        out.insert(ds.FieldByName(key)->AsString(), cells.join(QLatin1Char('|')));
    }
    return out;
}

// The sold and delivered sums of every size on the list, as "sold|delivered" by size.
inline QMap<QString, QString> StockSums(TFbConnection &conn, qint64 list)
{
    TQuery q(conn);
    q.ReadOnly = true;
    q.SetSQL(StockSumsSQL);
    q.ParamByName(QStringLiteral("ID_QVMASTER")).Value = list;
    q.Open();
    QMap<QString, QString> out;
    for (q.First(); !q.Eof(); q.Next())
        out.insert(q.FieldByName(QStringLiteral("ID"))->AsString(),
                   q.FieldByName(QStringLiteral("QTYVERKOCHT"))->AsString() + QLatin1Char('|') +
                       q.FieldByName(QStringLiteral("QTYGELEVERD"))->AsString());
    return out;
}

// The same sums as a stock list gives them; a delivered sum of 0 stands for none when zeroIsNone.
inline QMap<QString, QString> StockListSums(TDataSet &ds, const QString &key, bool zeroIsNone)
{
    QMap<QString, QString> out;
    for (ds.First(); !ds.Eof(); ds.Next()) {
        const TField *delivered = ds.FieldByName(QStringLiteral("QTYGELEVERD"));
        out.insert(ds.FieldByName(key)->AsString(),
                   ds.FieldByName(QStringLiteral("QTYVERKOCHT"))->AsString() + QLatin1Char('|') +
                       (zeroIsNone && delivered->AsFloat() == 0 ? QString() : delivered->AsString()));
    }
    return out;
}
