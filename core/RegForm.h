#pragma once
#include "components/PXReg.h"

#include <QList>
#include <QObject>
#include <QString>

class QComboBox;

enum class TVersionCompare
{
    vcOlderMajorVersion,
    vcOlderMinorVersion,
    vcEqualVersion,
    vcNewerMinorVersion,
    vcNewerMajorVersion
};

// Holder of the program's settings store, never shown. Creating it sets up
// the store, brings the settings of earlier versions over once and notes
// whether the program file changed since the previous start.
class TRegForm : public QObject
{
    Q_OBJECT
public:
    explicit TRegForm(QObject *owner = nullptr);
    ~TRegForm() override;

    // The settings store: HKCU\Software\Holmarune\Quivane\16.0, reads falling
    // back to the same key machine-wide.
    TPXRegistry *Reg;

    QString ApplicDisplayName;
    // The setting "Version" as found at start, before it is rewritten.
    QString TheVersion;
    bool FileVersionChanged = false;

    // Stored passwords: hexadecimal cipher text under regKey.
    QString GetEDIPassWordFromReg(const QString &regKey);
    void SetEDIPassWordToReg(const QString &password, const QString &regKey);

    // majorVersion: the number before the first "."; otherwise a.b.c.d
    // weighted 1000000, 10000, 100 and 1.
    static int VersionInteger(const QString &vstr, bool majorVersion);
    static TVersionCompare CompareFileVersionStrings(const QString &vstrnew, const QString &vstrcur);

    // Combo boxes that remember their text and last ten entries
    // (aKeyName, aKeyName_0 ... aKeyName_9).
    void WriteComboBoxTextAndHistoryItemsToReg(QComboBox *aComboBox, const QString &aKeyName);
    void ReadComboBoxTextAndHistoryItemsFromReg(QComboBox *aComboBox, const QString &aKeyName,
                                                const QString &sdefaulttext);
    static void ComboBoxExitHistoryListUpdate(QComboBox *aComboBox);

    // The installation's key of the password cipher: 32 hexadecimal digits
    // (128 random bits), value "PasswordStoreKey" of Software\Holmarune\Quivane
    // (no version level), taken from the machine-wide settings when the
    // installer put one there, else from the user's settings, where the first
    // use makes a random one. It lies outside the version key, so it is neither
    // exported into backups nor lost when the settings version changes. The
    // 8-digit key of older versions serves until the next start replaces it.
    static QString PasswordStoreKey();
    // The 8-digit key that a start replaced, kept beside the new one so that
    // backups made under it still give their passwords; empty when none.
    static QString PreviousPasswordStoreKey();

    // A password kept enciphered in the settings. marker: for one that older
    // versions kept in clear, the setting that says it is enciphered (empty:
    // always enciphered). label: what messages call it.
    struct TStoredPassword
    {
        QString name;
        QString marker;
        QString label;
    };
    static const QList<TStoredPassword> &StoredPasswords();
    // The passwords with a marker that an older version left in clear.
    static QStringList ClearPasswords(TPXRegistry &reg);
    // Enciphers them under the current key, in one write (ERegistryException
    // when it cannot be written).
    static void EncipherClearPasswords(TPXRegistry &reg);
    // The settings export of a backup (TPXRegistry::WriteRegValuesToIniFile)
    // with no password in clear: those are enciphered first, and one that
    // cannot be is left out.
    static bool ExportSettingsWithoutClearPasswords(TPXRegistry &reg, const QString &section,
                                                    const QString &iniFileName);

    // Tells the user once that the settings file was damaged and has been set
    // aside (the settings start again from their defaults).
    static void ReportDamagedSettings();

private:
    void FormCreate();
    void RenewPasswordStoreKey();
};

// The program's one instance (set by the start-up).
extern TRegForm *RegForm;

// The program's settings store for modules without a window: RegForm's, else
// (a module made on its own) a store on the same key.
TPXRegistry &AppSettings();
