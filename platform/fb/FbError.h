#pragma once
#include "platform/base/Errors.h"

#include <QList>
#include <QString>
#include <QStringList>

// What the engine reported: the status vector taken apart.
struct TFbStatusInfo
{
    QList<qint64> gdsCodes;      // every isc_arg_gds code, in order (first = primary)
    QStringList stringArgs;      // every string argument, in order
    QList<QStringList> codeArgs; // the string arguments of each gds code
    QList<qint64> numberArgs;
    QList<QList<qint64>> codeNumbers; // the number arguments of each gds code
    QList<qint64> osErrors;           // errno values the engine passed on (isc_arg_unix)
    int sqlCode = 0;                  // legacy SQLCODE (isc_sqlcode of the vector)
    QString sqlState;                 // five characters, empty when the engine gave none
    QString engineText;               // the engine's own full text, lines joined by "\n"
};

// An error of the Firebird engine or client. message() is the engine's text
// unless the connection's error hook gave another one (see TFbConnection).
class EFbError : public EQuivaneError
{
public:
    explicit EFbError(TFbStatusInfo info);
    EFbError(TFbStatusInfo info, const QString &message);
    // An error of this client layer itself (bad parameter name, no attachment...).
    static EFbError clientError(const QString &text);

    const TFbStatusInfo &status() const { return m_info; }
    qint64 gdsCode() const { return m_info.gdsCodes.isEmpty() ? 0 : m_info.gdsCodes.first(); }
    int sqlCode() const { return m_info.sqlCode; }
    const QString &sqlState() const { return m_info.sqlState; }
    const QString &engineText() const { return m_info.engineText; }
    bool hasCode(qint64 gdsCode) const { return m_info.gdsCodes.contains(gdsCode); }

    // Classification by the engine's error codes.
    bool isUniqueViolation() const; // unique or primary key
    bool isForeignKeyViolation() const;
    bool isForeignKeyTargetMissing() const;     // insert/update: referenced row does not exist
    bool isForeignKeyReferencesPresent() const; // delete/update: other rows refer to it
    bool isLockConflict() const;                // lock, update conflict, deadlock, lock time-out
    bool isConnectionLost() const;              // network error, shutdown, attachment gone
    bool isCheckViolation() const;
    bool isNotNullViolation() const;
    bool isObjectMissing() const;    // unknown table/column/procedure/generator, file not found
    bool isStringTruncation() const; // a text longer than its column or parameter
    // The database file does not exist (the engine could not find it).
    bool isDatabaseFileMissing() const;
    // The file is no database of this engine, or it is damaged: a wrong header
    // or structure version, a file shorter than its pages, a bad page.
    bool isDatabaseFileDamaged() const;
    // The engine may not write the database file (read-only file or folder).
    bool isDatabaseReadOnly() const;
    // The lengths in characters a truncation error names: the most allowed and
    // the text's; false when it names none.
    bool truncationLengths(qint64 &allowed, qint64 &actual) const;
    // Name of the violated constraint (unique, foreign key, check), or empty.
    QString constraintName() const;
    // Table named in a constraint violation, or empty.
    QString tableName() const;

private:
    TFbStatusInfo m_info;
};
