// After the start-up's language set-up Qt's own dialogs and calendars speak
// Dutch, while the program's numbers and dates keep following its format settings.
#include "components/NumFld.h"
#include "platform/format/DateTime.h"
#include "platform/format/FormatSettings.h"
#include "platform/ui/Translations.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

std::string s(const QString &q)
{
    return q.toStdString();
}

// The program's own texts of numbers and dates.
QStringList programTexts()
{
    const TDateTime day = TDateTime::fromQDateTime(QDateTime(QDate(2026, 12, 15), QTime(14, 5)));
    TDateTimePickerFld picker;
    picker.SetDateTime(day);
    return {FormatFloat(QStringLiteral("#,##0.00"), 1440),
            FloatToStr(5384.94305269241),
            DateToStr(day),
            DateTimeToStr(day),
            picker.text(),
            QString::number(1440.5)};
}

} // namespace

TEST(Language, QtsDialogsAndCalendarsAreDutchAndTheProgramsNumbersStayAsSet)
{
    // Every test program sets it up as the program does; once more does no harm.
    ASSERT_TRUE(InstallDutchLanguage(*QCoreApplication::instance()));
    EXPECT_EQ(QLocale().language(), QLocale::Dutch);

    QMessageBox box;
    box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel | QMessageBox::Yes | QMessageBox::No |
                           QMessageBox::Save | QMessageBox::Close);
    const std::pair<QMessageBox::StandardButton, const char *> buttons[] = {
        {QMessageBox::Ok, "OK"},   {QMessageBox::Cancel, "Annuleren"}, {QMessageBox::Yes, "&Ja"},
        {QMessageBox::No, "&Nee"}, {QMessageBox::Save, "Opslaan"},     {QMessageBox::Close, "Sluiten"},
    };
    for (const auto &[button, text] : buttons)
        EXPECT_EQ(s(box.button(button)->text()), text);

    // The calendar of a date edit: "december", not "December 1899".
    QCalendarWidget calendar;
    calendar.setCurrentPage(2026, 12);
    auto *month = calendar.findChild<QToolButton *>(QStringLiteral("qt_calendar_monthbutton"));
    ASSERT_NE(month, nullptr);
    EXPECT_EQ(s(month->text()), "december");
    EXPECT_EQ(s(QLocale().toString(QDate(2026, 12, 15), QStringLiteral("d MMM yyyy"))), "15 dec. 2026");

    // The file dialog's own labels; its title is the one the caller gives.
    QFileDialog files(nullptr, QStringLiteral("Save report"));
    files.setOption(QFileDialog::DontUseNativeDialog);
    files.setAcceptMode(QFileDialog::AcceptSave);
    EXPECT_EQ(s(files.windowTitle()), "Save report");
    auto *lookIn = files.findChild<QLabel *>(QStringLiteral("lookInLabel"));
    auto *types = files.findChild<QLabel *>(QStringLiteral("fileTypeLabel"));
    ASSERT_NE(lookIn, nullptr);
    ASSERT_NE(types, nullptr);
    EXPECT_EQ(s(lookIn->text()), "Zoeken in:");
    EXPECT_EQ(s(types->text()), "Bestanden van type:");

    EXPECT_EQ(s(programTexts().join(u'|')),
              "1.440,00|5384,94305269241|15-12-2026|15-12-2026 14:05:00|15-12-2026|1440.5");
}
