#pragma once
#include "platform/format/FormatSettings.h"
#include "platform/grid/GridTypes.h"

#include <QAbstractItemModel>
#include <QHash>
#include <QPointer>
#include <optional>

class QAbstractItemModel;

// A column of a look-up combo's drop-down list: a field of the look-up model; width 0 hides it.
struct TGridLookupColumn
{
    QString field;
    QString caption = {}; // empty: the field name
    int width = 80;
};

// One column of a grid view as it runs: its declaration, the model column it
// shows, its visibility and its look-up list. Widths and positions live in the
// view's header.
class TGridColumn
{
public:
    TGridColumn(const TGridColumnDef &def, const QString &name, int index);

    const TGridColumnDef &declared() const { return m_def; }
    const QString &name() const { return m_name; }
    const QString &field() const { return m_def.field; }
    int index() const { return m_index; } // position in the declaration table

    QString caption() const { return m_caption; }
    void setCaption(const QString &caption) { m_caption = caption; }
    int band() const { return m_def.band; }
    TGridEditor editor() const { return m_editor; }
    void setEditor(TGridEditor editor) { m_editor = editor; }
    bool readOnly() const { return m_readOnly; }
    void setReadOnly(bool readOnly) { m_readOnly = readOnly; }
    const QString &displayFormat() const { return m_format; }
    void setDisplayFormat(const QString &format)
    {
        m_format = format;
        m_numberFormat.reset();
        m_dateTexts.clear();
    }
    // The number pattern the model gives the field (GridNumberFormatRole): numbers of a column
    // without a display format of its own show by it.
    const QString &sourceNumberFormat() const { return m_sourceNumberFormat; }
    void setSourceNumberFormat(const QString &format)
    {
        if (format == m_sourceNumberFormat) return;
        m_sourceNumberFormat = format;
        m_numberFormat.reset();
    }
    const QList<TGridComboItem> &items() const { return m_items; }
    void setItems(const QList<TGridComboItem> &items) { m_items = items; }
    int tag() const { return m_def.tag; }
    QString hint() const { return m_hint; }
    const QString &editMask() const { return m_def.editMask; }
    // Whether a typed text passes the edit mask (an empty text always does).
    bool acceptsText(const QString &text) const;
    void setHint(const QString &hint) { m_hint = hint; }

    // The column's own visibility; a hidden band hides its columns too.
    bool visible() const { return m_visible; }
    void setVisible(bool visible) { m_visible = visible; }

    // Model column that holds the field; -1 when the model lacks it.
    int sourceColumn() const { return m_source; }
    void setSourceColumn(int column) { m_source = column; }

    // Look-up combo: the value is a key of `model` in its field `keyField`;
    // the cell shows `listField` of that row.
    void setLookup(QAbstractItemModel *model, const QString &keyField, const QString &listField);
    QAbstractItemModel *lookupModel() const { return m_lookup; }
    const QString &lookupKeyField() const { return m_lookupKey; }
    const QString &lookupListField() const { return m_lookupList; }
    // The drop-down's columns; none: the list field alone.
    void setLookupColumns(const QList<TGridLookupColumn> &columns) { m_lookupColumns = columns; }
    const QList<TGridLookupColumn> &lookupColumns() const { return m_lookupColumns; }
    void invalidateLookup()
    {
        m_lookupCache.clear();
        m_lookupKept.clear();
        m_lookupLoaded = false;
    }
    // The list changed while the rows are held (a list narrowed for an open editor): keys it no
    // longer holds keep the texts shown so far, until the next invalidateLookup.
    void invalidateLookupKeepingTexts()
    {
        if (m_lookupLoaded)
            for (auto it = m_lookupCache.cbegin(); it != m_lookupCache.cend(); ++it)
                m_lookupKept.insert(it.key(), it.value());
        m_lookupCache.clear();
        m_lookupLoaded = false;
    }

    // The cell text of a value, as the column shows it.
    QString displayText(const QVariant &value) const;
    // The image of an image-combo value.
    QIcon icon(const QVariant &value) const;
    // The item of an image-combo value; nullptr when none matches.
    const TGridComboItem *item(const QVariant &value) const;
    Qt::Alignment alignment(const QVariant &value) const;
    // Whether the column sorts and groups by its shown text rather than its value.
    bool sortsByText() const { return m_editor == TGridEditor::LookupCombo; }

private:
    void loadLookup() const;
    QString dateText(const QVariant &value, bool withTime) const;

    TGridColumnDef m_def;
    QString m_name;
    int m_index;
    QString m_caption;
    TGridEditor m_editor;
    bool m_readOnly;
    QString m_format;
    QString m_sourceNumberFormat;
    QList<TGridComboItem> m_items;
    QString m_hint;
    bool m_visible;
    int m_source = -1;
    QPointer<QAbstractItemModel> m_lookup;
    QString m_lookupKey;
    QString m_lookupList;
    QList<TGridLookupColumn> m_lookupColumns;
    mutable QHash<QString, QString> m_lookupCache;
    QHash<QString, QString> m_lookupKept;
    mutable bool m_lookupLoaded = false;
    // The display format read once; date texts of values seen, for the date formats they were made in.
    mutable std::optional<TFloatPattern> m_numberFormat;
    mutable QHash<qint64, QString> m_dateTexts;
    mutable QString m_dateTextsFormat, m_dateTextsTimeFormat;
};

// Equality of two cell values as the grid sees it: numbers by value, the rest by text.
bool GridSameValue(const QVariant &a, const QVariant &b);
// Order of two cell values: empty first, numbers by value, dates by time, text without case.
int GridCompareValues(const QVariant &a, const QVariant &b);
// Model column of a field (header GridFieldNameRole, else the header text), -1 when absent.
int GridFindField(const QAbstractItemModel *model, const QString &field);
// A model that gives the grid its cell values by row and column, as GridModelValue would read them
// through an index and roles: the grid reads them so when it reads many (the find texts).
class IGridCellValues
{
public:
    virtual QVariant gridCellValue(int row, int column) const = 0;

protected:
    ~IGridCellValues() = default;
};

// Cell value of a model: its edit value, else its display value.
QVariant GridModelValue(const QAbstractItemModel *model, int row, int column);
// Fetches every row of the model: through the fetchAll() of the model or of the source under its
// proxies when one has it (one insert for all rows), else window by window.
void GridFetchAll(QAbstractItemModel *model);
// The wait cursor while a read that can take seconds runs (none without a GUI).
class TGridBusyCursor
{
public:
    TGridBusyCursor();
    ~TGridBusyCursor();
    TGridBusyCursor(const TGridBusyCursor &) = delete;
    TGridBusyCursor &operator=(const TGridBusyCursor &) = delete;

private:
    bool m_set;
};
