/*
 * Implements a dialog base that finds its edit fields by walking the widget tree, then saves,
 * loads, copies, resets and restores their values. NumFldOf gives the INumFld side of a widget,
 * through which the values are handled. FormCreate stores the create values, at the latest on the
 * first show; SetCopyValues stores the values that a cancel puts back. The binary stream holds the
 * form's own fields, while the XML also holds those inside frames. Both readers tolerate data from
 * another form version, pass over what does not fit and report through ReadResultCode.
 */
#include "components/FieldForm.h"

#include "platform/stream/ValueStream.h"
#include "platform/ui/Message.h"

#include <QApplication>
#include <QDomDocument>
#include <QHBoxLayout>
#include <QShowEvent>
#include <QStackedWidget>
#include <QTabWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <memory>

namespace {

// Stands in the stream where a class name would otherwise stand and announces the custom data. A
// field class must not have this name.
const QString kCustomMarker = QStringLiteral("CustomWriteToStream");
const QString kCrLf = QStringLiteral("\r\n");
const QString kXmlIgnored = QStringLiteral(
    "\r\n\r\nThe data is ignored and will be deleted from config/case XML data.\r\n\"Save-as\" to "
    "different filename or do not save if you wish to keep the original data.");

// A static inside a function is built on first use, so the hook can be set even during static
// initialisation.
std::function<void(int)> &helpHook()
{
    static std::function<void(int)> hook;
    return hook;
}

QString classNameOf(const QObject *o)
{
    // The name comes from the Qt meta-object: a field class without Q_OBJECT would be saved under
    // the name of its base.
    return QString::fromLatin1(o->metaObject()->className());
}

// Widgets below `root` in tree order, not looking inside frames.
void collect(const QWidget *root, QList<QWidget *> &out, bool framesToo)
{
    for (QObject *o : root->children()) {
        auto *w = qobject_cast<QWidget *>(o);
        // Child windows, such as dialogs, are left out together with everything below them.
        if (!w || w->isWindow()) continue;
        // A frame is a border for the walk; FrameFields starts a new one inside it. Two frames may
        // therefore hold fields of the same name.
        if (qobject_cast<TFieldFrame *>(w)) {
            if (framesToo) out << w;
            continue;
        }
        out << w;
        collect(w, out, framesToo);
    }
}

// Keeps the widgets that have an INumFld and sorts them by creation number, so moving a field in
// the tree does not change the order. Equal numbers keep their tree order.
QList<QWidget *> fieldsOf(const QList<QWidget *> &widgets)
{
    QList<QWidget *> fields;
    for (QWidget *w : widgets)
        if (NumFldOf(w)) fields << w;
    std::stable_sort(fields.begin(), fields.end(), [](QWidget *a, QWidget *b) {
        return NumFldOf(a)->CreationNumber() < NumFldOf(b)->CreationNumber();
    });
    return fields;
}

void warn(const QString &text)
{
    MessageDlg(text, TMsgDlgType::mtWarning, mbOK);
}

void errorBox(const QString &text)
{
    MessageDlg(text, TMsgDlgType::mtError, mbOK);
}

} // namespace

void SetHelpHook(std::function<void(int helpContext)> hook)
{
    helpHook() = std::move(hook);
}

void ShowHelpContext(int helpContext)
{
    if (helpHook()) helpHook()(helpContext);
}

TFieldForm::TFieldForm(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FieldForm"));
    setWindowTitle(QStringLiteral("FieldForm"));
    QFont f(QStringLiteral("Tahoma"));
    f.setPixelSize(13);
    setFont(f);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_client = new QWidget(this);
    m_client->setObjectName(QStringLiteral("ClientArea"));
    layout->addWidget(m_client, 1);

    BottomButtonsPanel = new QFrame(this);
    BottomButtonsPanel->setObjectName(QStringLiteral("BottomButtonsPanel"));
    BottomButtonsPanel->setFixedHeight(44);
    BottomButtonsPanel->setFrameShape(QFrame::NoFrame);
    layout->addWidget(BottomButtonsPanel);
    auto *buttons = new QHBoxLayout(BottomButtonsPanel);
    buttons->setContentsMargins(6, 6, 6, 6);
    buttons->setSpacing(6);
    buttons->addStretch(1);
    const auto makeButton = [&](const QString &name, const QString &caption) {
        auto *b = new QPushButton(caption, BottomButtonsPanel);
        b->setObjectName(name);
        b->setFixedSize(93, 32);
        // Qt makes push buttons in a dialog auto-default, which lets a focused button take over
        // the Enter key. Turning this off keeps that role with OK.
        b->setAutoDefault(false);
        buttons->addWidget(b);
        return b;
    };
    OKbtn = makeButton(QStringLiteral("OKbtn"), QStringLiteral("OK"));
    OKbtn->setDefault(true);
    // A click leaves the focus in the field, so OK reads its text once.
    OKbtn->setFocusPolicy(Qt::TabFocus);
    OKbtn->setProperty("ModalResult", int(mrOk));
    Cancelbtn = makeButton(QStringLiteral("Cancelbtn"), QStringLiteral("Cancel"));
    Cancelbtn->setProperty("ModalResult", int(mrCancel));
    HelpBtn = makeButton(QStringLiteral("HelpBtn"), QStringLiteral("&Help"));
    connect(OKbtn, &QPushButton::clicked, this, &TFieldForm::OKbtnClick);
    connect(Cancelbtn, &QPushButton::clicked, this, [this]() { done(mrCancel); });
    connect(HelpBtn, &QPushButton::clicked, this, &TFieldForm::HelpBtnClick);
}

// --- fields

QList<QWidget *> TFieldForm::OwnFields() const
{
    QList<QWidget *> all;
    collect(this, all, false);
    return fieldsOf(all);
}

QList<TFieldFrame *> TFieldForm::OwnFrames() const
{
    QList<QWidget *> all;
    collect(this, all, true);
    QList<TFieldFrame *> frames;
    for (QWidget *w : all)
        if (auto *f = qobject_cast<TFieldFrame *>(w)) frames << f;
    return frames;
}

QList<QWidget *> TFieldForm::FrameFields(const QWidget *frame)
{
    QList<QWidget *> all;
    collect(frame, all, false);
    return fieldsOf(all);
}

// Own fields come first, then those of each frame; creation order holds within each group.
QList<QWidget *> TFieldForm::AllFields() const
{
    QList<QWidget *> fields = OwnFields();
    for (TFieldFrame *f : OwnFrames())
        fields += FrameFields(f);
    return fields;
}

// The first match in tree order wins. Plain panels and frames count too, so callers check the
// class and NumFldOf themselves.
QWidget *TFieldForm::ownComponent(const QString &name) const
{
    QList<QWidget *> all;
    collect(this, all, true);
    for (QWidget *w : all)
        if (w->objectName() == name) return w;
    return nullptr;
}

// --- handlers

void TFieldForm::FormCreate()
{
    m_created = true;
    ReadResultCode = rrcOk;
    VersionUpdated = false;
    RevertingToDefaults = false;
    // ResetToCreateFormState goes back to the values stored here. Both cover the form's own
    // fields, not those in frames.
    for (QWidget *w : OwnFields())
        NumFldOf(w)->SetFormCreateVal();
}

void TFieldForm::SetCopyValues()
{
    for (QWidget *w : AllFields())
        NumFldOf(w)->SetCopyValue();
}

void TFieldForm::showEvent(QShowEvent *event)
{
    if (!m_created) FormCreate();
    // A spontaneous show comes from the window system, for example when a minimised window is
    // restored. New copies taken then would replace the values that Cancel has to bring back with
    // half-edited ones.
    if (!event->spontaneous()) SetCopyValues();
    QDialog::showEvent(event);
}

void TFieldForm::OKbtnClick()
{
    // The focused field may not have taken over its text yet, so it is read now. Invalid text
    // keeps the form open.
    if (auto *f = qobject_cast<TNumFld *>(focusWidget())) {
        f->UpdateValue(true);
        if (!f->IsValid) return;
    }
    done(mrOk);
}

void TFieldForm::HelpBtnClick()
{
    ShowHelpContext(HelpContext);
}

// OK, Cancel and Esc meet here, as Qt also turns Esc into a call of done. With mrOk a field may
// refuse; with another code the fields get back their copied values.
void TFieldForm::done(int r)
{
    if (r == mrOk) {
        // A field that refuses keeps the form open, in a frame too.
        for (QWidget *w : AllFields()) {
            if (!NumFldOf(w)->OkChanges()) {
                if (OKbtn->isVisible() && OKbtn->isEnabled()) OKbtn->setFocus();
                // Returning before QDialog::done keeps the dialog open. The fields after the
                // refusing one are not asked.
                return;
            }
        }
    } else {
        // Whatever the code was, the caller of the dialog sees mrCancel.
        r = mrCancel;
        for (QWidget *w : AllFields())
            NumFldOf(w)->RestoreCopyValue();
    }
    if (OKbtn->isVisible() && OKbtn->isEnabled()) OKbtn->setFocus();
    QDialog::done(r);
}

// Tells whether the control would be seen with the form open. It reads the hidden flags instead of
// isVisible and does not ask the enclosing window, so the form need not be on screen.
bool TFieldForm::ControlIsVisible(const QWidget *AControl)
{
    if (!AControl) return false;
    // A tab sheet: the active page of a tab widget that is visible itself.
    if (auto *stack = qobject_cast<const QStackedWidget *>(AControl->parentWidget())) {
        // QTabWidget keeps its pages in an inner QStackedWidget, so the tab widget is the page's
        // grandparent. A page that is not current gives false; for the current page the tab widget
        // decides.
        if (auto *tabs = qobject_cast<const QTabWidget *>(stack->parentWidget())) {
            if (tabs->currentWidget() != AControl) return false;
            return ControlIsVisible(tabs);
        }
    }
    // isHidden speaks for this widget alone. A control on a hidden panel is recognised by the step
    // up to its parent below.
    if (AControl->isHidden()) return false;
    if (AControl->isWindow()) return true;
    const QWidget *p = AControl->parentWidget();
    if (!p || p->isWindow()) return true;
    return ControlIsVisible(p);
}

// With AlsoIfInvisible false, a field on an inactive tab page or a hidden panel keeps its value.
void TFieldForm::ResetToCreateFormState(bool AlsoIfInvisible)
{
    // Stays true while the fields reset, so code that runs on their changes can tell a reset from
    // an edit.
    RevertingToDefaults = true;
    for (QWidget *w : OwnFields())
        if (AlsoIfInvisible || ControlIsVisible(w)) NumFldOf(w)->ResetToFormCreateVal();
    RevertingToDefaults = false;
}

void TFieldForm::Assign(QObject *Source)
{
    auto *src = qobject_cast<TFieldForm *>(Source);
    // The class names must be equal; a form of a derived class does not match. A null source fails
    // too, as the cast gives null.
    if (!src || classNameOf(src) != classNameOf(this)) AssignError(Source, this);
    const auto find = [](const QList<QWidget *> &list, const QString &name) -> QWidget * {
        for (QWidget *w : list)
            if (w->objectName() == name) return w;
        return nullptr;
    };
    const QList<QWidget *> srcOwn = src->OwnFields();
    // Fields are paired by object name; one without a namesake in the source keeps its value.
    for (QWidget *w : OwnFields())
        if (QWidget *s = find(srcOwn, w->objectName())) NumFldOf(w)->Assign(s);
    const QList<TFieldFrame *> srcFrames = src->OwnFrames();
    for (TFieldFrame *f : OwnFrames()) {
        // Fields are paired inside frames of the same name, so Edit1 in frame A does not take its
        // value from Edit1 in frame B. A frame without a namesake is left as it is.
        TFieldFrame *sf = nullptr;
        for (TFieldFrame *c : srcFrames)
            if (c->objectName() == f->objectName()) sf = c;
        if (!sf) continue;
        const QList<QWidget *> srcFields = FrameFields(sf);
        for (QWidget *w : FrameFields(f))
            if (QWidget *s = find(srcFields, w->objectName())) NumFldOf(w)->Assign(s);
    }
}

// --- stream

QString TFieldForm::IDstr()
{
    return objectName();
}

// Reads nothing, because ReadfromStream has already consumed the marker, which is what the base
// writer puts out. An override has to read exactly the data its writer adds after the marker.
void TFieldForm::CustomReadFromStream(TValueReader &) {}

// An override must write the marker first, for example by calling this method, and then its data.
// Otherwise the reader would take the data for a class name.
void TFieldForm::CustomWriteToStream(TValueWriter &Writer)
{
    Writer.WriteString(kCustomMarker);
}

void TFieldForm::CustomReadFromXML(const QDomElement &Node)
{
    // QDomElement is a handle to a shared node, so this refers to the caller's element and not to
    // a copy.
    FormXmlRootNode = Node;
}

void TFieldForm::CustomWriteToXML(const QDomElement &Node)
{
    FormXmlRootNode = Node;
}

// Layout: signature, list begin, then class name, object name and value per field, the custom
// part, list end and EndCode. ReadfromStream depends on this order.
void TFieldForm::WritetoStream(TValueWriter &Writer)
{
    Writer.WriteSignature();
    Writer.WriteListBegin();
    // Fields inside frames are not written here; WriteToXML does write them.
    for (QWidget *w : OwnFields()) {
        INumFld *f = NumFldOf(w);
        if (f->GetNoSaveWrite()) continue;
        Writer.WriteString(classNameOf(w));
        Writer.WriteString(w->objectName());
        f->WritetoStream(Writer);
    }
    CustomWriteToStream(Writer);
    Writer.WriteListEnd();
    Writer.WriteRaw(EndCode);
}

// Moves the reader just past the next EndCode, so data after the form can still be read. Gives up
// with false after 100000 bytes, at the 1001st byte of value 0xF4 or on a read error.
bool TFieldForm::skipToEndCode(TValueReader &r)
{
    int matched = 0;
    int read = 0;
    int f4 = 0;
    try {
        while (matched < EndCode.size()) {
            if (++read > 100000) return false;
            const quint8 b = r.ReadByte();
            if (b == 0xF4 && ++f4 > 1000) return false;
            // matched counts the bytes of the code seen in a row. After a mismatch the current
            // byte may itself start the code: looking for A B C in A A B C, the count goes 1, 1,
            // 2, 3.
            if (b == quint8(EndCode[matched]))
                ++matched;
            else
                matched = b == quint8(EndCode[0]) ? 1 : 0;
        }
    } catch (const EReadError &) {
        errorBox(QStringLiteral("Error reading Stream code in") + kCrLf + QStringLiteral("FieldForm ") +
                 IDstr());
        return false;
    }
    return true;
}

// Matches each record to a component by object name and class. True does not mean that each field
// was read: skipped records and a read broken off early return true as well, and ReadResultCode
// tells the difference.
bool TFieldForm::ReadfromStream(TValueReader &Reader, bool Warn)
{
    ReadResultCode = rrcOk;
    Reader.ReadSignature();
    bool notFoundWarned = false;
    // Skips a record through a short-lived object of the stored class; false
    // when the class cannot skip it.
    const auto skipRecord = [&](const QString &className) {
        // The form stores no record length, so the stored class has to find the end of its own
        // data. The temporary object does this and is then deleted.
        std::unique_ptr<QWidget> temp(CreateFieldByClassName(className));
        INumFld *f = temp ? NumFldOf(temp.get()) : nullptr;
        if (!f) return false;
        f->SkipfromStream(Reader);
        return true;
    };
    // Shows its message even when Warn is false, then passes over the rest of the form. Fields
    // read before the error keep their new values.
    const auto streamError = [&](const QString &message) {
        errorBox(message);
        ReadResultCode = rrcStreamError;
        skipToEndCode(Reader);
        return true;
    };
    try {
        Reader.ReadListBegin();
        while (!Reader.EndOfList()) {
            const QString name = Reader.ReadString();
            if (name == kCustomMarker) {
                try {
                    CustomReadFromStream(Reader);
                } catch (const std::exception &) {
                    return streamError(QStringLiteral("Error in CustomReadFromStream in") + kCrLf +
                                       QStringLiteral("FieldForm ") + IDstr());
                }
                continue;
            }
            const QString &className = name;
            // Without a registered class there is no object to skip the record with, so the whole
            // rest of the form is passed over.
            if (!FindFieldClass(className)) {
                ReadResultCode = rrcUnknownClass;
                if (Warn)
                    warn(QStringLiteral("Class ") + className + QStringLiteral(" of Field ") + kCrLf +
                         QStringLiteral("not registered while reading") + IDstr() + kCrLf +
                         QStringLiteral("(probably old model version)"));
                skipToEndCode(Reader);
                return true;
            }
            const QString fieldName = Reader.ReadString();
            QWidget *comp = ownComponent(fieldName);
            if (!comp) {
                ReadResultCode = rrcUnknownComp;
                // One warning covers the whole read, however many fields are missing.
                if (Warn && !notFoundWarned) {
                    notFoundWarned = true;
                    warn(QStringLiteral("Some fields not found while reading ") + IDstr() + kCrLf +
                         QStringLiteral("due to old model version, model is now upgraded"));
                }
                if (!skipRecord(className)) {
                    ReadResultCode = rrcUnknownClass;
                    skipToEndCode(Reader);
                    return true;
                }
                continue;
            }
            if (classNameOf(comp) != className) {
                if (Warn)
                    warn(QStringLiteral("Classes ") + className + QStringLiteral(" (read) and ") +
                         classNameOf(comp) + QStringLiteral(" (assigned)") + kCrLf +
                         QStringLiteral("of Field ") + fieldName +
                         QStringLiteral(" do not match while reading FieldForm ") + IDstr() + kCrLf +
                         QStringLiteral("(probably old model version)"));
                ReadResultCode = rrcClassMisMatch;
                // Skipped by the stored class, which wrote the record, and not by the component's
                // class. The component keeps its value.
                if (!skipRecord(className)) {
                    skipToEndCode(Reader);
                    return true;
                }
                continue;
            }
            INumFld *f = NumFldOf(comp);
            if (!f) {
                ReadResultCode = rrcUnknownClass;
                if (Warn)
                    warn(QStringLiteral("Class ") + className + QStringLiteral(" of Field ") + fieldName +
                         kCrLf + QStringLiteral("unknown to FieldForm ") + IDstr() + kCrLf +
                         QStringLiteral("(probably old model version)"));
                skipToEndCode(Reader);
                return true;
            }
            try {
                f->ReadfromStream(Reader);
            } catch (const std::exception &) {
                return streamError(QStringLiteral("Error reading Class ") + className +
                                   QStringLiteral(" of Field ") + fieldName + kCrLf +
                                   QStringLiteral("from FieldForm ") + IDstr());
            }
        }
        Reader.ReadListEnd();
        // Different bytes here return false and leave ReadResultCode alone, so a caller has to
        // look at both.
        return Reader.ReadBytes(EndCode.size()) == EndCode;
    } catch (const EReadError &) {
        // Set before the exception goes on, so a caller that catches it can still read the code.
        ReadResultCode = rrcStreamError;
        throw;
    }
}

// --- XML

void TFieldForm::WriteToXML(QDomElement ParentXmlNode)
{
    QDomDocument doc = ParentXmlNode.ownerDocument();
    // Reuses the INumFld child with the same ID or appends a new one. Saving twice therefore does
    // not double the entries, and entries with other IDs stay.
    const auto writeField = [&](QWidget *w, const QString &id) {
        INumFld *f = NumFldOf(w);
        if (f->GetNoSaveWrite()) return;
        QDomElement e;
        for (QDomElement c = ParentXmlNode.firstChildElement(QStringLiteral("INumFld")); !c.isNull();
             c = c.nextSiblingElement(QStringLiteral("INumFld")))
            if (c.attribute(QStringLiteral("ID")) == id) {
                e = c;
                break;
            }
        if (e.isNull())
            e = ParentXmlNode.appendChild(doc.createElement(QStringLiteral("INumFld"))).toElement();
        e.setAttribute(QStringLiteral("ID"), id);
        e.setAttribute(QStringLiteral("ClassName"), classNameOf(w));
        f->WriteToXML(e, XmlOptions);
    };
    for (QWidget *w : OwnFields())
        writeField(w, w->objectName());
    // The frame name keeps equal field names apart: Edit1 in Frame1 gets the ID Frame1.Edit1. The
    // reader splits at the first dot, so a frame name must not contain one.
    for (TFieldFrame *fr : OwnFrames())
        for (QWidget *w : FrameFields(fr))
            writeField(w, fr->objectName() + QLatin1Char('.') + w->objectName());
    CustomWriteToXML(ParentXmlNode);
}

bool TFieldForm::ReadFromXML(QDomElement ParentXmlNode, bool Warn)
{
    VersionUpdated = false;
    ReadResultCode = rrcOk;
    bool reported = false;
    // Entries to drop are collected and removed after the loop; removing one inside it would lose
    // the way to its next sibling.
    QList<QDomElement> marked;
    // Stores and shows the first problem and ignores later ones, so the user gets one such warning
    // at most.
    const auto problem = [&](TReadResultCode code, const QString &text) {
        if (!reported) {
            reported = true;
            ReadResultCode = code;
            if (Warn) warn(text + kXmlIgnored);
        }
    };
    for (QDomElement e = ParentXmlNode.firstChildElement(QStringLiteral("INumFld")); !e.isNull();
         e = e.nextSiblingElement(QStringLiteral("INumFld"))) {
        const QString id = e.attribute(QStringLiteral("ID"));
        const QString className = e.attribute(QStringLiteral("ClassName"));
        // Frame1.Edit1 has its dot at index 6 and gives Frame1 and Edit1. Without a dot the index
        // is -1 and the whole ID is the field name.
        const qsizetype dot = id.indexOf(QLatin1Char('.'));
        const QString frameName = dot >= 0 ? id.left(dot) : QString();
        const QString fieldName = dot >= 0 ? id.mid(dot + 1) : id;
        if (!FindFieldClass(className)) {
            problem(rrcUnknownClass, QStringLiteral("Class \"") + className + QStringLiteral("\" of Field ") +
                                         fieldName + kCrLf + QStringLiteral("not registered while reading") +
                                         IDstr() + kCrLf + QStringLiteral("(probably old model version)."));
            marked << e;
            continue;
        }
        QWidget *comp = nullptr;
        if (dot >= 0) {
            QWidget *frame = ownComponent(frameName);
            if (qobject_cast<TFieldFrame *>(frame)) {
                for (QWidget *w : FrameFields(frame))
                    if (w->objectName() == fieldName) comp = w;
            } else {
                // With no frame of that name, the field is looked for on the form itself. An entry
                // saved from a frame can thus still be read once its field sits directly on the
                // form.
                comp = ownComponent(fieldName);
            }
        } else {
            comp = ownComponent(fieldName);
        }
        if (!comp) {
            problem(rrcUnknownComp, QStringLiteral("Field with name \"") + fieldName +
                                        QStringLiteral("\" not found while reading ") + IDstr() + kCrLf +
                                        QStringLiteral("due to old model version."));
            // problem keeps the code of the first problem; this line lets a missing component
            // replace it.
            ReadResultCode = rrcUnknownComp;
            marked << e;
            continue;
        }
        if (classNameOf(comp) != className) {
            problem(rrcClassMisMatch, QStringLiteral("Classes \"") + className +
                                          QStringLiteral("\" (read) and ") + classNameOf(comp) +
                                          QStringLiteral(" (assigned)") + kCrLf +
                                          QStringLiteral("of Field ") + fieldName +
                                          QStringLiteral(" do not match while reading ") + IDstr() + kCrLf +
                                          QStringLiteral("(probably old model version)."));
            marked << e;
            continue;
        }
        INumFld *f = NumFldOf(comp);
        if (!f) {
            problem(rrcUnknownClass, QStringLiteral("Class ") + className + QStringLiteral(" of Field ") +
                                         fieldName + kCrLf + QStringLiteral("unknown to ") + IDstr() + kCrLf +
                                         QStringLiteral("(probably old model version)."));
            marked << e;
            continue;
        }
        // A failing field ends the read before the removal below, so the unmatched entries stay in
        // the tree.
        try {
            f->ReadFromXML(e);
        } catch (const std::exception &) {
            errorBox(QStringLiteral("Error reading Class ") + className + QStringLiteral(" of Field ") +
                     fieldName + kCrLf + QStringLiteral("from FieldForm ") + IDstr());
            ReadResultCode = rrcStreamError;
            return false;
        }
    }
    try {
        // Runs before the removal, so an override still sees the entries that did not fit.
        CustomReadFromXML(ParentXmlNode);
    } catch (const std::exception &) {
        errorBox(QStringLiteral("Error in CustomReadFromXML in") + kCrLf + QStringLiteral("FieldForm ") +
                 IDstr());
        ReadResultCode = rrcStreamError;
        return false;
    }
    // True when at least one entry did not fit. The removal changes the caller's own tree, so a
    // later save of that tree no longer has these entries.
    VersionUpdated = !marked.isEmpty();
    for (QDomElement &e : marked)
        ParentXmlNode.removeChild(e);
    return true;
}

bool TFieldForm::ReadFromXMLText(const QByteArray &xml, bool Warn)
{
    QDomDocument doc;
    // Text that cannot be parsed gives rrcXmlError and false without a message, even with Warn
    // set.
    if (!doc.setContent(xml) || doc.documentElement().isNull()) {
        ReadResultCode = rrcXmlError;
        return false;
    }
    return ReadFromXML(doc.documentElement(), Warn);
}
