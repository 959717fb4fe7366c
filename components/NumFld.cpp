#include "components/NumFld.h"

#include "components/PXUTIL32.h"
#include "platform/format/ConvertError.h"

#include <QAbstractScrollArea>
#include <QButtonGroup>
#include <QVBoxLayout>
#include <cmath>
#include <utility>

INumFld *NumFldOf(QObject *o)
{
    return qobject_cast<INumFld *>(o);
}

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
    QPalette p = w->palette();
    p.setColor(fontRole(w), c);
    w->setPalette(p);
}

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
    return t.isEmpty() ? QStringList() : t.split(QLatin1Char('\n'));
}

void TMemoFld::SetLines(const QStringList &lines)
{
    setPlainText(lines.join(QLatin1Char('\n')));
}

bool TMemoFld::OkChanges()
{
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
    return t.size() > 120 ? t.left(120) + QStringLiteral("...") : t;
}

void TMemoFld::Assign(QObject *Source)
{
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
    if (checked || !autoExclusive()) {
        setChecked(checked);
        return;
    }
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
        if (checked) Q_EMIT itemIndexChanged(id);
    });
}

void TRadioGrpFld::SetItems(const QStringList &items)
{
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
        m_group->addButton(b, i);
        layout()->addWidget(b);
        m_buttons << b;
    }
    SetItemIndex(keep < items.size() ? keep : -1);
}

int TRadioGrpFld::ItemIndex() const
{
    return m_group->checkedId();
}

void TRadioGrpFld::SetItemIndex(int index)
{
    if (index >= 0 && index < m_buttons.size()) {
        m_buttons[index]->setChecked(true);
        return;
    }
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
    const int n = std::min(count(), int(list.size()));
    for (int i = 0; i < n; ++i)
        SetState(i, list[std::size_t(i)].St);
}

bool TCheckListBoxFld::HasChanged()
{
    const int n = std::min(count(), int(m_copy.size()));
    for (int i = 0; i < n; ++i)
        if (State(i) != m_copy[std::size_t(i)].St) return true;
    return false;
}

bool TCheckListBoxFld::OkChanges()
{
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
    connect(this, &QComboBox::currentTextChanged, this, [this](const QString &t) { SavedText = t; });
}

QString TComboBoxFld::GetIDstring()
{
    return idOf(*this, QString(), this);
}

QString TComboBoxFld::GetValueText()
{
    return currentIndex() >= 0 ? itemText(currentIndex()) : QString();
}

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
    setLocale(QLocale::c());
    setDisplayFormat(FormatSettings().ShortDateFormat);
    setCalendarPopup(true);
}

bool TDateTimePickerFld::HasChanged()
{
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
    if (auto *s = qobject_cast<QDateTimeEdit *>(Source)) setDateTime(s->dateTime());
}

// --- TNumFld ---

bool TNumFld::HasChanged()
{
    Extended a = 0;
    Extended b = 0;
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

template <class T> TFieldClassFactory factoryOf()
{
    return [](QWidget *parent) -> QWidget * { return new T(parent); };
}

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
    };
    return list;
}

} // namespace

void RegisterFieldClass(const QString &className, TFieldClassFactory factory)
{
    auto &list = fieldClasses();
    for (TFieldClassEntry &e : list) {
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
    return f ? f(parent) : nullptr;
}

QStringList RegisteredFieldClasses()
{
    QStringList l;
    for (const TFieldClassEntry &e : fieldClasses())
        l << e.name;
    return l;
}
