/*
 * Switches the ACTIVE column of a whole table with a single UPDATE, after a name check and an
 * optional question, and reports whether the update was carried out.
 */
#include "core/CodeListActive.h"

#include "platform/base/Errors.h"
#include "platform/dataset/DataSet.h"
#include "platform/dataset/Query.h"
#include "platform/ui/Message.h"

#include <QCursor>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QScopeGuard>

bool SetAllCodesActive(TDataSet &ADataSet, const QString &TableName, int Active, const QString &CodeListName)
{
    // The table name becomes part of the SQL text, where a parameter cannot stand, so only a plain
    // identifier may pass.
    static const QRegularExpression plainName(QStringLiteral("^[A-Za-z_][A-Za-z0-9_$]*$"));
    if (!plainName.match(TableName).hasMatch())
        throw EQuivaneError(QStringLiteral("Error CODE 1"),
                            QStringLiteral("Ongeldige tabelnaam '%1'.").arg(TableName));
    if (!CodeListName.isEmpty() &&
        MessageDlg(
            QStringLiteral("Wilt u echt alle %1 %2?\r\nU raakt hiermee uw evt. reeds ingestelde lijstje\r\n"
                           "met met actieve codes kwijt en moet deze dan weer opnieuw instellen\r\n\r\n"
                           "U kunt ook niet meer reeds ingevulde gegevens annuleren.")
                .arg(CodeListName, Active ? QStringLiteral("activeren") : QStringLiteral("deactiveren")),
            TMsgDlgType::mtConfirmation, mbYes | mbNo, mbNo) != mrYes)
        return false;
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    // The guard restores the cursor on every way out, including an exception from the database.
    auto restore = qScopeGuard([] { QGuiApplication::restoreOverrideCursor(); });
    if (ADataSet.Active()) ADataSet.CheckBrowseMode();
    TQuery update(ADataSet.Connection());
    // Outside auto-commit the update joins the dataset's transaction, so it is committed or rolled
    // back together with the caller's other work.
    if (ADataSet.TransactionMode() != TTransactionMode::tmAutoCommit)
        update.SetTransaction(&ADataSet.Transaction());
    update.SetSQL(QStringLiteral("UPDATE ") + TableName.toUpper() + QStringLiteral(" SET ACTIVE = ") +
                  (Active ? QStringLiteral("1") : QStringLiteral("0")));
    update.ExecSQL();
    if (ADataSet.Active()) ADataSet.Refresh();
    return true;
}
