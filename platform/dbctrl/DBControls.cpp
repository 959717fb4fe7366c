/*
 * Qt widgets that show one field of a dataset and write the user's input back to it. Each control
 * owns a TFieldDataLink, which listens to the data source and emits refreshNeeded; the control
 * answers in showField and sends input back through Write or WriteText. Since showing a value
 * makes Qt emit the same signals as a user's action, flags such as m_showing, m_filling and
 * m_writing keep a refresh from becoming a write and a write from disturbing itself. Errors in a
 * write are caught by the link and come back as false, upon which the control either restores the
 * field's value or leaves the input for correcting.
 */
#include "platform/dbctrl/DBControls.h"

#include "platform/base/Errors.h"
#include "platform/dataset/DataSet.h"
#include "platform/dataset/DataSource.h"
#include "platform/ui/DatePopup.h"
#include "platform/ui/Guard.h"

#include <QApplication>
#include <QBuffer>
#include <QCalendarWidget>
#include <QClipboard>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QImageReader>
#include <QImageWriter>
#include <QKeyEvent>
#include <QMimeData>
#include <QScopedValueRollback>
#include <QStandardItemModel>
#include <QTimer>
#include <QTreeView>

namespace {

bool editing(const TDataSet *ds)
{
    return ds && (ds->State() == TDataSetState::dsEdit || ds->State() == TDataSetState::dsInsert);
}

// Numbers compare as doubles, so an integer key 1 matches a stored 1.0. As soon as one side is a
// string both compare as text: "1" matches 1, but "01" does not. Null equals only null.
bool sameValue(const QVariant &a, const QVariant &b)
{
    if (a.isNull() || b.isNull()) return a.isNull() == b.isNull();
    if (a.canConvert<double>() && b.canConvert<double>() && a.typeId() != QMetaType::QString &&
        b.typeId() != QMetaType::QString)
        return a.toDouble() == b.toDouble();
    return a.toString() == b.toString();
}

} // namespace

// --- data link ----------------------------------------------------------------------

TFieldDataLink::TFieldDataLink(QWidget *control) : QObject(control), m_control(control) {}

void TFieldDataLink::SetDataField(TDataSource *source, const QString &fieldName)
{
    // Without this a control that is bound again would still refresh on changes of its former
    // source.
    if (m_source) disconnect(m_source, nullptr, this, nullptr);
    m_source = source;
    m_fieldName = fieldName;
    if (source) {
        connect(source, &TDataSource::dataChange, this, [this](TField *field) {
            // Our own write makes the dataset report changes while it is still under way.
            // Redrawing then could replace the input halfway.
            if (m_writing) return;
            // A calculated or looked-up field follows the other fields of the record.
            const TField *own = Field();
            // A null field refreshes every control; a named one only the control of that field, in
            // any case.
            if (!field || field->FieldName.compare(m_fieldName, Qt::CaseInsensitive) == 0 ||
                (own && (own->IsCalculated() || own->IsLookup())))
                Q_EMIT refreshNeeded();
        });
        connect(source, &TDataSource::stateChange, this, [this] {
            if (!m_writing) Q_EMIT refreshNeeded();
        });
    }
    Q_EMIT refreshNeeded();
}

TDataSource *TFieldDataLink::DataSource() const
{
    return m_source.data();
}

TDataSet *TFieldDataLink::DataSet() const
{
    return m_source ? m_source->DataSet() : nullptr;
}

// Looks the field up by name at each call, so no pointer is kept from before the dataset was
// closed or opened again. Null means closed, unbound or no such field, and the controls treat
// these alike.
TField *TFieldDataLink::Field() const
{
    TDataSet *ds = DataSet();
    if (!ds || !ds->Active() || m_fieldName.isEmpty()) return nullptr;
    return ds->FindField(m_fieldName);
}

bool TFieldDataLink::CanModify() const
{
    const TField *f = Field();
    return f && !ReadOnly && f->CanModify();
}

// Runs a change to the dataset with refreshes held back. Errors are handled by Guarded with the
// control as its widget, so callers see only whether the action succeeded.
bool TFieldDataLink::guarded(const std::function<void()> &action)
{
    m_writing = true;
    const bool ok = Guarded(action, m_control);
    m_writing = false;
    return ok;
}

// Starts an edit if none is open, then assigns. With PostImmediately the record is posted as well,
// provided the edit is still open after the assignment. Without a field, or when read-only, it
// returns false and emits nothing, so the caller has to restore its own display.
bool TFieldDataLink::Write(const QVariant &value)
{
    TField *f = Field();
    if (!f || ReadOnly) return false;
    const bool ok = guarded([&] {
        TDataSet &ds = f->DataSet();
        if (!editing(&ds)) ds.Edit();
        f->SetValue(value);
        if (PostImmediately && editing(&ds)) ds.Post();
    });
    // Also after a failure, so that the control goes back to what the field really holds.
    Q_EMIT refreshNeeded();
    return ok;
}

// Like Write, but lets the field parse the text, and does not refresh: a text the field refuses
// stays in the control for correcting. Controls that want the formatted text back call showField
// themselves.
bool TFieldDataLink::WriteText(const QString &text)
{
    TField *f = Field();
    if (!f || ReadOnly) return false;
    const bool ok = guarded([&] {
        TDataSet &ds = f->DataSet();
        if (!editing(&ds)) ds.Edit();
        f->SetAsString(text);
        if (PostImmediately && editing(&ds)) ds.Post();
    });
    return ok;
}

// Having nothing to post counts as success, so callers can use the result as leave to go on.
bool TFieldDataLink::Post()
{
    TDataSet *ds = DataSet();
    if (!editing(ds)) return true;
    return guarded([ds] { ds->Post(); });
}

// --- edit ---------------------------------------------------------------------------

TDBEdit::TDBEdit(QWidget *parent) : QLineEdit(parent), m_link(new TFieldDataLink(this))
{
    connect(m_link, &TFieldDataLink::refreshNeeded, this, &TDBEdit::showField);
    // Enter writes the text while the focus stays in the box.
    connect(this, &QLineEdit::returnPressed, this, [this] { UpdateRecord(); });
}

void TDBEdit::SetDataField(TDataSource *source, const QString &fieldName)
{
    m_link->SetDataField(source, fieldName);
}

// Chooses between edit text and display text and keeps the result in m_shown, by which
// UpdateRecord and focusInEvent recognise a text the user has not touched.
void TDBEdit::showField()
{
    const TField *f = m_link->Field();
    setReadOnly(m_link->ReadOnly || (f && !f->CanModify()));
    // While typing the edit text, which reads back as the same value; otherwise the field's
    // display text (its display format, "1.440,00").
    m_editing = f && m_focused && !isReadOnly();
    m_shown = !f ? QString() : m_editing ? f->TextOf(f->Value(), false) : f->DisplayText();
    setText(m_shown);
    if (f && f->Size > 0 && f->DataType == TFieldType::ftString) setMaxLength(f->Size);
}

// Returns true when there is nothing to write or the write succeeded, false when the text was
// refused. The comparisons keep a mere visit to the box from starting an edit. They also protect
// the value: 12.345 shown with two decimals as "12,35" would lose its last digit if that text were
// written back.
bool TDBEdit::UpdateRecord()
{
    const TField *f = m_link->Field();
    if (!f || isReadOnly()) return true;
    if (text() == m_shown) return true;
    if (!m_editing && text() == f->DisplayText()) return true;
    if (text() == f->TextOf(f->Value(), false) || (text().isEmpty() && f->IsNull())) return true;
    return m_link->WriteText(text());
}

void TDBEdit::focusInEvent(QFocusEvent *event)
{
    QLineEdit::focusInEvent(event);
    m_focused = true;
    // An untouched display text gives way to the edit text. A text refused earlier differs from
    // m_shown and is left alone. m_focused has to be set before this, because showField reads it.
    if (!m_editing && text() == m_shown) showField();
}

void TDBEdit::focusOutEvent(QFocusEvent *event)
{
    // Written while m_editing still tells which of the two texts the box holds. m_focused is
    // cleared before showField, so that the formatted text returns.
    const bool written = UpdateRecord();
    QLineEdit::focusOutEvent(event);
    m_focused = false;
    if (written) showField(); // a refused text stays for correcting
}

void TDBEdit::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        // Cancels the edit of the whole record, not just of this field. The key ends here, so it
        // does not go on to close a surrounding dialog.
        if (TDataSet *ds = m_link->DataSet(); editing(ds)) Guarded([ds] { ds->Cancel(); }, this);
        showField();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

// --- memo ---------------------------------------------------------------------------

TDBMemo::TDBMemo(QWidget *parent) : QPlainTextEdit(parent), m_link(new TFieldDataLink(this))
{
    connect(m_link, &TFieldDataLink::refreshNeeded, this, &TDBMemo::showField);
}

void TDBMemo::SetDataField(TDataSource *source, const QString &fieldName)
{
    m_link->SetDataField(source, fieldName);
}

void TDBMemo::showField()
{
    const TField *f = m_link->Field();
    const QString text = f ? f->AsString() : QString();
    // setPlainText moves the cursor to the start and empties the undo history, so an unchanged
    // text is not set again.
    if (text != toPlainText()) setPlainText(text);
    setReadOnly(m_link->ReadOnly || (f && !f->CanModify()));
}

bool TDBMemo::UpdateRecord()
{
    const TField *f = m_link->Field();
    if (!f || isReadOnly() || toPlainText() == f->AsString()) return true;
    return m_link->WriteText(toPlainText());
}

void TDBMemo::focusOutEvent(QFocusEvent *event)
{
    // A refused text stays in the memo, since WriteText does not refresh.
    UpdateRecord();
    QPlainTextEdit::focusOutEvent(event);
}

// --- check box ----------------------------------------------------------------------

TDBCheckBox::TDBCheckBox(const QString &text, QWidget *parent)
    : QCheckBox(text, parent), m_link(new TFieldDataLink(this))
{
    connect(m_link, &TFieldDataLink::refreshNeeded, this, &TDBCheckBox::showField);
    connect(this, &QCheckBox::toggled, this, &TDBCheckBox::userToggled);
}

void TDBCheckBox::SetDataField(TDataSource *source, const QString &fieldName)
{
    m_link->SetDataField(source, fieldName);
}

// A null field shows as not ticked. The box stays enabled when the link is read-only; userToggled
// then puts the tick back.
void TDBCheckBox::showField()
{
    const TField *f = m_link->Field();
    // setChecked emits toggled just as a click does; the flag stops userToggled from writing the
    // value it is being shown.
    m_showing = true;
    setChecked(f && !f->IsNull() && f->AsBoolean());
    setEnabled(f != nullptr);
    m_showing = false;
}

void TDBCheckBox::userToggled(bool checked)
{
    if (m_showing) return;
    const TField *f = m_link->Field();
    QVariant value = checked;
    // Fields that are not boolean store the tick as 1 or 0.
    if (f && f->DataType != TFieldType::ftBoolean) value = checked ? 1 : 0;
    if (!m_link->Write(value)) showField();
}

// --- look-up combo box --------------------------------------------------------------

TDBLookupComboBox::TDBLookupComboBox(QWidget *parent)
    : QComboBox(parent), m_link(new TFieldDataLink(this)), m_model(new QStandardItemModel(this)),
      m_view(new QTreeView(this))
{
    m_view->setRootIsDecorated(false);
    m_view->setItemsExpandable(false);
    m_view->setUniformRowHeights(true);
    m_view->setAllColumnsShowFocus(true);
    setModel(m_model);
    setView(m_view);
    connect(m_link, &TFieldDataLink::refreshNeeded, this, &TDBLookupComboBox::showField);
    connect(this, &QComboBox::activated, this, [this](int index) {
        // The choice is accepted only while the list counts as open. The signal arrives after the
        // pop-up has closed, which is why hidePopup clears m_open later.
        if (m_filling || !m_open) return;
        const QVariant key =
            m_model->item(index, 0) ? m_model->item(index, 0)->data(Qt::UserRole) : QVariant();
        m_link->Write(key);
    });
}

void TDBLookupComboBox::SetDataField(TDataSource *source, const QString &fieldName)
{
    m_link->SetDataField(source, fieldName);
}

// Without columns the list shows just the list field. The connection to the former list is dropped
// first, so that only the present list can refill the box.
void TDBLookupComboBox::SetListSource(TDataSource *list, const QString &keyField, const QString &listField,
                                      const QList<TDBListColumn> &columns)
{
    m_list = list;
    m_keyField = keyField;
    m_listField = listField;
    m_columns = columns.isEmpty() ? QList<TDBListColumn>{{listField}} : columns;
    disconnect(m_listChanged);
    if (TDataSet *ds = list ? list->DataSet() : nullptr)
        m_listChanged = connect(ds, &TDataSet::dataSetChanged, this, &TDBLookupComboBox::listChanged);
    showField();
}

void TDBLookupComboBox::listChanged()
{
    // Our own look-ups and fills switch the list's filter: no news.
    if (m_filling || m_lookingUp) return;
    if (!m_open) {
        showField();
        return;
    }
    // fillList rebuilds the model and the view loses its place, so the column is remembered here
    // and the current cell set again afterwards; -1, no current cell, becomes column 0.
    const int column = m_view->currentIndex().column();
    fillList();
    for (int c = 0; c < m_model->columnCount(); ++c)
        m_view->resizeColumnToContents(c);
    if (currentIndex() >= 0) m_view->setCurrentIndex(m_model->index(currentIndex(), qMax(column, 0)));
}

void TDBLookupComboBox::SetShowHeader(bool show)
{
    m_view->header()->setVisible(show);
}

// Gives the name that belongs to a key, or an empty text when the list is closed, the key is null
// or the look-up fails.
QString TDBLookupComboBox::textOfKey(const QVariant &key) const
{
    TDataSet *ds = m_list ? m_list->DataSet() : nullptr;
    if (!ds || !ds->Active() || key.isNull() || !key.isValid()) return QString();
    // Makes listChanged ignore the signals this look-up causes, which would otherwise lead back
    // here through showField. The old value returns on every way out.
    const QScopedValueRollback lookingUp(m_lookingUp, true);
    // A filter of the open list must not hide the name of a chosen code.
    const bool filtered = ds->Filtered();
    QVariant text;
    Guarded(
        [&] {
            if (filtered) {
                // Switching the filter off and on would make other controls on the same list
                // flicker; they are held until it is back.
                ds->DisableControls();
                ds->SetFiltered(false);
            }
            text = ds->Lookup(m_keyField, key, m_listField);
            if (filtered) {
                ds->SetFiltered(true);
                ds->EnableControls();
            }
        },
        const_cast<TDBLookupComboBox *>(this));
    return text.toString();
}

QString TDBLookupComboBox::DisplayText() const
{
    const TField *f = m_link->Field();
    return f ? textOfKey(f->Value()) : QString();
}

// A closed box holds a model of one row, the name and key of the current value, so the full list
// is not loaded until the user drops it down. While the list is open the model belongs to fillList
// and is left alone.
void TDBLookupComboBox::showField()
{
    if (m_open) return;
    const TField *f = m_link->Field();
    // Hidden, the look-up (which may read much of the list) waits until the box is shown.
    if (!isVisible()) {
        // showEvent sees this mark and does the look-up then.
        m_textStale = true;
        setEnabled(f != nullptr && !m_link->ReadOnly && f->CanModify());
        return;
    }
    m_textStale = false;
    m_filling = true;
    m_model->clear();
    auto *item = new QStandardItem(f ? textOfKey(f->Value()) : QString());
    item->setData(f ? f->Value() : QVariant(), Qt::UserRole);
    m_model->appendRow(item);
    setCurrentIndex(0);
    setEnabled(f != nullptr && !m_link->ReadOnly && f->CanModify());
    m_filling = false;
}

QList<QVariant> TDBLookupComboBox::ListKeys() const
{
    QList<QVariant> keys;
    TDataSet *ds = m_list ? m_list->DataSet() : nullptr;
    if (!ds || !ds->Active()) return keys;
    const TField *key = ds->FindField(m_keyField);
    if (!key) return keys;
    // RowCount would otherwise cover only the rows fetched so far.
    ds->FetchAll();
    for (int r = 0; r < ds->RowCount(); ++r)
        keys.append(ds->RowValue(r, key));
    return keys;
}

// Loads the whole list into the model and selects the row of the field's value. Each cell carries
// the key of its row in Qt::UserRole, so the key can be read from column 0 whatever the columns
// show. m_filling is set throughout, so the changes to the model are not taken for a choice.
void TDBLookupComboBox::fillList()
{
    m_filling = true;
    m_model->clear();
    TDataSet *ds = m_list ? m_list->DataSet() : nullptr;
    QStringList headers;
    std::vector<const TField *> fields;
    for (const TDBListColumn &c : m_columns) {
        // An unknown field leaves a null in its place, which gives an empty column; leaving it out
        // would shift the later columns from under their headers.
        const TField *f = ds && ds->Active() ? ds->FindField(c.field) : nullptr;
        fields.push_back(f);
        headers << (c.caption.isEmpty() ? (f ? f->DisplayName() : c.field) : c.caption);
    }
    m_model->setHorizontalHeaderLabels(headers);
    const TField *key = ds && ds->Active() ? ds->FindField(m_keyField) : nullptr;
    const TField *current = m_link->Field();
    int at = -1;
    if (key) {
        ds->FetchAll();
        for (int r = 0; r < ds->RowCount(); ++r) {
            QList<QStandardItem *> row;
            const QVariant k = ds->RowValue(r, key);
            for (const TField *f : fields) {
                auto *it = new QStandardItem(f ? ds->RowDisplayText(r, f) : QString());
                it->setData(k, Qt::UserRole);
                row << it;
            }
            m_model->appendRow(row);
            if (current && sameValue(current->Value(), k)) at = r;
        }
    }
    if (SortColumn >= 0 && SortColumn < m_model->columnCount()) {
        m_model->sort(SortColumn);
        // Sorting moves the rows, so the row number found while filling no longer holds: a key at
        // row 5 may now be at row 0. It is searched again by key, and stays -1 when the list lacks
        // it.
        at = -1;
        for (int r = 0; current && r < m_model->rowCount(); ++r)
            if (sameValue(m_model->item(r, 0)->data(Qt::UserRole), current->Value())) at = r;
    }
    setModelColumn(0);
    setCurrentIndex(at);
    m_filling = false;
}

void TDBLookupComboBox::showPopup()
{
    // Asked before the list is read, so that changes the callback makes to the list are seen by
    // fillList. A false keeps the list closed.
    if (BeforeDropDown && !BeforeDropDown()) return;
    m_open = true;
    fillList();
    for (int c = 0; c < m_model->columnCount(); ++c)
        m_view->resizeColumnToContents(c);
    QComboBox::showPopup();
}

void TDBLookupComboBox::hidePopup()
{
    QComboBox::hidePopup();
    if (!m_open) return;
    // The choice (activated) comes after the list closed: the close-up follows it.
    QTimer::singleShot(0, this, [this] {
        // hidePopup can be called more than once for one opening; the first of the waiting calls
        // clears m_open and the others do nothing. It is cleared before showField, which returns
        // at once while the list is open.
        if (!m_open) return;
        m_open = false;
        if (AfterCloseUp) Guarded(AfterCloseUp, this);
        showField();
    });
}

// Makes a choice without the pop-up, with the same callbacks as a user's choice. Only a key that
// the list offers, or null to clear the field, is written. False means that BeforeDropDown
// refused, the key is not offered or the write failed.
bool TDBLookupComboBox::ChooseKey(const QVariant &key)
{
    if (BeforeDropDown && !BeforeDropDown()) return false;
    m_open = true;
    const bool offered = ListKeys().contains(key) || key.isNull();
    bool ok = false;
    if (offered) ok = m_link->Write(key);
    m_open = false;
    if (AfterCloseUp) Guarded(AfterCloseUp, this);
    showField();
    return ok;
}

void TDBLookupComboBox::showEvent(QShowEvent *event)
{
    QComboBox::showEvent(event);
    if (m_textStale) showField();
}

void TDBLookupComboBox::keyPressEvent(QKeyEvent *event)
{
    if (ClearOnDelete && event->key() == Qt::Key_Delete) {
        // Writes null to the field; without ClearOnDelete the key keeps its usual effect.
        m_link->Write(QVariant());
        return;
    }
    QComboBox::keyPressEvent(event);
}

// --- image combo box ----------------------------------------------------------------

TDBImageComboBox::TDBImageComboBox(QWidget *parent) : QComboBox(parent), m_link(new TFieldDataLink(this))
{
    connect(m_link, &TFieldDataLink::refreshNeeded, this, &TDBImageComboBox::showField);
    connect(this, &QComboBox::currentIndexChanged, this, [this](int index) {
        // This signal also comes from filling the box and from showField, hence the flag. Index -1
        // means no item, so there is no value to write.
        if (m_showing || index < 0) return;
        if (!m_link->Write(itemData(index))) showField();
    });
}

void TDBImageComboBox::SetDataField(TDataSource *source, const QString &fieldName)
{
    m_link->SetDataField(source, fieldName);
}

void TDBImageComboBox::SetItems(const QList<TDBComboItem> &items)
{
    // The first addItem makes item 0 current; without the flag that would write its value to the
    // field.
    m_showing = true;
    clear();
    for (const TDBComboItem &it : items)
        addItem(it.text, it.value);
    m_showing = false;
    showField();
}

// A value that is not among the items leaves the box blank and the field untouched. If several
// items have the same value, the last one is selected.
void TDBImageComboBox::showField()
{
    const TField *f = m_link->Field();
    m_showing = true;
    int at = -1;
    for (int i = 0; f && i < count(); ++i)
        if (sameValue(itemData(i), f->Value())) at = i;
    setCurrentIndex(at);
    setEnabled(f != nullptr && !m_link->ReadOnly && f->CanModify());
    m_showing = false;
}

// --- date edit ----------------------------------------------------------------------

TDBDateEdit::TDBDateEdit(QWidget *parent) : QDateEdit(parent), m_link(new TFieldDataLink(this))
{
    // QDateEdit has no empty state, so the minimum date stands for "no date": showField sets it
    // for a null field and the Delete key sets it to clear.
    setMinimumDate(QDate(1899, 12, 30));
    // The text shown at the minimum date. It is a space because Qt takes an empty special text as
    // none and would show the date itself.
    setSpecialValueText(QStringLiteral(" "));
    InstallDatePopup(this);
    calendarWidget()->setVerticalHeaderFormat(QCalendarWidget::ISOWeekNumbers);
    connect(m_link, &TFieldDataLink::refreshNeeded, this, &TDBDateEdit::showField);
    // A click in the calendar writes at once instead of waiting until the focus leaves.
    connect(calendarWidget(), &QCalendarWidget::clicked, this, [this] { UpdateRecord(); });
}

void TDBDateEdit::SetDataField(TDataSource *source, const QString &fieldName)
{
    m_link->SetDataField(source, fieldName);
}

void TDBDateEdit::showField()
{
    const TField *f = m_link->Field();
    m_showing = true;
    const QDate d = f && !f->IsNull() ? f->AsDateTime().toQDateTime().date() : QDate();
    setDate(d.isValid() ? d : minimumDate());
    setReadOnly(!f || m_link->ReadOnly || !f->CanModify());
    m_showing = false;
}

// Compares only the date, so a time in the field survives an unchanged date: 1 May 14:30 stays as
// it is when the box still says 1 May. An empty box over a null field is no change either.
bool TDBDateEdit::UpdateRecord()
{
    const TField *f = m_link->Field();
    if (!f || m_showing || isReadOnly()) return true;
    const QVariant value = IsEmpty() ? QVariant() : QVariant(date());
    const QDate stored = f->IsNull() ? QDate() : f->AsDateTime().toQDateTime().date();
    if ((value.isNull() && f->IsNull()) || (!value.isNull() && stored == date())) return true;
    return m_link->Write(value);
}

void TDBDateEdit::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Delete) {
        // The minimum date reads as empty, so UpdateRecord writes null.
        setDate(minimumDate());
        UpdateRecord();
        return;
    }
    QDateEdit::keyPressEvent(event);
}

void TDBDateEdit::focusOutEvent(QFocusEvent *event)
{
    UpdateRecord();
    QDateEdit::focusOutEvent(event);
}

// --- image --------------------------------------------------------------------------

TSaveFileChooser &SaveFileChooser()
{
    // Made once and handed out by reference, so a caller can put another chooser in place of the
    // file dialog.
    static TSaveFileChooser chooser = [](QWidget *parent, const QString &title, const QString &folder,
                                         const QString &filter) {
        return QFileDialog::getSaveFileName(parent, title, folder, filter);
    };
    return chooser;
}

TDBImage::TDBImage(QWidget *parent) : QLabel(parent), m_link(new TFieldDataLink(this))
{
    setAlignment(Qt::AlignCenter);
    setMinimumSize(64, 64);
    connect(m_link, &TFieldDataLink::refreshNeeded, this, &TDBImage::showField);
}

void TDBImage::SetDataField(TDataSource *source, const QString &fieldName)
{
    m_link->SetDataField(source, fieldName);
}

// Bytes that cannot be read as an image show as no picture, like a null field. pictureChanged is
// emitted in each case, so listeners also hear that the picture has gone.
void TDBImage::showField()
{
    const TField *f = m_link->Field();
    QImage image;
    if (f && !f->IsNull()) image.loadFromData(f->AsBytes());
    m_image = image;
    redraw();
    Q_EMIT pictureChanged();
}

void TDBImage::redraw()
{
    if (m_image.isNull()) {
        setPixmap(QPixmap());
        return;
    }
    // Scales from the full image and not from the pixmap on show, so repeated resizing costs no
    // sharpness. An image of 800 by 600 in a label of 400 by 400 becomes 400 by 300.
    setPixmap(QPixmap::fromImage(m_image.scaled(size(), Qt::KeepAspectRatio, Qt::SmoothTransformation)));
}

void TDBImage::resizeEvent(QResizeEvent *event)
{
    QLabel::resizeEvent(event);
    if (!m_image.isNull()) redraw();
}

QByteArray TDBImage::JpegBytes(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(90);
    // JPEG has no transparency, so the image is first brought to a format without an alpha
    // channel.
    if (!writer.write(image.convertToFormat(QImage::Format_RGB32)))
        throw EQuivaneError(QStringLiteral("Error IMG 3"),
                            QStringLiteral("De afbeelding kan niet als JPEG worden opgeslagen."));
    return bytes;
}

// Common end of loading, pasting and clearing. A null image is stored as a null field, any other
// as JPEG, whatever its source format. Without a field nothing happens; a refused write raises
// EAbort, so the caller's action ends there too.
void TDBImage::store(const QImage &image)
{
    if (!m_link->Field()) return;
    const QByteArray bytes = image.isNull() ? QByteArray() : JpegBytes(image);
    if (!m_link->Write(bytes.isEmpty() ? QVariant() : QVariant(bytes))) throw EAbort();
    showField();
}

bool TDBImage::ClipboardHasImage()
{
    const QMimeData *mime = QApplication::clipboard()->mimeData();
    return mime && mime->hasImage();
}

void TDBImage::LoadFromFile(const QString &fileName)
{
    QImageReader reader(fileName);
    // Turns a photo upright by the orientation noted in the file. The JPEG written by store holds
    // only the pixels, so this has to be done while reading.
    reader.setAutoTransform(true);
    const QImage image = reader.read();
    if (image.isNull())
        throw EQuivaneError(QStringLiteral("Error IMG 1"),
                            QStringLiteral("Het bestand '%1' is geen leesbare afbeelding.").arg(fileName));
    store(image);
}

void TDBImage::SaveToFile(const QString &fileName) const
{
    const QByteArray bytes = JpegBytes(m_image);
    QFile file(fileName);
    if (m_image.isNull() || !file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        throw EQuivaneError(
            QStringLiteral("Error IMG 4"),
            QStringLiteral("De afbeelding kan niet worden opgeslagen in '%1'.").arg(fileName));
}

void TDBImage::CopyToClipboard() const
{
    if (!m_image.isNull()) QApplication::clipboard()->setImage(m_image);
}

void TDBImage::PasteFromClipboard()
{
    const QImage image = QApplication::clipboard()->image();
    if (image.isNull())
        throw EQuivaneError(QStringLiteral("Error IMG 2"),
                            QStringLiteral("Het klembord bevat geen afbeelding."));
    store(image);
}

void TDBImage::Clear()
{
    store(QImage());
}
