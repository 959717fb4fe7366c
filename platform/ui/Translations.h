#pragma once
// The language of Qt's own dialogs and controls (file dialogs, message-box
// buttons, calendars): Qt's Dutch translations from the translations folder of
// the Qt installation, and the Dutch locale as the default for names of days
// and months. Numbers and dates the program writes follow its own format
// settings, not the locale.
class QCoreApplication;

// Installs the translations on the application (they live as long as it) and
// sets the default locale; false when Qt's Dutch translations are missing.
bool InstallDutchLanguage(QCoreApplication &app);
