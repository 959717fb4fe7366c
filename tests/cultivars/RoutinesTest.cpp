/*
 * Checks the cultivar routines that translate between stored values, displayed or typed text, and
 * error messages. Each test passes literal inputs and compares the results, so there is no
 * fixture, database or window, and the tests share no state. Display and input of periods and
 * dates are tested as counterparts: what one shows, the other has to read back. Number formats are
 * passed in explicitly, which keeps the results independent of the machine's locale.
 */
#include "cultivars/BROEIDm.h"

#include <QDate>
#include <firebird/Interface.h>
#include <gtest/gtest.h>

namespace {

// The engine text is the same for each error, so differing messages can only come from the codes.
EFbError engineError(std::initializer_list<qint64> codes)
{
    TFbStatusInfo info;
    info.gdsCodes = QList<qint64>(codes);
    info.engineText = QStringLiteral("engine text");
    return EFbError(info);
}

} // namespace

// Case does not matter and words after the genus are ignored, as "TULIPA GESNERIANA" shows. The
// two results are independent: Narcissus has group 6 but type 0. An unknown or empty genus gives 0
// for both.
TEST(CultivarRoutines, GenusGivesMainGroupAndProductType)
{
    struct Case
    {
        const char *genus;
        int group;
        int type;
    };
    for (const Case &c : {Case{"Tulipa", 1, 1}, Case{"TULIPA GESNERIANA", 1, 1}, Case{"Tulip", 1, 1},
                          Case{"Iris hollandica", 2, 2}, Case{"Lilium", 8, 5}, Case{"Narcissus", 6, 0},
                          Case{"Allium", 0, 0}, Case{"Gladiolus", 3, 0}, Case{"dahlia", 4, 0},
                          Case{"Hyacinthus orientalis", 7, 0}, Case{"Crocus", 9, 0}, Case{"", 0, 0}}) {
        EXPECT_EQ(GeslachtToHoofdgroep(QString::fromUtf8(c.genus)), c.group) << c.genus;
        EXPECT_EQ(GeslachtToProductType(QString::fromUtf8(c.genus)), c.type) << c.genus;
    }
}

// Weeks are rounded to the nearest half: 10, 11 and 12 days are 1.43, 1.57 and 1.71 weeks and all
// show as 1.5. Unit 1 shows the days unchanged, and null gives an empty text.
TEST(CultivarRoutines, PeriodsShowInHalfWeeksOrDays)
{
    const TFormatSettings us = TFormatSettings::us();
    for (int days : {10, 11, 12})
        EXPECT_EQ(PeriodDisplayText(days, 7, us), QStringLiteral("1.5")) << days;
    EXPECT_EQ(PeriodDisplayText(14, 7, us), QStringLiteral("2"));
    EXPECT_EQ(PeriodDisplayText(10, 7, TFormatSettings::dutch()), QStringLiteral("1,5"));
    EXPECT_EQ(PeriodDisplayText(10, 1, us), QStringLiteral("10"));
    EXPECT_EQ(PeriodDisplayText(QVariant(), 7, us), QString());
}

// The typed number times the unit loses its fraction: 1.5 weeks is 10.5 days, stored as 10, which
// shows as 1.5 again. The display is coarser than the value, so retyping the 1.5 shown for 12 days
// stores 10. Blank text gives an invalid variant, not zero; text that is no number throws.
TEST(CultivarRoutines, TypedPeriodsAreStoredInDays)
{
    const TFormatSettings us = TFormatSettings::us();
    EXPECT_EQ(PeriodValueFromText(QStringLiteral("1.5"), 7, us), QVariant(10));
    EXPECT_EQ(PeriodValueFromText(QStringLiteral("2"), 7, us), QVariant(14));
    EXPECT_EQ(PeriodValueFromText(QStringLiteral("1,5"), 7, TFormatSettings::dutch()), QVariant(10));
    EXPECT_EQ(PeriodValueFromText(QStringLiteral("2.5"), 1, us), QVariant(2));
    EXPECT_EQ(PeriodValueFromText(QStringLiteral("+12"), 1, us), QVariant(12));
    EXPECT_FALSE(PeriodValueFromText(QString(), 7, us).isValid());
    EXPECT_FALSE(PeriodValueFromText(QStringLiteral("   "), 7, us).isValid());
    EXPECT_THROW(PeriodValueFromText(QStringLiteral("twee"), 7, us), EQuivaneError);
}

// A day beyond the month's end becomes its last day, so 31-2 is 29 February in 2024 and 28
// February in 2023. In "3/4-5" the slash splits first, leaving "4-5" as the month, which is no
// number.
TEST(CultivarRoutines, GstageDateIsDayAndMonthOfTheYear)
{
    EXPECT_EQ(GstageDateFromText(QStringLiteral("31-2"), 2024).toDate(), QDate(2024, 2, 29));
    EXPECT_EQ(GstageDateFromText(QStringLiteral("31-2"), 2023).toDate(), QDate(2023, 2, 28));
    EXPECT_EQ(GstageDateFromText(QStringLiteral("7.3"), 2023).toDate(), QDate(2023, 3, 7));
    EXPECT_EQ(GstageDateFromText(QStringLiteral(" 1 \\ 4 "), 2023).toDate(), QDate(2023, 4, 1));
    // "/" is looked for before "-".
    EXPECT_EQ(GstageDateFromText(QStringLiteral("3/4-5"), 2023).toDate(), QDate());
    // Only a day that is too high is adjusted; day 0, month 13 and a missing separator give no
    // date.
    for (const char *bad : {"12", "5/13", "0/3", "x/3", "", "/"})
        EXPECT_FALSE(GstageDateFromText(QString::fromUtf8(bad), 2023).isValid()) << bad;
    EXPECT_EQ(GstageDisplayText(QDate(2023, 3, 7)), QStringLiteral("07/03"));
    EXPECT_EQ(GstageDisplayText(QVariant()), QString());
}

// Applying the rule again changes nothing: both changed statuses map to themselves. An added
// record keeps a trace of having been added, and a status outside the scheme, such as "Import", is
// left alone.
TEST(CultivarRoutines, StatusOfAChangedRecord)
{
    EXPECT_EQ(ChangedRecordStatus(QStringLiteral("DLV/LBO")), QStringLiteral("Aangepast"));
    EXPECT_EQ(ChangedRecordStatus(QString()), QStringLiteral("Aangepast"));
    EXPECT_EQ(ChangedRecordStatus(QStringLiteral("Aangepast")), QStringLiteral("Aangepast"));
    EXPECT_EQ(ChangedRecordStatus(QStringLiteral("Toegevoegd")), QStringLiteral("Toeg.\\Aangep."));
    EXPECT_EQ(ChangedRecordStatus(QStringLiteral("Toeg.\\Aangep.")), QStringLiteral("Toeg.\\Aangep."));
    EXPECT_EQ(ChangedRecordStatus(QStringLiteral("Import")), QStringLiteral("Import"));
}

TEST(CultivarRoutines, SizePostErrorsByEngineCode)
{
    EXPECT_EQ(CsizesPostErrorText(engineError({isc_unique_key_violation})),
              QStringLiteral("Maat bestaat reeds voor deze cultivar"));
    EXPECT_TRUE(CsizesPostErrorText(engineError({isc_check_constraint}))
                    .startsWith(QStringLiteral("Error GEN 1\r\n")));
    // A foreign key error has two causes, told apart by the second code: the record is still
    // referred to, or the record it refers to does not exist.
    EXPECT_TRUE(CsizesPostErrorText(engineError({isc_foreign_key, isc_foreign_key_references_present}))
                    .startsWith(QStringLiteral("Error QV 12\r\n")));
    EXPECT_TRUE(CsizesPostErrorText(engineError({isc_foreign_key, isc_foreign_key_target_doesnt_exist}))
                    .startsWith(QStringLiteral("Error QV 4\r\n")));
    EXPECT_EQ(CsizesPostErrorText(EQuivaneError(QStringLiteral("Veld 'X' moet een waarde hebben"))),
              QStringLiteral("Error QV 4\r\nOngeldig getal of waarde in cultivar gegevens"));
}

TEST(CultivarRoutines, UnitTypeAndGroupTexts)
{
    EXPECT_EQ(TDMod::QtyunitString(0), QStringLiteral("kg"));
    EXPECT_EQ(TDMod::QtyunitString(1), QStringLiteral("stuks"));
    EXPECT_EQ(TDMod::QtyunitString(2), QStringLiteral("????"));
    EXPECT_EQ(TDMod::QtyunitIndex(QStringLiteral(" aantal ")), 1);
    EXPECT_EQ(TDMod::QtyunitIndex(QStringLiteral("Stuks")), 1);
    EXPECT_EQ(TDMod::QtyunitIndex(QStringLiteral("kg")), 0);
    EXPECT_EQ(TDMod::GebruikstypeString(3), QStringLiteral("Overig"));
    EXPECT_EQ(TDMod::GebruikstypeString(4), QStringLiteral("????"));
    EXPECT_EQ(TDMod::GebruikstypeIndex(QStringLiteral(" ongeraapt")), 2);
    EXPECT_EQ(TDMod::GebruikstypeIndex(QStringLiteral("anders")), 0);
    EXPECT_EQ(TDMod::HoofdgroepAfk(hgBijgoed), QStringLiteral("BIJ"));
    EXPECT_EQ(TDMod::HoofdgroepAfk(hgNone), QString());
    EXPECT_EQ(TDMod::HoofdgroepAfk(11), QString());
    EXPECT_EQ(PeriodUnitName(1), QStringLiteral("Dagen"));
    EXPECT_EQ(PeriodUnitName(7), QStringLiteral("Weken"));
    // Doubled so that the name can stand inside a quoted SQL literal.
    EXPECT_EQ(DoubleQuotes(QStringLiteral("d'Or")), QStringLiteral("d''Or"));
    EXPECT_EQ(ListDisplayText(HoofdgroepNames, 7), QStringLiteral("Hyacinthen HY"));
    EXPECT_EQ(ListDisplayText(ProductTypeNames, 9), QStringLiteral("9"));
}

TEST(CultivarRoutines, IceValuesComeFromPlantingPeriodFour)
{
    int water = 0;
    for (const TForcingField &f : ForcingFields()) {
        if (f.medium == TForcingField::Water) {
            ++water;
            EXPECT_EQ(f.name, f.soilField + QStringLiteral("_w"));
        }
        // Cutting off "_ice" would not give the right soil field; the ice fields take theirs from
        // period 4.
        if (f.name == QLatin1String("Dk_p_ice")) {
            EXPECT_EQ(f.soilField, QStringLiteral("Dk_p4"));
        }
        if (f.name == QLatin1String("Minpld_ice")) {
            EXPECT_EQ(f.soilField, QStringLiteral("Minpld_p4"));
        }
    }
    // Keeps the suffix check above from passing on a list with hardly any water fields.
    EXPECT_GT(water, 15);
}
