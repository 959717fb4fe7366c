/*
 * Sorts engine errors by the codes of their status vector, so that callers need not read message
 * text. A code counts wherever it stands in the vector, not just first, because the engine can put
 * a general code ahead of the specific one. Where a code alone says too little, its own arguments
 * or the errno values decide. The classes overlap: isc_io_open_err with ENOENT is both a missing
 * object and a missing database file, so the order in which a caller asks matters.
 */
#include "platform/fb/FbError.h"

#include <firebird/Interface.h>

#include <cerrno>
#include <initializer_list>

// info is copied, not moved: the message argument refers to info.engineText, and a move would
// empty that text before the base class reads it.
EFbError::EFbError(TFbStatusInfo info) : EFbError(info, info.engineText) {}

EFbError::EFbError(TFbStatusInfo info, const QString &message)
    : EQuivaneError(message), m_info(std::move(info))
{
}

EFbError EFbError::clientError(const QString &text)
{
    // No gds code is set, so gdsCode() gives 0 and every classification answers false.
    TFbStatusInfo info;
    info.engineText = text;
    return EFbError(info);
}

namespace {
bool anyOf(const EFbError &e, std::initializer_list<qint64> codes)
{
    for (qint64 c : codes)
        if (e.hasCode(c)) return true;
    return false;
}

// String arguments of the first of the codes present in the vector.
QStringList argsOf(const TFbStatusInfo &info, std::initializer_list<qint64> codes)
{
    // The vector's order decides, not the list's: with isc_no_dup before isc_unique_key_violation,
    // the arguments of isc_no_dup are returned, even if they are empty.
    for (int i = 0; i < info.gdsCodes.size(); ++i)
        for (qint64 c : codes)
            if (info.gdsCodes[i] == c && i < info.codeArgs.size()) return info.codeArgs[i];
    return {};
}
} // namespace

bool EFbError::isUniqueViolation() const
{
    return anyOf(*this, {isc_unique_key_violation, isc_no_dup});
}

bool EFbError::isForeignKeyViolation() const
{
    return hasCode(isc_foreign_key);
}

bool EFbError::isForeignKeyTargetMissing() const
{
    return isForeignKeyViolation() && hasCode(isc_foreign_key_target_doesnt_exist);
}

bool EFbError::isForeignKeyReferencesPresent() const
{
    return isForeignKeyViolation() && hasCode(isc_foreign_key_references_present);
}

bool EFbError::isLockConflict() const
{
    return anyOf(*this, {isc_lock_conflict, isc_update_conflict, isc_deadlock, isc_lock_timeout});
}

bool EFbError::isConnectionLost() const
{
    return anyOf(*this, {isc_network_error, isc_net_read_err, isc_net_write_err, isc_shutdown,
                         isc_att_shutdown, isc_conn_lost, isc_lost_db_connection});
}

bool EFbError::isStringTruncation() const
{
    return hasCode(isc_string_truncation);
}

bool EFbError::truncationLengths(qint64 &allowed, qint64 &actual) const
{
    // Numbers {10, 14} stored with isc_trunc_limits give allowed 10 and actual 14. On false both
    // outputs keep their old values.
    for (int i = 0; i < m_info.gdsCodes.size() && i < m_info.codeNumbers.size(); ++i)
        if (m_info.gdsCodes[i] == isc_trunc_limits && m_info.codeNumbers[i].size() >= 2) {
            allowed = m_info.codeNumbers[i][0];
            actual = m_info.codeNumbers[i][1];
            return true;
        }
    return false;
}

bool EFbError::isCheckViolation() const
{
    return hasCode(isc_check_constraint);
}

bool EFbError::isNotNullViolation() const
{
    // A NOT NULL violation is a validation error whose value argument is the
    // engine's null marker.
    static const QString nullMarker = QStringLiteral("*** null ***");
    // The rejected value is the last argument, after the column's name where there is one.
    const QStringList args = argsOf(m_info, {isc_not_valid_for, isc_not_valid_for_var, isc_not_valid});
    return !args.isEmpty() && args.last() == nullMarker;
}

bool EFbError::isObjectMissing() const
{
    return anyOf(*this, {isc_dsql_relation_err, isc_dsql_field_err, isc_dsql_procedure_err,
                         isc_dsql_function_err, isc_gennotdef, isc_io_open_err});
}

bool EFbError::isDatabaseFileMissing() const
{
    return anyOf(*this, {isc_io_open_err, isc_io_error}) &&
           (m_info.osErrors.contains(ENOENT) || m_info.osErrors.contains(ENOTDIR));
}

bool EFbError::isDatabaseFileDamaged() const
{
    if (anyOf(*this, {isc_bad_db_format, isc_wrong_ods, isc_bad_checksum, isc_db_corrupt, isc_bug_check,
                      isc_io_read_err, isc_badpage, isc_page_type_err}))
        return true;
    // A failed "read" of the file, e.g. one shorter than its first page.
    return argsOf(m_info, {isc_io_error}).value(0) == QLatin1String("read");
}

bool EFbError::isDatabaseReadOnly() const
{
    // The second argument is the kind of object refused; without this test a missing right on a
    // table would count too.
    if (hasCode(isc_no_priv) && argsOf(m_info, {isc_no_priv}).value(1) == QLatin1String("database"))
        return true;
    return anyOf(*this, {isc_io_open_err, isc_io_error, isc_io_access_err}) &&
           (m_info.osErrors.contains(EACCES) || m_info.osErrors.contains(EPERM) ||
            m_info.osErrors.contains(EROFS));
}

QString EFbError::constraintName() const
{
    const QStringList args =
        argsOf(m_info, {isc_unique_key_violation, isc_no_dup, isc_foreign_key, isc_check_constraint});
    return args.isEmpty() ? QString() : args.first();
}

QString EFbError::tableName() const
{
    // isc_no_dup is left out because it names an index and no table.
    const QStringList args =
        argsOf(m_info, {isc_unique_key_violation, isc_foreign_key, isc_check_constraint});
    return args.size() < 2 ? QString() : args.at(1);
}
