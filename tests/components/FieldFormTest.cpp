/*
 * Checks that the field widgets and their form keep values through the binary stream, through XML
 * and through OK, Cancel, reset and Assign, and that the number query dialog clamps its start
 * value. The fixture gives a test a new form with fields directly on it, in a frame and on a tab
 * page that isn't current. Stream tests can build their bytes by hand as signature, list of
 * records and tail, so old and damaged input goes through the same reader. Messages are collected
 * in msgs, and their texts and number are often part of the expected result.
 */
#include "components/FieldForm.h"
#include "components/NumInpDlgForm.h"
#include "platform/stream/ValueStream.h"
#include "tests/support/TestEnv.h"

#include <QApplication>
#include <QDomDocument>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QtTest/QTest>
#include <cmath>
#include <gtest/gtest.h>

namespace {

std::string s(const QString &q)
{
    return q.toStdString();
}

// fromHex skips characters that are no hex digits, so the blanks in longer literals only group the
// bytes.
QByteArray hex(const char *h)
{
    return QByteArray::fromHex(h);
}

// A form with a numeric and a text field of its own, a check box, a frame
// with a numeric field, and a field on the second page of a tab widget.
class TTestForm : public TFieldForm
{
    Q_OBJECT
public:
    // Fields get their object names and start values before FormCreate runs at the end. Streams
    // and XML identify a field by its name, and the 2.5 of NumA is what a reset is expected to
    // bring back.
    explicit TTestForm(QWidget *parent = nullptr) : TFieldForm(parent)
    {
        setObjectName(QStringLiteral("TestForm"));
        auto *l = new QVBoxLayout(ClientArea());
        NumA = new TNumFld(ClientArea());
        NumA->setObjectName(QStringLiteral("NumA"));
        NumA->SetMax(100);
        NumA->SetValue(2.5);
        StrB = new TStringFld(ClientArea());
        StrB->setObjectName(QStringLiteral("StrB"));
        ChkC = new TCheckFld(ClientArea());
        ChkC->setObjectName(QStringLiteral("ChkC"));
        Frame1 = new TFieldFrame(ClientArea());
        Frame1->setObjectName(QStringLiteral("Frame1"));
        // The frame is the parent, so NumD belongs to the frame and not to the form's own fields;
        // its XML ID becomes Frame1.NumD.
        NumD = new TNumFld(Frame1);
        NumD->setObjectName(QStringLiteral("NumD"));
        NumD->SetMax(1000);
        Tabs = new QTabWidget(ClientArea());
        // The pages start without a parent and addTab hands them to the tab widget. The first page
        // stays current, so StrE on the second is not visible until a test changes the page.
        auto *page1 = new QWidget;
        auto *page2 = new QWidget;
        Tabs->addTab(page1, QStringLiteral("Een"));
        Tabs->addTab(page2, QStringLiteral("Twee"));
        StrE = new TStringFld(page2);
        StrE->setObjectName(QStringLiteral("StrE"));
        for (QWidget *w :
             {static_cast<QWidget *>(NumA), static_cast<QWidget *>(StrB), static_cast<QWidget *>(ChkC),
              static_cast<QWidget *>(Frame1), static_cast<QWidget *>(Tabs)})
            l->addWidget(w);
        FormCreate();
    }
    TNumFld *NumA;
    TStringFld *StrB;
    TCheckFld *ChkC;
    TFieldFrame *Frame1;
    TNumFld *NumD;
    QTabWidget *Tabs;
    TStringFld *StrE;
};

class FieldFormTest : public ::testing::Test
{
protected:
    // Declared before form, so it exists while the form is built and still does when the form is
    // destroyed.
    TestEnv::ScriptedMessages msgs;
    TTestForm form;
    // A stream of the given records between the form's head and tail.
    static QByteArray stream(const std::function<void(TValueWriter &)> &records, bool tail = true)
    {
        TValueWriter w;
        w.WriteSignature();
        w.WriteListBegin();
        records(w);
        // With tail false the stream breaks off after the records: no marker text, no end of list
        // and no closing commas.
        if (tail) {
            w.WriteString(QStringLiteral("CustomWriteToStream"));
            w.WriteListEnd();
            w.WriteRaw(",,,,");
        }
        return w.Bytes();
    }
    // Writes only the head of a record. The caller has to add the value and the two booleans for
    // visible and enabled, or the reader takes what follows for part of this record.
    static void record(TValueWriter &w, const char *cls, const char *name)
    {
        w.WriteString(QString::fromLatin1(cls));
        w.WriteString(QString::fromLatin1(name));
    }
    // Damage inside the records still returns true and is told by ReadResultCode. A wrong
    // signature or a cut-off head comes out as an exception.
    bool read(const QByteArray &bytes, bool warn = true)
    {
        TValueReader r(bytes);
        return form.ReadfromStream(r, warn);
    }
    QStringList shownTexts()
    {
        QStringList l;
        for (const TShownMessage &m : msgs->shown)
            l << m.text;
        return l;
    }
};

TEST_F(FieldFormTest, TwoFieldStreamIsByteExactAndReadsBack)
{
    // The own fields are NumA, StrB, ChkC and StrE; only NumA is written here.
    form.StrB->SetNoSaveWrite(true);
    form.ChkC->SetNoSaveWrite(true);
    form.StrE->SetNoSaveWrite(true);
    TValueWriter w;
    // The frame's NumD needs no flag: the exact bytes below show that the form writes no record
    // for it.
    form.WritetoStream(w);
    // 01 opens the list, 06 07 and 06 04 start strings of 7 and 4 characters, 05 a ten-byte float,
    // 09 09 are two trues, 06 13 starts a string of 19 and 00 closes the list. 2.5 is 1.25 times
    // 2, so the float has a mantissa of a0 and zeros and an exponent of 4000, lowest byte first.
    const QByteArray expected = QByteArray("TPF0") + hex("01") + hex("0607") + "TNumFld" + hex("0604") +
                                "NumA" + hex("05") + hex("000000000000 00a0 0040") + hex("0909") +
                                hex("0613") + "CustomWriteToStream" + hex("00") + ",,,,";
    EXPECT_EQ(w.Bytes().toHex(' ').toStdString(), expected.toHex(' ').toStdString());

    form.NumA->SetValue(7);
    form.NumA->ChangedAfterOK = true;
    EXPECT_TRUE(read(w.Bytes()));
    EXPECT_EQ(form.ReadResultCode, rrcOk);
    EXPECT_EQ(form.NumA->Value(), 2.5L);
    EXPECT_FALSE(form.NumA->ChangedAfterOK);
    EXPECT_FALSE(form.NumA->HasChanged()); // the read value is the copy value
    EXPECT_TRUE(msgs->shown.isEmpty());
}

TEST_F(FieldFormTest, EveryFieldClassRoundTripsThroughItsRecord)
{
    // Declared first and so destroyed last: each field takes itself off the host before the host
    // would delete its children, which live on the stack.
    QWidget host;
    TStringFld str(&host);
    TMemoFld memo(&host);
    TCheckFld chk(&host);
    TRadioBtnFld radio(&host);
    TRadioGrpFld grp(&host);
    TCheckListBoxFld list(&host);
    TComboBoxFld combo(&host);
    TDateTimePickerFld date(&host);
    TNumFld num(&host);
    str.setText(QStringLiteral("Tulp \u00E9"));
    memo.SetLines({QStringLiteral("a"), QString(), QStringLiteral("c")});
    chk.setChecked(true);
    radio.setChecked(true);
    grp.SetItems({QStringLiteral("x"), QStringLiteral("y")});
    grp.SetItemIndex(1);
    list.AddItem(QStringLiteral("p"), Qt::Checked);
    list.AddItem(QStringLiteral("q"), Qt::PartiallyChecked);
    combo.addItems({QStringLiteral("één"), QStringLiteral("twee")});
    combo.setCurrentIndex(1);
    date.SetDateTime(TDateTime(45000.5));
    num.SetMax(10);
    num.SetValue(3.25);
    const QList<QWidget *> fields = {&str, &memo, &chk, &radio, &grp, &list, &combo, &date, &num};
    // Written directly, a field leaves no class or name in the stream, only its value, visible and
    // enabled. The readers below must therefore take the fields in this same order.
    TValueWriter w;
    for (QWidget *f : fields)
        NumFldOf(f)->WritetoStream(w);
    // Skipping reads exactly each record.
    {
        // Skipping must use up exactly the bytes that writing produced, or whatever follows a
        // skipped field would be read from the wrong place.
        TValueReader r(w.Bytes());
        for (QWidget *f : fields)
            NumFldOf(f)->SkipfromStream(r);
        EXPECT_TRUE(r.AtEnd());
    }
    // Every field gets another value before the read. The items of the group, list and combo stay,
    // so the read only has to restore indexes and states there.
    str.clear();
    memo.SetLines({});
    chk.setChecked(false);
    radio.setChecked(false);
    grp.SetItemIndex(-1);
    list.SetState(0, Qt::Unchecked);
    list.SetState(1, Qt::Unchecked);
    combo.setCurrentIndex(0);
    date.SetDateTime(TDateTime(1.0));
    num.SetValue(0);
    TValueReader r(w.Bytes());
    for (QWidget *f : fields)
        NumFldOf(f)->ReadfromStream(r);
    EXPECT_TRUE(r.AtEnd());
    EXPECT_EQ(s(str.text()), "Tulp \u00E9");
    EXPECT_EQ(memo.Lines(), (QStringList{QStringLiteral("a"), QString(), QStringLiteral("c")}));
    EXPECT_TRUE(chk.isChecked());
    EXPECT_TRUE(radio.isChecked());
    EXPECT_EQ(grp.ItemIndex(), 1);
    EXPECT_EQ(list.State(0), Qt::Checked);
    EXPECT_EQ(list.State(1), Qt::PartiallyChecked);
    EXPECT_EQ(combo.currentIndex(), 1);
    // 45000.5 is a day number plus half a day, so noon. It is exact in a double, as is 3.25, and
    // needs no tolerance.
    EXPECT_EQ(date.DateTime().value, 45000.5);
    EXPECT_EQ(num.Value(), 3.25L);
}

TEST_F(FieldFormTest, VisibleAndEnabledAreAppliedOnlyWhenAsked)
{
    QWidget host;
    TCheckFld stored(&host);
    stored.hide();
    stored.setEnabled(false);
    TValueWriter w;
    stored.WritetoStream(w);
    EXPECT_EQ(w.Bytes(), hex("080808"));
    for (const bool apply : {false, true}) {
        TCheckFld fld(&host);
        fld.StreamReadVisibleandEnabled = apply;
        TValueReader r(w.Bytes());
        fld.ReadfromStream(r);
        // isHidden tells the widget's own state. isVisible would be false in both passes, because
        // the host is never shown.
        EXPECT_EQ(fld.isHidden(), apply);
        EXPECT_EQ(fld.isEnabled(), !apply);
    }
    // An older combo record without its text keeps the combo's own text.
    TComboBoxFld combo(&host);
    combo.setEditable(true);
    combo.addItems({QStringLiteral("een"), QStringLiteral("twee")});
    combo.setEditText(QStringLiteral("eigen"));
    // 02 01 is index 1 in one byte and 09 09 are the two trues, with no text between them. Index 1
    // is twee, yet the edit text must stay eigen.
    TValueReader r(hex("0201") + hex("0909"));
    combo.ReadfromStream(r);
    EXPECT_EQ(combo.currentIndex(), 1);
    EXPECT_EQ(s(combo.currentText()), "eigen");
}

TEST_F(FieldFormTest, StreamsOfOlderVersionsAreReadWhereTheyFit)
{
    // A complete, valid record for StrB. It follows the faulty one, so its text shows whether the
    // reader got past the problem.
    const auto strB = [](TValueWriter &w, const char *text) {
        record(w, "TStringFld", "StrB");
        w.WriteString(QString::fromUtf8(text));
        w.WriteBoolean(true);
        w.WriteBoolean(true);
    };
    // Renamed fields: one warning, the following field is still read.
    EXPECT_TRUE(read(stream([&](TValueWriter &w) {
        // Neither name exists on the form, but both classes are known, so the records can be
        // skipped by their stored layout.
        record(w, "TNumFld", "OldName");
        w.WriteFloat(1);
        w.WriteBoolean(true);
        w.WriteBoolean(true);
        record(w, "TCheckFld", "Gone");
        w.WriteBoolean(true);
        w.WriteBoolean(true);
        w.WriteBoolean(true);
        strB(w, "na");
    })));
    EXPECT_EQ(form.ReadResultCode, rrcUnknownComp);
    EXPECT_EQ(shownTexts(),
              QStringList{QStringLiteral("Some fields not found while reading TestForm\r\ndue to old "
                                         "model version, model is now upgraded")});
    EXPECT_EQ(s(form.StrB->text()), "na");

    // A class mismatch skips the record through the stored class and goes on.
    msgs->shown.clear();
    EXPECT_TRUE(read(stream([&](TValueWriter &w) {
        // NumA is a TNumFld on the form. The record has to be skipped as the string it was stored
        // as, or StrB behind it would be lost.
        record(w, "TStringFld", "NumA");
        w.WriteString(QStringLiteral("x"));
        w.WriteBoolean(true);
        w.WriteBoolean(true);
        strB(w, "mis");
    })));
    EXPECT_EQ(form.ReadResultCode, rrcClassMisMatch);
    EXPECT_EQ(s(shownTexts().value(0)),
              "Classes TStringFld (read) and TNumFld (assigned)\r\nof Field NumA do not "
              "match while reading FieldForm TestForm\r\n(probably old model version)");
    EXPECT_EQ(s(form.StrB->text()), "mis");
    EXPECT_EQ(form.NumA->Value(), 2.5L);

    // An unknown class ends the read at the end code.
    msgs->shown.clear();
    // Without a known class there is no telling how long the record is, so StrB behind it isn't
    // read and keeps the text from the step before. The read still returns true.
    EXPECT_TRUE(read(stream([&](TValueWriter &w) {
        record(w, "TFooFld", "NumA");
        w.WriteFloat(1);
        strB(w, "never");
    })));
    EXPECT_EQ(form.ReadResultCode, rrcUnknownClass);
    EXPECT_EQ(s(shownTexts().value(0)), "Class TFooFld of Field \r\nnot registered while readingTestForm\r\n"
                                        "(probably old model version)");
    EXPECT_EQ(s(form.StrB->text()), "mis");

    // Windows-1252 text, a double (tag 21) and an 8-byte integer (tag 19) value.
    EXPECT_TRUE(read(stream([&](TValueWriter &w) {
        record(w, "TStringFld", "StrB");
        // 06 03 starts a string of three bytes. In this code page 80 is the euro sign, while in
        // Latin-1 it would be a control character.
        w.WriteRaw(hex("0603") + hex("80e9fc") + hex("0909"));
        record(w, "TNumFld", "NumA");
        // The length is given because the bytes start with zeros. Read from the highest byte they
        // are 402a and zeros: exponent 402 stands for 2 to the third and the mantissa is 1.625,
        // together 13.
        w.WriteRaw(hex("15") + QByteArray::fromRawData("\0\0\0\0\0\0\x2a\x40", 8) + hex("0909"));
    })));
    EXPECT_EQ(s(form.StrB->text()), "\u20AC\u00E9\u00FC");
    EXPECT_EQ(form.NumA->Value(), 13.0L);
    EXPECT_TRUE(read(stream([&](TValueWriter &w) {
        record(w, "TNumFld", "NumA");
        w.WriteRaw(hex("13") + hex("2a00000000000000") + hex("0909"));
    })));
    EXPECT_EQ(form.NumA->Value(), 42.0L);
}

TEST_F(FieldFormTest, DamagedStreamsKeepWhatWasReadBefore)
{
    // Truncated in the second record: the first field keeps its value.
    QByteArray bytes = stream(
        [&](TValueWriter &w) {
            record(w, "TStringFld", "StrB");
            w.WriteString(QStringLiteral("eerst"));
            w.WriteBoolean(true);
            w.WriteBoolean(true);
            record(w, "TNumFld", "NumA");
            // 05 announces a ten-byte float, but two bytes follow and there is no tail. That gives
            // two messages: one for the record and one for the next code, which can't be read
            // either.
            w.WriteRaw(hex("050000"));
        },
        false);
    EXPECT_TRUE(read(bytes));
    EXPECT_EQ(form.ReadResultCode, rrcStreamError);
    EXPECT_EQ(s(form.StrB->text()), "eerst");
    EXPECT_EQ(form.NumA->Value(), 2.5L);
    EXPECT_EQ(shownTexts(),
              (QStringList{QStringLiteral("Error reading Class TNumFld of Field NumA\r\nfrom FieldForm "
                                          "TestForm"),
                           QStringLiteral("Error reading Stream code in\r\nFieldForm TestForm")}));

    // An oversized text length is a read error of the record; the read resynchronises on the end code.
    msgs->shown.clear();
    EXPECT_TRUE(read(stream([&](TValueWriter &w) {
        record(w, "TStringFld", "StrB");
        // 0c starts a string with a four-byte length, here 2147483647, and only three characters
        // follow. The tail is complete, so the reader finds the end code again and one message is
        // enough.
        w.WriteRaw(hex("0cffffff7f") + "abc");
    })));
    EXPECT_EQ(form.ReadResultCode, rrcStreamError);
    EXPECT_EQ(msgs->shown.size(), 1);
    EXPECT_EQ(s(form.StrB->text()), "eerst");

    // A huge or negative memo line count is refused the same way.
    QWidget host;
    TMemoFld memo(&host);
    // The first count is 2147483647 in four bytes, the second -1 in one byte. Only a single line,
    // abc, follows either of them.
    for (const char *count : {"04ffffff7f", "02ff"}) {
        TValueReader r(hex(count) + hex("0603616263"));
        EXPECT_THROW(memo.ReadfromStream(r), EReadError) << count;
    }

    // No signature; a stream cut inside the head.
    EXPECT_THROW(read(QByteArray("XPF0\x01")), EInvalidStreamFormat);
    // The string announces 7 characters and has 4. This is still the head, so the error leaves the
    // read as an exception, with the result code set all the same.
    EXPECT_THROW(read(QByteArray("TPF0\x01\x06\x07TNum")), EReadError);
    EXPECT_EQ(form.ReadResultCode, rrcStreamError);
}

TEST_F(FieldFormTest, FormWrittenAndReadBackGivesOk)
{
    form.StrB->setText(QStringLiteral("bol"));
    form.ChkC->setChecked(true);
    TValueWriter w;
    form.WritetoStream(w);
    // Both fields are emptied after writing, so the text and the check mark can only come back
    // from the stream.
    form.StrB->clear();
    form.ChkC->setChecked(false);
    EXPECT_TRUE(read(w.Bytes()));
    EXPECT_EQ(form.ReadResultCode, rrcOk);
    EXPECT_EQ(s(form.StrB->text()), "bol");
    EXPECT_TRUE(form.ChkC->isChecked());
}

class FieldXmlTest : public FieldFormTest
{
protected:
    QDomDocument doc;
    QDomElement root;
    FieldXmlTest() { root = doc.appendChild(doc.createElement(QStringLiteral("Case"))).toElement(); }
    // Looks only at direct children with this tag. No match gives a null element, which the tests
    // use to see that the form deleted one.
    QDomElement element(const QString &id)
    {
        for (QDomElement e = root.firstChildElement(QStringLiteral("INumFld")); !e.isNull();
             e = e.nextSiblingElement(QStringLiteral("INumFld")))
            if (e.attribute(QStringLiteral("ID")) == id) return e;
        return {};
    }
};

TEST_F(FieldXmlTest, WrittenReadAndStaleElementsDeleted)
{
    form.StrB->setText(QStringLiteral("Narcis"));
    form.NumD->SetValue(12.5);
    form.WriteToXML(root);
    EXPECT_EQ(s(element(QStringLiteral("NumA")).attribute(QStringLiteral("ClassName"))), "TNumFld");
    EXPECT_EQ(s(XmlChild(element(QStringLiteral("NumA")), QStringLiteral("Value")).text()), "2,5");
    EXPECT_EQ(s(XmlChild(element(QStringLiteral("Frame1.NumD")), QStringLiteral("Value")).text()), "12,5");
    EXPECT_EQ(s(XmlChild(element(QStringLiteral("ChkC")), QStringLiteral("Value")).text()), "False");

    // A field that no longer exists, and a class that changed.
    QDomElement stale = root.appendChild(doc.createElement(QStringLiteral("INumFld"))).toElement();
    stale.setAttribute(QStringLiteral("ID"), QStringLiteral("Weg"));
    stale.setAttribute(QStringLiteral("ClassName"), QStringLiteral("TStringFld"));
    // ChkC is a TCheckFld, so its stored class no longer fits. The element is treated as stale
    // like Weg and deleted, which leaves nothing for the second read to report.
    element(QStringLiteral("ChkC")).setAttribute(QStringLiteral("ClassName"), QStringLiteral("TRadioBtnFld"));
    form.StrB->clear();
    form.NumD->SetValue(0);
    EXPECT_TRUE(form.ReadFromXML(root, true));
    EXPECT_TRUE(form.VersionUpdated);
    EXPECT_EQ(form.ReadResultCode, rrcUnknownComp);
    EXPECT_EQ(msgs->shown.size(), 1); // only the first problem
    EXPECT_TRUE(s(msgs->shown[0].text).find("The data is ignored and will be deleted") != std::string::npos);
    EXPECT_TRUE(element(QStringLiteral("Weg")).isNull());
    EXPECT_TRUE(element(QStringLiteral("ChkC")).isNull());
    EXPECT_EQ(s(form.StrB->text()), "Narcis");
    EXPECT_EQ(form.NumD->Value(), 12.5L);
    EXPECT_EQ(form.FormXmlRootNode, root);

    // Reading again finds nothing stale.
    EXPECT_TRUE(form.ReadFromXML(root, true));
    EXPECT_FALSE(form.VersionUpdated);
    EXPECT_EQ(form.ReadResultCode, rrcOk);

    // Text that is no XML.
    EXPECT_FALSE(form.ReadFromXMLText("geen <xml", true));
    EXPECT_EQ(form.ReadResultCode, rrcXmlError);
}

TEST_F(FieldXmlTest, NumFldValuesExpressionsAndDisplayFormats)
{
    TNumFld num;
    num.SetMax(1e9);
    // Every variable is refused, so 2*a can't be worked out and the text itself must be stored.
    num.OnExprCheckVariable = [](QObject *, const QString &, bool &ok, bool &) { ok = false; };
    QDomElement e = root.appendChild(doc.createElement(QStringLiteral("INumFld"))).toElement();
    num.setText(QStringLiteral("2*a"));
    num.WriteToXML(e, {});
    EXPECT_EQ(s(XmlChild(e, QStringLiteral("Value")).text()), "2*a");

    // The currency display form reads back to the same number.
    num.OnExprCheckVariable = nullptr;
    num.SetNumericType(ntCurrency);
    num.SetValue(1234.5);
    num.StoreParType = true;
    num.WriteToXML(e, {});
    // The point separates thousands and the comma decimals. Reading has to undo both, and drop the
    // currency sign, to get 1234.5 back.
    EXPECT_EQ(s(XmlChild(e, QStringLiteral("Value")).text()), "\u20AC 1.234,50");
    EXPECT_EQ(s(XmlChild(e, QStringLiteral("ParType")).text()), "ptNone");
    num.SetValue(1);
    EXPECT_TRUE(num.XmlValueChanged(e));
    num.ReadFromXML(e);
    EXPECT_EQ(num.Value(), 1234.5L);
    EXPECT_FALSE(num.XmlValueChanged(e));
    EXPECT_EQ(s(num.GetXMLValueText(e)), "\u20AC 1.234,50");

    // Without default values an empty value is left out.
    TStringFld str;
    QDomElement se = root.appendChild(doc.createElement(QStringLiteral("INumFld"))).toElement();
    str.setText(QStringLiteral("x"));
    str.WriteToXML(se, {});
    str.clear();
    // The element still holds the x written before. Writing empty text with this option has to
    // remove that Value, or x would come back on the next read.
    str.WriteToXML(se, TXmlWriteOptions{true});
    EXPECT_TRUE(XmlChild(se, QStringLiteral("Value")).isNull());
    str.setText(QStringLiteral("kept"));
    str.ReadFromXML(se);
    EXPECT_EQ(s(str.text()), "kept");
}

TEST_F(FieldXmlTest, ValueChangedAndStoredTextPerClass)
{
    QWidget host;
    TStringFld str(&host);
    TMemoFld memo(&host);
    TCheckFld chk(&host);
    TRadioBtnFld radio(&host);
    TRadioGrpFld grp(&host);
    TCheckListBoxFld list(&host);
    TComboBoxFld combo(&host);
    TDateTimePickerFld date(&host);
    TNumFld num(&host);
    str.setText(QStringLiteral("abc"));
    memo.SetLines({QString(130, QLatin1Char('m'))});
    chk.setChecked(true);
    grp.SetItems({QStringLiteral("x"), QStringLiteral("y")});
    grp.SetItemIndex(1);
    list.AddItem(QStringLiteral("p"), Qt::Checked);
    list.AddItem(QStringLiteral("q"));
    list.AddItem(QStringLiteral("r"), Qt::Checked);
    combo.setEditable(true);
    combo.addItems({QStringLiteral("een"), QStringLiteral("twee")});
    combo.setCurrentIndex(1);
    date.SetDateTime(TDateTime::fromQDateTime(QDateTime(QDate(2026, 3, 1), QTime(0, 0))));
    num.SetMax(100);
    num.SetValue(4);

    // One row per field class. text is what GetXMLValueText must give after the write, null for
    // the memo, whose text is built in the loop; change makes the field differ from what was
    // stored.
    struct Row
    {
        QWidget *w;
        const char *text;
        std::function<void()> change;
    };
    // A change must be noticed even if the stored text form wouldn't show it: half a day more
    // still gives 2026-03-01. The combo takes drie, which is none of its items.
    const Row rows[] = {
        {&str, "abc", [&] { str.setText(QStringLiteral("abd")); }},
        {&memo, nullptr, [&] { memo.SetLines({QStringLiteral("kort")}); }},
        {&chk, "checked", [&] { chk.setChecked(false); }},
        {&radio, "unchecked", [&] { radio.setChecked(true); }},
        {&grp, "y", [&] { grp.SetItemIndex(0); }},
        {&list, "p; r", [&] { list.SetState(1, Qt::Checked); }},
        {&combo, "twee", [&] { combo.setEditText(QStringLiteral("drie")); }},
        {&date, "2026-03-01", [&] { date.SetDateTime(TDateTime(date.DateTime().value + 0.5)); }},
        {&num, "4", [&] { num.SetValue(4.5); }},
    };
    for (const Row &r : rows) {
        INumFld *f = NumFldOf(r.w);
        const QString cls = QString::fromLatin1(r.w->metaObject()->className());
        QDomElement e = root.appendChild(doc.createElement(QStringLiteral("INumFld"))).toElement();
        EXPECT_EQ(s(f->GetXMLValueText(e)), "<no value>") << s(cls);
        f->WriteToXML(e, {});
        EXPECT_FALSE(f->XmlValueChanged(e)) << s(cls);
        // The memo's 130 characters come back as the first 120 with three points behind them.
        const std::string expected = r.text ? r.text : QString(120, QLatin1Char('m')).toStdString() + "...";
        EXPECT_EQ(s(f->GetXMLValueText(e)), expected) << s(cls);
        QDomElement seen;
        f->AssignXmlWriteValueChanged([&](QObject *, const QDomElement &n) { seen = n; });
        r.change();
        EXPECT_TRUE(f->XmlValueChanged(e)) << s(cls);
        f->WriteToXML(e, {});
        EXPECT_EQ(seen, e) << s(cls);
        // The callback refers to seen, which ends with this pass while the field lives on, so it
        // is taken off first.
        f->AssignXmlWriteValueChanged(nullptr);
    }
}

TEST_F(FieldFormTest, CancelRestoresEveryFieldAlsoInFrames)
{
    form.show();
    // The changes come after show, so Cancel has to bring back the values from before it: 2.5,
    // empty text and 0 in the frame.
    form.NumA->SetValue(50);
    form.StrB->setText(QStringLiteral("gewijzigd"));
    form.NumD->SetValue(99);
    form.Cancelbtn->click();
    EXPECT_EQ(form.result(), mrCancel);
    EXPECT_EQ(form.NumA->Value(), 2.5L);
    EXPECT_EQ(s(form.StrB->text()), "");
    EXPECT_EQ(form.NumD->Value(), 0.0L);
}

TEST_F(FieldFormTest, OkWithARefusedNumberStaysOpen)
{
    form.show();
    // A widget really gets the keyboard focus only in the active window, so this has to come
    // before setFocus.
    QApplication::setActiveWindow(&form);
    form.NumA->setFocus();
    form.NumA->setText(QStringLiteral("500"));
    form.OKbtnClick();
    EXPECT_TRUE(form.isVisible());
    // 500 is over the maximum of 100, so OK gives one message and Value stays 2.5. The 50 typed
    // next is within range and lets the form close.
    EXPECT_EQ(msgs->shown.size(), 1);
    EXPECT_EQ(form.NumA->Value(), 2.5L);
    form.NumA->setText(QStringLiteral("50"));
    form.OKbtnClick();
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(form.result(), mrOk);
    EXPECT_TRUE(form.NumA->ChangedAfterOK);
    EXPECT_FALSE(form.StrB->ChangedAfterOK);
}

// A field that refuses OK.
class TRefusingFld : public TStringFld
{
    Q_OBJECT
public:
    using TStringFld::TStringFld;
    bool OkChanges() override { return false; }
};

TEST_F(FieldFormTest, ARefusingFrameFieldKeepsTheFormOpen)
{
    // Added after FormCreate has run and inside the frame, so OK has to ask fields there too.
    auto *refusing = new TRefusingFld(form.Frame1);
    refusing->setObjectName(QStringLiteral("Nee"));
    form.show();
    form.done(mrOk);
    EXPECT_TRUE(form.isVisible());
    delete refusing;
    form.done(mrOk);
    EXPECT_FALSE(form.isVisible());
}

TEST_F(FieldFormTest, ResetLeavesInvisibleFieldsUnlessAsked)
{
    form.NumA->SetValue(10);
    form.StrE->setText(QStringLiteral("tab 2"));
    form.NumD->SetValue(5);
    form.show();
    EXPECT_TRUE(TFieldForm::ControlIsVisible(form.NumA));
    EXPECT_FALSE(TFieldForm::ControlIsVisible(form.StrE));
    form.ResetToCreateFormState(false);
    EXPECT_EQ(form.NumA->Value(), 2.5L);
    EXPECT_EQ(s(form.StrE->text()), "tab 2");
    EXPECT_EQ(form.NumD->Value(), 5.0L); // frame fields have no creation value here
    form.Tabs->setCurrentIndex(1);
    EXPECT_TRUE(TFieldForm::ControlIsVisible(form.StrE));
    // Back to the first page, so that StrE is hidden again when the reset with true has to reach
    // it.
    form.Tabs->setCurrentIndex(0);
    form.ResetToCreateFormState(true);
    EXPECT_EQ(s(form.StrE->text()), "");
    EXPECT_FALSE(form.RevertingToDefaults);
}

TEST_F(FieldFormTest, AssignCopiesFieldsOfTheSameName)
{
    TTestForm other;
    other.NumA->SetValue(42);
    other.StrB->setText(QStringLiteral("copie"));
    other.NumD->SetValue(7);
    form.Assign(&other);
    EXPECT_EQ(form.NumA->Value(), 42.0L);
    EXPECT_EQ(s(form.StrB->text()), "copie");
    EXPECT_EQ(form.NumD->Value(), 7.0L);
    // A form of another class can't be assigned; the test accepts whatever exception says so.
    TNumInpDlgForm another;
    EXPECT_ANY_THROW(form.Assign(&another));
}

TEST(NumInputQuery, ClampsTheStartValueAndReturnsTheTypedOne)
{
    TestEnv::ScriptedMessages msgs;
    // shown is the text in the dialog before OK: 2000000000 is brought down to the maximum of
    // 1000000000 and -3 up to the minimum of 1.
    const struct
    {
        TNumericType nt;
        quint16 decimals;
        double min, max, value;
        const char *shown;
    } cases[] = {
        {ntCurrency, 2, 0, 1000000000, 5, "\u20AC 5,00"},
        {ntGeneral, 0, 0, 1000000000, 2000000000, "1000000000"},
        {ntGeneral, 0, 1, 100, -3, "1"},
    };
    for (const auto &c : cases) {
        QString seen;
        double lo = 0, hi = 0;
        // NumInputQuery blocks until the dialog closes, so the checks are queued first and run in
        // the dialog's own event loop. What is compared later is copied into locals.
        QTimer::singleShot(0, [&] {
            auto *dlg = qobject_cast<TNumInpDlgForm *>(QApplication::activeModalWidget());
            ASSERT_NE(dlg, nullptr);
            seen = dlg->NumFld1->text();
            lo = double(dlg->NumFld1->Min());
            hi = double(dlg->NumFld1->Max());
            EXPECT_EQ(s(dlg->windowTitle()), "Aantal");
            EXPECT_EQ(s(dlg->NumFld1->EditLabel()->text()), "Hoeveel?");
            EXPECT_FALSE(dlg->HelpBtn->isVisible());
            dlg->NumFld1->clearFocus();
            dlg->OKbtnClick();
        });
        double v = c.value;
        EXPECT_TRUE(NumInputQuery(QStringLiteral("Aantal"), QStringLiteral("Hoeveel?"), 0, c.nt, c.decimals,
                                  c.min, c.max, v));
        EXPECT_EQ(s(seen), c.shown);
        EXPECT_EQ(lo, c.min);
        EXPECT_EQ(hi, c.max);
        // Nothing is typed, so OK returns the clamped start value: 5, 1000000000 and 1.
        EXPECT_EQ(v, std::clamp(c.value, c.min, c.max));
    }
    // Cancel leaves the value.
    QTimer::singleShot(
        0, [] { qobject_cast<TFieldForm *>(QApplication::activeModalWidget())->Cancelbtn->click(); });
    // The click on Cancel is already queued and closes the dialog that opens next.
    double v = 3;
    EXPECT_FALSE(NumInputQuery(QString(), QString(), 12, ntGeneral, 0, 0, 10, v));
    EXPECT_EQ(v, 3);
}

} // namespace

#include "FieldFormTest.moc"
