#pragma once
// Dutch texts for the system's error numbers a user meets when a file cannot be
// written or read; other numbers keep the system's own text.
#include <QString>
#include <cerrno>
#include <cstring>

inline QString SystemErrorText(int err)
{
    switch (err) {
    case EPERM:
    case EACCES:
        return QStringLiteral("u heeft geen toestemming om hier te schrijven of te lezen");
    case EROFS:
        return QStringLiteral("de map staat op een schijf die alleen gelezen kan worden");
    case ENOSPC:
        return QStringLiteral("de schijf is vol");
    case EFBIG:
        return QStringLiteral("het bestand wordt groter dan hier mag");
    case ENOENT:
        return QStringLiteral("het bestand of de map bestaat niet");
    case EEXIST:
        return QStringLiteral("het bestand bestaat al");
    case ENOTDIR:
        return QStringLiteral("een deel van het pad is geen map");
    case EISDIR:
        return QStringLiteral("de naam is die van een map");
    case ENAMETOOLONG:
        return QStringLiteral("de naam is te lang");
    case EDQUOT:
        return QStringLiteral("uw schijfruimte (quota) is op");
    case EIO:
        return QStringLiteral("de schijf gaf een lees- of schrijffout");
    default:
        return QString::fromLocal8Bit(std::strerror(err));
    }
}

// The same for a text the system gave (QFile::errorString is the system's text).
inline QString SystemErrorText(const QString &systemText)
{
    for (int err :
         {EPERM, EACCES, EROFS, ENOSPC, EFBIG, ENOENT, EEXIST, ENOTDIR, EISDIR, ENAMETOOLONG, EDQUOT, EIO})
        if (systemText == QString::fromLocal8Bit(std::strerror(err))) return SystemErrorText(err);
    return systemText;
}
