/*
 * Switches the default locale to Dutch and loads Qt's own Dutch texts into the application.
 */
#include "platform/ui/Translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

bool InstallDutchLanguage(QCoreApplication &app)
{
    const QLocale dutch(QLocale::Dutch, QLocale::Netherlands);
    // Done before loading, so the locale stays Dutch even when false is returned.
    QLocale::setDefault(dutch);
    auto *qt = new QTranslator(&app);
    if (!qt->load(dutch, QStringLiteral("qtbase"), QStringLiteral("_"),
                  QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete qt;
        return false;
    }
    QCoreApplication::installTranslator(qt);
    return true;
}
