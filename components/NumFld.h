#pragma once
// Field controls: input controls that a field form copies, restores, resets
// and checks as a whole through INumFld.
#include "components/NumInp.h"
#include "platform/format/DateTime.h"

#include <QCheckBox>
#include <QColor>
#include <QComboBox>
#include <QDateTimeEdit>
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
};

// The INumFld operations that are the same for every field control.
#define QV_NUMFLD_COMMON                                                                                     \
    bool GetNoSaveWrite() override                                                                           \
    {                                                                                                        \
        return NoSaveWrite;                                                                                  \
    }                                                                                                        \
    void SetNoSaveWrite(bool Value) override                                                                 \
    {                                                                                                        \
        NoSaveWrite = Value;                                                                                 \
    }                                                                                                        \
    int GetTag() override                                                                                    \
    {                                                                                                        \
        return Tag;                                                                                          \
    }                                                                                                        \
    int GetTagXML() override                                                                                 \
    {                                                                                                        \
        return TagXML;                                                                                       \
    }

// OkChanges of the fields that keep no list.
#define QV_NUMFLD_OK                                                                                         \
    bool OkChanges() override                                                                                \
    {                                                                                                        \
        if (HasChanged()) ChangedAfterOK = true;                                                             \
        return true;                                                                                         \
    }

// Throws the assignment error: a source of another class.
[[noreturn]] void AssignError(const QObject *source, const QObject *dest);

class TStringFld : public QLineEdit, public INumFld, public TNumFldProps
{
    Q_OBJECT
    Q_INTERFACES(INumFld)
public:
    explicit TStringFld(QWidget *parent = nullptr) : QLineEdit(parent) {}
    QV_NUMFLD_COMMON
    QV_NUMFLD_OK
    bool HasChanged() override { return text() != m_copy; }
    void SetCopyValue() override { m_copy = text(); }
    void RestoreCopyValue() override { setText(m_copy); }
    QColor FontColor() override;
    void SetFontColor(const QColor &aColor) override;
    QString GetIDstring() override;
    bool GetReadOnly() override { return isReadOnly(); }
    QVariant GetVariantValue() override { return text(); }
    QString GetValueText() override { return text(); }
    void SetFormCreateVal() override { m_create = text(); }
    void ResetToFormCreateVal() override { setText(m_create); }
    void Assign(QObject *Source);

private:
    QString m_copy;
    QString m_create;
};

class TMemoFld : public QPlainTextEdit, public INumFld, public TNumFldProps
{
    Q_OBJECT
    Q_INTERFACES(INumFld)
public:
    explicit TMemoFld(QWidget *parent = nullptr) : QPlainTextEdit(parent) {}
    QV_NUMFLD_COMMON
    QStringList Lines() const;
    void SetLines(const QStringList &lines);
    bool HasChanged() override;
    void SetCopyValue() override;
    void RestoreCopyValue() override { SetLines(m_copy); }
    bool OkChanges() override;
    QColor FontColor() override;
    void SetFontColor(const QColor &aColor) override;
    QString GetIDstring() override;
    bool GetReadOnly() override { return isReadOnly(); }
    QVariant GetVariantValue() override { return GetValueText(); }
    // The first 120 characters, "..." appended when longer.
    QString GetValueText() override;
    void SetFormCreateVal() override { m_create = toPlainText(); }
    void ResetToFormCreateVal() override { setPlainText(m_create); }
    // From another memo field its lines; other sources are ignored.
    void Assign(QObject *Source);

private:
    QStringList m_copy;
    QString m_create;
};

class TCheckFld : public QCheckBox, public INumFld, public TNumFldProps
{
    Q_OBJECT
    Q_INTERFACES(INumFld)
public:
    explicit TCheckFld(QWidget *parent = nullptr) : QCheckBox(parent) {}
    QV_NUMFLD_COMMON
    QV_NUMFLD_OK
    bool HasChanged() override { return checkState() != m_copy; }
    void SetCopyValue() override { m_copy = checkState(); }
    void RestoreCopyValue() override { setCheckState(m_copy); }
    QColor FontColor() override;
    void SetFontColor(const QColor &aColor) override;
    QString GetIDstring() override;
    bool GetReadOnly() override { return !isEnabled(); }
    QVariant GetVariantValue() override { return isChecked(); }
    QString GetValueText() override;
    void SetFormCreateVal() override { m_create = checkState(); }
    void ResetToFormCreateVal() override { setCheckState(m_create); }
    void Assign(QObject *Source);

private:
    Qt::CheckState m_copy = Qt::Unchecked;
    Qt::CheckState m_create = Qt::Unchecked;
};

class TRadioBtnFld : public QRadioButton, public INumFld, public TNumFldProps
{
    Q_OBJECT
    Q_INTERFACES(INumFld)
public:
    explicit TRadioBtnFld(QWidget *parent = nullptr) : QRadioButton(parent) {}
    QV_NUMFLD_COMMON
    QV_NUMFLD_OK
    bool HasChanged() override { return isChecked() != m_copy; }
    void SetCopyValue() override { m_copy = isChecked(); }
    void RestoreCopyValue() override { setCheckedValue(m_copy); }
    QColor FontColor() override;
    void SetFontColor(const QColor &aColor) override;
    QString GetIDstring() override;
    bool GetReadOnly() override { return !isEnabled(); }
    QVariant GetVariantValue() override { return isChecked(); }
    QString GetValueText() override;
    void SetFormCreateVal() override { m_create = isChecked(); }
    void ResetToFormCreateVal() override { setCheckedValue(m_create); }
    void Assign(QObject *Source);

private:
    // Also unchecks a button of an exclusive group.
    void setCheckedValue(bool checked);
    bool m_copy = false;
    bool m_create = false;
};

// A captioned group of radio buttons, one item chosen (ItemIndex, -1 none).
class TRadioGrpFld : public QGroupBox, public INumFld, public TNumFldProps
{
    Q_OBJECT
    Q_INTERFACES(INumFld)
public:
    explicit TRadioGrpFld(QWidget *parent = nullptr);
    QV_NUMFLD_COMMON
    QV_NUMFLD_OK
    QStringList Items() const { return m_items; }
    void SetItems(const QStringList &items);
    int ItemIndex() const;
    void SetItemIndex(int index);
    QRadioButton *Button(int index) const;
    bool HasChanged() override { return ItemIndex() != m_copy; }
    void SetCopyValue() override { m_copy = ItemIndex(); }
    void RestoreCopyValue() override { SetItemIndex(m_copy); }
    QColor FontColor() override;
    void SetFontColor(const QColor &aColor) override;
    QString GetIDstring() override;
    bool GetReadOnly() override { return !isEnabled(); }
    QVariant GetVariantValue() override { return ItemIndex(); }
    QString GetValueText() override;
    void SetFormCreateVal() override { m_create = ItemIndex(); }
    void ResetToFormCreateVal() override { SetItemIndex(m_create); }
    void Assign(QObject *Source);

Q_SIGNALS:
    void itemIndexChanged(int index);

private:
    QStringList m_items;
    QList<QRadioButton *> m_buttons;
    QButtonGroup *m_group;
    int m_copy = -1;
    int m_create = -1;
};

// One saved check-box state.
struct TCBState
{
    explicit TCBState(Qt::CheckState st) : St(st) {}
    Qt::CheckState St;
};

// A list of items with check boxes.
class TCheckListBoxFld : public QListWidget, public INumFld, public TNumFldProps
{
    Q_OBJECT
    Q_INTERFACES(INumFld)
public:
    explicit TCheckListBoxFld(QWidget *parent = nullptr) : QListWidget(parent) {}
    QV_NUMFLD_COMMON
    void AddItem(const QString &caption, Qt::CheckState state = Qt::Unchecked);
    QStringList Items() const;
    Qt::CheckState State(int index) const;
    void SetState(int index, Qt::CheckState state);
    bool Checked(int index) const { return State(index) == Qt::Checked; }
    void SetChecked(int index, bool checked) { SetState(index, checked ? Qt::Checked : Qt::Unchecked); }
    // Saved states exist for the items present when they were saved; only
    // those are compared and restored.
    bool HasChanged() override;
    void SetCopyValue() override { saveStates(m_copy); }
    void RestoreCopyValue() override { restoreStates(m_copy); }
    bool OkChanges() override;
    QColor FontColor() override;
    void SetFontColor(const QColor &aColor) override;
    QString GetIDstring() override;
    bool GetReadOnly() override { return !isEnabled(); }
    QVariant GetVariantValue() override { return GetValueText(); }
    // The checked captions joined by "; ", cut with "..." past 120 characters.
    QString GetValueText() override;
    void SetFormCreateVal() override { saveStates(m_create); }
    void ResetToFormCreateVal() override { restoreStates(m_create); }
    void Assign(QObject *Source);

private:
    void saveStates(std::vector<TCBState> &list) const;
    void restoreStates(const std::vector<TCBState> &list);
    std::vector<TCBState> m_copy;
    std::vector<TCBState> m_create;
};

class TComboBoxFld : public QComboBox, public INumFld, public TNumFldProps
{
    Q_OBJECT
    Q_INTERFACES(INumFld)
public:
    explicit TComboBoxFld(QWidget *parent = nullptr);
    QV_NUMFLD_COMMON
    QV_NUMFLD_OK
    // The text after each change and after each read.
    QString SavedText;
    bool HasChanged() override { return currentIndex() != m_copy; }
    void SetCopyValue() override { m_copy = currentIndex(); }
    void RestoreCopyValue() override { setCurrentIndex(m_copy); }
    QColor FontColor() override;
    void SetFontColor(const QColor &aColor) override;
    QString GetIDstring() override;
    bool GetReadOnly() override { return !isEnabled(); }
    QVariant GetVariantValue() override { return currentIndex(); }
    QString GetValueText() override;
    void SetFormCreateVal() override;
    void ResetToFormCreateVal() override;
    void Assign(QObject *Source);

private:
    int m_copy = -1;
    int m_createIndex = -1;
    QString m_createText;
};

class TDateTimePickerFld : public QDateTimeEdit, public INumFld, public TNumFldProps
{
    Q_OBJECT
    Q_INTERFACES(INumFld)
public:
    explicit TDateTimePickerFld(QWidget *parent = nullptr);
    QV_NUMFLD_COMMON
    QV_NUMFLD_OK
    TDateTime DateTime() const { return TDateTime::fromQDateTime(dateTime()); }
    void SetDateTime(TDateTime dt) { setDateTime(dt.toQDateTime()); }
    bool HasChanged() override;
    void SetCopyValue() override { m_copy = DateTime(); }
    void RestoreCopyValue() override { SetDateTime(m_copy); }
    QColor FontColor() override;
    void SetFontColor(const QColor &aColor) override;
    QString GetIDstring() override;
    bool GetReadOnly() override { return !isEnabled(); }
    QVariant GetVariantValue() override { return dateTime(); }
    // The date-time in the program's format settings.
    QString GetValueText() override;
    void SetFormCreateVal() override { m_create = DateTime(); }
    void ResetToFormCreateVal() override { SetDateTime(m_create); }
    // From any date-time edit its date-time; other sources are ignored.
    void Assign(QObject *Source);

private:
    TDateTime m_copy;
    TDateTime m_create;
};

// The numeric field of the option windows.
class TNumFld : public TNumInp, public INumFld, public TNumFldProps
{
    Q_OBJECT
    Q_INTERFACES(INumFld)
public:
    explicit TNumFld(QWidget *parent = nullptr) : TNumInp(parent) {}
    QV_NUMFLD_COMMON
    QV_NUMFLD_OK
    // Kept for the owner; -1.1e4932 means none.
    Extended RefValue = -1.1e4932L;
    int Tag2 = 0;
    bool ControllableIfDisabled = false;
    // The parameter kind is written to and read from XML.
    bool StoreParType = false;

    // When both texts read as numbers: they differ by more than 1e-14; else the texts differ.
    bool HasChanged() override;
    void SetCopyValue() override { m_copy = text(); }
    void RestoreCopyValue() override { restoreText(m_copy); }
    QColor FontColor() override { return TNumInp::FontColor(); }
    void SetFontColor(const QColor &aColor) override { TNumInp::SetFontColor(aColor); }
    QString GetIDstring() override;
    bool GetReadOnly() override { return isReadOnly(); }
    QVariant GetVariantValue() override { return double(Value()); }
    QString GetValueText() override { return text(); }
    void SetFormCreateVal() override { m_create = text(); }
    void ResetToFormCreateVal() override { restoreText(m_create); }
    void Assign(QObject *Source);

protected:
    QString GetExprIDstring() override { return CustomIDstring; }

private:
    void restoreText(const QString &t);
    QString m_copy;
    QString m_create;
};

// --- Creation by class name ---

using TFieldClassFactory = std::function<QWidget *(QWidget *parent)>;
// Registers a class for creation by name (a later registration of the same name replaces it).
void RegisterFieldClass(const QString &className, TFieldClassFactory factory);
// The factory of a registered class, or an empty one.
TFieldClassFactory FindFieldClass(const QString &className);
// A new control of the class, or null when the class is not registered.
QWidget *CreateFieldByClassName(const QString &className, QWidget *parent = nullptr);
// The registered names in registration order; the nine field classes come first.
QStringList RegisteredFieldClasses();
