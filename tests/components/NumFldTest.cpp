/*
 * Tests the input fields through the INumFld interface they share: taking a copy of the value,
 * noticing a change, restoring it and giving it as text. The first test sends nine classes through
 * one cycle, driven by a table of callbacks; the later ones check what is particular to a class,
 * such as reading numbers, shortening long texts and assigning from another widget. The last tests
 * put numeric fields on a parent, type into them and follow their caption and unit labels. Where
 * messages matter, a ScriptedMessages object is set up before the fields, so that a test can count
 * and read what was shown.
 */
#include "components/NumFld.h"
#include "platform/format/ConvertError.h"
#include "tests/support/TestEnv.h"

#include <QDialog>
#include <QFormLayout>
#include <QPushButton>
#include <QtTest/QTest>
#include <functional>
#include <gtest/gtest.h>

namespace {

std::string s(const QString &q)
{
    return q.toStdString();
}

// One field class: how to change its value, and whether the value is back.
struct FieldCase
{
    // Serves twice: as the name to create the field by, and as the name its meta object must
    // report afterwards.
    const char *className;
    // Brings the field to its starting value before the copies are taken. The check box and the
    // radio button start unchecked, so theirs does nothing.
    std::function<void(QWidget *)> prepare;
    // Must move the value away from the prepared one on each call: the loop calls it three times,
    // each time with the prepared value in place.
    std::function<void(QWidget *)> change;
};

TEST(FieldControls, ChangedUnchangedAndRestored)
{
    TestEnv::ScriptedMessages msgs;
    const FieldCase cases[] = {
        {"TStringFld", [](QWidget *w) { static_cast<TStringFld *>(w)->setText(QStringLiteral("Lisse")); },
         [](QWidget *w) { static_cast<TStringFld *>(w)->setText(QStringLiteral("Hillegom")); }},
        {"TMemoFld", [](QWidget *w) { static_cast<TMemoFld *>(w)->setPlainText(QStringLiteral("a\nb")); },
         [](QWidget *w) { static_cast<TMemoFld *>(w)->appendPlainText(QStringLiteral("c")); }},
        {"TCheckFld", [](QWidget *) {}, [](QWidget *w) { static_cast<TCheckFld *>(w)->setChecked(true); }},
        {"TRadioBtnFld", [](QWidget *) {},
         [](QWidget *w) { static_cast<TRadioBtnFld *>(w)->setChecked(true); }},
        {"TRadioGrpFld",
         [](QWidget *w) {
             auto *g = static_cast<TRadioGrpFld *>(w);
             g->SetItems({QStringLiteral("Tulp"), QStringLiteral("Lelie")});
             g->SetItemIndex(0);
         },
         [](QWidget *w) { static_cast<TRadioGrpFld *>(w)->SetItemIndex(1); }},
        {"TCheckListBoxFld",
         [](QWidget *w) {
             auto *c = static_cast<TCheckListBoxFld *>(w);
             c->AddItem(QStringLiteral("a"), Qt::Checked);
             // Added unchecked, so that checking item 1 later is a real change.
             c->AddItem(QStringLiteral("b"));
         },
         [](QWidget *w) { static_cast<TCheckListBoxFld *>(w)->SetChecked(1, true); }},
        {"TComboBoxFld",
         [](QWidget *w) {
             auto *c = static_cast<TComboBoxFld *>(w);
             c->addItems({QStringLiteral("kg"), QStringLiteral("st")});
             c->setCurrentIndex(0);
         },
         [](QWidget *w) { static_cast<TComboBoxFld *>(w)->setCurrentIndex(1); }},
        {"TDateTimePickerFld",
         [](QWidget *w) {
             static_cast<TDateTimePickerFld *>(w)->setDateTime(QDateTime(QDate(2024, 3, 1), QTime(10, 0, 0)));
         },
         [](QWidget *w) {
             auto *d = static_cast<TDateTimePickerFld *>(w);
             // One second is the smallest step the field has to notice: 10:00:00 becomes 10:00:01.
             d->setDateTime(d->dateTime().addSecs(1));
         }},
        {"TNumFld",
         [](QWidget *w) {
             auto *n = static_cast<TNumFld *>(w);
             // Set before the value, so that both 1.5 and the later 7 lie below the maximum.
             n->SetMax(100);
             n->SetValue(1.5);
         },
         [](QWidget *w) {
             auto *n = static_cast<TNumFld *>(w);
             n->setText(QStringLiteral("7"));
             // Takes the typed text over as the value, as leaving the field after typing would
             // need; a text out of range is refused here, as the port test shows.
             n->UpdateValue(true);
         }},
    };
    // Only the first nine names and their order are fixed, so classes registered later do not
    // disturb this. The order of `cases` is free, since the loop creates by name.
    ASSERT_EQ(RegisteredFieldClasses().mid(0, 9),
              QStringList({"TStringFld", "TMemoFld", "TCheckFld", "TRadioBtnFld", "TRadioGrpFld",
                           "TCheckListBoxFld", "TComboBoxFld", "TNumFld", "TDateTimePickerFld"}));
    for (const FieldCase &c : cases) {
        SCOPED_TRACE(c.className);
        QWidget form;
        QWidget *w = CreateFieldByClassName(QString::fromLatin1(c.className), &form);
        ASSERT_NE(w, nullptr);
        EXPECT_STREQ(w->metaObject()->className(), c.className);
        // From here on the cycle uses the interface alone; a null would mean that the class is
        // created but is not known as a field.
        INumFld *f = NumFldOf(w);
        ASSERT_NE(f, nullptr);
        c.prepare(w);
        // Two separate copies of the same prepared value: the first is for ResetToFormCreateVal,
        // the second for HasChanged and RestoreCopyValue. Being equal, they can both be checked
        // against `before`.
        f->SetFormCreateVal();
        f->SetCopyValue();
        const QString before = f->GetValueText();
        EXPECT_FALSE(f->HasChanged());
        c.change(w);
        EXPECT_TRUE(f->HasChanged());
        EXPECT_NE(f->GetValueText(), before);
        f->RestoreCopyValue();
        EXPECT_FALSE(f->HasChanged());
        EXPECT_EQ(f->GetValueText(), before);

        // Changed again first, since a reset that did nothing would otherwise pass.
        c.change(w);
        f->ResetToFormCreateVal();
        EXPECT_EQ(f->GetValueText(), before);

        c.change(w);
        EXPECT_TRUE(f->OkChanges());
        // OkChanges is called while the value differs from its copy, and the flag remembers that.
        // The cast goes sideways from QWidget to the other base, so it has to be a dynamic_cast.
        EXPECT_TRUE(dynamic_cast<TNumFldProps *>(w)->ChangedAfterOK);
    }
    // An unknown class name gives null, without an exception and without a message.
    EXPECT_EQ(CreateFieldByClassName(QStringLiteral("TOnbekend")), nullptr);
    EXPECT_TRUE(msgs->shown.isEmpty());
}

TEST(FieldControls, DisplayTextsAndIdentification)
{
    TestEnv::ScriptedMessages msgs;
    TNumFld num;
    num.SetMax(100);
    num.SetNumericType(ntFixed);
    // Comma and point both work as decimal sign, so "1,50" and "1.5" are both 1.5 and compare as
    // equal. "1,5x" is no number and therefore counts as a change.
    num.setText(QStringLiteral("1,50"));
    num.SetCopyValue();
    num.setText(QStringLiteral("1.5")); // same number, other text
    EXPECT_FALSE(num.HasChanged());
    num.setText(QStringLiteral("1,5x"));
    EXPECT_TRUE(num.HasChanged());
    num.setObjectName(QStringLiteral("KortingFld"));
    EXPECT_EQ(s(num.GetIDstring()), "KortingFld"); // the caption label follows the name
    num.EditLabel()->setText(QStringLiteral("Korting"));
    EXPECT_EQ(s(num.GetIDstring()), "Korting");
    // The custom string goes before the caption, even though the caption has been set by hand.
    num.CustomIDstring = QStringLiteral("korting%");
    EXPECT_EQ(s(num.GetIDstring()), "korting%");
    // The text is still "1,5x" here; restoring brings back the number 1.5 and its text with two
    // decimals.
    num.RestoreCopyValue();
    EXPECT_EQ(num.GetVariantValue().toDouble(), 1.5);
    EXPECT_EQ(s(num.GetValueText()), "1,50");

    TMemoFld memo;
    // A long memo is cut to its first 120 characters and gets three dots, 123 in all.
    memo.setPlainText(QString(200, QLatin1Char('x')));
    EXPECT_EQ(memo.GetValueText(), QString(120, QLatin1Char('x')) + QStringLiteral("..."));

    TCheckListBoxFld list;
    for (const char *c : {"a", "b", "c"})
        list.AddItem(QString::fromLatin1(c));
    list.SetChecked(0, true);
    list.SetChecked(1, true);
    EXPECT_EQ(s(list.GetValueText()), "a; b");
    TCheckListBoxFld longList;
    // The twenty names joined by "; " would take 388 characters, so the text must be shortened.
    // The limit of 150 leaves the exact place of the cut open.
    for (int i = 0; i < 20; ++i)
        longList.AddItem(QStringLiteral("Kwekerij nummer %1").arg(i), Qt::Checked);
    const QString lt = longList.GetValueText();
    EXPECT_TRUE(lt.endsWith(QStringLiteral("...")));
    EXPECT_LT(lt.size(), 150);

    TComboBoxFld combo;
    combo.addItems({QStringLiteral("x"), QStringLiteral("y")});
    // Index -1 means that nothing is selected, which reads as an empty text.
    combo.setCurrentIndex(-1);
    EXPECT_EQ(s(combo.GetValueText()), "");
    combo.setCurrentIndex(1);
    EXPECT_EQ(s(combo.GetValueText()), "y");
    // No SetCopyValue was called, yet SavedText holds the text of the current item.
    EXPECT_EQ(s(combo.SavedText), "y");

    TRadioGrpFld grp;
    grp.setTitle(QStringLiteral("Soort"));
    grp.SetItems({QStringLiteral("Tulp")});
    // Filling the group selects nothing by itself, so there is no value text yet.
    EXPECT_EQ(s(grp.GetValueText()), "");
    EXPECT_EQ(s(grp.GetIDstring()), "Soort");

    TCheckFld check;
    check.setObjectName(QStringLiteral("AutoCheck"));
    check.setText(QStringLiteral("Auto"));
    EXPECT_EQ(s(check.GetIDstring()), "Auto");
    // Without a caption the identification falls back on the object name.
    check.setText(QString());
    EXPECT_EQ(s(check.GetIDstring()), "AutoCheck");
    EXPECT_EQ(s(check.GetValueText()), "unchecked");
    check.setEnabled(false);
    EXPECT_TRUE(check.GetReadOnly());

    TDateTimePickerFld dt;
    dt.setDateTime(QDateTime(QDate(2024, 3, 1), QTime(14, 5, 9)));
    // Day and month have no leading zero, while minutes and seconds keep theirs.
    EXPECT_EQ(s(dt.GetValueText()), "1-3-2024 14:05:09");
    dt.SetCopyValue();
    EXPECT_FALSE(dt.HasChanged());
    dt.setDateTime(dt.dateTime().addSecs(1));
    EXPECT_TRUE(dt.HasChanged());
}

TEST(FieldControls, AssignFromTheSameClass)
{
    TestEnv::ScriptedMessages msgs;
    TNumFld a, b;
    a.SetMax(100);
    b.SetMax(100);
    a.setText(QStringLiteral("42"));
    b.Assign(&a);
    EXPECT_EQ(b.Value(), 42);

    TRadioGrpFld g1, g2;
    g1.SetItems({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
    g2.SetItems({QStringLiteral("a"), QStringLiteral("b")});
    g1.SetItemIndex(2);
    // The index is assigned and the target keeps its own two items, which is why index 2 has no
    // place here while index 1 has.
    g2.Assign(&g1); // no item 2 here: the first item
    EXPECT_EQ(g2.ItemIndex(), 0);
    g1.SetItemIndex(1);
    g2.Assign(&g1);
    EXPECT_EQ(g2.ItemIndex(), 1);

    TCheckListBoxFld l1, l2;
    l1.AddItem(QStringLiteral("x"), Qt::Checked);
    l1.AddItem(QStringLiteral("y"));
    // Unlike the radio group, the list takes over the items themselves together with their check
    // marks.
    l2.Assign(&l1);
    EXPECT_EQ(l2.Items(), QStringList({"x", "y"}));
    EXPECT_TRUE(l2.Checked(0));

    TStringFld str;
    TCheckFld chk;
    // A source of another class is handled per field: the string field throws, while the memo
    // below keeps its text and stays silent.
    EXPECT_THROW(str.Assign(&chk), EConvertError);
    TMemoFld memo;
    memo.setPlainText(QStringLiteral("blijft"));
    memo.Assign(&chk); // ignored
    EXPECT_EQ(s(memo.toPlainText()), "blijft");
    TDateTimePickerFld dt;
    // Not one of the field classes: an ordinary Qt date-time editor is accepted as a source too.
    QDateTimeEdit plain(QDateTime(QDate(2023, 5, 6), QTime(7, 8, 9)));
    dt.Assign(&plain);
    EXPECT_EQ(dt.dateTime(), plain.dateTime());
}

TEST(FieldControls, CheckListKeepsOnlyTheStatesItSaved)
{
    TCheckListBoxFld l;
    l.AddItem(QStringLiteral("a"));
    l.SetCopyValue();
    l.AddItem(QStringLiteral("b"), Qt::Checked); // after the save
    // The copy holds one state, that of item 0, so the later item "b" is not compared and cannot
    // make the list look changed.
    EXPECT_FALSE(l.HasChanged());
    l.SetChecked(0, true);
    EXPECT_TRUE(l.HasChanged());
    l.RestoreCopyValue();
    EXPECT_FALSE(l.Checked(0));
    // Restoring writes back only the saved states; "b" was never saved and stays checked.
    EXPECT_TRUE(l.Checked(1));
    l.SetChecked(0, true);
    EXPECT_TRUE(l.OkChanges());
    EXPECT_TRUE(l.ChangedAfterOK);
    EXPECT_FALSE(l.HasChanged()); // nothing saved any more
}

// A connection-window-like form: a port field and an amount field.
TEST(FieldControls, ConnectionStyleFormPortAndAmount)
{
    TestEnv::ScriptedMessages msgs;
    QDialog form;
    form.setObjectName(QStringLiteral("ConnectionForm"));
    auto *lay = new QFormLayout(&form);
    auto *port = new TNumFld(&form);
    port->setObjectName(QStringLiteral("ServerPortNumFld"));
    port->SetDataType(dtInteger);
    port->SetMax(65535);
    port->SetMin(0);
    auto *amount = new TNumFld(&form);
    amount->setObjectName(QStringLiteral("BedragNumFld"));
    amount->SetNumericType(ntNumber);
    amount->SetDecimals(2);
    amount->SetMax(1e6);
    auto *cancel = new QPushButton(QStringLiteral("Cancel"), &form);
    cancel->setProperty("ModalResult", int(mrCancel));
    lay->addRow(port->EditLabel(), port);
    lay->addRow(amount->EditLabel(), amount);
    lay->addRow(cancel);

    // Emptied first, because typed keys are added to the text already there.
    port->setText(QString());
    QTest::keyClicks(port, QStringLiteral("3050"));
    EXPECT_TRUE(port->UpdateValue(true));
    EXPECT_EQ(port->AsInteger(), 3050);
    port->SetCopyValue();

    port->setText(QString());
    QTest::keyClicks(port, QStringLiteral("70000"));
    // 70000 is over the maximum of 65535: the call fails, one message appears and the last
    // accepted number, 3050, is kept.
    EXPECT_FALSE(port->UpdateValue(true));
    EXPECT_FALSE(port->IsValid);
    ASSERT_EQ(msgs->shown.size(), 1);
    EXPECT_EQ(s(msgs->shown[0].text),
              "Value of ServerPortNumFld (=70000), form ConnectionForm must be between 0 and 65535");
    EXPECT_EQ(port->GetFValue(), 3050);
    // The rejected text is still in the editor and differs from the copy, so the field counts as
    // changed although its number did not move.
    EXPECT_TRUE(port->HasChanged());
    port->RestoreCopyValue();
    EXPECT_EQ(s(port->text()), "3050");
    EXPECT_TRUE(port->IsValid);

    amount->SetValue(1234.5);
    // A point groups the thousands and a comma separates the two decimals.
    EXPECT_EQ(s(amount->text()), "1.234,50");
    EXPECT_EQ(msgs->shown.size(), 1);
}

TEST(BoundLabels, PlacedBesideTheEditAndFollowingIt)
{
    QWidget parent;
    parent.show();
    auto *f = new TNumFld(&parent);
    f->show();
    // Left 100, top 50, width 85 and height 24, so the right edge used below is 100 + 85 = 185.
    f->setGeometry(100, 50, 85, 24);
    TNumFldBoundLabel *cap = f->EditLabel();
    TNumFldBoundLabel *unit = f->EditUnitLabel();
    ASSERT_TRUE(cap && unit);
    // The labels are siblings of the edit, not its children, so Qt does not move, hide or delete
    // them along with it; the field has to do that itself.
    EXPECT_EQ(cap->parentWidget(), &parent);
    EXPECT_EQ(s(cap->objectName()), "SubLabel1");
    EXPECT_EQ(s(unit->objectName()), "SubLabel2");
    EXPECT_EQ(s(unit->text()), "Unit");
    // The caption ends 4 pixels before the edit and is centred on its height: a label 16 high
    // would have its top at (24 - 16) / 2 + 50 = 54.
    EXPECT_EQ(cap->Left(), 100 - cap->width() - 4);
    EXPECT_EQ(cap->Top(), (24 - cap->height()) / 2 + 50);
    EXPECT_EQ(unit->Left(), 185 + 4);

    f->SetParType(ptPress);
    EXPECT_EQ(s(unit->text()), "[bar]");
    f->SetUnitSystem(usImperial);
    EXPECT_EQ(s(unit->text()), "[psi]");
    // A custom unit text goes before the one derived from the kind and the unit system, and is
    // shown without added brackets.
    f->SetCustomUnitStr(QStringLiteral("kg/m"));
    EXPECT_EQ(s(unit->text()), "kg/m");

    f->SetEditLabelPosition(lpAbove);
    EXPECT_EQ(cap->Left(), 100);
    EXPECT_EQ(cap->Top(), 50 - cap->height() - 4);
    f->move(10, 200);
    EXPECT_EQ(cap->Top(), 200 - cap->height() - 4);
    // Moved to x = 10 with the width of 85 kept, the right edge is at 95.
    EXPECT_EQ(unit->Left(), 95 + 4);

    f->SetUnitVisible(false);
    EXPECT_TRUE(unit->isHidden());
    f->setVisible(false);
    EXPECT_TRUE(cap->isHidden());
    // Showing the edit brings the caption back, but not the unit label, which was switched off on
    // its own.
    f->setVisible(true);
    EXPECT_FALSE(cap->isHidden());
    EXPECT_TRUE(unit->isHidden());
    f->setEnabled(false);
    EXPECT_FALSE(cap->isEnabled());

    auto *second = new TNumFld(&parent);
    // Numbering goes on within the same parent, where SubLabel1 and SubLabel2 are taken.
    EXPECT_EQ(s(second->EditLabel()->objectName()), "SubLabel3");
    delete f; // takes its labels along
    EXPECT_EQ(parent.findChildren<TNumFldBoundLabel *>().size(), 2);
}

} // namespace
