#pragma once
// The role of an exchange, shared by the window and the stores.
#include <QString>

// The role of an exchange (its ordinal is the letters' TRANSACTIONTYPE: 0 sale, 1 purchase).
enum TEDIbulbTransActionType : int
{
    ttSELLER,
    ttBUYER,
};
// The role in log lines: "Inkoop" for the buyer role, "Verkoop" else.
QString EDIbulbRoleText(TEDIbulbTransActionType role);
