// The checks of a purchase letter before its window closes with OK.
#include "platform/base/Errors.h"
#include "platform/dataset/DataSetHelpers.h"
#include "platform/dataset/Query.h"
#include "platform/fb/FbError.h"
#include "platform/ui/Message.h"
#include "trade/AflOptunit.h"
#include "trade/AflevDM.h"
#include "trade/KbriefRules.h"
#include "trade/KbriefUnit.h"

#include <QScopeGuard>
#include <QScopedValueRollback>
#include <QTabWidget>

namespace {

const QString kMissingField = QStringLiteral(
    "Error AVB 5\r\nAlle verplichte (witte) velden nog niet (correct) ingevuld!\r\n\r\nVeld = %1");

// A failing lot ends the walk with its text.
class ELotCheckFailed : public EDatabaseError
{
public:
    using EDatabaseError::EDatabaseError;
};

} // namespace

QString TKbriefForm::FirstMissingRequiredField()
{
    const QString result = m_rules->FirstMissingRequiredField();
    if (!result.isEmpty()) {
        const QScopedValueRollback guard(m_changingPage, true);
        PageControl3->setCurrentWidget(GenTabSheet);
        m_lastPage = GenTabSheet;
    }
    return result;
}

bool TKbriefForm::OtherValidate(QString &EString)
{
    Q_UNUSED(EString);
    return true;
}

bool TKbriefForm::ValidateKB()
{
    TDataSet *lots = qryEditKBpartijen;
    // Pending lot edits posted; a letter number already used by the agent party is named.
    try {
        PostPending(lots);
    } catch (const EAbort &) {
        setResult(mrNone);
        return false;
    } catch (const EFbError &e) {
        setResult(mrNone);
        if (e.isUniqueViolation()) {
            TDataSet *letter = Trade().qryKBrieven;
            ShowError(
                QStringLiteral("Error AVB 8\r\nDe combinatie van koopbriefnr %1 en leveranciernr %2 bestaat "
                               "reeds.\r\nGeef een uniek nummer op.")
                    .arg(letter->FieldByName(QStringLiteral("Koopbriefnr"))->AsString(),
                         letter->FieldByName(QStringLiteral("AGENTPARTY"))->AsString()),
                this);
        } else {
            ShowError(e.message(), this);
        }
        return false;
    } catch (const EDatabaseError &e) {
        setResult(mrNone);
        ShowError(e.message(), this);
        return false;
    }
    // A letter needs lots.
    if (!lots->Active() || lots->IsEmpty()) {
        MessageDlg(QStringLiteral("Geen Partijen ingevuld"), TMsgDlgType::mtError, mbOK, mbOK, this);
        setResult(mrNone);
        return false;
    }
    // Walk the lots; back where we were at the end.
    const TBookmark mark = lots->GetBookmark();
    lots->DisableControls();
    const auto restore = qScopeGuard([&] {
        // Back to the lot that was current.
        if (mark && lots->BookmarkValid(mark)) lots->GotoBookmark(mark);
        lots->EnableControls();
    });
    const bool extraCheck = AflOptBool(QStringLiteral("KBinvulcheck"));
    try {
        // Every lot has its required fields, and passes the extra checks when they are on.
        for (lots->First(); !lots->Eof(); lots->Next()) {
            const QString missing = FirstMissingRequiredField();
            if (!missing.isEmpty()) throw ELotCheckFailed(kMissingField.arg(missing));
            QString failure;
            if (extraCheck && !OtherValidate(failure)) throw ELotCheckFailed(failure);
        }
    } catch (const ELotCheckFailed &e) {
        MessageDlg(e.message(), TMsgDlgType::mtError, mbOK, mbOK, this);
        setResult(mrNone);
        return false;
    }
    // All lots are complete.
    return true;
}
