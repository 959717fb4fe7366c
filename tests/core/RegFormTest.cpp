/*
 * Runs TRegForm against real settings files to pin down what a program start does to them.
 * Constructing the form is the action under test: it brings over values of older versions, records
 * the version, sets damaged files aside and replaces short password keys. Tests therefore prepare
 * the files and globals first, construct a form, then read the store back, often with a second
 * form standing for the next start. The fixture clears the files before each test. The version,
 * combo box history and comparison tests use static methods and need no fixture.
 */
#include "core/RegForm.h"
#include "core/QVglobal.h"
#include "core/QVutilUnit.h"
#include "platform/registry/SettingsHive.h"
#include "tests/support/SettingsFiles.h"
#include "tests/support/TestEnv.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <csignal>
#include <cstring>
#include <gtest/gtest.h>
#include <sys/resource.h>

namespace {

QString versionKey(const QString &version)
{
    return QStringLiteral("Software/Holmarune/Quivane/") + version;
}

class RegFormTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The files and these globals outlive a single test, so each one starts from an empty
        // store and the same version. PrevFileVersion is cleared because constructing a form fills
        // it.
        TestSettings::removeFiles();
        AppNameStr = QStringLiteral("Quivane");
        ExeFileVersion = QStringLiteral("16.0.0.1");
        PrevFileVersion.clear();
    }
    static void userValue(const QString &version, const QString &name, const TRegValue &v)
    {
        // Writes under the key of the given version, which lets a test lay out several versions
        // side by side in one store.
        TestSettings::userValue(name, v, versionKey(version));
    }
    static std::optional<TRegValue> userGet(const QString &version, const QString &name)
    {
        return TestSettings::userGet(name, versionKey(version));
    }
};

TRegValue str(const char *s)
{
    return TRegValue::string(QString::fromUtf8(s));
}

} // namespace

TEST_F(RegFormTest, SettingsStoreIsSetUp)
{
    TRegForm form;
    EXPECT_EQ(form.Reg->keyPath(), versionKey(QStringLiteral("16.0")));
    EXPECT_EQ(form.Reg->AppRootKey(), TRegistryHive::rhCurrentUser);
    EXPECT_TRUE(form.Reg->RevertHKCUtoHKLMifnotfound);
    EXPECT_EQ(form.ApplicDisplayName, QStringLiteral("Quivane"));
    // TheVersion holds what was stored before this start, so it is empty here although the
    // constructor has written "16.0" by the time of the next check.
    EXPECT_EQ(form.TheVersion, QString());
    EXPECT_EQ(userGet(QStringLiteral("16.0"), QStringLiteral("Version")), str("16.0"));
}

// Each value name tests one rule: A is in 15.0 and 12.0 and the newer wins, B already exists in
// 16.0 and stays, C is only in 12.0 and fills the gap, and N shows that a number keeps its type.
TEST_F(RegFormTest, MigrationTakes15OverOlderAndNeverOverwrites)
{
    userValue(QStringLiteral("15.0"), QStringLiteral("Version"), str("15.0"));
    userValue(QStringLiteral("15.0"), QStringLiteral("A"), str("van 15"));
    userValue(QStringLiteral("15.0"), QStringLiteral("B"), str("van 15"));
    userValue(QStringLiteral("12.0"), QStringLiteral("A"), str("van 12"));
    userValue(QStringLiteral("12.0"), QStringLiteral("C"), str("van 12"));
    userValue(QStringLiteral("12.0"), QStringLiteral("N"), TRegValue::dword(12));
    userValue(QStringLiteral("16.0"), QStringLiteral("B"), str("eigen"));

    {
        // The 16.0 key already exists through B but has no Version value, and the older values
        // still come over. The missing Version decides, not a missing key.
        TRegForm first;
        EXPECT_EQ(first.TheVersion, QString());
    }
    EXPECT_EQ(userGet(QStringLiteral("16.0"), QStringLiteral("A")), str("van 15"));
    EXPECT_EQ(userGet(QStringLiteral("16.0"), QStringLiteral("B")), str("eigen"));
    EXPECT_EQ(userGet(QStringLiteral("16.0"), QStringLiteral("C")), str("van 12"));
    EXPECT_EQ(userGet(QStringLiteral("16.0"), QStringLiteral("N")), TRegValue::dword(12));
    EXPECT_EQ(userGet(QStringLiteral("16.0"), QStringLiteral("Version")), str("16.0"));

    // A second start brings nothing over any more.
    userValue(QStringLiteral("15.0"), QStringLiteral("D"), str("later"));
    TRegForm second;
    EXPECT_EQ(second.TheVersion, QStringLiteral("16.0"));
    EXPECT_FALSE(userGet(QStringLiteral("16.0"), QStringLiteral("D")).has_value());
}

// With 14.0 present, 12.0 is not consulted at all, so C stays absent. That differs from 15.0,
// whose gaps are filled from 12.0 in the test above.
TEST_F(RegFormTest, Version14IsTakenInsteadOf12)
{
    userValue(QStringLiteral("14.0"), QStringLiteral("A"), str("van 14"));
    userValue(QStringLiteral("12.0"), QStringLiteral("A"), str("van 12"));
    userValue(QStringLiteral("12.0"), QStringLiteral("C"), str("van 12"));
    TRegForm form;
    EXPECT_EQ(userGet(QStringLiteral("16.0"), QStringLiteral("A")), str("van 14"));
    EXPECT_FALSE(userGet(QStringLiteral("16.0"), QStringLiteral("C")).has_value());
}

TEST_F(RegFormTest, FileVersionChangeIsNoticed)
{
    {
        TRegForm first;
        // Nothing was stored yet, which counts as a change. The constructor then stores
        // ExeFileVersion, and the next form compares with that.
        EXPECT_TRUE(first.FileVersionChanged);
        EXPECT_EQ(PrevFileVersion, QString());
    }
    {
        TRegForm same;
        EXPECT_FALSE(same.FileVersionChanged);
        EXPECT_EQ(PrevFileVersion, QStringLiteral("16.0.0.1"));
    }
    // The global stands for the running program's version; changing it between two forms imitates
    // an update. PrevFileVersion must then still give the version that was stored before.
    ExeFileVersion = QStringLiteral("16.0.1.0");
    TRegForm updated;
    EXPECT_TRUE(updated.FileVersionChanged);
    EXPECT_EQ(PrevFileVersion, QStringLiteral("16.0.0.1"));
    EXPECT_EQ(userGet(QStringLiteral("16.0"), QStringLiteral("FileVersionString")), str("16.0.1.0"));
}

TEST_F(RegFormTest, DamagedSettingsAreSetAsideAndToldOnce)
{
    userValue(QStringLiteral("16.0"), QStringLiteral("Version"), str("16.0"));
    // Cut off in the middle of a string, so it cannot be parsed as JSON. It replaces a file that
    // held Version "16.0", which is why an empty TheVersion below proves that nothing old was
    // used.
    ASSERT_TRUE(
        TestSettings::writeFile(TSettingsHive::currentUserFileName(), "{\"format\": \"Quivane settings"));
    TestEnv::ScriptedMessages messages;
    TRegForm form;
    EXPECT_EQ(form.TheVersion, QString()); // the damaged values are not used
    TRegForm::ReportDamagedSettings();
    // ASSERT rather than EXPECT, because first() on an empty list is not allowed.
    ASSERT_EQ(messages->shown.size(), 1);
    const QString text = messages->shown.first().text;
    EXPECT_TRUE(text.contains(QStringLiteral("teruggezet naar de standaardwaarden"))) << text.toStdString();
    const QStringList aside = QFileInfo(TSettingsHive::currentUserFileName())
                                  .dir()
                                  .entryList({QStringLiteral("hkcu.json.damaged-*")});
    ASSERT_EQ(aside.size(), 1);
    EXPECT_TRUE(text.contains(aside.first())) << text.toStdString();
    // The file set aside must keep its bytes unchanged, so that the user can still recover
    // something from it.
    EXPECT_EQ(
        TestSettings::readFile(QFileInfo(TSettingsHive::currentUserFileName()).dir().filePath(aside.first())),
        QByteArray("{\"format\": \"Quivane settings"));
    // The settings start again, and the notice is not repeated.
    EXPECT_EQ(userGet(QStringLiteral("16.0"), QStringLiteral("Version")), str("16.0"));
    TRegForm::ReportDamagedSettings();
    EXPECT_EQ(messages->shown.size(), 1);
    // A copy left behind would make the count of exactly one fail in a later run that uses the
    // same directory.
    QFile::remove(QFileInfo(TSettingsHive::currentUserFileName()).dir().filePath(aside.first()));
}

TEST(RegFormVersions, VersionInteger)
{
    struct Case
    {
        const char *text;
        bool major;
        int expected;
    };
    const Case cases[] = {
        {"16.0.1.0", true, 16},
        {"16", true, 16},
        {".5", true, 0},
        {"abc.1", true, 0},
        {"16.0.1.0", false, 16000100},
        {"16.0.0.23", false, 16000023},
        {"16.0.1", false, 16000101},
        {"16", false, 16161616},
        {"16..1", false, 16000101},
        {"x.2.3.4", false, 20304},
        {"", false, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TRegForm::VersionInteger(QString::fromLatin1(c.text), c.major), c.expected) << c.text;
}

TEST(RegFormVersions, CompareFileVersionStrings)
{
    using V = TVersionCompare;
    struct Case
    {
        const char *newer;
        const char *current;
        V expected;
    };
    const Case cases[] = {
        {"16.0.1.0", "16.0.0.23", V::vcNewerMinorVersion}, {"17.0.0.0", "16.9.9.9", V::vcNewerMajorVersion},
        {"16.0.0.23", "16.0.1.0", V::vcOlderMinorVersion}, {"15.9.9.9", "16.0.0.0", V::vcOlderMajorVersion},
        {"16.0.0.1", "16.0.0.1", V::vcEqualVersion},       {"16.0.1", "16.0.1.1", V::vcEqualVersion},
    };
    for (const Case &c : cases)
        EXPECT_EQ(
            TRegForm::CompareFileVersionStrings(QString::fromLatin1(c.newer), QString::fromLatin1(c.current)),
            c.expected)
            << c.newer << " vs " << c.current;
}

// The text is stored under the plain name and the list entries under that name with _0 to _9. Of
// the twelve entries here, server10 and server11 are therefore not kept.
TEST_F(RegFormTest, ComboBoxRemembersTextAndTenEntries)
{
    TRegForm form;
    QComboBox box;
    box.setEditable(true);
    for (int i = 0; i < 12; ++i)
        box.addItem(QStringLiteral("server%1").arg(i));
    // Set after the items, since adding the first item to an empty QComboBox selects it and
    // changes the edit text.
    box.setEditText(QStringLiteral("typed"));
    form.WriteComboBoxTextAndHistoryItemsToReg(&box, QStringLiteral("ServerName"));
    EXPECT_EQ(form.Reg->ReadString(QStringLiteral("ServerName"), {}), QStringLiteral("typed"));
    EXPECT_EQ(form.Reg->ReadString(QStringLiteral("ServerName_9"), {}), QStringLiteral("server9"));
    EXPECT_FALSE(form.Reg->ValueExists(QStringLiteral("ServerName_10")));

    form.Reg->WriteString(QStringLiteral("ServerName_3"), QString()); // an empty entry is left out
    QComboBox other;
    other.setEditable(true);
    other.addItem(QStringLiteral("oud"));
    form.ReadComboBoxTextAndHistoryItemsFromReg(&other, QStringLiteral("ServerName"), QStringLiteral("def"));
    EXPECT_EQ(other.currentText(), QStringLiteral("typed"));
    // Ten stored entries less the emptied one. The list closes up, so index 3 shows server4, and
    // "oud" is gone because reading replaces the old list.
    ASSERT_EQ(other.count(), 9);
    EXPECT_EQ(other.itemText(0), QStringLiteral("server0"));
    EXPECT_EQ(other.itemText(3), QStringLiteral("server4"));

    QComboBox fresh;
    fresh.setEditable(true);
    // For an unknown name the default goes into the edit field only; it does not become a history
    // entry.
    form.ReadComboBoxTextAndHistoryItemsFromReg(&fresh, QStringLiteral("Onbekend"), QStringLiteral("def"));
    EXPECT_EQ(fresh.currentText(), QStringLiteral("def"));
    EXPECT_EQ(fresh.count(), 0);
}

// Leaving the box puts a new text at the top of the list and holds the list at ten entries.
TEST(RegFormCombo, ExitUpdatesTheHistory)
{
    QComboBox box;
    box.setEditable(true);
    for (int i = 0; i < 10; ++i)
        box.addItem(QStringLiteral("item%1").arg(i));
    box.setEditText(QStringLiteral("nieuw"));
    TRegForm::ComboBoxExitHistoryListUpdate(&box);
    ASSERT_EQ(box.count(), 10);
    EXPECT_EQ(box.itemText(0), QStringLiteral("nieuw"));
    EXPECT_EQ(box.itemText(9), QStringLiteral("item8")); // the oldest dropped out
    EXPECT_EQ(box.currentText(), QStringLiteral("nieuw"));

    // None of these may add an entry: the first differs from the top entry in case only, the
    // others are blank or empty. The entry keeps its original spelling.
    for (const QString &t : {QStringLiteral("NIEUW"), QStringLiteral("   "), QString()}) {
        box.setEditText(t);
        TRegForm::ComboBoxExitHistoryListUpdate(&box);
        EXPECT_EQ(box.count(), 10);
        EXPECT_EQ(box.itemText(0), QStringLiteral("nieuw"));
    }

    // Below ten entries nothing is dropped; the list simply grows.
    QComboBox small;
    small.setEditable(true);
    small.addItem(QStringLiteral("a"));
    small.setEditText(QStringLiteral("b"));
    TRegForm::ComboBoxExitHistoryListUpdate(&small);
    EXPECT_EQ(small.count(), 2);
    EXPECT_EQ(small.itemText(0), QStringLiteral("b"));
}

TEST_F(RegFormTest, PasswordsAreStoredEnciphered)
{
    TRegForm form;
    form.SetEDIPassWordToReg(QStringLiteral("  geheim\u00e9 "), QStringLiteral("EDIPassword"));
    const QString stored = form.Reg->ReadString(QStringLiteral("EDIPassword"), {});
    // The blanks around the password are trimmed before it is enciphered. Six letters and a
    // two-byte accented one make 8 bytes, hence 16 hex digits.
    EXPECT_EQ(stored.size(), 2 * QStringLiteral("geheim\u00e9").toUtf8().size());
    EXPECT_FALSE(stored.contains(QStringLiteral("geheim")));
    EXPECT_EQ(form.GetEDIPassWordFromReg(QStringLiteral("EDIPassword")), QStringLiteral("geheim\u00e9"));
    // A password that was never stored reads as empty.
    EXPECT_EQ(form.GetEDIPassWordFromReg(QStringLiteral("SMTPpassword")), QString());

    // The key is made once for the installation, outside the version key.
    const QString key = TRegForm::PasswordStoreKey();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9A-F]{32}$")).match(key).hasMatch())
        << key.toStdString();
    EXPECT_EQ(TRegForm::PreviousPasswordStoreKey(), QString());
    EXPECT_EQ(TSettingsHive::currentUser().value(QStringLiteral("Software/Holmarune/Quivane"),
                                                 QStringLiteral("PasswordStoreKey")),
              TRegValue::string(key));
    EXPECT_FALSE(userGet(QStringLiteral("16.0"), QStringLiteral("PasswordStoreKey")).has_value());
    TRegForm nextStart;
    EXPECT_EQ(nextStart.GetEDIPassWordFromReg(QStringLiteral("EDIPassword")), QStringLiteral("geheim\u00e9"));
    // The same text and key give the same hex each time, so the stored value can be compared
    // directly.
    EXPECT_EQ(stored, EncryptStringHex(QStringLiteral("geheim\u00e9"), key));
}

// A machine-wide key of 32 hex digits takes precedence and is returned as written, here in lower
// case, while a key made by the program is in upper case.
TEST_F(RegFormTest, MachineWidePasswordKeyComesFirst)
{
    const QString machineKey = QStringLiteral("00112233445566778899aabbccddeeff");
    TSettingsHive machine(TSettingsHive::localMachineFileName(), true);
    machine.createKey(QStringLiteral("Software/Holmarune/Quivane"));
    machine.setValue(QStringLiteral("Software/Holmarune/Quivane"), QStringLiteral("PasswordStoreKey"),
                     TRegValue::string(machineKey));
    EXPECT_EQ(TRegForm::PasswordStoreKey(), machineKey);

    TRegForm form; // a full key is kept as it is
    EXPECT_EQ(TRegForm::PasswordStoreKey(), machineKey);
    // A usable machine-wide key means that no separate key is made for the user; otherwise the two
    // could compete.
    EXPECT_FALSE(TSettingsHive::currentUser()
                     .value(QStringLiteral("Software/Holmarune/Quivane"), QStringLiteral("PasswordStoreKey"))
                     .has_value());
    form.SetEDIPassWordToReg(QStringLiteral("pw"), QStringLiteral("KR_PW"));
    EXPECT_EQ(form.Reg->ReadString(QStringLiteral("KR_PW"), {}),
              EncryptStringHex(QStringLiteral("pw"), machineKey));

    // Not a key of either form: not used.
    for (const char *bad : {"zz", "1A2B3C4", "00112233445566778899aabbccddeeg0"}) {
        // No hex digits, seven digits instead of eight, and 32 characters with a "g" among them.
        // Accepted forms are 8 or 32 hex digits.
        machine.setValue(QStringLiteral("Software/Holmarune/Quivane"), QStringLiteral("PasswordStoreKey"),
                         str(bad));
        EXPECT_NE(TRegForm::PasswordStoreKey(), QLatin1String(bad)) << bad;
    }
}

namespace {

// The marker has three meanings: empty for a password in clear, "-" for one enciphered without a
// separate flag value, and any other text for one enciphered with a flag of that name.
struct TOldPassword
{
    const char *name;
    const char *clear;
    const char *marker; // set to 1 when not empty
    bool machineWide;   // put there by the installer
};

// An installation of an older version: its 8-digit key and the passwords
// enciphered under it.
void makeOldInstallation(const QString &oldKey, bool keyMachineWide,
                         const std::vector<TOldPassword> &passwords)
{
    const QString root = QStringLiteral("Software/Holmarune/Quivane");
    if (keyMachineWide)
        TestSettings::machineValue(QStringLiteral("PasswordStoreKey"), TRegValue::string(oldKey), root);
    else
        TestSettings::userValue(QStringLiteral("PasswordStoreKey"), TRegValue::string(oldKey), root);
    for (const TOldPassword &p : passwords) {
        const QString value =
            *p.marker ? EncryptStringHex(QString::fromUtf8(p.clear), oldKey) : QString::fromUtf8(p.clear);
        // Default arguments do not apply in a call through a function pointer, so the key path is
        // passed explicitly below.
        const auto put = p.machineWide ? &TestSettings::machineValue : &TestSettings::userValue;
        put(QLatin1String(p.name), TRegValue::string(value), TestSettings::kVersionKey);
        if (*p.marker && std::strcmp(p.marker, "-") != 0)
            put(QLatin1String(p.marker), TRegValue::dword(1), TestSettings::kVersionKey);
    }
}

} // namespace

// Runs the same passwords twice, with the old key in the user's settings and then machine-wide.
// The first start must make a 32-digit key and bring each password under it, whatever form it was
// stored in.
TEST_F(RegFormTest, AnOldShortKeyIsReplacedAtStartAndThePasswordsStayReadable)
{
    const QString oldKey = QStringLiteral("1a2B3c4D");
    // marker "-": always enciphered; "": a password in clear as older versions kept it.
    const std::vector<TOldPassword> passwords{
        {"SMTPpassword", "smtp-pw", "-", true},
        {"EDIPassword", "pop w\u00e9chtwoord lang genoeg", "-", false},
        {"KR_PW", "kre", "KR_PWEnc", false},
        {"ServerPassWord", "masterkey", "", false},
        {"CodelistFtpPassword", "ftp-12345678", "-", false},
    };
    for (const bool keyMachineWide : {false, true}) {
        SCOPED_TRACE(keyMachineWide ? "machine-wide key" : "user's key");
        // SetUp runs once per test, not once per round, so the second round has to clear the first
        // one's key and passwords itself.
        TestSettings::removeFiles();
        makeOldInstallation(oldKey, keyMachineWide, passwords);

        QString key;
        {
            TRegForm start;
            key = TRegForm::PasswordStoreKey();
            EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9A-F]{32}$")).match(key).hasMatch())
                << key.toStdString();
            // The new key goes into the user's settings even when the old one was machine-wide.
            EXPECT_EQ(TestSettings::userGet(QStringLiteral("PasswordStoreKey"),
                                            QStringLiteral("Software/Holmarune/Quivane")),
                      TRegValue::string(key));
            // The replaced key stays available, spelled exactly as it was stored.
            EXPECT_EQ(TRegForm::PreviousPasswordStoreKey(), oldKey);
            for (const TOldPassword &p : passwords) {
                const QString clear = QString::fromUtf8(p.clear);
                const QString stored = start.Reg->ReadString(QLatin1String(p.name), {});
                // One kept in clear is enciphered under the new key as well, and marked so.
                EXPECT_EQ(start.GetEDIPassWordFromReg(QLatin1String(p.name)), clear) << p.name;
                // Compares the stored hex itself; a readable password alone would not show which
                // key it is under.
                EXPECT_EQ(stored, EncryptStringHex(clear, key)) << p.name;
                if (!*p.marker) {
                    EXPECT_TRUE(start.Reg->ReadBool(QLatin1String(p.name) + "Enc", false)) << p.name;
                }
            }
        }
        // The next start keeps the new key.
        TRegForm next;
        EXPECT_EQ(TRegForm::PasswordStoreKey(), key);
        EXPECT_EQ(next.GetEDIPassWordFromReg(QStringLiteral("SMTPpassword")), QStringLiteral("smtp-pw"));
    }
}

// Makes the settings file impossible to enlarge during one start, then checks that the disk still
// holds a matching pair of old key and old passwords. A file with only one half converted would
// leave the passwords unreadable.
TEST_F(RegFormTest, AConversionThatCannotBeWrittenLosesNothing)
{
    {
        // Gets the ordinary first-start work, such as storing Version, out of the way, so that the
        // limited start below mainly has the key conversion to write. The old key is put in
        // afterwards.
        TRegForm first;
    }
    const QString oldKey = QStringLiteral("CAFEF00D");
    makeOldInstallation(oldKey, false,
                        {{"SMTPpassword", "geheim", "-", false}, {"KR_PW", "kre", "KR_PWEnc", false}});
    const QByteArray before = TestSettings::readFile(TSettingsHive::currentUserFileName());

    // The settings file may not grow: the new key cannot be written, and the
    // passwords enciphered again under it must not be either.
    struct rlimit old
    {
    };
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    // The default action of SIGXFSZ ends the process. When it is ignored, a write past the limit
    // fails with an error that the program can handle, so this must come before the limit is set.
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    // The new key is 32 characters long against 8, so the file would grow by 24 bytes, more than
    // the 8 allowed. Only the soft limit is lowered, because an unprivileged process could not
    // raise the hard limit again.
    small.rlim_cur = rlim_t(before.size() + 8);
    TestEnv::ScriptedMessages messages;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    {
        TRegForm start;
    }
    ::setrlimit(RLIMIT_FSIZE, &old);
    // Restored only after the limit is lifted, so that no write can meet the limit with the
    // default action in force.
    std::signal(SIGXFSZ, previous);

    // Searches all messages, as the failed write need not be the only thing reported.
    bool told = false;
    for (const auto &m : messages->shown)
        told = told || m.text.startsWith(QStringLiteral("Error REG 2"));
    EXPECT_TRUE(told);
    // On disk: the old key with the passwords as they were, readable under it.
    EXPECT_EQ(TestSettings::readFile(TSettingsHive::currentUserFileName()), before);
    // A separate hive object reads the file itself; the one used by the running program already
    // holds the new key.
    TSettingsHive disk(TSettingsHive::currentUserFileName(), false);
    EXPECT_EQ(disk.value(QStringLiteral("Software/Holmarune/Quivane"), QStringLiteral("PasswordStoreKey")),
              TRegValue::string(oldKey));
    EXPECT_EQ(
        DecryptStringHex(disk.value(TestSettings::kVersionKey, QStringLiteral("SMTPpassword"))->text, oldKey),
        QStringLiteral("geheim"));

    // The run goes on with the new key, and the next write takes all of it along.
    const QString key = TRegForm::PasswordStoreKey();
    // In memory the conversion did succeed, which the 32 digits show.
    EXPECT_EQ(key.size(), 32);
    TRegForm later;
    EXPECT_EQ(later.GetEDIPassWordFromReg(QStringLiteral("SMTPpassword")), QStringLiteral("geheim"));
    // Opened after the later form has been constructed, because that start is what writes the
    // file. Key and passwords must arrive together: KR_PW from disk has to decipher under the key
    // from the same file.
    TSettingsHive written(TSettingsHive::currentUserFileName(), false);
    EXPECT_EQ(written.value(QStringLiteral("Software/Holmarune/Quivane"), QStringLiteral("PasswordStoreKey")),
              TRegValue::string(key));
    EXPECT_EQ(DecryptStringHex(written.value(TestSettings::kVersionKey, QStringLiteral("KR_PW"))->text, key),
              QStringLiteral("kre"));
}
