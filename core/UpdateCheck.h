#pragma once
// The program-update check: where the update information lives, how it is
// read and what the update window says of it.

#include "core/RegForm.h"

#include <QByteArray>
#include <QString>

class TUpdateCheck
{
public:
    // The path of the update information on the maker's web server.
    static QString InfoPath() { return QStringLiteral("/dl/UpdateInfo_16.ini"); }
    // The maker's web server: setting "UpdateBaseUrl", else the build's
    // address (none unless the build names one).
    static QString BaseUrl();
    // Whether the web server is reached over https (the only one used).
    static bool IsHttpsUrl(const QString &baseUrl);
    // The address of the update information; empty without a web server.
    static QString InfoUrl(const QString &baseUrl);

    // "FileVersion" of section "Quivane" of the INI text; empty when either is
    // missing or the value is not four numbers separated by dots.
    static QString FileVersionOfIni(const QByteArray &ini);
    static bool IsFileVersion(const QString &version);
    // Whether the offered version is a newer one (minor or major).
    static bool IsNewer(TVersionCompare compare)
    {
        return compare == TVersionCompare::vcNewerMinorVersion ||
               compare == TVersionCompare::vcNewerMajorVersion;
    }

    // The texts of the update window for a newer minor or major version.
    static QString UpdateText(bool major, const QString &newVersion, const QString &currentVersion,
                              const QString &makerSite);
    static QString NoUpdateText(const QString &applicName, const QString &currentVersion);
};
