/*
 * Exercises TPXRegistry against file-backed user and machine hives, from typed reads and writes up
 * to export, import and moving values between versions. The fixture deletes both hive files and
 * resets the number format before a test, then points one registry object at a fixed key. Tests
 * plant data either through that object or straight into a hive, the second way being needed for
 * value kinds the typed writers would not produce. Results are checked through the typed readers,
 * which hide the stored kind behind a default, or by reading the raw hive value or the file bytes.
 * Changing Version on the object redirects it to a sibling key, which is how the tests reach
 * absent or empty keys.
 */
#include "components/PXReg.h"
#include "platform/format/FormatSettings.h"
#include "platform/registry/SettingsHive.h"
#include "tests/support/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstring>
#include <gtest/gtest.h>

namespace {

// Has to agree with the Company, ApplicName and Version that SetUp assigns, because the hive
// helpers use this path while reg builds its own from those three parts.
const QString kKey = QStringLiteral("Software/Holmarune/Quivane/16.0");

// Gives an empty array when the file cannot be opened, so a missing file and an empty one look
// alike to the caller.
QByteArray readAll(const QString &fileName)
{
    QFile f(fileName);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// ASSERT_TRUE returns from the enclosing function, which therefore must be void; it leaves this
// helper but not the test that called it. The file is opened without the Text flag, so the \r\n in
// the test data is written unchanged.
void writeFile(const QString &fileName, const QByteArray &bytes)
{
    QFile f(fileName);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// Copies the double in the machine's own byte order. The result is the 8-byte binary form
// ReadFloat accepts, as the MoveVersion test shows by planting 2.75 this way.
QByteArray doubleBytes(double d)
{
    QByteArray b(8, '\0');
    std::memcpy(b.data(), &d, 8);
    return b;
}

class PXRegTest : public ::testing::Test
{
protected:
    // Hives are files that outlast a test, so both are removed first; a value left by an earlier
    // test would otherwise spoil checks on absence or defaults. The format settings are shared by
    // the whole process and are set here because expected texts such as "1,5" depend on them.
    void SetUp() override
    {
        QFile::remove(TSettingsHive::currentUserFileName());
        QFile::remove(TSettingsHive::localMachineFileName());
        reg.Company = QStringLiteral("Holmarune");
        reg.ApplicName = QStringLiteral("Quivane");
        reg.Version = QStringLiteral("16.0");
        UserDefaultFormatSettings() = TFormatSettings::dutch();
    }
    // One test switches the shared settings to the US format, so they are put back even if that
    // test stops early.
    void TearDown() override { UserDefaultFormatSettings() = TFormatSettings::dutch(); }

    // The machine-wide hive as the installer writes it.
    static void machineValue(const QString &name, const TRegValue &v, const QString &key = kKey)
    {
        // Builds its own hive on the machine file instead of going through reg, whose writes to
        // the machine root raise an error.
        TSettingsHive machine(TSettingsHive::localMachineFileName(), true);
        machine.createKey(key);
        machine.setValue(key, name, v);
    }
    // Bypasses the typed writers, so a test can store any kind under any key, including kinds that
    // do not fit the reader it calls next.
    static void userValue(const QString &name, const TRegValue &v, const QString &key = kKey)
    {
        TSettingsHive &user = TSettingsHive::currentUser();
        user.createKey(key);
        user.setValue(key, name, v);
    }
    // Shows the stored kind and exact text, which the typed readers do not reveal. The result is
    // empty when the value is absent, so dereference it only where the value was just written.
    static std::optional<TRegValue> userGet(const QString &name, const QString &key = kKey)
    {
        return TSettingsHive::currentUser().value(key, name);
    }

    // GoogleTest builds a new fixture for each test, so every test gets its own folder, removed
    // with its contents when the fixture is destroyed.
    QTemporaryDir dir;
    TPXRegistry reg;
};

} // namespace

TEST_F(PXRegTest, TypedValuesRoundTrip)
{
    EXPECT_EQ(reg.keyPath(), kKey);
    reg.WriteBool(QStringLiteral("Aan"), true);
    reg.WriteInteger(QStringLiteral("Aantal"), -12);
    // The sum is 0.30000000000000004, not 0.3, and it is compared exactly; storage that rounded to
    // fewer digits would fail here.
    reg.WriteFloat(QStringLiteral("Prijs"), 0.1 + 0.2);
    reg.WriteDateTime(QStringLiteral("Datum"), TDateTime(45000.75));
    reg.WriteString(QStringLiteral("Naam"), QStringLiteral("Bollen \u00e9\u00e9n"));
    EXPECT_TRUE(reg.ReadBool(QStringLiteral("Aan"), false));
    EXPECT_EQ(reg.ReadInteger(QStringLiteral("Aantal"), 0), -12);
    EXPECT_EQ(reg.ReadFloat(QStringLiteral("Prijs"), 0), 0.1 + 0.2);
    EXPECT_EQ(reg.ReadDateTime(QStringLiteral("Datum"), TDateTime()), TDateTime(45000.75));
    EXPECT_EQ(reg.ReadString(QStringLiteral("Naam"), {}), QStringLiteral("Bollen \u00e9\u00e9n"));
    EXPECT_EQ(userGet(QStringLiteral("Prijs"))->type, TRegDataType::rdBinary);

    // WriteBool is not the only source of flags: a dword of 7 has to read as true, not just 1.
    userValue(QStringLiteral("Zeven"), TRegValue::dword(7));
    EXPECT_TRUE(reg.ReadBool(QStringLiteral("Zeven"), false));
    EXPECT_TRUE(reg.DeleteValue(QStringLiteral("Zeven")));
    // The first delete removed the value, so a second one reports false instead of raising.
    EXPECT_FALSE(reg.DeleteValue(QStringLiteral("Zeven")));
    EXPECT_FALSE(reg.ValueExists(QStringLiteral("Zeven")));
}

TEST_F(PXRegTest, MachineWideFallback)
{
    machineValue(QStringLiteral("Usertype"), TRegValue::string(QStringLiteral("allusers")));
    // The same value is read with the switch off and then on, so only the switch can explain the
    // change from "thisuser" to "allusers".
    reg.RevertHKCUtoHKLMifnotfound = false;
    EXPECT_EQ(reg.ReadString(QStringLiteral("Usertype"), QStringLiteral("thisuser")),
              QStringLiteral("thisuser"));
    reg.RevertHKCUtoHKLMifnotfound = true;
    EXPECT_EQ(reg.ReadString(QStringLiteral("Usertype"), QStringLiteral("thisuser")),
              QStringLiteral("allusers"));
    // The fallback applies to reading; ValueExists still answers for the user root alone, even
    // with the switch on.
    EXPECT_FALSE(reg.ValueExists(QStringLiteral("Usertype")));
    EXPECT_EQ(reg.AppRootKey(), TRegistryHive::rhCurrentUser); // the root is restored after the fallback

    // Also when the user's key exists but lacks the value.
    reg.WriteInteger(QStringLiteral("Ander"), 1);
    EXPECT_EQ(reg.ReadString(QStringLiteral("Usertype"), {}), QStringLiteral("allusers"));

    // A second object rooted directly in the machine hive finds the value itself, both by reading
    // and through ValueExists.
    TPXRegistry machine;
    machine.setAppRootKey(TRegistryHive::rhLocalMachine);
    machine.Company = reg.Company;
    machine.ApplicName = reg.ApplicName;
    machine.Version = reg.Version;
    EXPECT_EQ(machine.ReadString(QStringLiteral("Usertype"), {}), QStringLiteral("allusers"));
    EXPECT_TRUE(machine.ValueExists(QStringLiteral("Usertype")));
}

TEST_F(PXRegTest, ValueOfAnotherKindGivesTheDefault)
{
    reg.RevertHKCUtoHKLMifnotfound = true;
    // A valid machine-wide value must not be taken for a user value of the wrong kind.
    machineValue(QStringLiteral("Vlag"), TRegValue::dword(1));
    userValue(QStringLiteral("Vlag"), TRegValue::string(QStringLiteral("1")));
    EXPECT_FALSE(reg.ReadBool(QStringLiteral("Vlag"), false));

    // Four bytes are too few for an 8-byte double, so both readers return the caller's default
    // instead of decoding part of a number.
    userValue(QStringLiteral("Kort"), TRegValue::binary(QByteArray(4, '\x01')));
    EXPECT_EQ(reg.ReadFloat(QStringLiteral("Kort"), 9.5), 9.5);
    EXPECT_EQ(reg.ReadDateTime(QStringLiteral("Kort"), TDateTime(3)), TDateTime(3));
    // Text is not converted: the string "12" read as an integer gives -1, the default, and not 12.
    userValue(QStringLiteral("Getal"), TRegValue::string(QStringLiteral("12")));
    EXPECT_EQ(reg.ReadInteger(QStringLiteral("Getal"), -1), -1);
    userValue(QStringLiteral("Tekst"), TRegValue::dword(5));
    EXPECT_EQ(reg.ReadString(QStringLiteral("Tekst"), QStringLiteral("def")), QStringLiteral("def"));
    userValue(QStringLiteral("Uitgebreid"), TRegValue::expandString(QStringLiteral("%APPDATA%\\x")));
    EXPECT_EQ(reg.ReadString(QStringLiteral("Uitgebreid"), {}), QStringLiteral("%APPDATA%\\x")); // unexpanded

    reg.Version = QStringLiteral("99.0"); // no such key anywhere
    EXPECT_EQ(reg.ReadInteger(QStringLiteral("Vlag"), 42), 42);
}

TEST_F(PXRegTest, WriteToAKeyThatCannotBeOpenedRaises)
{
    reg.setAppRootKey(TRegistryHive::rhLocalMachine); // read-only here
    // A try block is used instead of EXPECT_THROW because the error's code and message are checked
    // too; the message must name the value that was not written.
    try {
        reg.WriteString(QStringLiteral("Usertype"), QStringLiteral("allusers"));
        FAIL() << "write was dropped silently";
    } catch (const EQuivaneError &e) {
        EXPECT_EQ(e.code(), QStringLiteral("Error REG 1"));
        EXPECT_TRUE(e.message().contains(QStringLiteral("Usertype")));
    }
    // SetUp deleted this file, so its presence would mean the refused write had still created it.
    EXPECT_FALSE(QFile::exists(TSettingsHive::localMachineFileName()));

    // The user's settings folder cannot be made (a file stands in its place).
    const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
    writeFile(dir.filePath(QStringLiteral("blocked")), "x");
    // The path runs through "blocked", which is an ordinary file, so no folder can be created
    // beneath it.
    qputenv("XDG_CONFIG_HOME", dir.filePath(QStringLiteral("blocked/config")).toUtf8());
    reg.setAppRootKey(TRegistryHive::rhCurrentUser);
    EXPECT_THROW(reg.WriteInteger(QStringLiteral("BUinterval"), 2), EQuivaneError);
    EXPECT_EQ(reg.ReadInteger(QStringLiteral("BUinterval"), -1), -1); // reads still never raise
    // The variable belongs to the whole process and would mislead later tests. A failed EXPECT
    // check does not leave the function, so this line is still reached.
    qputenv("XDG_CONFIG_HOME", oldConfig);
}

TEST_F(PXRegTest, ValueListShowsKindAndText)
{
    reg.WriteString(QStringLiteral("Naam"), QStringLiteral("x"));
    reg.WriteInteger(QStringLiteral("BUinterval"), 2);
    reg.WriteFloat(QStringLiteral("Prijs"), 1.5);
    // A binary value that is not 8 bytes long cannot be shown as a number: it is listed as
    // rdUnknown with no text, while the 8-byte 1.5 appears as rdBinary with "1,5".
    userValue(QStringLiteral("Vier"), TRegValue::binary(QByteArray(4, '\0')));
    userValue(QStringLiteral("Pad"), TRegValue::expandString(QStringLiteral("%TEMP%")));
    QStringList list;
    ASSERT_TRUE(reg.GetValueList(list));
    // The order is that of writing, unlike the sorted order of the exported file.
    EXPECT_EQ(list,
              (QStringList{QStringLiteral("Naam [rdString] =x"), QStringLiteral("BUinterval [rdInteger] =2"),
                           QStringLiteral("Prijs [rdBinary] =1,5"), QStringLiteral("Vier [rdUnknown] ="),
                           QStringLiteral("Pad [rdExpandString] =%TEMP%")}));
    reg.Version = QStringLiteral("1.0");
    EXPECT_FALSE(reg.GetValueList(list));
}

TEST_F(PXRegTest, ExportLineFormatAndOrder)
{
    // Names are written out of order on purpose. The export sorts them without regard to case:
    // "aanhef" precedes "BUinterval", although a plain byte comparison would put capital B first.
    reg.WriteString(QStringLiteral("ServerName_0"), QStringLiteral("server2"));
    reg.WriteInteger(QStringLiteral("BUinterval"), 2);
    reg.WriteDateTime(QStringLiteral("LastBackup"), TDateTime(45123.25));
    reg.WriteString(QStringLiteral("ServerName"), QStringLiteral("localhost"));
    reg.WriteString(QStringLiteral("aanhef"), QStringLiteral("Geachte heer"));
    // Backslashes and a further equals sign have to come out as they are, without escaping or
    // cutting the text at the second "=".
    reg.WriteString(QStringLiteral("Map"), QStringLiteral("C:\\new\\x=y"));
    reg.WriteExpandString(QStringLiteral("Pad"), QStringLiteral("%TEMP%"));
    const QString name = dir.filePath(QStringLiteral("QVDBase.ini"));
    ASSERT_TRUE(reg.WriteRegValuesToIniFile(QStringLiteral("SettingsHKCU"), name));
    EXPECT_EQ(readAll(name), QByteArray("[SettingsHKCU]\r\n"
                                        "aanhef [rdString] =Geachte heer\r\n"
                                        "BUinterval [rdInteger] =2\r\n"
                                        "LastBackup [rdBinary] =45123,25\r\n"
                                        "Map [rdString] =C:\\new\\x=y\r\n"
                                        "Pad [rdExpandString] =%TEMP%\r\n"
                                        "ServerName [rdString] =localhost\r\n"
                                        "ServerName_0 [rdString] =server2\r\n"));

    // No key exists for 15.0, so the export reports false.
    reg.Version = QStringLiteral("15.0");
    EXPECT_FALSE(reg.WriteRegValuesToIniFile(QStringLiteral("Other"), name));
}

TEST_F(PXRegTest, ImportKeepsOrOverwritesAndExcludes)
{
    const QString name = dir.filePath(QStringLiteral("in.ini"));
    // Besides ordinary lines the data holds blanks around a text, a name containing a space, a
    // number that is not one, an unknown kind and a second section; each has its own check below.
    writeFile(name, "[SettingsHKCU]\r\n"
                    "BUinterval [rdInteger] =5\r\n"
                    "Naam [rdString] =Nieuw\r\n"
                    "Extra [rdString] =  ja  \r\n"
                    "DBaseServer [rdString] =remote\r\n"
                    "Mijn naam [rdString] =met blank\r\n"
                    "Fout [rdInteger] =twaalf\r\n"
                    "Vreemd [rdUnknown] =x\r\n"
                    "[Ander]\r\nNiet [rdString] =hier\r\n");
    reg.WriteInteger(QStringLiteral("BUinterval"), 2);
    reg.WriteString(QStringLiteral("Naam"), QStringLiteral("Oud"));

    // With overwriting off, the existing 2 and "Oud" stay, while names not yet present are added.
    reg.ReadRegValuesFromIniFile(QStringLiteral("SettingsHKCU"), name, false);
    EXPECT_EQ(reg.ReadInteger(QStringLiteral("BUinterval"), 0), 2);
    EXPECT_EQ(reg.ReadString(QStringLiteral("Naam"), {}), QStringLiteral("Oud"));
    EXPECT_EQ(reg.ReadString(QStringLiteral("Extra"), {}), QStringLiteral("ja")); // raw text is trimmed
    // The name ends at the first blank, so "Mijn naam" is stored as "Mijn".
    EXPECT_EQ(reg.ReadString(QStringLiteral("Mijn"), {}), QStringLiteral("met blank"));
    // The default here is -1, so reading 0 proves that "twaalf" was stored as zero and not
    // skipped.
    EXPECT_EQ(reg.ReadInteger(QStringLiteral("Fout"), -1), 0);
    EXPECT_FALSE(reg.ValueExists(QStringLiteral("Vreemd")));
    EXPECT_FALSE(reg.ValueExists(QStringLiteral("Niet")));

    // Written in lower case to show that exclusion ignores case, as the file says "DBaseServer".
    const QStringList exclude{QStringLiteral("dbaseserver")};
    // The first import had no exclusion list and stored this value; it must go, or its absence
    // after the second import could not be tested.
    reg.DeleteValue(QStringLiteral("DBaseServer"));
    reg.ReadRegValuesFromIniFile(QStringLiteral("SettingsHKCU"), name, true, &exclude);
    EXPECT_EQ(reg.ReadInteger(QStringLiteral("BUinterval"), 0), 5);
    EXPECT_EQ(reg.ReadString(QStringLiteral("Naam"), {}), QStringLiteral("Nieuw"));
    EXPECT_FALSE(reg.ValueExists(QStringLiteral("DBaseServer")));

    QStringList before;
    reg.GetValueList(before);
    // A section missing from the file changes nothing, even with overwriting on.
    reg.ReadRegValuesFromIniFile(QStringLiteral("Ontbreekt"), name, true);
    QStringList after;
    reg.GetValueList(after);
    EXPECT_EQ(before, after);
}

TEST_F(PXRegTest, ImportedFloatWithTheOtherDecimalSeparator)
{
    const QString name = dir.filePath(QStringLiteral("f.ini"));
    writeFile(name, "[S]\r\nKomma [rdBinary] =1,25\r\nPunt [rdBinary] =1.25\r\nExp [rdBinary] =1,5E-7\r\n"
                    "Onzin [rdBinary] =abc\r\n");
    struct Case
    {
        const char *locale;
        TFormatSettings fs;
    };
    // Comma and point must both be understood under either format, so 1,25 and 1.25 give 1.25 in
    // both rounds.
    for (const Case &c : {Case{"nl", TFormatSettings::dutch()}, Case{"us", TFormatSettings::us()}}) {
        SCOPED_TRACE(c.locale);
        UserDefaultFormatSettings() = c.fs;
        // Overwriting is essential in the second round: the first has already stored these names,
        // and keeping them would leave the US format untested.
        reg.ReadRegValuesFromIniFile(QStringLiteral("S"), name, true);
        EXPECT_EQ(reg.ReadFloat(QStringLiteral("Komma"), 0), 1.25);
        EXPECT_EQ(reg.ReadFloat(QStringLiteral("Punt"), 0), 1.25);
        EXPECT_EQ(reg.ReadFloat(QStringLiteral("Exp"), 0), 1.5e-7);
        // "abc" is stored as 0, so the default of 9 is not returned.
        EXPECT_EQ(reg.ReadFloat(QStringLiteral("Onzin"), 9), 0.0);
    }
}

TEST_F(PXRegTest, TextOfEveryKindSurvivesExportAndImport)
{
    // Import trims raw text, so texts with outer blanks survive only if the export marks them in
    // some way. The one with line breaks imitates a section header and an entry; written
    // unprotected, it would be read back as a separate Version value.
    const QStringList texts{QStringLiteral("  voorloop"),
                            QStringLiteral("achter  "),
                            QStringLiteral("\"tussen aanhalingstekens\""),
                            QStringLiteral("\""),
                            QStringLiteral("regel 1\r\nregel 2\n[SettingsHKCU]\nVersion [rdString] =99"),
                            QStringLiteral("tab\tin \\\" \\n\x01"),
                            QStringLiteral(" "),
                            QString()};
    for (qsizetype i = 0; i < texts.size(); ++i) {
        reg.WriteString(QStringLiteral("S%1").arg(i), texts[i]);
        reg.WriteExpandString(QStringLiteral("E%1").arg(i), texts[i]);
    }
    const QString name = dir.filePath(QStringLiteral("rt.ini"));
    ASSERT_TRUE(reg.WriteRegValuesToIniFile(QStringLiteral("SettingsHKCU"), name));
    // Importing under a version that has no values yet means that whatever is found there came
    // from the file, even with overwriting off.
    reg.Version = QStringLiteral("17.0");
    reg.ReadRegValuesFromIniFile(QStringLiteral("SettingsHKCU"), name, false);
    const QString key17 = QStringLiteral("Software/Holmarune/Quivane/17.0");
    // Eight texts in two kinds make exactly 16 values; a higher count would show that a line of
    // text had been taken for an entry.
    EXPECT_EQ(TSettingsHive::currentUser().valueNames(key17).size(), 2 * texts.size());
    for (qsizetype i = 0; i < texts.size(); ++i) {
        SCOPED_TRACE(texts[i].toStdString());
        EXPECT_EQ(userGet(QStringLiteral("S%1").arg(i), key17), TRegValue::string(texts[i]));
        EXPECT_EQ(userGet(QStringLiteral("E%1").arg(i), key17), TRegValue::expandString(texts[i]));
    }
    EXPECT_FALSE(userGet(QStringLiteral("Version"), key17).has_value());
}

TEST_F(PXRegTest, MoveVersionKeepsCurrentValues)
{
    userValue(QStringLiteral("BUinterval"), TRegValue::dword(3),
              QStringLiteral("Software/Holmarune/Quivane/15.0"));
    // The blanks around "oud" show that a move keeps text exactly, without the trimming applied to
    // raw imported text.
    userValue(QStringLiteral("Naam"), TRegValue::string(QStringLiteral(" oud ")),
              QStringLiteral("Software/Holmarune/Quivane/15.0"));
    userValue(QStringLiteral("Pad"), TRegValue::expandString(QStringLiteral("%TEMP%")),
              QStringLiteral("Software/Holmarune/Quivane/15.0"));
    userValue(QStringLiteral("Prijs"), TRegValue::binary(doubleBytes(2.75)),
              QStringLiteral("Software/Holmarune/Quivane/15.0"));
    // Both versions now hold BUinterval, 3 in the old and 7 in the current one; the 7 must win.
    reg.WriteInteger(QStringLiteral("BUinterval"), 7);

    EXPECT_TRUE(reg.MoveVersion(QStringLiteral("15.0")));
    // Version is still the target after the move, so the reads that follow look under 16.0.
    EXPECT_EQ(reg.Version, QStringLiteral("16.0"));
    EXPECT_EQ(reg.ReadInteger(QStringLiteral("BUinterval"), 0), 7);
    EXPECT_EQ(userGet(QStringLiteral("Naam")), TRegValue::string(QStringLiteral(" oud ")));
    EXPECT_EQ(userGet(QStringLiteral("Pad")), TRegValue::expandString(QStringLiteral("%TEMP%")));
    EXPECT_EQ(reg.ReadFloat(QStringLiteral("Prijs"), 0), 2.75);
    // No file with this prefix may remain in the system temp folder. That folder is shared, so a
    // leftover from elsewhere with a matching name would fail the check too.
    EXPECT_TRUE(QDir::temp().entryList({QStringLiteral("QVregmove*")}).isEmpty());
}

TEST_F(PXRegTest, MoveVersionFromAMissingVersionChangesNothing)
{
    reg.WriteInteger(QStringLiteral("BUinterval"), 7);
    const QByteArray before = readAll(TSettingsHive::currentUserFileName());
    EXPECT_FALSE(reg.MoveVersion(QStringLiteral("14.0")));
    EXPECT_EQ(reg.Version, QStringLiteral("16.0"));
    // Comparing the whole hive file catches more than reading values back would, such as an empty
    // 14.0 key created along the way.
    EXPECT_EQ(readAll(TSettingsHive::currentUserFileName()), before);
    EXPECT_TRUE(QDir::temp().entryList({QStringLiteral("QVregmove*")}).isEmpty());
}
