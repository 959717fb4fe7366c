#include "core/RegForm.h"

#include "core/QVglobal.h"
#include "core/QVutilUnit.h"
#include "platform/format/FormatSettings.h"
#include "platform/registry/SettingsHive.h"
#include "platform/ui/Message.h"

#include <QDir>

#include <QComboBox>
#include <QRandomGenerator>

TRegForm *RegForm = nullptr;

namespace {

const QString kPasswordStoreKeyName = QStringLiteral("PasswordStoreKey");
const int kHistoryItems = 10;

bool isStoreKey(const QString &s)
{
    if (s.size() != 8) return false;
    for (QChar c : s) {
        const bool hex = (c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
                         (c >= QLatin1Char('a') && c <= QLatin1Char('f')) ||
                         (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
        if (!hex) return false;
    }
    return true;
}

int numberOr0(const QString &s)
{
    return StrToIntDef(s, 0);
}

} // namespace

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
    if (RegForm == this) RegForm = nullptr;
}

void TRegForm::FormCreate()
{
    Reg->setAppRootKey(TRegistryHive::rhCurrentUser);
    Reg->Version = SettingsVersion;
    Reg->ApplicName = AppNameStr;
    ApplicDisplayName = Reg->ApplicName;

    TheVersion = Reg->ReadString(QStringLiteral("Version"), QString());
    PrevFileVersion = Reg->ReadString(QStringLiteral("FileVersionString"), QString());
    FileVersionChanged = ExeFileVersion != PrevFileVersion;
    try {
        // The version move and the file version go to the settings file in one write.
        TSettingsUpdate update(TRegistry::HiveOf(TRegRoot::CurrentUser));
        if (TheVersion != SettingsVersion) {
            // Values already in the current key win over 15.0, and 15.0 over 14.0 (or 12.0).
            Reg->MoveVersion(QStringLiteral("15.0"));
            if (!Reg->MoveVersion(QStringLiteral("14.0"))) Reg->MoveVersion(QStringLiteral("12.0"));
            Reg->WriteString(QStringLiteral("Version"), SettingsVersion);
        }
        Reg->WriteString(QStringLiteral("FileVersionString"), ExeFileVersion);
        update.commit();
    } catch (const EQuivaneError &e) {
        // The program runs on with the settings in memory.
        ShowError(e.message());
    }
}

void TRegForm::ReportDamagedSettings()
{
    const QString aside = TRegistry::HiveOf(TRegRoot::CurrentUser).takeDamagedCopy();
    if (aside.isEmpty()) return;
    MessageDlg(
        QStringLiteral("Het bestand met de instellingen was beschadigd. De instellingen zijn teruggezet "
                       "naar de standaardwaarden.\r\nDe beschadigde kopie staat in \"%1\".")
            .arg(QDir::toNativeSeparators(aside)),
        TMsgDlgType::mtWarning, mbOK);
}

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

QString TRegForm::PasswordStoreKey()
{
    TPXRegistry store;
    store.Company = MakerName;
    store.ApplicName = AppNameStr;
    store.setAppRootKey(TRegistryHive::rhLocalMachine);
    QString key = store.ReadString(kPasswordStoreKeyName, QString()).trimmed();
    if (isStoreKey(key)) return key;

    store.setAppRootKey(TRegistryHive::rhCurrentUser);
    key = store.ReadString(kPasswordStoreKeyName, QString()).trimmed();
    if (isStoreKey(key)) return key;

    key = QStringLiteral("%1").arg(QRandomGenerator::system()->generate(), 8, 16, QLatin1Char('0')).toUpper();
    store.WriteString(kPasswordStoreKeyName, key);
    // Another start may have made one at the same moment: use what is stored.
    const QString stored = store.ReadString(kPasswordStoreKeyName, QString()).trimmed();
    return isStoreKey(stored) ? stored : key;
}

QString TRegForm::GetEDIPassWordFromReg(const QString &regKey)
{
    const QString stored = Reg->ReadString(regKey, QString()).trimmed();
    if (stored.isEmpty()) return QString();
    return DecryptStringHex(stored, PasswordStoreKey());
}

void TRegForm::SetEDIPassWordToReg(const QString &password, const QString &regKey)
{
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

void TRegForm::ComboBoxExitHistoryListUpdate(QComboBox *aComboBox)
{
    const QString text = aComboBox->currentText();
    if (text.trimmed().isEmpty()) return;
    for (int i = 0; i < aComboBox->count(); ++i)
        if (aComboBox->itemText(i).compare(text, Qt::CaseInsensitive) == 0) return;
    if (aComboBox->count() >= kHistoryItems) aComboBox->removeItem(aComboBox->count() - 1);
    aComboBox->insertItem(0, text);
    if (aComboBox->isEditable()) aComboBox->setEditText(text);
}
