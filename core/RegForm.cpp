/*
 * Holds the program's settings and the key under which the stored passwords are enciphered.
 * Constructing the form sets up Reg and runs FormCreate, which first brings over values of earlier
 * versions, then renews a short key and enciphers passwords still in clear text; the password
 * steps come last because they work on the values brought over. Getting and setting a password
 * goes through PasswordStoreKey, which makes a key when there is none. Changes that belong
 * together are made inside a TSettingsUpdate and end with its commit. The rest compares version
 * strings and keeps combo box histories.
 */
#include "core/RegForm.h"

#include "core/QVglobal.h"
#include "core/QVutilUnit.h"
#include "platform/format/FormatSettings.h"
#include "platform/registry/IniFile.h"
#include "platform/registry/SettingsHive.h"
#include "platform/ui/Message.h"

#include <QDir>

#include <QComboBox>

// The constructor does not set this pointer; until it is assigned, AppSettings returns its own
// fallback.
TRegForm *RegForm = nullptr;

namespace {

const QString kPasswordStoreKeyName = QStringLiteral("PasswordStoreKey");
const QString kPreviousKeyName = QStringLiteral("PasswordStoreOldKey");
// 16 bytes are 128 bits, written as 32 hexadecimal digits.
constexpr int kStoreKeyBytes = 16;
const int kHistoryItems = 10;

// True for an empty text as well, so callers check the length too.
bool isHexText(const QString &s)
{
    for (QChar c : s) {
        const bool hex = (c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
                         (c >= QLatin1Char('a') && c <= QLatin1Char('f')) ||
                         (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
        if (!hex) return false;
    }
    return true;
}

// The key of older versions: 8 hexadecimal digits, 32 bits.
bool isShortKey(const QString &s)
{
    return s.size() == 8 && isHexText(s);
}

// A key of at least 128 bits (an installer may give a longer one).
bool isFullKey(const QString &s)
{
    // Accepts 32 to 256 digits. The cipher hashes the key as text and does not turn it into bytes,
    // so an odd length works, and the same digits in another letter case are a different key.
    return s.size() >= qsizetype(2) * kStoreKeyBytes && s.size() <= 256 && isHexText(s);
}

// A value of Software\Holmarune\Quivane itself, under one root only.
QString keyValue(TRegistryHive root, const QString &name)
{
    // A store of its own, so that Reg keeps its root and version while the key is read.
    TPXRegistry store;
    store.Company = MakerName;
    store.ApplicName = AppNameStr;
    store.setAppRootKey(root);
    return store.ReadString(name, QString()).trimmed();
}

// Writes under the current user, which needs no administrator rights. A full machine-wide key
// still wins when storedKey reads it back.
void writeUserKeyValue(const QString &name, const QString &value)
{
    TPXRegistry store;
    store.Company = MakerName;
    store.ApplicName = AppNameStr;
    store.setAppRootKey(TRegistryHive::rhCurrentUser);
    store.WriteString(name, value);
}

// The key in use, of either form; empty when none is stored yet. A full key
// wins over a short one, the machine-wide over the user's.
QString storedKey()
{
    // Both full checks come before the short ones because RenewPasswordStoreKey writes the new key
    // for the user only. With a short machine-wide key left in place, the user's full key must
    // win, or the renewed passwords would be read with the old key.
    QString machine = keyValue(TRegistryHive::rhLocalMachine, kPasswordStoreKeyName);
    if (isFullKey(machine)) return machine;
    QString user = keyValue(TRegistryHive::rhCurrentUser, kPasswordStoreKeyName);
    if (isFullKey(user)) return user;
    if (isShortKey(machine)) return machine;
    if (isShortKey(user)) return user;
    return QString();
}

int numberOr0(const QString &s)
{
    return StrToIntDef(s, 0);
}

} // namespace

// Reg is a child of the form and goes with it. FormCreate comes last because it already reads
// through Reg and needs the root and company set.
TRegForm::TRegForm(QObject *owner) : QObject(owner), Reg(new TPXRegistry(this))
{
    setObjectName(QStringLiteral("RegForm"));
    Reg->setObjectName(QStringLiteral("Reg"));
    Reg->setAppRootKey(TRegistryHive::rhCurrentUser);
    Reg->Company = MakerName;
    Reg->RevertHKCUtoHKLMifnotfound = true;
    FormCreate();
}

TRegForm::~TRegForm()
{
    // Only when it points to this form, so destroying a second one leaves the global alone.
    if (RegForm == this) RegForm = nullptr;
}

void TRegForm::FormCreate()
{
    Reg->setAppRootKey(TRegistryHive::rhCurrentUser);
    Reg->Version = SettingsVersion;
    Reg->ApplicName = AppNameStr;
    ApplicDisplayName = Reg->ApplicName;

    // Both values are read before the new ones are written below; afterwards the previous file
    // version would be lost and FileVersionChanged would be false at every start.
    TheVersion = Reg->ReadString(QStringLiteral("Version"), QString());
    PrevFileVersion = Reg->ReadString(QStringLiteral("FileVersionString"), QString());
    FileVersionChanged = ExeFileVersion != PrevFileVersion;
    try {
        // The version move and the file version go to the settings file in one write.
        TSettingsUpdate update(TRegistry::HiveOf(TRegRoot::CurrentUser));
        if (TheVersion != SettingsVersion) {
            // Values already in the current key win over 15.0, and 15.0 over 14.0 (or 12.0).
            Reg->MoveVersion(QStringLiteral("15.0"));
            // 12.0 is tried only when moving 14.0 reports false.
            if (!Reg->MoveVersion(QStringLiteral("14.0"))) Reg->MoveVersion(QStringLiteral("12.0"));
            Reg->WriteString(QStringLiteral("Version"), SettingsVersion);
        }
        Reg->WriteString(QStringLiteral("FileVersionString"), ExeFileVersion);
        update.commit();
    } catch (const EQuivaneError &e) {
        // The program runs on with the settings in memory.
        ShowError(e.message());
    }
    // A try block of its own, so a failed version move does not hold up the passwords. Renewing
    // goes first: clear passwords are then enciphered once, under the full key, and not under a
    // short one that is about to be replaced.
    try {
        RenewPasswordStoreKey();
        EncipherClearPasswords(*Reg);
    } catch (const EQuivaneError &e) {
        // The old key still reads and writes the passwords.
        ShowError(e.message());
    }
}

void TRegForm::ReportDamagedSettings()
{
    const QString aside = TRegistry::HiveOf(TRegRoot::CurrentUser).takeDamagedCopy();
    // An empty path means there is no damaged copy to report.
    if (aside.isEmpty()) return;
    MessageDlg(
        QStringLiteral("Het bestand met de instellingen was beschadigd. De instellingen zijn teruggezet "
                       "naar de standaardwaarden.\r\nDe beschadigde kopie staat in \"%1\".")
            .arg(QDir::toNativeSeparators(aside)),
        TMsgDlgType::mtWarning, mbOK);
}

// Ask for the settings again instead of keeping the reference: it belongs to the form while there
// is one and to the static fallback otherwise.
TPXRegistry &AppSettings()
{
    if (RegForm && RegForm->Reg) return *RegForm->Reg;
    static TPXRegistry fallback;
    fallback.Company = MakerName;
    fallback.ApplicName = QStringLiteral("Quivane");
    fallback.Version = SettingsVersion;
    fallback.RevertHKCUtoHKLMifnotfound = true;
    return fallback;
}

// Returns a stored key of either form as it is. A short one is not replaced here, because the
// passwords under it would have to change along with it; RenewPasswordStoreKey does that.
QString TRegForm::PasswordStoreKey()
{
    QString key = storedKey();
    if (!key.isEmpty()) return key;
    const QString made = RandomHexText(kStoreKeyBytes);
    writeUserKeyValue(kPasswordStoreKeyName, made);
    // Another start may have made one at the same moment: use what is stored.
    const QString stored = storedKey();
    return stored.isEmpty() ? made : stored;
}

QString TRegForm::PreviousPasswordStoreKey()
{
    const QString key = keyValue(TRegistryHive::rhCurrentUser, kPreviousKeyName);
    // RenewPasswordStoreKey puts only short keys here, so any other value counts as no previous
    // key.
    return isShortKey(key) ? key : QString();
}

// The second field names a yes/no value that tells whether the password is enciphered; where it is
// empty, the password counts as enciphered. Renewing and enciphering both go by this list, so an
// enciphered password missing from it would stay under the old key after a renewal.
const QList<TRegForm::TStoredPassword> &TRegForm::StoredPasswords()
{
    static const QList<TStoredPassword> passwords{
        {QStringLiteral("SMTPpassword"), QString(), QStringLiteral("uitgaande e-mail (SMTP)")},
        {QStringLiteral("EDIPassword"), QString(), QStringLiteral("inkomende e-mail (POP)")},
        {QStringLiteral("KR_PW"), QStringLiteral("KR_PWEnc"), QStringLiteral("ketenregistratie (KRE)")},
        {QStringLiteral("ServerPassWord"), QStringLiteral("ServerPassWordEnc"),
         QStringLiteral("database server")},
        {QStringLiteral("CodelistFtpPassword"), QString(), QStringLiteral("codelijsten (FTP)")},
    };
    return passwords;
}

// A short key of older versions is replaced by a random full one. The
// passwords enciphered again under it, the new key and the old one (kept for
// backups made under it) go to the settings file in one write: a crash
// leaves either the old state or the new one.
void TRegForm::RenewPasswordStoreKey()
{
    const QString old = storedKey();
    if (!isShortKey(old)) return;
    // Drawn before the update is opened, so a failing random source leaves the settings as they
    // were.
    const QString key = RandomHexText(kStoreKeyBytes);
    TSettingsUpdate update(TRegistry::HiveOf(TRegRoot::CurrentUser));
    for (const TStoredPassword &p : StoredPasswords()) {
        // Marked as still in clear text: deciphering it would spoil it. EncipherClearPasswords
        // takes care of it afterwards.
        if (!p.marker.isEmpty() && !Reg->ReadBool(p.marker, false)) continue;
        const QString stored = Reg->ReadString(p.name, QString()).trimmed();
        if (stored.isEmpty()) continue;
        Reg->WriteString(p.name, EncryptStringHex(DecryptStringHex(stored, old), key));
    }
    writeUserKeyValue(kPreviousKeyName, old);
    writeUserKeyValue(kPasswordStoreKeyName, key);
    update.commit();
}

// Lists passwords that have a marker, are not marked as enciphered and are not empty. Those
// without a marker do not appear.
QStringList TRegForm::ClearPasswords(TPXRegistry &reg)
{
    QStringList names;
    for (const TStoredPassword &p : StoredPasswords())
        if (!p.marker.isEmpty() && !reg.ReadBool(p.marker, false) &&
            !reg.ReadString(p.name, QString()).isEmpty())
            names << p.name;
    return names;
}

void TRegForm::EncipherClearPasswords(TPXRegistry &reg)
{
    const QStringList names = ClearPasswords(reg);
    if (names.isEmpty()) return;
    // Fetched before the update is opened, because this may itself store a new key; the key is
    // then written before any password depends on it. With nothing to encipher the function has
    // already returned and makes no key.
    const QString key = PasswordStoreKey();
    TSettingsUpdate update(TRegistry::HiveOf(TRegRoot::CurrentUser));
    for (const TStoredPassword &p : StoredPasswords()) {
        if (!names.contains(p.name)) continue;
        // The server password is used as stored; the others were read trimmed.
        QString clear = reg.ReadString(p.name, QString());
        if (p.name != QLatin1String("ServerPassWord")) clear = clear.trimmed();
        // A value of only blanks is trimmed to nothing, except for the server password, and stays
        // an empty text after enciphering.
        reg.WriteString(p.name, EncryptStringHex(clear, key));
        // Value and marker belong in the same update. An enciphered value without its marker would
        // be enciphered a second time at the next start; a marker on a clear value would have it
        // deciphered into nonsense.
        reg.WriteBool(p.marker, true);
    }
    update.commit();
}

bool TRegForm::ExportSettingsWithoutClearPasswords(TPXRegistry &reg, const QString &section,
                                                   const QString &iniFileName)
{
    try {
        EncipherClearPasswords(reg);
    } catch (const EQuivaneError &) {
        // left out of the export below
    }
    // Asked after the attempt, so it names just the passwords that are still clear; normally there
    // are none and the export stays complete.
    const QStringList clear = ClearPasswords(reg);
    TIniFile ini(iniFileName);
    if (!reg.WriteRegValuesToIniFile(section, ini)) return false;
    if (clear.isEmpty()) return true;
    QStringList idents;
    // The names are collected first, so deleting does not disturb the list being walked.
    ini.ReadSection(section, idents);
    for (const QString &ident : std::as_const(idents)) {
        // "name [type] "
        const QString name = ident.section(QStringLiteral(" ["), 0, 0);
        // The name is the part before " [", so "KR_PW [x] " gives "KR_PW". Case is ignored because
        // registry names do not distinguish it, and the deletion uses the full entry as it stands
        // in the file.
        if (clear.contains(name, Qt::CaseInsensitive)) ini.DeleteKey(section, ident);
    }
    return true;
}

QString TRegForm::GetEDIPassWordFromReg(const QString &regKey)
{
    const QString stored = Reg->ReadString(regKey, QString()).trimmed();
    // An empty value returns before a key is asked for, so reading an unset password does not
    // create one.
    if (stored.isEmpty()) return QString();
    return DecryptStringHex(stored, PasswordStoreKey());
}

void TRegForm::SetEDIPassWordToReg(const QString &password, const QString &regKey)
{
    // Trimmed before enciphering. An empty password is stored as an empty text, which
    // GetEDIPassWordFromReg reads back as empty.
    Reg->WriteString(regKey, EncryptStringHex(password.trimmed(), PasswordStoreKey()));
}

int TRegForm::VersionInteger(const QString &vstr, bool majorVersion)
{
    const auto part = [](const QString &s) {
        const qsizetype dot = s.indexOf(QLatin1Char('.'));
        return dot > 0 ? s.left(dot) : s;
    };
    if (majorVersion) return numberOr0(part(vstr));

    static const int weights[] = {1000000, 10000, 100, 1};
    QString rest = vstr;
    quint32 sum = 0; // wraps like the 32-bit sum it stands for
    for (int w : weights) {
        sum += quint32(numberOr0(part(rest))) * quint32(w);
        const qsizetype dot = rest.indexOf(QLatin1Char('.'));
        if (dot >= 0) rest = rest.mid(dot + 1);
    }
    return int(sum);
}

TVersionCompare TRegForm::CompareFileVersionStrings(const QString &vstrnew, const QString &vstrcur)
{
    const int majorNew = VersionInteger(vstrnew, true);
    const int majorCur = VersionInteger(vstrcur, true);
    if (majorNew > majorCur) return TVersionCompare::vcNewerMajorVersion;
    if (majorNew < majorCur) return TVersionCompare::vcOlderMajorVersion;
    const int vNew = VersionInteger(vstrnew, false);
    const int vCur = VersionInteger(vstrcur, false);
    if (vNew > vCur) return TVersionCompare::vcNewerMinorVersion;
    if (vNew < vCur) return TVersionCompare::vcOlderMinorVersion;
    return TVersionCompare::vcEqualVersion;
}

// The box's text goes under the key name itself and the items under the name with _0 to _9 added,
// the same names ReadComboBoxTextAndHistoryItemsFromReg uses.
void TRegForm::WriteComboBoxTextAndHistoryItemsToReg(QComboBox *aComboBox, const QString &aKeyName)
{
    Reg->WriteString(aKeyName, aComboBox->currentText());
    const int n = std::min(aComboBox->count(), kHistoryItems);
    for (int i = 0; i < n; ++i)
        Reg->WriteString(aKeyName + QLatin1Char('_') + QString::number(i), aComboBox->itemText(i));
}

void TRegForm::ReadComboBoxTextAndHistoryItemsFromReg(QComboBox *aComboBox, const QString &aKeyName,
                                                      const QString &sdefaulttext)
{
    const QString text = Reg->ReadString(aKeyName, sdefaulttext);
    aComboBox->clear();
    // All ten places are tried and empty ones skipped, so a gap does not end the list. A box that
    // is not editable can show only a listed item: when the text is not among them, findText gives
    // -1 and nothing is selected.
    for (int i = 0; i < kHistoryItems; ++i) {
        const QString item = Reg->ReadString(aKeyName + QLatin1Char('_') + QString::number(i), QString());
        if (!item.isEmpty()) aComboBox->addItem(item);
    }
    // The list does not change the box's own text.
    if (aComboBox->isEditable())
        aComboBox->setEditText(text);
    else
        aComboBox->setCurrentIndex(aComboBox->findText(text));
}

// Puts a newly typed text at the top of the history. Blank texts are ignored, and one already
// listed, in whatever letter case, keeps its place.
void TRegForm::ComboBoxExitHistoryListUpdate(QComboBox *aComboBox)
{
    // Taken before the list changes, because removing or inserting items can change what the box
    // shows; an editable box gets it back at the end.
    const QString text = aComboBox->currentText();
    if (text.trimmed().isEmpty()) return;
    for (int i = 0; i < aComboBox->count(); ++i)
        if (aComboBox->itemText(i).compare(text, Qt::CaseInsensitive) == 0) return;
    // The last item makes room before the insertion, so a full list of ten stays at ten.
    if (aComboBox->count() >= kHistoryItems) aComboBox->removeItem(aComboBox->count() - 1);
    aComboBox->insertItem(0, text);
    if (aComboBox->isEditable()) aComboBox->setEditText(text);
}
