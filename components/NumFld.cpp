/*
 * Gives a family of Qt input controls a common way to report an identity and value text, copy from
 * one another, notice edits, and save and restore their contents. Values travel by two routes: a
 * positional binary stream, where reading, skipping and writing must handle the same items in the
 * same order, and named XML children, where a missing element leaves the control as it was. Edit
 * tracking compares the control with m_copy; for the memo and check list, OkChanges turns a
 * difference into ChangedAfterOK, which the XML comparison consults later. A list of class names
 * and factories lets forms create these controls, the grids and the navigator from text.
 */
#include "components/NumFld.h"

#include "components/NumGridNavigator.h"
#include "components/PXUTIL32.h"
#include "components/TimeSeriesGrid.h"
#include "platform/format/ConvertError.h"
#include "platform/stream/ValueStream.h"

#include "platform/ui/DatePopup.h"

#include <QAbstractScrollArea>
#include <QButtonGroup>
#include <QVBoxLayout>
#include <cmath>
#include <limits>
#include <utility>

// Casts across to the interface through Qt's meta-object data, so the result is null for an object
// that does not implement INumFld, and for a null object.
INumFld *NumFldOf(QObject *o)
{
    return qobject_cast<INumFld *>(o);
}

// Ends by throwing in every case, so callers may treat the code after it as unreachable. A null
// source is reported as "nil"; dest must exist, since its class name is read without a test.
void AssignError(const QObject *source, const QObject *dest)
{
    const QString from =
        source ? QString::fromLatin1(source->metaObject()->className()) : QStringLiteral("nil");
    throw EConvertError(QStringLiteral("Cannot assign a %1 to a %2")
                            .arg(from, QString::fromLatin1(dest->metaObject()->className())));
}

// The palette role a control draws its text in.
static QPalette::ColorRole fontRole(const QWidget *w)
{
    // Edits, scroll areas, combos and spin boxes paint their contents with Text, while labels,
    // check boxes and the like use WindowText. Reading and setting the colour both go through this
    // choice, so a colour that was set is the one read back.
    if (qobject_cast<const QLineEdit *>(w) || qobject_cast<const QAbstractScrollArea *>(w) ||
        qobject_cast<const QComboBox *>(w) || qobject_cast<const QAbstractSpinBox *>(w))
        return QPalette::Text;
    return QPalette::WindowText;
}

QColor FieldFontColor(const QWidget *w)
{
    return w->palette().color(fontRole(w));
}

void SetFieldFontColor(QWidget *w, const QColor &c)
{
    // The palette is a copy and has to be handed back with setPalette. Setting a role without
    // naming a group covers the active, inactive and disabled states alike, so a disabled control
    // shows this colour too.
    QPalette p = w->palette();
    p.setColor(fontRole(w), c);
    w->setPalette(p);
}

// The custom ID wins, then the caption, then the object name. Controls without a caption pass an
// empty string and so fall through to the object name.
static QString idOf(const TNumFldProps &props, const QString &caption, const QObject *o)
{
    if (!props.CustomIDstring.isEmpty()) return props.CustomIDstring;
    if (!caption.isEmpty()) return caption;
    return o->objectName();
}

// --- TStringFld ---

QString TStringFld::GetIDstring()
{
    return idOf(*this, QString(), this);
}

void TStringFld::Assign(QObject *Source)
{
    if (auto *s = qobject_cast<TStringFld *>(Source))
        setText(s->text());
    else
        AssignError(Source, this);
}

// --- TMemoFld ---

QStringList TMemoFld::Lines() const
{
    const QString t = toPlainText();
    // Splitting an empty string would give one empty line, so an empty memo is reported as zero
    // lines. As a result SetLines with a single empty line reads back as an empty list.
    return t.isEmpty() ? QStringList() : t.split(QLatin1Char('\n'));
}

void TMemoFld::SetLines(const QStringList &lines)
{
    setPlainText(lines.join(QLatin1Char('\n')));
}

bool TMemoFld::OkChanges()
{
    // The flag is raised here but not lowered when nothing changed, so an earlier accepted edit
    // stays on record through later calls.
    if (HasChanged()) ChangedAfterOK = true;
    m_copy.clear();
    return true;
}

QString TMemoFld::GetIDstring()
{
    return idOf(*this, QString(), this);
}

QString TMemoFld::GetValueText()
{
    const QString t = toPlainText();
    // A text of exactly 120 characters is shown whole; one of 121 becomes its first 120 plus three
    // dots.
    return t.size() > 120 ? t.left(120) + QStringLiteral("...") : t;
}

void TMemoFld::Assign(QObject *Source)
{
    // A null source or one of another class leaves the memo untouched and raises no error, whereas
    // TStringFld calls AssignError in that case.
    if (auto *s = qobject_cast<TMemoFld *>(Source)) SetLines(s->Lines());
}

// --- TCheckFld ---

QString TCheckFld::GetIDstring()
{
    return idOf(*this, text(), this);
}

QString TCheckFld::GetValueText()
{
    return isChecked() ? QStringLiteral("checked") : QStringLiteral("unchecked");
}

void TCheckFld::Assign(QObject *Source)
{
    if (auto *s = qobject_cast<TCheckFld *>(Source))
        setChecked(s->isChecked());
    else
        AssignError(Source, this);
}

// --- TRadioBtnFld ---

void TRadioBtnFld::SetFieldValue(const bool &checked)
{
    // Qt refuses to uncheck the checked button of an auto-exclusive set, because one of them must
    // stay on. Checking, or unchecking a button outside such a set, can go straight through.
    if (checked || !autoExclusive()) {
        setChecked(checked);
        return;
    }
    // Exclusivity is lifted just long enough to clear this button and is then put back, which can
    // leave the whole set with no button on.
    setAutoExclusive(false);
    setChecked(false);
    setAutoExclusive(true);
}

QString TRadioBtnFld::GetIDstring()
{
    return idOf(*this, text(), this);
}

QString TRadioBtnFld::GetValueText()
{
    return isChecked() ? QStringLiteral("checked") : QStringLiteral("unchecked");
}

void TRadioBtnFld::Assign(QObject *Source)
{
    if (auto *s = qobject_cast<TRadioBtnFld *>(Source))
        SetFieldValue(s->isChecked());
    else
        AssignError(Source, this);
}

// --- TRadioGrpFld ---

TRadioGrpFld::TRadioGrpFld(QWidget *parent) : TNumFldControl(parent, -1), m_group(new QButtonGroup(this))
{
    new QVBoxLayout(this);
    connect(m_group, &QButtonGroup::idToggled, this, [this](int id, bool checked) {
        // Moving from item 3 to item 1 toggles two buttons, one off and one on. Passing on just
        // the one switched on gives a single signal with the new index; clearing the choice gives
        // none.
        if (checked) Q_EMIT itemIndexChanged(id);
    });
}

void TRadioGrpFld::SetItems(const QStringList &items)
{
    // The choice must be read before the buttons go, because the group can no longer name a
    // checked button once they are removed.
    const int keep = ItemIndex();
    for (QRadioButton *b : std::as_const(m_buttons)) {
        m_group->removeButton(b);
        delete b;
    }
    m_buttons.clear();
    m_items = items;
    for (int i = 0; i < items.size(); ++i) {
        auto *b = new QRadioButton(items[i], this);
        b->setObjectName(objectName() + QStringLiteral("Item%1").arg(i));
        // The button's id is its position in the list. ItemIndex relies on this, as it returns the
        // group's checked id, which is -1 when nothing is chosen.
        m_group->addButton(b, i);
        layout()->addWidget(b);
        m_buttons << b;
    }
    // The choice is kept by position, not by caption: index 2 survives a new list of three items
    // but becomes -1 with a list of two. The buttons are new, so restoring an index toggles one of
    // them and emits itemIndexChanged even though the number is the same.
    SetItemIndex(keep < items.size() ? keep : -1);
}

int TRadioGrpFld::ItemIndex() const
{
    return m_group->checkedId();
}

void TRadioGrpFld::SetItemIndex(int index)
{
    // An index outside the list, -1 included, is a request for no choice and drops through to the
    // clearing code.
    if (index >= 0 && index < m_buttons.size()) {
        m_buttons[index]->setChecked(true);
        return;
    }
    // An exclusive group would keep its checked button on, so exclusivity is suspended while all
    // buttons are cleared and restored afterwards.
    m_group->setExclusive(false);
    for (QRadioButton *b : std::as_const(m_buttons))
        b->setChecked(false);
    m_group->setExclusive(true);
}

QRadioButton *TRadioGrpFld::Button(int index) const
{
    return index >= 0 && index < m_buttons.size() ? m_buttons[index] : nullptr;
}

QString TRadioGrpFld::GetIDstring()
{
    return idOf(*this, title(), this);
}

QString TRadioGrpFld::GetValueText()
{
    const int i = ItemIndex();
    return i >= 0 && i < m_items.size() ? m_items[i] : QString();
}

// An index this control has, else the first item, else no choice.
static int assignedIndex(int sourceIndex, int count)
{
    // With three items a source index of 1 stays 1, while 4 becomes 0. A source without a choice,
    // -1, also lands on item 0 unless the list is empty.
    if (sourceIndex >= 0 && sourceIndex < count) return sourceIndex;
    return count > 0 ? 0 : -1;
}

void TRadioGrpFld::Assign(QObject *Source)
{
    if (auto *s = qobject_cast<TRadioGrpFld *>(Source))
        SetItemIndex(assignedIndex(s->ItemIndex(), int(m_items.size())));
    else
        AssignError(Source, this);
}

// --- TCheckListBoxFld ---

void TCheckListBoxFld::AddItem(const QString &caption, Qt::CheckState state)
{
    // Constructing the item with the list as parent appends it and gives the list ownership, so
    // nothing here has to delete it.
    auto *it = new QListWidgetItem(caption, this);
    it->setFlags(it->flags() | Qt::ItemIsUserCheckable);
    it->setCheckState(state);
}

QStringList TCheckListBoxFld::Items() const
{
    QStringList l;
    for (int i = 0; i < count(); ++i)
        l << item(i)->text();
    return l;
}

Qt::CheckState TCheckListBoxFld::State(int index) const
{
    // The list returns null for an index out of range, which is reported as unchecked; SetState
    // ignores such an index in the same way.
    const QListWidgetItem *it = item(index);
    return it ? it->checkState() : Qt::Unchecked;
}

void TCheckListBoxFld::SetState(int index, Qt::CheckState state)
{
    if (QListWidgetItem *it = item(index)) it->setCheckState(state);
}

std::vector<TCBState> TCheckListBoxFld::FieldValue() const
{
    std::vector<TCBState> list;
    for (int i = 0; i < count(); ++i)
        list.emplace_back(State(i));
    return list;
}

void TCheckListBoxFld::SetFieldValue(const std::vector<TCBState> &list)
{
    // States are matched by position over the shorter of the two lengths. With five items and
    // three states, items 3 and 4 keep what they had.
    const int n = std::min(count(), int(list.size()));
    for (int i = 0; i < n; ++i)
        SetState(i, list[std::size_t(i)].St);
}

bool TCheckListBoxFld::HasChanged()
{
    // Just the positions present in both lists are compared, so items added since the copy do not
    // count as a change, and an empty m_copy means unchanged.
    const int n = std::min(count(), int(m_copy.size()));
    for (int i = 0; i < n; ++i)
        if (State(i) != m_copy[std::size_t(i)].St) return true;
    return false;
}

bool TCheckListBoxFld::OkChanges()
{
    // The comparison has to come before m_copy is cleared, since HasChanged returns false against
    // an empty copy.
    if (HasChanged()) ChangedAfterOK = true;
    m_copy.clear();
    return true;
}

QString TCheckListBoxFld::GetIDstring()
{
    return idOf(*this, QString(), this);
}

QString TCheckListBoxFld::GetValueText()
{
    QString s;
    for (int i = 0; i < count(); ++i) {
        if (!Checked(i)) continue;
        if (!s.isEmpty()) s += QStringLiteral("; ");
        s += item(i)->text();
        // The length is tested after a whole caption has been added, so captions are not cut
        // midway and the result can run past 120 characters.
        if (s.size() > 120) {
            s += QStringLiteral("...");
            break;
        }
    }
    return s;
}

void TCheckListBoxFld::Assign(QObject *Source)
{
    auto *s = qobject_cast<TCheckListBoxFld *>(Source);
    // AssignError throws, so from here on s is known to be valid and the list is not cleared for
    // an unsuitable source.
    if (!s) AssignError(Source, this);
    clear();
    for (int i = 0; i < s->count(); ++i)
        AddItem(s->item(i)->text());
    for (int i = 0; i < s->count(); ++i)
        SetState(i, s->State(i));
}

// --- TComboBoxFld ---

TComboBoxFld::TComboBoxFld(QWidget *parent) : TNumFldControl(parent, -1)
{
    // Keeps SavedText level with the shown text for user edits and program changes alike. Qt emits
    // this signal just when the text differs, which is why applyText also sets SavedText itself.
    connect(this, &QComboBox::currentTextChanged, this, [this](const QString &t) { SavedText = t; });
}

QString TComboBoxFld::GetIDstring()
{
    return idOf(*this, QString(), this);
}

QString TComboBoxFld::GetValueText()
{
    // The text comes from the list entry, not from the edit line, so typed text with no current
    // entry gives an empty string.
    return currentIndex() >= 0 ? itemText(currentIndex()) : QString();
}

// Both index and text are remembered, because an editable combo can hold text that belongs to no
// entry, and a fixed list can hold two entries with the same text.
void TComboBoxFld::SetFormCreateVal()
{
    m_create = currentIndex();
    m_createText = currentText();
}

void TComboBoxFld::ResetToFormCreateVal()
{
    if (isEditable())
        setEditText(m_createText);
    else
        setCurrentText(m_createText);
    // For a fixed list setCurrentText picks the first entry with that text. Restoring the index
    // afterwards settles duplicates: if entries 1 and 3 are equal and 3 was current at creation, 3
    // is chosen again. An editable combo skips this, as setting the index would replace the
    // restored text.
    if (!isEditable() && m_create >= 0) setCurrentIndex(m_create);
}

void TComboBoxFld::Assign(QObject *Source)
{
    if (auto *s = qobject_cast<TComboBoxFld *>(Source))
        setCurrentIndex(assignedIndex(s->currentIndex(), count()));
    else
        AssignError(Source, this);
}

// --- TDateTimePickerFld ---

TDateTimePickerFld::TDateTimePickerFld(QWidget *parent) : TNumFldControl(parent)
{
    // The text follows the format settings; the calendar speaks Dutch.
    setLocale(QLocale::c());
    // The format is taken once, at construction; this control does not follow a later change of
    // the short date setting by itself.
    setDisplayFormat(FormatSettings().ShortDateFormat);
    InstallDatePopup(this);
}

bool TDateTimePickerFld::HasChanged()
{
    // The tolerance matters just near zero. Around 45000 neighbouring doubles lie about 7e-12
    // apart, so there the smallest possible difference already counts as a change.
    return std::fabs(DateTime().value - m_copy.value) >= 1e-14;
}

QString TDateTimePickerFld::GetIDstring()
{
    return idOf(*this, QString(), this);
}

QString TDateTimePickerFld::GetValueText()
{
    return DateTimeToStr(DateTime());
}

void TDateTimePickerFld::Assign(QObject *Source)
{
    // Any QDateTimeEdit will do as a source, not just this class. Other sources are ignored
    // without an error.
    if (auto *s = qobject_cast<QDateTimeEdit *>(Source)) setDateTime(s->dateTime());
}

// --- TNumFld ---

bool TNumFld::HasChanged()
{
    Extended a = 0;
    Extended b = 0;
    // When both texts read as numbers, the values decide, so going from "1.5" to "1.50" is no
    // change. If either does not, as with an expression, the texts are compared literally.
    if (LenientTryStrToFloat(text(), a) && LenientTryStrToFloat(m_copy, b)) return std::fabs(a - b) > 1e-14L;
    return text() != m_copy;
}

QString TNumFld::GetIDstring()
{
    return idOf(*this, EditLabel() ? EditLabel()->text() : QString(), this);
}

void TNumFld::SetFieldValue(const QString &t)
{
    setText(t);
    Extended n = 0;
    // In a field that takes expressions, text that is not a plain number is left as typed and
    // UpdateValue is not run on it. Everything else is processed at once.
    if (ExpressionCapable() && !PlainNumber(t, n)) return;
    UpdateValue(false);
}

void TNumFld::Assign(QObject *Source)
{
    auto *s = qobject_cast<TNumFld *>(Source);
    if (!s) AssignError(Source, this);
    setText(s->text());
    UpdateValue(false);
}

// --- Creation by class name ---

namespace {

struct TFieldClassEntry
{
    QString name;
    TFieldClassFactory factory;
};

// Wraps the constructor of T in a common signature. T needs a constructor taking a parent widget;
// that parent then owns the new control, and with a null parent the caller does.
template <class T> TFieldClassFactory factoryOf()
{
    return [](QWidget *parent) -> QWidget * { return new T(parent); };
}

// The list is built on first use, so a class can be registered before any other code here has run.
// The reference leads to the one shared list, which is how RegisterFieldClass changes what later
// lookups find. The check image call runs on every access, not just the first.
std::vector<TFieldClassEntry> &fieldClasses()
{
    static std::vector<TFieldClassEntry> list = {
        {QStringLiteral("TStringFld"), factoryOf<TStringFld>()},
        {QStringLiteral("TMemoFld"), factoryOf<TMemoFld>()},
        {QStringLiteral("TCheckFld"), factoryOf<TCheckFld>()},
        {QStringLiteral("TRadioBtnFld"), factoryOf<TRadioBtnFld>()},
        {QStringLiteral("TRadioGrpFld"), factoryOf<TRadioGrpFld>()},
        {QStringLiteral("TCheckListBoxFld"), factoryOf<TCheckListBoxFld>()},
        {QStringLiteral("TComboBoxFld"), factoryOf<TComboBoxFld>()},
        {QStringLiteral("TNumFld"), factoryOf<TNumFld>()},
        {QStringLiteral("TDateTimePickerFld"), factoryOf<TDateTimePickerFld>()},
        {QStringLiteral("TNumGrid"), factoryOf<TNumGrid>()},
        {QStringLiteral("TTimeSeriesGrid"), factoryOf<TTimeSeriesGrid>()},
        {QStringLiteral("TNumGridNavigator"), factoryOf<TNumGridNavigator>()},
    };
    // The grids' check-box images, once there is a style to draw them.
    PrepareNumGridCheckImages();
    return list;
}

} // namespace

void RegisterFieldClass(const QString &className, TFieldClassFactory factory)
{
    auto &list = fieldClasses();
    for (TFieldClassEntry &e : list) {
        // Registering a known name replaces its factory in place. Names therefore stay unique and
        // the order given by RegisteredFieldClasses does not change. The comparison is
        // case-sensitive.
        if (e.name == className) {
            e.factory = std::move(factory);
            return;
        }
    }
    list.push_back({className, std::move(factory)});
}

TFieldClassFactory FindFieldClass(const QString &className)
{
    for (const TFieldClassEntry &e : fieldClasses())
        if (e.name == className) return e.factory;
    return {};
}

QWidget *CreateFieldByClassName(const QString &className, QWidget *parent)
{
    const TFieldClassFactory f = FindFieldClass(className);
    // An unknown name yields an empty factory, which must be tested before the call; the caller
    // then gets null instead of a control.
    return f ? f(parent) : nullptr;
}

QStringList RegisteredFieldClasses()
{
    QStringList l;
    for (const TFieldClassEntry &e : fieldClasses())
        l << e.name;
    return l;
}

// --- Persistence helpers

quint64 INumFld::nextCreationNumber()
{
    static quint64 n = 0;
    // Counts up before returning, so the first number handed out is 1 and a larger number means a
    // later request.
    return ++n;
}

bool FieldStreamReadBool(TValueReader &r)
{
    return r.ReadBoolean();
}

// The two flags carry no names in the stream, so they have to be read back in this order, visible
// first.
void FieldStreamWriteState(TValueWriter &w, bool visible, bool enabled)
{
    w.WriteBoolean(visible);
    w.WriteBoolean(enabled);
}

QDomElement XmlChild(const QDomElement &parent, const QString &name)
{
    // A null parent gives a null child, so lookups can be chained and tested once at the end.
    return parent.isNull() ? QDomElement() : parent.firstChildElement(name);
}

QDomElement XmlChildAdd(QDomElement parent, const QString &name)
{
    // An existing child is reused, so writing the same name twice updates one element instead of
    // adding a second. QDomElement is a handle to a shared node, so changes made through this
    // by-value parent reach the caller's document.
    QDomElement e = XmlChild(parent, name);
    if (e.isNull()) e = parent.appendChild(parent.ownerDocument().createElement(name)).toElement();
    return e;
}

static void setElementText(QDomElement e, const QString &text)
{
    // The old content must go first, or the new text would be joined to it. Empty text leaves the
    // element in place without content, which readers tell apart from a missing element.
    while (!e.firstChild().isNull())
        e.removeChild(e.firstChild());
    if (!text.isEmpty()) e.appendChild(e.ownerDocument().createTextNode(text));
}

void XmlWriteText(QDomElement parent, const QString &name, const QString &value, const QString &def,
                  const TXmlWriteOptions &o)
{
    // Skipping the write is not enough when a document is reused. If an earlier save stored 5 and
    // the value is now the default 0, the old element is removed so that the 5 cannot be read
    // back.
    if (o.NoDefaultValues && value == def) {
        const QDomElement old = XmlChild(parent, name);
        if (!old.isNull()) parent.removeChild(old);
        return;
    }
    setElementText(XmlChildAdd(parent, name), value);
}

void XmlWriteBool(QDomElement parent, const QString &name, bool value, const TXmlWriteOptions &o)
{
    XmlWriteText(parent, name, value ? QStringLiteral("True") : QStringLiteral("False"),
                 QStringLiteral("False"), o);
}

void XmlWriteInteger(QDomElement parent, const QString &name, int value, const TXmlWriteOptions &o)
{
    XmlWriteText(parent, name, QString::number(value), QStringLiteral("0"), o);
}

QString XmlDateTimeText(TDateTime dt)
{
    const QDateTime q = dt.toQDateTime();
    const QDate d = q.date();
    const QTime t = q.time();
    // A time of exactly midnight is left out, so such a value is stored as "2024-03-05". One with
    // a time becomes "2024-03-05T14:07:09.250Z". The Z is a fixed suffix: the clock time is
    // written as it stands, without a zone conversion.
    if (t == QTime(0, 0)) return QString::asprintf("%.4d-%.2d-%.2d", d.year(), d.month(), d.day());
    return QString::asprintf("%.4d-%.2d-%.2dT%.2d:%.2d:%.2d.%.3dZ", d.year(), d.month(), d.day(), t.hour(),
                             t.minute(), t.second(), t.msec());
}

bool XmlTextToDateTime(const QString &text, TDateTime &dt)
{
    const QString t = text.trimmed();
    // The date fills the first ten characters. On any failure the function returns false before dt
    // is assigned, so the caller's value survives.
    const QDate d = QDate::fromString(t.left(10), QStringLiteral("yyyy-MM-dd"));
    if (!d.isValid()) return false;
    QTime time(0, 0);
    if (t.size() > 10) {
        if (t[10] != QLatin1Char('T')) return false;
        // For "2024-03-05T14:07:09.250Z" this leaves "14:07:09.250Z". The Z is dropped without
        // shifting the time, and the point selects the format with milliseconds. An offset such as
        // +01:00 fits neither format and makes the read fail.
        QString rest = t.mid(11);
        if (rest.endsWith(QLatin1Char('Z'))) rest.chop(1);
        time = QTime::fromString(rest, rest.contains(QLatin1Char('.')) ? QStringLiteral("HH:mm:ss.zzz")
                                                                       : QStringLiteral("HH:mm:ss"));
        if (!time.isValid()) return false;
    }
    dt = TDateTime::fromQDateTime(QDateTime(d, time));
    return true;
}

void XmlWriteDateTime(QDomElement parent, const QString &name, TDateTime value, const TXmlWriteOptions &o)
{
    // The default is the text of date value 0, and the comparison is made on texts, so it has
    // millisecond precision.
    XmlWriteText(parent, name, XmlDateTimeText(value), XmlDateTimeText(TDateTime(0)), o);
}

bool XmlReadBool(const QDomElement &parent, const QString &name, bool &value)
{
    const QDomElement e = XmlChild(parent, name);
    if (e.isNull()) return false;
    const QString t = e.text().trimmed();
    if (t.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0 || t == QLatin1String("1")) {
        value = true;
        return true;
    }
    // An empty element counts as False, whereas a missing one, or any other word, returns false
    // from the function and leaves value alone.
    if (t.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0 || t == QLatin1String("0") ||
        t.isEmpty()) {
        value = false;
        return true;
    }
    return false;
}

bool XmlReadInteger(const QDomElement &parent, const QString &name, int &value)
{
    const QDomElement e = XmlChild(parent, name);
    if (e.isNull()) return false;
    const QString t = e.text().trimmed();
    // An empty element reads as 0 and succeeds. Text that is not an integer fails and leaves value
    // unchanged, so callers can keep a preset.
    if (t.isEmpty()) {
        value = 0;
        return true;
    }
    bool ok = false;
    const int v = t.toInt(&ok);
    if (ok) value = v;
    return ok;
}

bool XmlReadDateTime(const QDomElement &parent, const QString &name, TDateTime &value)
{
    const QDomElement e = XmlChild(parent, name);
    if (e.isNull()) return false;
    return XmlTextToDateTime(e.text(), value);
}

static QString cut120(const QString &t)
{
    return t.size() > 120 ? t.left(120) + QStringLiteral("...") : t;
}

static QString xmlText(const QDomElement &node, const QString &name, bool &present)
{
    const QDomElement e = XmlChild(node, name);
    // Tells a missing element from an empty one, since both give an empty string. Callers keep
    // their content in the first case and clear it in the second.
    present = !e.isNull();
    return present ? e.text() : QString();
}

static const QString kValue = QStringLiteral("Value");
static const QString kItemIndex = QStringLiteral("ItemIndex");

// --- TStringFld

void TStringFld::ReadStreamValue(TValueReader &r)
{
    setText(r.ReadString());
}
// Stream values have no names or lengths to jump by, so skipping means reading exactly what
// WriteStreamValue wrote and dropping it. Otherwise the next field would start in the wrong place.
void TStringFld::SkipStreamValue(TValueReader &r)
{
    r.ReadString();
}
void TStringFld::WriteStreamValue(TValueWriter &w)
{
    w.WriteString(text());
}
void TStringFld::WriteXmlValue(QDomElement node, const TXmlWriteOptions &o)
{
    XmlWriteText(node, kValue, text(), QString(), o);
}
void TStringFld::ReadXmlValue(const QDomElement &node)
{
    bool present = false;
    const QString t = xmlText(node, kValue, present);
    if (present) setText(t);
}
bool TStringFld::XmlValueChanged(const QDomElement &Node)
{
    bool present = false;
    const QString t = xmlText(Node, kValue, present);
    // With nothing stored there is no value to compare, so the answer falls back on whether an
    // accepted edit was recorded. Several other fields follow the same rule.
    return present ? t != text() : ChangedAfterOK;
}
QString TStringFld::GetXMLValueText(const QDomElement &Node)
{
    bool present = false;
    const QString t = xmlText(Node, kValue, present);
    return present ? cut120(t) : QStringLiteral("<no value>");
}

// --- TMemoFld

void TMemoFld::ReadStreamValue(TValueReader &r)
{
    // The line count precedes the lines, matching WriteStreamValue. A count of 0 empties the memo.
    const int n = r.ReadCount();
    QStringList lines;
    for (int k = 0; k < n; ++k)
        lines << r.ReadString();
    SetLines(lines);
}
void TMemoFld::SkipStreamValue(TValueReader &r)
{
    const int n = r.ReadCount();
    for (int k = 0; k < n; ++k)
        r.ReadString();
}
void TMemoFld::WriteStreamValue(TValueWriter &w)
{
    const QStringList lines = Lines();
    w.WriteInteger(lines.size());
    for (const QString &l : lines)
        w.WriteString(l);
}
static QString memoXmlText(const QStringList &lines)
{
    return lines.join(QStringLiteral("\r\n"));
}
static QStringList memoLines(QString t)
{
    // XML parsers turn CR LF into a bare LF, so both forms must give the same lines: "a\r\nb" and
    // "a\nb" each become two.
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return t.isEmpty() ? QStringList() : t.split(QLatin1Char('\n'));
}
void TMemoFld::WriteXmlValue(QDomElement node, const TXmlWriteOptions &o)
{
    XmlWriteText(node, kValue, memoXmlText(Lines()), QString(), o);
}
void TMemoFld::ReadXmlValue(const QDomElement &node)
{
    bool present = false;
    const QString t = xmlText(node, kValue, present);
    if (present) SetLines(memoLines(t));
}
bool TMemoFld::XmlValueChanged(const QDomElement &Node)
{
    bool present = false;
    const QString t = xmlText(Node, kValue, present);
    // Lists of lines are compared instead of raw texts, so a difference in line endings alone is
    // not taken for an edit.
    return present ? memoLines(t) != Lines() : ChangedAfterOK;
}
QString TMemoFld::GetXMLValueText(const QDomElement &Node)
{
    bool present = false;
    const QString t = xmlText(Node, kValue, present);
    return present ? cut120(t) : QStringLiteral("<no value>");
}

// --- TCheckFld, TRadioBtnFld

void TCheckFld::ReadStreamValue(TValueReader &r)
{
    setChecked(r.ReadBoolean());
}
void TCheckFld::SkipStreamValue(TValueReader &r)
{
    r.ReadBoolean();
}
void TCheckFld::WriteStreamValue(TValueWriter &w)
{
    w.WriteBoolean(isChecked());
}
void TCheckFld::WriteXmlValue(QDomElement node, const TXmlWriteOptions &o)
{
    XmlWriteBool(node, kValue, isChecked(), o);
}
void TCheckFld::ReadXmlValue(const QDomElement &node)
{
    bool b = false;
    // A missing or unreadable value leaves the box as it is, rather than unchecking it.
    if (XmlReadBool(node, kValue, b)) setChecked(b);
}
bool TCheckFld::XmlValueChanged(const QDomElement &Node)
{
    bool b = false;
    return XmlReadBool(Node, kValue, b) ? b != isChecked() : ChangedAfterOK;
}
QString TCheckFld::GetXMLValueText(const QDomElement &Node)
{
    bool b = false;
    if (!XmlReadBool(Node, kValue, b)) return QStringLiteral("<no value>");
    return b ? QStringLiteral("checked") : QStringLiteral("unchecked");
}

void TRadioBtnFld::ReadStreamValue(TValueReader &r)
{
    // Goes through SetFieldValue because a plain setChecked(false) would not clear the checked
    // button of an auto-exclusive set.
    SetFieldValue(r.ReadBoolean());
}
void TRadioBtnFld::SkipStreamValue(TValueReader &r)
{
    r.ReadBoolean();
}
void TRadioBtnFld::WriteStreamValue(TValueWriter &w)
{
    w.WriteBoolean(isChecked());
}
void TRadioBtnFld::WriteXmlValue(QDomElement node, const TXmlWriteOptions &o)
{
    XmlWriteBool(node, kValue, isChecked(), o);
}
void TRadioBtnFld::ReadXmlValue(const QDomElement &node)
{
    bool b = false;
    if (XmlReadBool(node, kValue, b)) SetFieldValue(b);
}
bool TRadioBtnFld::XmlValueChanged(const QDomElement &Node)
{
    bool b = false;
    return XmlReadBool(Node, kValue, b) ? b != isChecked() : ChangedAfterOK;
}
QString TRadioBtnFld::GetXMLValueText(const QDomElement &Node)
{
    bool b = false;
    if (!XmlReadBool(Node, kValue, b)) return QStringLiteral("<no value>");
    return b ? QStringLiteral("checked") : QStringLiteral("unchecked");
}

// --- TRadioGrpFld

void TRadioGrpFld::ReadStreamValue(TValueReader &r)
{
    SetItemIndex(r.ReadInteger());
}
void TRadioGrpFld::SkipStreamValue(TValueReader &r)
{
    r.ReadInteger();
}
void TRadioGrpFld::WriteStreamValue(TValueWriter &w)
{
    w.WriteInteger(ItemIndex());
}
void TRadioGrpFld::WriteXmlValue(QDomElement node, const TXmlWriteOptions &o)
{
    // The default is 0, so with NoDefaultValues the first item is not written while "no choice" is
    // stored as -1. Reading a node without the element keeps the current choice.
    XmlWriteInteger(node, kItemIndex, ItemIndex(), o);
}
void TRadioGrpFld::ReadXmlValue(const QDomElement &node)
{
    int i = 0;
    if (XmlReadInteger(node, kItemIndex, i)) SetItemIndex(i);
}
bool TRadioGrpFld::XmlValueChanged(const QDomElement &Node)
{
    int i = 0;
    return XmlReadInteger(Node, kItemIndex, i) ? i != ItemIndex() : ChangedAfterOK;
}
QString TRadioGrpFld::GetXMLValueText(const QDomElement &Node)
{
    int i = 0;
    if (!XmlReadInteger(Node, kItemIndex, i)) return QStringLiteral("<no value>");
    // An index that is stored but does not fit the present items gives an empty text, distinct
    // from the marker for a missing element.
    return i >= 0 && i < m_items.size() ? m_items[i] : QString();
}

// --- TCheckListBoxFld

static const char *const kStateNames[] = {"cbUnchecked", "cbChecked", "cbGrayed"};

// These codes index kStateNames and are also what the stream holds. They differ from Qt's own
// numbers, where partially checked is 1 and checked is 2, so a plain cast would swap the two
// states.
static int stateCode(Qt::CheckState st)
{
    return st == Qt::Checked ? 1 : st == Qt::PartiallyChecked ? 2 : 0;
}

static Qt::CheckState stateOfCode(int code)
{
    return code == 1 ? Qt::Checked : code == 2 ? Qt::PartiallyChecked : Qt::Unchecked;
}

static int stateCodeOfName(const QString &name)
{
    for (int k = 0; k < 3; ++k)
        if (name.trimmed() == QLatin1String(kStateNames[k])) return k;
    return -1;
}

void TCheckListBoxFld::ReadStreamValue(TValueReader &r)
{
    const int n = r.ReadCount();
    for (int k = 0; k < n; ++k) {
        const int code = r.ReadInteger();
        // Every stored code is read even when the list is now shorter. With five stored and three
        // items, the last two are consumed and dropped, which keeps the stream in step for the
        // next field.
        if (k < count()) SetState(k, stateOfCode(code));
    }
}
void TCheckListBoxFld::SkipStreamValue(TValueReader &r)
{
    const int n = r.ReadCount();
    for (int k = 0; k < n; ++k)
        r.ReadInteger();
}
void TCheckListBoxFld::WriteStreamValue(TValueWriter &w)
{
    w.WriteInteger(count());
    for (int k = 0; k < count(); ++k)
        w.WriteInteger(stateCode(State(k)));
}
// The options are not used: every item is written with its state, including unchecked ones.
void TCheckListBoxFld::WriteXmlValue(QDomElement node, const TXmlWriteOptions &)
{
    node.setAttribute(QStringLiteral("NoMSND"), QString());
    QDomElement items = XmlChildAdd(node, QStringLiteral("Items"));
    // Old items are removed before the current ones are appended, so saving into the same node
    // again does not pile up entries.
    while (!items.firstChild().isNull())
        items.removeChild(items.firstChild());
    for (int k = 0; k < count(); ++k) {
        QDomElement it =
            items.appendChild(node.ownerDocument().createElement(QStringLiteral("Item"))).toElement();
        it.setAttribute(QStringLiteral("Caption"), item(k)->text());
        it.appendChild(node.ownerDocument().createTextNode(QLatin1String(kStateNames[stateCode(State(k))])));
    }
}
// The stored state of the caption, or -1.
static int storedState(const QDomElement &items, const QString &caption)
{
    for (QDomElement it = items.firstChildElement(QStringLiteral("Item")); !it.isNull();
         it = it.nextSiblingElement(QStringLiteral("Item")))
        if (it.attribute(QStringLiteral("Caption")) == caption) return stateCodeOfName(it.text());
    return -1;
}
void TCheckListBoxFld::ReadXmlValue(const QDomElement &node)
{
    const QDomElement items = XmlChild(node, QStringLiteral("Items"));
    if (items.isNull()) return;
    for (int k = 0; k < count(); ++k) {
        // States are matched by caption, not position, so a list whose order has changed still
        // restores correctly. Captions without a usable stored state keep their present one.
        const int code = storedState(items, item(k)->text());
        if (code >= 0) SetState(k, stateOfCode(code));
    }
}
bool TCheckListBoxFld::XmlValueChanged(const QDomElement &Node)
{
    const QDomElement items = XmlChild(Node, QStringLiteral("Items"));
    if (items.isNull()) return ChangedAfterOK;
    // A different number of items is a change in itself. With equal numbers, a caption lacking a
    // stored state counts just when an accepted edit was recorded, while a differing state counts
    // at once.
    if (items.elementsByTagName(QStringLiteral("Item")).size() != count()) return true;
    for (int k = 0; k < count(); ++k) {
        const int code = storedState(items, item(k)->text());
        if (code < 0) {
            if (ChangedAfterOK) return true;
        } else if (code != stateCode(State(k))) {
            return true;
        }
    }
    return false;
}
QString TCheckListBoxFld::GetXMLValueText(const QDomElement &Node)
{
    const QDomElement items = XmlChild(Node, QStringLiteral("Items"));
    if (items.isNull()) return QStringLiteral("<no value>");
    QString s;
    for (QDomElement it = items.firstChildElement(QStringLiteral("Item")); !it.isNull();
         it = it.nextSiblingElement(QStringLiteral("Item"))) {
        // Just fully checked items are listed; partially checked ones have code 2 and are left
        // out.
        if (stateCodeOfName(it.text()) != 1) continue;
        if (!s.isEmpty()) s += QStringLiteral("; ");
        s += it.attribute(QStringLiteral("Caption"));
        if (s.size() > 120) {
            s += QStringLiteral("...");
            break;
        }
    }
    return s;
}

// --- TComboBoxFld

void TComboBoxFld::applyText(const QString &t)
{
    if (isEditable())
        setEditText(t);
    else
        setCurrentText(t);
    // Needed beside the change signal: a fixed list of "A" and "B" asked for "C" keeps its
    // selection and emits nothing, yet SavedText must hold the requested "C".
    SavedText = t;
}
void TComboBoxFld::ReadStreamValue(TValueReader &r)
{
    // Setting the index overwrites the edit line, so the typed text is saved first for records
    // that carry no text of their own.
    const QString before = currentText();
    setCurrentIndex(r.ReadInteger());
    // Records of an older layout have no text; the combo keeps its own.
    if (r.NextIsString())
        applyText(r.ReadString());
    else if (isEditable())
        applyText(before);
}
void TComboBoxFld::SkipStreamValue(TValueReader &r)
{
    r.ReadInteger();
    // The text is optional in the stream, so its presence is tested just as in ReadStreamValue
    // before it is consumed.
    if (r.NextIsString()) r.ReadString();
}
void TComboBoxFld::WriteStreamValue(TValueWriter &w)
{
    w.WriteInteger(currentIndex());
    w.WriteString(currentText());
}
void TComboBoxFld::WriteXmlValue(QDomElement node, const TXmlWriteOptions &o)
{
    XmlWriteInteger(node, kItemIndex, currentIndex(), o);
    XmlWriteText(node, QStringLiteral("Text"), currentText(), QString(), o);
}
void TComboBoxFld::ReadXmlValue(const QDomElement &node)
{
    // Taken before the index is applied. If an editable combo shows "abc" and the node holds index
    // 1 but no text, selecting entry 1 replaces "abc", which is then put back. Stored text, when
    // present, is applied last and wins.
    const QString before = currentText();
    int i = 0;
    const bool hasIndex = XmlReadInteger(node, kItemIndex, i);
    if (hasIndex) setCurrentIndex(i);
    bool present = false;
    const QString t = xmlText(node, QStringLiteral("Text"), present);
    if (present)
        applyText(t);
    else if (hasIndex && isEditable())
        applyText(before);
}
bool TComboBoxFld::XmlValueChanged(const QDomElement &Node)
{
    int i = 0;
    if (!XmlReadInteger(Node, kItemIndex, i)) {
        if (ChangedAfterOK) return true;
    } else if (i != currentIndex()) {
        return true;
    }
    // For a fixed list the index comparison settles the matter. An editable combo can hold
    // different text under the same index, so its text is checked as well.
    if (!isEditable()) return false;
    bool present = false;
    const QString t = xmlText(Node, QStringLiteral("Text"), present);
    return present ? t != currentText() : ChangedAfterOK;
}
QString TComboBoxFld::GetXMLValueText(const QDomElement &Node)
{
    bool present = false;
    const QString t = xmlText(Node, QStringLiteral("Text"), present);
    return present ? t : QStringLiteral("<no value>");
}

// --- TDateTimePickerFld

void TDateTimePickerFld::ReadStreamValue(TValueReader &r)
{
    SetDateTime(TDateTime(double(r.ReadFloat())));
}
void TDateTimePickerFld::SkipStreamValue(TValueReader &r)
{
    r.ReadFloat();
}
void TDateTimePickerFld::WriteStreamValue(TValueWriter &w)
{
    w.WriteFloat(DateTime().value);
}
void TDateTimePickerFld::WriteXmlValue(QDomElement node, const TXmlWriteOptions &o)
{
    XmlWriteDateTime(node, kValue, DateTime(), o);
}
void TDateTimePickerFld::ReadXmlValue(const QDomElement &node)
{
    TDateTime dt;
    if (XmlReadDateTime(node, kValue, dt)) SetDateTime(dt);
}
bool TDateTimePickerFld::XmlValueChanged(const QDomElement &Node)
{
    TDateTime dt;
    if (XmlChild(Node, kValue).isNull()) return ChangedAfterOK;
    // Text that is present but cannot be read as a date counts as changed, unlike a missing
    // element, which falls back on ChangedAfterOK.
    if (!XmlReadDateTime(Node, kValue, dt)) return true;
    return dt.value != DateTime().value;
}
QString TDateTimePickerFld::GetXMLValueText(const QDomElement &Node)
{
    bool present = false;
    const QString t = xmlText(Node, kValue, present);
    return present ? t : QStringLiteral("<no value>");
}

// --- TNumFld

static const char *const kParTypeNames[ParTypeCount] = {
    "ptNone",   "ptAngle",    "ptArea",     "ptConcM",    "ptConcV",    "ptCount",      "ptCpS",
    "ptdB",     "ptEnergy",   "ptForce",    "ptFraction", "ptH",        "ptMomInertia", "ptLength",
    "ptMass",   "ptMassflow", "ptMu",       "ptNrpm",     "ptPercent",  "ptPress",      "ptPR",
    "ptPower",  "ptQ",        "ptRatio",    "ptRho",      "ptSFCshaft", "ptTemp",       "ptTime",
    "ptTorque", "ptTSFC",     "ptVelocity", "ptVolume",   "ptZp",       "pthtcoef"};

QString ParTypeName(TParType pt)
{
    // The enum value is used directly as an index, so kParTypeNames must keep the order of
    // TParType. A value outside the range gives an empty string.
    return pt >= 0 && pt < ParTypeCount ? QString::fromLatin1(kParTypeNames[pt]) : QString();
}

// The match is case-sensitive after trimming. An unknown or empty name leaves pt untouched, so a
// caller's present type stays in force.
bool ParTypeOfName(const QString &name, TParType &pt)
{
    for (int k = 0; k < ParTypeCount; ++k) {
        if (name.trimmed() == QLatin1String(kParTypeNames[k])) {
            pt = TParType(k);
            return true;
        }
    }
    return false;
}

// Reads a number back from formatted display text. With $ as currency, comma for thousands and a
// decimal point, "($1,234.50)" loses its brackets, then the $ and the comma; "1234.50" is parsed
// and the result is -1234.5. When the final parse fails, value is not assigned by that step.
bool NumDisplayTextToNumber(const QString &text, Extended &value)
{
    if (LenientTryStrToFloat(text, value)) return true;
    const TFormatSettings &fs = FormatSettings();
    QString t = text.trimmed();
    bool negative = false;
    if (t.startsWith(QLatin1Char('(')) && t.endsWith(QLatin1Char(')'))) {
        negative = true;
        t = t.mid(1, t.size() - 2);
    }
    if (!fs.CurrencyString.isEmpty()) t.remove(fs.CurrencyString);
    t.remove(fs.ThousandSeparator);
    // Removes the non-breaking space, which some locales use to group digits or to set off the
    // currency sign.
    t.remove(QChar(0xA0));
    t.remove(QLatin1Char(' '));
    if (t.isEmpty()) return false;
    Extended v = 0;
    if (!TryStrToFloat(t, v, fs)) return false;
    value = negative ? -v : v;
    return true;
}

QString TNumFld::XmlValueText()
{
    const Extended v = GetFValue();
    // NaN is stored as empty text, and the test comes first, so an expression that evaluates to
    // NaN is stored empty too.
    if (std::isnan(v)) return QString();
    Extended n = 0;
    const QString t = text().trimmed();
    // An expression is stored as typed, not as its result, so it can be evaluated again after
    // loading. Plain numbers go on to be formatted with the field's own settings.
    if (!t.isEmpty() && !PlainNumber(t, n) && ExpressionCapable()) return t;
    return FormatNumValue(DataType(), NumericType(), Digits(), v, Decimals(), ParType(), UnitSystem(),
                          CustomFormat(), CustomScale(), ScaleOffset(), false, TrimZeroes());
}

void TNumFld::ReadStreamValue(TValueReader &r)
{
    SetValue(r.ReadFloat());
}
void TNumFld::SkipStreamValue(TValueReader &r)
{
    r.ReadFloat();
}
void TNumFld::WriteStreamValue(TValueWriter &w)
{
    // The stream holds the evaluated number alone, so an expression comes back as its value; the
    // XML route keeps the expression text.
    w.WriteFloat(GetFValue());
}
void TNumFld::WriteXmlValue(QDomElement node, const TXmlWriteOptions &o)
{
    if (StoreParType) XmlWriteText(node, QStringLiteral("ParType"), ParTypeName(ParType()), QString(), o);
    XmlWriteText(node, kValue, XmlValueText(), QString(), o);
}
void TNumFld::ReadXmlValue(const QDomElement &node)
{
    TParType pt = ptNone;
    // The type is set before the value, so SetValue works with the stored type already in place. A
    // missing ParType element has empty text, which matches no name and leaves the type alone.
    if (StoreParType && ParTypeOfName(XmlChild(node, QStringLiteral("ParType")).text(), pt)) SetParType(pt);
    bool present = false;
    const QString t = xmlText(node, kValue, present).trimmed();
    if (!present) return;
    Extended v = 0;
    // Numbers are tried first. Empty text becomes NaN just when the field allows empty content and
    // treats clearing as NaN; in other cases it reaches setText, which empties the field.
    if (NumDisplayTextToNumber(t, v)) {
        SetValue(v);
    } else if (t.isEmpty() && AllowEmpty() && ClearIsNaN()) {
        SetValue(std::numeric_limits<Extended>::quiet_NaN());
    } else {
        setText(t); // an expression, evaluated when the value is read
    }
}
bool TNumFld::XmlValueChanged(const QDomElement &Node)
{
    bool present = false;
    const QString stored = xmlText(Node, kValue, present).trimmed();
    // A missing value counts as unchanged here, whatever ChangedAfterOK says, unlike in the string
    // and check fields.
    if (!present) return false;
    const QString now = XmlValueText();
    if (stored == now) return ChangedAfterOK;
    Extended n = 0;
    const Extended held = GetFValue();
    // The texts differ, but the numbers may not: stored "1.50" against a held 1.5 is no change. If
    // the stored text is no number or the held value is NaN, the differing text itself counts as a
    // change.
    if (NumDisplayTextToNumber(stored, n) && !std::isnan(held)) return std::fabs(n - held) > 1e-14L;
    return true;
}
QString TNumFld::GetXMLValueText(const QDomElement &Node)
{
    bool present = false;
    const QString stored = xmlText(Node, kValue, present).trimmed();
    if (!present) return QStringLiteral("<no value>");
    Extended n = 0;
    // A stored expression or NaN has no number to show and gives an empty text. A number is shown
    // through GetValueString, so it follows the field's present formatting, not the stored
    // spelling.
    if (!NumDisplayTextToNumber(stored, n) || std::isnan(n)) return QString();
    return GetValueString(n);
}
