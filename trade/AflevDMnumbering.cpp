// Numbers of new purchase letters and notes: the number of the most recent
// document of that kind, raised until no document has it yet.
#include "trade/AflevDM.h"

#include "core/QVglobalDmodRoutines.h"
#include "platform/base/Errors.h"
#include "platform/dataset/Query.h"
#include "platform/fb/FbStatement.h"
#include "platform/fb/FbTransaction.h"

#include <limits>

namespace {

// Sizes of KBRIEVEN.KOOPBRIEFNR and LEVNOTAS.NOTANR.
constexpr int KoopbriefNrLength = 15;
// A candidate longer than these lengths ends the search, since the column could not hold it.
constexpr int NotaNrLength = 10;

// Only ASCII 0 to 9 count. QChar::isDigit would also accept the decimal digits of other scripts.
bool isDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

// A prepared look-up: does a row with these parameter values exist?
class TExistsQuery
{
public:
    TExistsQuery(TFbTransaction &tr, const QString &sql) : m_tr(tr), m_st(tr.connection())
    {
        // Prepared once here, so that testing many candidates in a row costs one execute each and
        // no new prepare.
        m_st.prepare(tr, sql);
    }
    bool operator()(const std::vector<std::pair<QString, QVariant>> &params)
    {
        // Values of the previous candidate are dropped first, so a call must pass every parameter
        // the SQL names.
        m_st.clearParams();
        for (const auto &[name, value] : params)
            m_st.setParam(name, value);
        m_st.execute(m_tr);
        const bool found = m_st.fetch();
        // The first row settles the question. The cursor is closed at once, so that the same
        // statement can be executed again for the next candidate.
        if (m_st.isCursorOpen()) m_st.closeCursor();
        return found;
    }

private:
    // Held by reference: the transaction has to outlive this object.
    TFbTransaction &m_tr;
    TFbStatement m_st;
};

} // namespace

// The numbers are looked up in the dataset's own transaction, started when needed, so rows written
// there but not yet committed count as taken too.
TFbTransaction &TAflevDMod::numberingTransaction(TDataSet &ds) const
{
    TFbTransaction &tr = ds.Transaction();
    tr.ensureStarted();
    return tr;
}

// Takes the last number of this agent and transaction type, raises it and tests each result
// against the letters of the same agent and type. Two agents can therefore hold the same number.
QString TAflevDMod::NextKoopbriefNr(int VerkoopInkoopIndex)
{
    // 0 stands for no agent, also when the letters are closed or empty. The SQL turns a null
    // AGENTPARTY into the same 0, so both sides match.
    qint64 agentParty = 0;
    if (qryKBrieven->Active() && !qryKBrieven->IsEmpty())
        agentParty = qryKBrieven->FieldByName(QStringLiteral("AGENTPARTY"))->AsLargeInt();
    TFbTransaction &tr = numberingTransaction(*qryKBrieven);

    // The most recently dated letter gives the number; of letters of one date the last made.
    const QVariant last =
        TFbStatement::selectValue(tr,
                                  QStringLiteral("SELECT FIRST 1 KOOPBRIEFNR FROM KBRIEVEN\n"
                                                 "  WHERE (COALESCE(AGENTPARTY,0) =:AGENTPARTY)\n"
                                                 "    AND (TRANSACTIONTYPE=:TRANSACTIONTYPE)\n"
                                                 "ORDER BY ORDERDATETIME DESC, ID DESC"),
                                  {{QStringLiteral("AGENTPARTY"), QVariant::fromValue<qlonglong>(agentParty)},
                                   {QStringLiteral("TRANSACTIONTYPE"), VerkoopInkoopIndex}});

    TExistsQuery taken(
        tr, QStringLiteral("SELECT KOOPBRIEFNR FROM KBRIEVEN\n"
                           " WHERE (KOOPBRIEFNR = :NEWNAME) AND (TRANSACTIONTYPE=:TRANSACTIONTYPE) "
                           "AND (COALESCE(AGENTPARTY,0)=:AGENTPARTY)"));
    QVariant number = last.isValid() ? last.toString() : QString();
    // The number is raised before it is tested, so the last number itself is not offered. A taken
    // candidate is the start of the next step, and at most NumberSearchLimit candidates are looked
    // up.
    for (int attempt = 0;; ++attempt) {
        IncrementNameSuffix(number, QString(), KoopbriefNrLength, true);
        const QString candidate = number.toString();
        if (attempt >= NumberSearchLimit || candidate.size() > KoopbriefNrLength)
            throw EQuivaneError(QStringLiteral("Error QVP 1"),
                                QStringLiteral("Geen vrij koopbriefnummer gevonden na \"%1\".\r\n"
                                               "Geef de koopbrief zelf een nummer.")
                                    .arg(last.toString()));
        if (!taken({{QStringLiteral("NEWNAME"), candidate},
                    {QStringLiteral("TRANSACTIONTYPE"), VerkoopInkoopIndex},
                    {QStringLiteral("AGENTPARTY"), QVariant::fromValue<qlonglong>(agentParty)}}))
            return candidate;
    }
}

// Leaves the result in NextNotaNr instead of returning it. When no free number is found the
// exception comes before that assignment, so NextNotaNr keeps its former value.
void TAflevDMod::GetNextNotaValues(int /*aQVMASTERID*/, int aTransactionType)
{
    TFbTransaction &tr = numberingTransaction(*qryKBriefNotas);
    const QVariant last = TFbStatement::selectValue(
        tr,
        QStringLiteral(
            "SELECT FIRST 1 NOTANR FROM LEVNOTAS WHERE (COALESCE(TRANSACTIONTYPE,0)=:aTRANSACTIONTYPE) "
            "ORDER BY LEVDATE DESC, ID DESC"),
        {{QStringLiteral("aTRANSACTIONTYPE"), aTransactionType}});
    const QString lastNumber = last.isValid() ? last.toString() : QString();
    // IncrementDocumentNumber gives letters back in upper case. Upper() on the column makes a
    // stored "a12" count as taken for the candidate "A12".
    TExistsQuery taken(
        tr,
        QStringLiteral("SELECT NOTANR FROM LEVNOTAS WHERE (COALESCE(TRANSACTIONTYPE,0)=:aTRANSACTIONTYPE) "
                       "AND (Upper(NOTANR)=:NOTANR)"));
    QString number = lastNumber;
    for (int attempt = 0;; ++attempt) {
        // Without an earlier note the start is empty, which counts as "0", so the first candidate
        // is "1".
        number = IncrementDocumentNumber(number, 1, NotaNrLength);
        if (attempt >= NumberSearchLimit || number.size() > NotaNrLength)
            throw EQuivaneError(QStringLiteral("Error QVP 2"),
                                QStringLiteral("Geen vrij notanummer gevonden na \"%1\".\r\n"
                                               "Geef de nota zelf een nummer.")
                                    .arg(lastNumber));
        if (!taken(
                {{QStringLiteral("aTRANSACTIONTYPE"), aTransactionType}, {QStringLiteral("NOTANR"), number}}))
            break;
    }
    NextNotaNr = number;
}

// Raises the last run of digits and keeps the text around it, in upper case. "2023-045b" splits
// into "2023-", "045" and "b"; 45 becomes 46, is padded to three digits and gives "2023-046B". An
// empty result means that no number could be formed.
QString TAflevDMod::IncrementDocumentNumber(const QString &number, int increment, int maxLength)
{
    const QString work = number.isEmpty() ? QStringLiteral("0") : number.trimmed();
    if (work.isEmpty()) return {};
    // The numeric part: the last run of digits (position 1 when no later character is one).
    int end = int(work.size()) - 1;
    while (end > 0 && !isDigit(work[end]))
        --end;
    int start = end;
    while (start > 0 && isDigit(work[start - 1]))
        --start;
    const QString run = work.mid(start, end - start + 1);
    QString prefix = work.left(start).toUpper();
    const QString suffix = work.mid(end + 1).toUpper();
    const int width = int(run.size());

    bool ok = false;
    const int value = run.toInt(&ok); // no digit, or too long for a 32-bit number: no number
    if (!ok || !isDigit(run[0])) return {};
    // Added in 64 bits, as the largest 32-bit value plus an increment would overflow an int.
    const qint64 raised = qint64(value) + increment;
    if (raised < 0) return {};

    QString digits = QString::number(raised);
    // Leading zeros are kept: the number does not get narrower than the run it came from.
    if (digits.size() < width) digits = QString(width - digits.size(), QLatin1Char('0')) + digits;
    // Room for the number between prefix and suffix; beyond it the number wraps.
    const int room = maxLength - int(prefix.size()) - int(suffix.size());
    // With room left the number grows: "A99" becomes "A100". Without room it keeps its old width
    // and loses the front digit: "AZ99999999" with a maximum of 10 has room for 8, so 100000000 is
    // cut to "00000000".
    if (digits.size() > room) digits = digits.right(width);

    // The digits are worth less than the raised number just when the cut above dropped a front
    // digit. In "AZ99999999" the "Z" then becomes "A" and the "A" becomes "B", giving
    // "BA00000000".
    if (digits.toLongLong() < raised) {
        // Carry into the prefix: trailing "Z"s become "A" (a "Z" in front stays), the
        // character before them goes up by one.
        int i = int(prefix.size()) - 1;
        while (i >= 0 && prefix[i] == QLatin1Char('Z')) {
            if (i > 0) prefix[i] = QLatin1Char('A');
            --i;
        }
        if (i >= 0) {
            const char16_t code = prefix[i].unicode();
            if (code < std::numeric_limits<char16_t>::max()) prefix[i] = QChar(char16_t(code + 1));
        }
    }
    return prefix + digits + suffix;
}

// Gives exactly L characters: "7" with L = 3 becomes "007", and "12345" keeps its last three,
// "345".
QString TAflevDMod::LeadingZeroFormat(const QString &S, int L)
{
    if (S.size() > L) return S.right(L);
    if (S.size() < L) return QString(L - S.size(), QLatin1Char('0')) + S;
    return S;
}
