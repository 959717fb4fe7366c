#pragma once
// Field controls: input controls that a field form copies, restores, resets
// and checks as a whole through INumFld.
#include "components/NumInp.h"
#include "platform/format/DateTime.h"

#include <QCheckBox>
#include <QColor>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDomElement>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <vector>

class QButtonGroup;
class TValueReader;
class TValueWriter;

// Sender and the XML node written to.
using TXmlNodeEvent = std::function<void(QObject *Sender, const QDomElement &Node)>;

// How values are written to XML: with NoDefaultValues a value equal to its
// default (empty, zero, false) is left out (and an older one removed).
struct TXmlWriteOptions
{
    bool NoDefaultValues = false;
};

// The contract of a field. Obtaining it from a control (qobject_cast) neither
// owns nor frees the control.
class INumFld
{
public:
    virtual ~INumFld() = default;
    // The value differs from the copy value.
    virtual bool HasChanged() = 0;
    virtual void SetCopyValue() = 0;
    virtual void RestoreCopyValue() = 0;
    // Accepts the edit: ChangedAfterOK is set when the value changed; no field refuses.
    virtual bool OkChanges() = 0;
    virtual QColor FontColor() = 0;
    virtual void SetFontColor(const QColor &aColor) = 0;
    // Left out when its form is written.
    virtual bool GetNoSaveWrite() = 0;
    virtual void SetNoSaveWrite(bool Value) = 0;
    virtual QString GetIDstring() = 0;
    virtual int GetTag() = 0;
    virtual int GetTagXML() = 0;
    virtual bool GetReadOnly() = 0;
    virtual QVariant GetVariantValue() = 0;
    virtual QString GetValueText() = 0;
    virtual void SetFormCreateVal() = 0;
    virtual void ResetToFormCreateVal() = 0;
    // From a source of the same class; another class is an assignment error.
    virtual void Assign(QObject *Source) = 0;

    // The field's record in a value stream. Reading applies the value, makes
    // it the copy value and clears ChangedAfterOK; errors are EReadError.
    virtual void ReadfromStream(TValueReader &Reader) = 0;
    virtual void SkipfromStream(TValueReader &Reader) = 0;
    virtual void WritetoStream(TValueWriter &Writer) = 0;
    // The value under the field's "INumFld" element.
    virtual void WriteToXML(QDomElement Node, const TXmlWriteOptions &Options) = 0;
    virtual void ReadFromXML(const QDomElement &Node) = 0;
    virtual void AssignXmlWriteValueChanged(const TXmlNodeEvent &AnXmlNodeEvent) = 0;
    // The value differs from the one stored under the node.
    virtual bool XmlValueChanged(const QDomElement &Node) = 0;
    // Display text of the value stored under the node.
    virtual QString GetXMLValueText(const QDomElement &Node) = 0;

    // Fields are taken in the order they were made.
    quint64 CreationNumber() const { return m_creationNumber; }

private:
    quint64 m_creationNumber = nextCreationNumber();
    static quint64 nextCreationNumber();
};

#define INumFld_iid "nl.quivane.INumFld/{3B540773-C5BE-4307-8964-983787301682}"
Q_DECLARE_INTERFACE(INumFld, INumFld_iid)

// The interface of a control, or null.
INumFld *NumFldOf(QObject *o);

// The properties every field control adds to its base control.
struct TNumFldProps
{
    int Tag = 0;
    int TagXML = 0;
    // Reading a value also applies the stored visibility and enabled state.
    bool StreamReadVisibleandEnabled = false;
    bool NoSaveWrite = false;
    QString CustomIDstring;
    // Cleared when the value is read from a stream or XML, set by OkChanges when the value had changed.
    bool ChangedAfterOK = false;
    // After each read from a stream or XML.
    std::function<void(QObject *Sender)> OnAfterRead;
    TXmlNodeEvent OnAfterXMLWrite;
    // Before a write whose value differs from the stored one.
    TXmlNodeEvent OnXmlWriteValueChanged;
};

// --- XML values, as the fields write them

// The first child element of the name, or a null element.
QDomElement XmlChild(const QDomElement &parent, const QString &name);
// The child of the name, added when missing.
QDomElement XmlChildAdd(QDomElement parent, const QString &name);
// Writes a child with the text; with NoDefaultValues a text equal to the
// default removes the child instead.
void XmlWriteText(QDomElement parent, const QString &name, const QString &value, const QString &def,
                  const TXmlWriteOptions &o);
void XmlWriteBool(QDomElement parent, const QString &name, bool value, const TXmlWriteOptions &o);
void XmlWriteInteger(QDomElement parent, const QString &name, int value, const TXmlWriteOptions &o);
void XmlWriteDateTime(QDomElement parent, const QString &name, TDateTime value, const TXmlWriteOptions &o);
bool XmlReadBool(const QDomElement &parent, const QString &name, bool &value);
bool XmlReadInteger(const QDomElement &parent, const QString &name, int &value);
bool XmlReadDateTime(const QDomElement &parent, const QString &name, TDateTime &value);
// "%.4d-%.2d-%.2dT%.2d:%.2d:%.2d.%.3dZ", or the date alone without a time of day.
QString XmlDateTimeText(TDateTime dt);
bool XmlTextToDateTime(const QString &text, TDateTime &dt);

// Throws the assignment error: a source of another class.
[[noreturn]] void AssignError(const QObject *source, const QObject *dest);

// The text colour of a control, in the palette role it draws its text in.
QColor FieldFontColor(const QWidget *w);
void SetFieldFontColor(QWidget *w, const QColor &aColor);

bool FieldStreamReadBool(TValueReader &r);
void FieldStreamWriteState(TValueWriter &w, bool visible, bool enabled);

// The INumFld operations that are the same for every field control. The copy
// and form-create values are kept as a TValue, read through FieldValue and put
// back through SetFieldValue.
template <class TControl, class TValue>
class TNumFldControl : public TControl, public INumFld, public TNumFldProps
{
public:
    explicit TNumFldControl(QWidget *parent, TValue initial = TValue{})
        : TControl(parent), m_copy(initial), m_create(initial)
    {
    }
    bool GetNoSaveWrite() override { return NoSaveWrite; }
    void SetNoSaveWrite(bool Value) override { NoSaveWrite = Value; }
    int GetTag() override { return Tag; }
    int GetTagXML() override { return TagXML; }
    bool OkChanges() override
    {
        if (HasChanged()) ChangedAfterOK = true;
        return true;
    }
    QColor FontColor() override { return FieldFontColor(this); }
    void SetFontColor(const QColor &aColor) override { SetFieldFontColor(this, aColor); }
    bool HasChanged() override { return FieldValue() != m_copy; }
    void SetCopyValue() override { m_copy = FieldValue(); }
    void RestoreCopyValue() override { SetFieldValue(m_copy); }
    void SetFormCreateVal() override { m_create = FieldValue(); }
    void ResetToFormCreateVal() override { SetFieldValue(m_create); }

    void ReadfromStream(TValueReader &Reader) override
    {
        ChangedAfterOK = false;
        ReadStreamValue(Reader);
        if (HasStateRecord()) readState(Reader);
        SetCopyValue();
        if (OnAfterRead) OnAfterRead(this);
    }
    void SkipfromStream(TValueReader &Reader) override
    {
        SkipStreamValue(Reader);
        if (HasStateRecord()) skipState(Reader);
    }
    void WritetoStream(TValueWriter &Writer) override
    {
        WriteStreamValue(Writer);
        if (HasStateRecord())
            writeState(Writer, !this->isHidden(), !this->testAttribute(Qt::WA_ForceDisabled));
    }
    void WriteToXML(QDomElement Node, const TXmlWriteOptions &Options) override
    {
        if (OnXmlWriteValueChanged && XmlValueChanged(Node)) OnXmlWriteValueChanged(this, Node);
        WriteXmlValue(Node, Options);
        if (StreamReadVisibleandEnabled) {
            XmlWriteBool(Node, QStringLiteral("Visible"), !this->isHidden(), Options);
            XmlWriteBool(Node, QStringLiteral("Enabled"), !this->testAttribute(Qt::WA_ForceDisabled),
                         Options);
        }
        if (OnAfterXMLWrite) OnAfterXMLWrite(this, Node);
    }
    void ReadFromXML(const QDomElement &Node) override
    {
        ChangedAfterOK = false;
        ReadXmlValue(Node);
        if (StreamReadVisibleandEnabled) {
            bool b = false;
            if (XmlReadBool(Node, QStringLiteral("Visible"), b)) this->setVisible(b);
            if (XmlReadBool(Node, QStringLiteral("Enabled"), b)) this->setEnabled(b);
        }
        if (OnAfterRead) OnAfterRead(this);
    }
    void AssignXmlWriteValueChanged(const TXmlNodeEvent &AnXmlNodeEvent) override
    {
        OnXmlWriteValueChanged = AnXmlNodeEvent;
    }

protected:
    virtual TValue FieldValue() const = 0;
    virtual void SetFieldValue(const TValue &v) = 0;
    // The record without its visible and enabled flags.
    virtual void ReadStreamValue(TValueReader &r) = 0;
    virtual void SkipStreamValue(TValueReader &r) = 0;
    virtual void WriteStreamValue(TValueWriter &w) = 0;
    // The record ends with visible and enabled.
    virtual bool HasStateRecord() const { return true; }
    virtual void WriteXmlValue(QDomElement node, const TXmlWriteOptions &o) = 0;
    virtual void ReadXmlValue(const QDomElement &node) = 0;

    void readState(TValueReader &r)
    {
        const bool visible = readBool(r);
        const bool enabled = readBool(r);
        if (StreamReadVisibleandEnabled) {
            this->setVisible(visible);
            this->setEnabled(enabled);
        }
    }
    static bool readBool(TValueReader &r) { return FieldStreamReadBool(r); }
    static void skipState(TValueReader &r)
    {
        FieldStreamReadBool(r);
        FieldStreamReadBool(r);
    }
    static void writeState(TValueWriter &w, bool visible, bool enabled)
    {
        FieldStreamWriteState(w, visible, enabled);
    }
    TValue m_copy;
    TValue m_create;
};

class TStringFld : public TNumFldControl<QLineEdit, QString>
{
    Q_OBJECT
    Q_INTERFACES(INumFld)
public:
    explicit TStringFld(QWidget *parent = nullptr) : TNumFldControl(parent) {}
    QString GetIDstring() override;
    bool GetReadOnly() override { return isReadOnly(); }
    QVariant GetVariantValue() override { return text(); }
    QString GetValueText() override { return text(); }
    // The XML value: empty for NaN, an expression as typed, else the held
    // value in the display format without scaling.
    QString XmlValueText();
    void Assign(QObject *Source) override;
    bool XmlValueChanged(const QDomElement &Node) override;
    QString GetXMLValueText(const QDomElement &Node) override;

protected:
    void ReadStreamValue(TValueReader &r) override;
    void SkipStreamValue(TValueReader &r) override;
    void WriteStreamValue(TValueWriter &w) override;
    void WriteXmlValue(QDomElement node, const TXmlWriteOptions &o) override;
    void ReadXmlValue(const QDomElement &node) override;
    QString FieldValue() const override { return text(); }
    void SetFieldValue(const QString &v) override { setText(v); }
};

class TMemoFld : public TNumFldControl<QPlainTextEdit, QStringList>
{
    Q_OBJECT
    Q_INTERFACES(INumFld)
public:
    explicit TMemoFld(QWidget *parent = nullptr) : TNumFldControl(parent) {}
    QStringList Lines() const;
    void SetLines(const QStringList &lines);
    // Also lets go of the copy value.
    bool OkChanges() override;
    QString GetIDstring() override;
    bool GetReadOnly() override { return isReadOnly(); }
    QVariant GetVariantValue() override { return GetValueText(); }
    // The first 120 characters, "..." appended when longer.
    QString GetValueText() override;
    // From another memo field its lines; other sources are ignored.
    void Assign(QObject *Source) override;
    bool XmlValueChanged(const QDomElement &Node) override;
    QString GetXMLValueText(const QDomElement &Node) override;

protected:
    void ReadStreamValue(TValueReader &r) override;
    void SkipStreamValue(TValueReader &r) override;
    void WriteStreamValue(TValueWriter &w) override;
    void WriteXmlValue(QDomElement node, const TXmlWriteOptions &o) override;
    void ReadXmlValue(const QDomElement &node) override;
    QStringList FieldValue() const override { return Lines(); }
    void SetFieldValue(const QStringList &v) override { SetLines(v); }
    bool HasStateRecord() const override { return false; }
};

class TCheckFld : public TNumFldControl<QCheckBox, Qt::CheckState>
{
    Q_OBJECT
    Q_INTERFACES(INumFld)
public:
    explicit TCheckFld(QWidget *parent = nullptr) : TNumFldControl(parent, Qt::Unchecked) {}
    QString GetIDstring() override;
    bool GetReadOnly() override { return !isEnabled(); }
    QVariant GetVariantValue() override { return isChecked(); }
    QString GetValueText() override;
    void Assign(QObject *Source) override;
    bool XmlValueChanged(const QDomElement &Node) override;
    QString GetXMLValueText(const QDomElement &Node) override;

protected:
    void ReadStreamValue(TValueReader &r) override;
    void SkipStreamValue(TValueReader &r) override;
    void WriteStreamValue(TValueWriter &w) override;
    void WriteXmlValue(QDomElement node, const TXmlWriteOptions &o) override;
    void ReadXmlValue(const QDomElement &node) override;
    Qt::CheckState FieldValue() const override { return checkState(); }
    void SetFieldValue(const Qt::CheckState &v) override { setCheckState(v); }
};

class TRadioBtnFld : public TNumFldControl<QRadioButton, bool>
{
    Q_OBJECT
    Q_INTERFACES(INumFld)
public:
    explicit TRadioBtnFld(QWidget *parent = nullptr) : TNumFldControl(parent, false) {}
    QString GetIDstring() override;
    bool GetReadOnly() override { return !isEnabled(); }
    QVariant GetVariantValue() override { return isChecked(); }
    QString GetValueText() override;
    void Assign(QObject *Source) override;
    bool XmlValueChanged(const QDomElement &Node) override;
    QString GetXMLValueText(const QDomElement &Node) override;

protected:
    void ReadStreamValue(TValueReader &r) override;
    void SkipStreamValue(TValueReader &r) override;
    void WriteStreamValue(TValueWriter &w) override;
    void WriteXmlValue(QDomElement node, const TXmlWriteOptions &o) override;
    void ReadXmlValue(const QDomElement &node) override;
    bool FieldValue() const override { return isChecked(); }
    // Also unchecks a button of an exclusive group.
    void SetFieldValue(const bool &checked) override;
};

// A captioned group of radio buttons, one item chosen (ItemIndex, -1 none).
class TRadioGrpFld : public TNumFldControl<QGroupBox, int>
{
    Q_OBJECT
    Q_INTERFACES(INumFld)
public:
    explicit TRadioGrpFld(QWidget *parent = nullptr);
    QStringList Items() const { return m_items; }
    void SetItems(const QStringList &items);
    int ItemIndex() const;
    void SetItemIndex(int index);
    QRadioButton *Button(int index) const;
    QString GetIDstring() override;
    bool GetReadOnly() override { return !isEnabled(); }
    QVariant GetVariantValue() override { return ItemIndex(); }
    QString GetValueText() override;
    void Assign(QObject *Source) override;
    bool XmlValueChanged(const QDomElement &Node) override;
    QString GetXMLValueText(const QDomElement &Node) override;

Q_SIGNALS:
    void itemIndexChanged(int index);

protected:
    void ReadStreamValue(TValueReader &r) override;
    void SkipStreamValue(TValueReader &r) override;
    void WriteStreamValue(TValueWriter &w) override;
    void WriteXmlValue(QDomElement node, const TXmlWriteOptions &o) override;
    void ReadXmlValue(const QDomElement &node) override;
    int FieldValue() const override { return ItemIndex(); }
    void SetFieldValue(const int &v) override { SetItemIndex(v); }

private:
    QStringList m_items;
    QList<QRadioButton *> m_buttons;
    QButtonGroup *m_group;
};

// One saved check-box state.
struct TCBState
{
    explicit TCBState(Qt::CheckState st) : St(st) {}
    bool operator==(const TCBState &) const = default;
    Qt::CheckState St;
};

// A list of items with check boxes.
class TCheckListBoxFld : public TNumFldControl<QListWidget, std::vector<TCBState>>
{
    Q_OBJECT
    Q_INTERFACES(INumFld)
public:
    explicit TCheckListBoxFld(QWidget *parent = nullptr) : TNumFldControl(parent) {}
    void AddItem(const QString &caption, Qt::CheckState state = Qt::Unchecked);
    QStringList Items() const;
    Qt::CheckState State(int index) const;
    void SetState(int index, Qt::CheckState state);
    bool Checked(int index) const { return State(index) == Qt::Checked; }
    void SetChecked(int index, bool checked) { SetState(index, checked ? Qt::Checked : Qt::Unchecked); }
    // Saved states exist for the items present when they were saved; only
    // those are compared and restored.
    bool HasChanged() override;
    // Also lets go of the copy value.
    bool OkChanges() override;
    QString GetIDstring() override;
    bool GetReadOnly() override { return !isEnabled(); }
    QVariant GetVariantValue() override { return GetValueText(); }
    // The checked captions joined by "; ", cut with "..." past 120 characters.
    QString GetValueText() override;
    void Assign(QObject *Source) override;
    bool XmlValueChanged(const QDomElement &Node) override;
    QString GetXMLValueText(const QDomElement &Node) override;

protected:
    void ReadStreamValue(TValueReader &r) override;
    void SkipStreamValue(TValueReader &r) override;
    void WriteStreamValue(TValueWriter &w) override;
    void WriteXmlValue(QDomElement node, const TXmlWriteOptions &o) override;
    void ReadXmlValue(const QDomElement &node) override;
    std::vector<TCBState> FieldValue() const override;
    void SetFieldValue(const std::vector<TCBState> &list) override;
};

class TComboBoxFld : public TNumFldControl<QComboBox, int>
{
    Q_OBJECT
    Q_INTERFACES(INumFld)
public:
    explicit TComboBoxFld(QWidget *parent = nullptr);
    // The text after each change and after each read.
    QString SavedText;
    QString GetIDstring() override;
    bool GetReadOnly() override { return !isEnabled(); }
    QVariant GetVariantValue() override { return currentIndex(); }
    QString GetValueText() override;
    // Keeps the text as well as the index.
    void SetFormCreateVal() override;
    void ResetToFormCreateVal() override;
    void Assign(QObject *Source) override;
    bool XmlValueChanged(const QDomElement &Node) override;
    QString GetXMLValueText(const QDomElement &Node) override;

protected:
    void ReadStreamValue(TValueReader &r) override;
    void SkipStreamValue(TValueReader &r) override;
    void WriteStreamValue(TValueWriter &w) override;
    void WriteXmlValue(QDomElement node, const TXmlWriteOptions &o) override;
    void ReadXmlValue(const QDomElement &node) override;
    int FieldValue() const override { return currentIndex(); }
    void SetFieldValue(const int &v) override { setCurrentIndex(v); }

private:
    void applyText(const QString &t);
    QString m_createText;
};

class TDateTimePickerFld : public TNumFldControl<QDateTimeEdit, TDateTime>
{
    Q_OBJECT
    Q_INTERFACES(INumFld)
public:
    explicit TDateTimePickerFld(QWidget *parent = nullptr);
    TDateTime DateTime() const { return TDateTime::fromQDateTime(dateTime()); }
    void SetDateTime(TDateTime dt) { setDateTime(dt.toQDateTime()); }
    bool HasChanged() override;
    QString GetIDstring() override;
    bool GetReadOnly() override { return !isEnabled(); }
    QVariant GetVariantValue() override { return dateTime(); }
    // The date-time in the program's format settings.
    QString GetValueText() override;
    // From any date-time edit its date-time; other sources are ignored.
    void Assign(QObject *Source) override;
    bool XmlValueChanged(const QDomElement &Node) override;
    QString GetXMLValueText(const QDomElement &Node) override;

protected:
    void ReadStreamValue(TValueReader &r) override;
    void SkipStreamValue(TValueReader &r) override;
    void WriteStreamValue(TValueWriter &w) override;
    void WriteXmlValue(QDomElement node, const TXmlWriteOptions &o) override;
    void ReadXmlValue(const QDomElement &node) override;
    TDateTime FieldValue() const override { return DateTime(); }
    void SetFieldValue(const TDateTime &v) override { SetDateTime(v); }
};

// The numeric field of the option windows.
class TNumFld : public TNumFldControl<TNumInp, QString>
{
    Q_OBJECT
    Q_INTERFACES(INumFld)
public:
    explicit TNumFld(QWidget *parent = nullptr) : TNumFldControl(parent) {}
    // Kept for the owner; -1.1e4932 means none.
    Extended RefValue = -1.1e4932L;
    int Tag2 = 0;
    bool ControllableIfDisabled = false;
    // The parameter kind is written to and read from XML.
    bool StoreParType = false;

    // When both texts read as numbers: they differ by more than 1e-14; else the texts differ.
    bool HasChanged() override;
    QColor FontColor() override { return TNumInp::FontColor(); }
    void SetFontColor(const QColor &aColor) override { TNumInp::SetFontColor(aColor); }
    QString GetIDstring() override;
    bool GetReadOnly() override { return isReadOnly(); }
    QVariant GetVariantValue() override { return double(Value()); }
    QString GetValueText() override { return text(); }
    // The XML value: empty for NaN, an expression as typed, else the held
    // value in the display format without scaling.
    QString XmlValueText();
    void Assign(QObject *Source) override;
    bool XmlValueChanged(const QDomElement &Node) override;
    QString GetXMLValueText(const QDomElement &Node) override;

protected:
    void ReadStreamValue(TValueReader &r) override;
    void SkipStreamValue(TValueReader &r) override;
    void WriteStreamValue(TValueWriter &w) override;
    void WriteXmlValue(QDomElement node, const TXmlWriteOptions &o) override;
    void ReadXmlValue(const QDomElement &node) override;
    QString GetExprIDstring() override { return CustomIDstring; }
    QString FieldValue() const override { return text(); }
    void SetFieldValue(const QString &t) override;
};

// The kind's name ("ptLength"), and back.
QString ParTypeName(TParType pt);
bool ParTypeOfName(const QString &name, TParType &pt);
// A number as the field shows it: plain, or in its display format (currency
// symbol, thousands separators, a negative in brackets).
bool NumDisplayTextToNumber(const QString &text, Extended &value);

// --- Creation by class name ---

using TFieldClassFactory = std::function<QWidget *(QWidget *parent)>;
// Registers a class for creation by name (a later registration of the same name replaces it).
void RegisterFieldClass(const QString &className, TFieldClassFactory factory);
// The factory of a registered class, or an empty one.
TFieldClassFactory FindFieldClass(const QString &className);
// A new control of the class, or null when the class is not registered.
QWidget *CreateFieldByClassName(const QString &className, QWidget *parent = nullptr);
// The registered names in registration order: the nine field classes, then
// TNumGrid, TTimeSeriesGrid and TNumGridNavigator.
QStringList RegisteredFieldClasses();
