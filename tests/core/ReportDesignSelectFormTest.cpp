/*
 * Drives SelectReportDesign with its real modal window while the test itself is blocked inside the
 * call. A timer in Chooser fires in the window's own event loop, records what the window shows and
 * then plays the user, so a Chooser has to exist before the call it must answer. The fixture
 * supplies a temporary folder with two layouts and a cleared settings key. The tests then compare
 * three outcomes that can differ: the result code, the file name handed back and the default left
 * in the settings.
 */
#include "core/ReportDesignSelectForm.h"

#include "core/QVglobal.h"
#include "core/RegForm.h"
#include "platform/ui/Message.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace {

// Answers the chooser when it shows: the test's handler acts on the window.
class Chooser
{
public:
    using THandler = std::function<void(TReportDesignSelectForm &)>;
    explicit Chooser(THandler handler) : m_handler(std::move(handler))
    {
        m_timer.setInterval(5);
        // The timeout also arrives while the modal window runs its nested event loop; that is the
        // only way to reach the window before SelectReportDesign returns.
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            auto *form = qobject_cast<TReportDesignSelectForm *>(QApplication::activeModalWidget());
            // One window is handled once, however many ticks it stays open. m_last is a QPointer
            // and turns null when the window is deleted, so a later window at the same address
            // still counts as new.
            if (!form || form == m_last) return;
            m_last = form;
            ++shown;
            // Everything is copied before the handler runs, because the handler changes the check
            // marks and closes the window. The items are appended, so a Chooser that meets two
            // windows holds both lists.
            hint = form->toolTip();
            checkListVisible = form->StdItemCheckListBox->isVisibleTo(form);
            for (int i = 0; i < form->FilesListBox->count(); ++i)
                items << form->FilesListBox->item(i)->text();
            checked = form->checkedRow();
            size = form->size();
            pos = form->pos();
            m_handler(*form);
        });
        m_timer.start();
    }
    int shown = 0;
    QString hint;
    bool checkListVisible = false;
    QStringList items;
    // -2 means no window was seen, as checkedRow() gives -1 for a window without a checked row.
    int checked = -2;
    QSize size;
    QPoint pos;

private:
    THandler m_handler;
    QTimer m_timer;
    QPointer<TReportDesignSelectForm> m_last;
};

void key(QWidget *w, int k)
{
    // sendEvent delivers at once, so the window has dealt with the key when this returns. No
    // release event follows.
    QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier);
    QApplication::sendEvent(w, &press);
}

// Picks a row and presses Enter.
Chooser::THandler pick(int row)
{
    return [row](TReportDesignSelectForm &f) {
        f.FilesListBox->setCurrentRow(row);
        key(f.FilesListBox, Qt::Key_Return);
    };
}

class SelectReportDesignTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        InitQVglobal(SystemBaseFolders());
        regForm = std::make_unique<TRegForm>();
        RegForm = regForm.get();
        // The settings outlast a test, so a choice left by an earlier one is removed first.
        RegForm->Reg->DeleteValue(kKey);
        // The slash is part of the folder, as file names are appended to it directly.
        folder = dir.path() + "/";
        for (const char *name : {"Factuur.fr3", "Factuur kort.fr3"})
            touch(folder + name);
        // Not a layout: the expected lists below leave it out.
        touch(folder + "leesmij.txt");
    }
    void TearDown() override
    {
        // The global is cleared before its object goes, so it never points to a deleted form.
        RegForm = nullptr;
        regForm.reset();
    }
    static void touch(const QString &path)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("<report/>");
    }
    // The default tells a value that was never written ("<geen>") from one written as empty text
    // ("").
    QString remembered() { return RegForm->Reg->ReadString(kKey, "<geen>"); }

    const QString kKey = "StdFactuurReport";
    std::unique_ptr<TRegForm> regForm;
    QTemporaryDir dir;
    QString folder;
};

TEST_F(SelectReportDesignTest, ARememberedChoiceIsUsedWithoutAsking)
{
    // No window is expected here. If one did open, this handler would close it, and the test would
    // fail on the count instead of hanging.
    Chooser chooser(pick(1));
    QWidget button;
    QString file = "oud";

    RegForm->Reg->WriteString(kKey, "Standaard");
    EXPECT_EQ(SelectReportDesign(&button, kKey, folder, file), mrOk);
    // "Standaard" is stored as a word but handed back as an empty file name; "oud" proves that the
    // argument is overwritten.
    EXPECT_EQ(file, "");

    RegForm->Reg->WriteString(kKey, "Factuur.fr3");
    EXPECT_EQ(SelectReportDesign(&button, kKey, folder, file), mrOk);
    EXPECT_EQ(file, "Factuur.fr3");
    EXPECT_EQ(chooser.shown, 0);

    // With noChoice even a file that is gone is taken as it is.
    RegForm->Reg->WriteString(kKey, "Weg.fr3");
    EXPECT_EQ(SelectReportDesign(&button, kKey, folder, file, -1, -1, true), mrOk);
    EXPECT_EQ(file, "Weg.fr3");
    EXPECT_EQ(chooser.shown, 0);
}

TEST_F(SelectReportDesignTest, TheListOpensForATaggedControlAMissingFileOrNothingRemembered)
{
    QWidget button;
    QString file;
    {
        // Nothing remembered: the list, and a check for a default.
        Chooser chooser([](TReportDesignSelectForm &f) {
            // Row 0 is "Standaard" and the files follow from row 1, so row 2 is "Factuur.fr3".
            f.setChecked(2, true);
            key(f.FilesListBox, Qt::Key_Return);
        });
        EXPECT_EQ(SelectReportDesign(&button, kKey, folder, file), mrOk);
        EXPECT_EQ(chooser.shown, 1);
        EXPECT_EQ(chooser.items, (QStringList{"Standaard", "Factuur kort.fr3", "Factuur.fr3"}));
        EXPECT_TRUE(chooser.checkListVisible);
        // Still -1, as this was recorded before the handler checked row 2.
        EXPECT_EQ(chooser.checked, -1);
        EXPECT_TRUE(chooser.hint.startsWith("Kies rapport ontwerp. Vink evt. het item an dat u voortaan"));
        // Checking a row selects it in the list.
        EXPECT_EQ(file, "Factuur.fr3");
        EXPECT_EQ(remembered(), "Factuur.fr3");
    }
    {
        // A tag on the control opens the list again, with the default checked.
        button.setProperty("Tag", 1);
        Chooser chooser(pick(0));
        EXPECT_EQ(SelectReportDesign(&button, kKey, folder, file), mrOk);
        EXPECT_EQ(chooser.shown, 1);
        EXPECT_EQ(chooser.checked, 2);
        EXPECT_EQ(file, ""); // "Standaard" chosen
        // The choice for this call and the default are separate: row 0 was chosen, row 2 stayed
        // checked, and the checked row is what is remembered.
        EXPECT_EQ(remembered(), "Factuur.fr3");
        // Without the tag, the next block can only open the list because of the missing file.
        button.setProperty("Tag", 0);
    }
    {
        // A remembered file that is gone.
        RegForm->Reg->WriteString(kKey, "Weg.fr3");
        Chooser chooser(pick(1));
        EXPECT_EQ(SelectReportDesign(&button, kKey, folder, file), mrOk);
        EXPECT_EQ(chooser.shown, 1);
        EXPECT_EQ(file, "Factuur kort.fr3");
        EXPECT_EQ(remembered(), ""); // no row checked
    }
}

TEST_F(SelectReportDesignTest, CancelStillRemembersTheCheckedDefault)
{
    QString file = "oud";
    Chooser chooser([](TReportDesignSelectForm &f) {
        f.setChecked(0, true);
        f.setChecked(1, true); // at most one row stays checked
        EXPECT_EQ(f.StdItemCheckListBox->item(0)->checkState(), Qt::Unchecked);
        key(f.FilesListBox, Qt::Key_Escape);
    });
    // There is no control to carry a tag here; the list opens because SetUp removed the remembered
    // value.
    EXPECT_EQ(SelectReportDesign(nullptr, kKey, folder, file), mrCancel);
    EXPECT_EQ(file, "");
    // Cancel empties the file name but still stores the checked row, here row 1.
    EXPECT_EQ(remembered(), "Factuur kort.fr3");
}

TEST_F(SelectReportDesignTest, UncheckingEveryRowClearsTheRememberedChoice)
{
    RegForm->Reg->WriteString(kKey, "Standaard");
    QWidget button;
    // Needed to get the list at all, since the remembered "Standaard" would otherwise be used
    // without asking.
    button.setProperty("Tag", 1);
    QString file;
    {
        Chooser chooser([](TReportDesignSelectForm &f) {
            EXPECT_EQ(f.checkedRow(), 0);
            f.setChecked(0, false);
            f.FilesListBox->setCurrentRow(2);
            Q_EMIT f.FilesListBox->clicked(f.FilesListBox->currentIndex()); // a click ends with OK
        });
        EXPECT_EQ(SelectReportDesign(&button, kKey, folder, file), mrOk);
        EXPECT_EQ(file, "Factuur.fr3");
        EXPECT_EQ(remembered(), "");
    }
    // The next print job asks again.
    button.setProperty("Tag", 0);
    // The earlier Chooser ended with its block, so just one timer acts on this window.
    Chooser chooser([](TReportDesignSelectForm &f) { key(f.FilesListBox, Qt::Key_Escape); });
    EXPECT_EQ(SelectReportDesign(&button, kKey, folder, file), mrCancel);
    EXPECT_EQ(chooser.shown, 1);
}

TEST_F(SelectReportDesignTest, WithoutSettingsKeyNothingIsRemembered)
{
    QString file;
    Chooser chooser(pick(2));
    EXPECT_EQ(SelectReportDesign(nullptr, QString(), folder, file), mrOk);
    EXPECT_EQ(chooser.shown, 1);
    EXPECT_FALSE(chooser.checkListVisible);
    EXPECT_EQ(chooser.hint, "Kies rapport ontwerp.");
    EXPECT_EQ(file, "Factuur.fr3");
    // The fixture's key is still unwritten, not merely empty.
    EXPECT_EQ(remembered(), "<geen>");
}

TEST_F(SelectReportDesignTest, AFolderWithoutLayoutsGivesTheStandardLayout)
{
    QTemporaryDir empty;
    Chooser chooser(pick(0));
    QWidget button;
    // Even a tagged control opens no window when there is nothing to choose from, and the settings
    // are left alone.
    button.setProperty("Tag", 1);
    QString file = "oud";
    EXPECT_EQ(SelectReportDesign(&button, kKey, empty.path() + "/", file), mrOk);
    EXPECT_EQ(file, "");
    EXPECT_EQ(chooser.shown, 0);
    EXPECT_EQ(remembered(), "<geen>");
}

TEST_F(SelectReportDesignTest, TheListIsSizedToItsItemsAndPlacedUnderTheControl)
{
    const QString longName = "Factuur met een heel erg lange naam voor de breedte.fr3";
    touch(folder + longName);
    QWidget window;
    window.setGeometry(100, 100, 400, 300);
    auto *button = new QPushButton("Print", &window);
    button->setGeometry(10, 20, 80, 25);
    button->setProperty("Tag", 1);

    QString file;
    int expectedWidth = 0, expectedHeight = 0;
    Chooser chooser([&](TReportDesignSelectForm &f) {
        // Measured inside the handler because the font belongs to the window's list, which exists
        // only while it is open.
        const int text = f.FilesListBox->fontMetrics().horizontalAdvance(longName) + 31;
        // With a text of 212 or less, 1.2 * 212 = 254.4 gives a width of 254; a text of 300 gives
        // 360.
        expectedWidth = std::max(160, int(std::lround(1.2 * std::max(212, text))));
        // Four rows: "Standaard", the two files of SetUp and the long one.
        expectedHeight = 4 * f.FilesListBox->sizeHintForRow(0) + 4;
        key(f.FilesListBox, Qt::Key_Escape);
    });
    SelectReportDesign(button, kKey, folder, file, 30, 40);
    ASSERT_EQ(chooser.shown, 1);
    EXPECT_EQ(chooser.size, QSize(expectedWidth, expectedHeight));
    // The given point (30, 40) is the anchor, not the button's own place. The window starts below
    // the button's height of 25 and a gap of 2, at y = 67.
    EXPECT_EQ(chooser.pos, QPoint(30, 40 + 25 + 2));

    // Near the bottom of the work area it goes above the anchor.
    const QRect work = QGuiApplication::primaryScreen()->availableGeometry();
    // Below the button the window would start at bottom - 30 + 25 + 2 = bottom - 3 and not fit.
    // Above, its lower edge stays 2 from the anchor, and the button's height plays no part.
    SelectReportDesign(button, kKey, folder, file, 30, work.bottom() - 30);
    ASSERT_EQ(chooser.shown, 2);
    EXPECT_EQ(chooser.pos.y(), work.bottom() - 30 - expectedHeight - 2);
}

} // namespace
