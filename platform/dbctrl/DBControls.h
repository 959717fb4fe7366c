#pragma once
// Controls bound to one field of a data source: they show the field of the
// current record and write what the user enters into it (putting the dataset
// in edit mode). Errors of the dataset are shown, the typed text stays.
//
//   auto *edit = new TDBEdit(page);
//   edit->setObjectName("SourceDBEdit");
//   edit->SetDataField(DMod->dsCdata, "Source");

#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QDateEdit>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QList>
#include <QPlainTextEdit>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <functional>

class QStandardItemModel;
class QTreeView;
class TDataSet;
class TDataSource;
class TField;

// The link of a control with a field: which field, when it changes, and the
// writes (each guarded: a refusal of the dataset is shown and returns false).
class TFieldDataLink : public QObject
{
    Q_OBJECT
public:
    explicit TFieldDataLink(QWidget *control);

    void SetDataField(TDataSource *source, const QString &fieldName);
    TDataSource *DataSource() const;
    TDataSet *DataSet() const;
    const QString &FieldName() const { return m_fieldName; }
    // The field of an open dataset; nullptr otherwise.
    TField *Field() const;
    bool CanModify() const;
    // Sets the field (edit mode first); false when the dataset refused.
    bool Write(const QVariant &value);
    bool WriteText(const QString &text);
    // Posts the record when it is being edited or inserted; false when refused.
    bool Post();
    bool ReadOnly = false;
    bool PostImmediately = false; // every write is posted at once

Q_SIGNALS:
    // The control shows the field anew (record moved, value changed, opened, closed; a calculated
    // or looked-up field with any change of the record).
    void refreshNeeded();

private:
    bool guarded(const std::function<void()> &action);

    QWidget *m_control;
    QPointer<TDataSource> m_source;
    QString m_fieldName;
    bool m_writing = false;
};

class TDBEdit : public QLineEdit
{
    Q_OBJECT
public:
    explicit TDBEdit(QWidget *parent = nullptr);
    void SetDataField(TDataSource *source, const QString &fieldName);
    TFieldDataLink *DataLink() const { return m_link; }
    // Writes the typed text when it differs from the field; false when refused.
    bool UpdateRecord();

protected:
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void showField();
    TFieldDataLink *m_link;
    QString m_shown; // the text last shown for the field
    bool m_focused = false;
    bool m_editing = false; // m_shown is the edit text (focused), else the display text
};

class TDBMemo : public QPlainTextEdit
{
    Q_OBJECT
public:
    explicit TDBMemo(QWidget *parent = nullptr);
    void SetDataField(TDataSource *source, const QString &fieldName);
    TFieldDataLink *DataLink() const { return m_link; }
    bool UpdateRecord();

protected:
    void focusOutEvent(QFocusEvent *event) override;

private:
    void showField();
    TFieldDataLink *m_link;
};

// A Boolean (or 0/1) field; an empty value shows unchecked.
class TDBCheckBox : public QCheckBox
{
    Q_OBJECT
public:
    explicit TDBCheckBox(const QString &text, QWidget *parent = nullptr);
    void SetDataField(TDataSource *source, const QString &fieldName);
    TFieldDataLink *DataLink() const { return m_link; }

private:
    void showField();
    void userToggled(bool checked);
    TFieldDataLink *m_link;
    bool m_showing = false;
};

// A column of a look-up list.
struct TDBListColumn
{
    QString field;
    QString caption = {}; // empty: the field's label
};

// A key field chosen from the rows of a list dataset: closed it shows the
// list field of the key, dropped down the list columns of every row the list
// dataset shows at that moment. Hooks run before the list opens (returning
// false keeps it closed) and after it closed. Delete empties the value when
// ClearOnDelete is set. When the list dataset is read again (a refresh after
// an import) an open list shows the new rows and the closed box the new text.
class TDBLookupComboBox : public QComboBox
{
    Q_OBJECT
public:
    explicit TDBLookupComboBox(QWidget *parent = nullptr);
    void SetDataField(TDataSource *source, const QString &fieldName);
    void SetListSource(TDataSource *list, const QString &keyField, const QString &listField,
                       const QList<TDBListColumn> &columns = {});
    TFieldDataLink *DataLink() const { return m_link; }
    void SetShowHeader(bool show);
    // The list sorted ascending by this column (-1: as the dataset gives it).
    int SortColumn = -1;
    bool ClearOnDelete = false;
    std::function<bool()> BeforeDropDown;
    std::function<void()> AfterCloseUp;

    void showPopup() override;
    void hidePopup() override;
    // The keys and texts of the list's rows as the open list would show them.
    QList<QVariant> ListKeys() const;
    // Chooses the row with that key as the user would (writes the field, runs the close hook).
    bool ChooseKey(const QVariant &key);
    // The text shown for the field's current value.
    QString DisplayText() const;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void showField();
    void fillList();
    void listChanged();
    QString textOfKey(const QVariant &key) const;
    TFieldDataLink *m_link;
    QPointer<TDataSource> m_list;
    QMetaObject::Connection m_listChanged;
    QString m_keyField, m_listField;
    QList<TDBListColumn> m_columns;
    QStandardItemModel *m_model;
    QTreeView *m_view;
    bool m_open = false;
    bool m_filling = false;
    mutable bool m_lookingUp = false;
    // The field's text is looked up once the box is shown.
    bool m_textStale = false;
};

// An item of an image combo box.
struct TDBComboItem
{
    QVariant value;
    QString text;
};

// A field whose values are the items' values; a value no item has shows nothing.
class TDBImageComboBox : public QComboBox
{
    Q_OBJECT
public:
    explicit TDBImageComboBox(QWidget *parent = nullptr);
    void SetDataField(TDataSource *source, const QString &fieldName);
    void SetItems(const QList<TDBComboItem> &items);
    TFieldDataLink *DataLink() const { return m_link; }

private:
    void showField();
    TFieldDataLink *m_link;
    bool m_showing = false;
};

// A date field with a calendar that shows week numbers; Delete empties it. An
// empty field opens the calendar on today and stays empty until a day is picked.
class TDBDateEdit : public QDateEdit
{
    Q_OBJECT
public:
    explicit TDBDateEdit(QWidget *parent = nullptr);
    void SetDataField(TDataSource *source, const QString &fieldName);
    TFieldDataLink *DataLink() const { return m_link; }
    bool IsEmpty() const { return date() == minimumDate(); }
    bool UpdateRecord();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    void showField();
    TFieldDataLink *m_link;
    bool m_showing = false;
};

// Asks for a file to save: title, start folder, Qt name filters. Empty when
// the user cancelled. Tests put their own in its place.
using TSaveFileChooser = std::function<QString(QWidget *parent, const QString &title, const QString &folder,
                                               const QString &filter)>;
TSaveFileChooser &SaveFileChooser();

// An image kept in a blob field as JPEG bytes. Loading, pasting and clearing
// write the field (posted at once when the link says so); a file or clipboard
// content that is no image raises EQuivaneError and leaves the field alone.
class TDBImage : public QLabel
{
    Q_OBJECT
public:
    explicit TDBImage(QWidget *parent = nullptr);
    void SetDataField(TDataSource *source, const QString &fieldName);
    TFieldDataLink *DataLink() const { return m_link; }

    bool HasPicture() const { return !m_image.isNull(); }
    const QImage &Picture() const { return m_image; }
    static bool ClipboardHasImage();
    // The actions; each throws on failure.
    void LoadFromFile(const QString &fileName);
    void SaveToFile(const QString &fileName) const;
    void CopyToClipboard() const;
    void PasteFromClipboard();
    void Clear();
    // An image as the JPEG bytes the field keeps.
    static QByteArray JpegBytes(const QImage &image);

Q_SIGNALS:
    void pictureChanged();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void showField();
    void store(const QImage &image);
    void redraw();
    TFieldDataLink *m_link;
    QImage m_image;
};
