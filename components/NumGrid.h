#pragma once
// A string grid whose columns are typed (numeric, text, check box): title rows
// built from the column captions and units, checked numeric cells, row insert
// and delete, clipboard paste and copy, unit conversion, and a field of a
// field form. The title rows are the table's own first rows (Qt's headers are
// hidden), so data starts at row FixedRows().
#include "components/NumColumns.h"
#include "components/NumFld.h"

#include <QPointer>
#include <QStringList>
#include <QTableWidget>
#include <functional>
#include <memory>
#include <vector>

class QLineEdit;
class QPainter;

enum TGridOption : unsigned
{
    goFixedVertLine = 1u << 0,
    goFixedHorzLine = 1u << 1,
    goVertLine = 1u << 2,
    goHorzLine = 1u << 3,
    goRangeSelect = 1u << 4,
    goDrawFocusSelected = 1u << 5,
    goRowSizing = 1u << 6,
    goColSizing = 1u << 7,
    goEditing = 1u << 8,
    goTabs = 1u << 9,
    goRowSelect = 1u << 10,
    goAlwaysShowEditor = 1u << 11,
};
using TGridOptions = unsigned;

enum TColStretchOption : unsigned
{
    csoAutoStretch = 1u << 0,
    csoAllowShrink = 1u << 1,
    csoLastColOnly = 1u << 2,
};

using TCellChangeEvent = std::function<void(QObject *Sender, int ACol, int ARow, int OldCol, int OldRow)>;
using TCellTxtChangeEvent = std::function<void(QObject *Sender, int ACol, int ARow, const QString &OldTxt)>;
using TRowEvent = std::function<void(QObject *Sender, int ARow)>;
using TGetCellTextEvent = std::function<void(QObject *Sender, int ACol, int ARow, QString &Value)>;
using TDrawCellEvent =
    std::function<void(QObject *Sender, int ACol, int ARow, const QRect &Rect, QPainter *p)>;

// The check-box images of the grids' check-box columns, drawn through the
// style once (when the grid classes are registered, or on first use).
const QPixmap &NumGridCheckImage(bool checked);
void PrepareNumGridCheckImages();

class TNumGrid : public QTableWidget, public INumFld, public TNumFldProps
{
    Q_OBJECT
    Q_INTERFACES(INumFld)
public:
    explicit TNumGrid(QWidget *parent = nullptr);
    ~TNumGrid() override;

    // --- size, cells and the current cell
    int RowCount() const { return rowCount(); }
    // Added rows are initialised (unless updating); titles and checks follow.
    void SetRowCount(int n);
    int ColCount() const { return columnCount(); }
    // The columns follow; added columns are initialised.
    void SetColCount(int n);
    int FixedRows() const { return m_fixedRows; }
    void SetFixedRows(int n);
    int FixedCols() const { return m_fixedCols; }
    void SetFixedCols(int n);
    int Row() const;
    int Col() const;
    void SetRow(int r);
    void SetCol(int c);
    void SetCurrentCell(int c, int r);
    QString Cells(int ACol, int ARow) const;
    void SetCells(int ACol, int ARow, const QString &text);
    QStringList Rows(int ARow) const;
    void SetRowTexts(int ARow, const QStringList &texts);
    // 7 plus the font's character height.
    int DefaultRowHeight() const { return m_defaultRowHeight; }
    TGridOptions Options() const { return m_options; }
    void SetOptions(TGridOptions o);

    // --- properties
    TNumColumns *Columns() const { return m_columns.get(); }
    TNumColumn *Column(int i) const { return m_columns->Items(i); }
    // One format per column; "!" makes a column non-editable, "STRING" a text
    // column when a stream is read.
    QStringList ColFormats;
    bool ConfirmDelete = false;
    bool RowCountFixed = false;
    bool AutoAddRow = false;
    bool InsertCopyRow = false;
    bool AllowPaste = true;
    bool AllowDataDialog = true;
    bool AlwaysPasteFromLeftCol = false;
    bool Extrapolate = false; // no effect
    unsigned ColStretchOptions = 0;
    bool ClearLastDelRow = false;
    bool HighLightSelect = true;
    bool ReadColTitlesFromStream = false;
    bool IgnoreColCountRead = false;
    bool IgnoreRowCountRead = false;
    bool IgnoreColPropsRead = false;
    bool StoreParTypes = false;
    QFont TitleFont() const { return m_titleFont; }
    void SetTitleFont(const QFont &f);
    int TitleLineCount() const { return m_titleLineCount; }
    void SetTitleLineCount(int n);
    // Sets the system on every column (converting their cells).
    void SetUnitSystem(TUnitSystem us);

    TCellChangeEvent OnCellChange;
    TCellChangeEvent AfterPaste;
    TCellTxtChangeEvent OnCellTxtChange;
    TRowEvent OnRowEdit;
    TRowEvent OnCancel;
    TRowEvent OnRefresh;
    TRowEvent OnPost;
    TRowEvent OnNewRow;
    TRowEvent AfterDeleteRow;
    TRowEvent AfterInitRow;
    TRowEvent BeforeDeleteRow;
    TNotifyEvent AfterClear;
    TNotifyEvent OnColWidthsChanged;
    TNotifyEvent OnResize;
    TGetCellTextEvent OnGetCellText;
    TDrawCellEvent OnDrawCell;

    // --- values
    // 0 when the cell cannot be read (scaled), else its value.
    Extended GetDValues(int ACol, int ARow);
    // The column's text of the value (NaN counts as 0).
    void SetDValues(int ACol, int ARow, Extended Value);
    // False (with its message) for a text column or a text that is no number.
    bool GetCellValue(int ACol, int ARow, Extended &Value, bool Scaled);
    // The column's text of a value, scaled or not.
    QString ValueText(int ACol, int ARow, Extended Value, bool Scaled);

    // Bulk changes: titles and checks run once, at EndUpdate.
    void BeginUpdate();
    void EndUpdate();
    bool Updating() const { return m_updateCount > 0; }

    void ResetTitles();
    void InitCells();
    void ClearRow(int ARow);
    void DeleteARow(int ARow);
    void MoveRow(int FromIndex, int ToIndex);
    bool PasteFromClipboard();
    bool CopyToClipboard();
    bool CheckAllRows();
    // Set while a window sets the grid up: time cells are then not checked one
    // by one (the time-series rows still are).
    bool Loading = false;
    // A mouse click on the grid while pasting stops the paste.
    void StopPaste() { m_stopPaste = true; }

    static bool StringCheckedStatus(const QString &text);
    bool CheckedStatus(int ACol, int ARow) const;
    void SetCheckedStatus(int ACol, int ARow, bool Checked);

    virtual void CellChanged(int OldCol, int OldRow);
    virtual void CellTextChanged(int ACol, int ARow);
    virtual void ApplyColWidths();
    virtual bool CheckCell(int ACol, int ARow);
    virtual bool CheckRow(int ARow);
    virtual void InitRow(int ARow);
    virtual void InitCol(int ACol);
    virtual void InsCopyRow(int ARow);
    virtual void InsertRow(int ARow);
    virtual bool CheckGrid();

    // The column changed: titles, checks and repaint (not while updating).
    void ColumnChanged(TNumColumn *column);
    // The window's name for messages.
    QString OwnerName() const;
    // True when the editor may open on the cell.
    bool CanEditCell(int ACol, int ARow) const;
    QLineEdit *Editor() const { return m_editor; }

    // --- INumFld
    bool HasChanged() override;
    void SetCopyValue() override;
    void RestoreCopyValue() override;
    bool OkChanges() override;
    QColor FontColor() override { return FieldFontColor(this); }
    void SetFontColor(const QColor &aColor) override { SetFieldFontColor(this, aColor); }
    bool GetNoSaveWrite() override { return NoSaveWrite; }
    void SetNoSaveWrite(bool Value) override { NoSaveWrite = Value; }
    QString GetIDstring() override;
    int GetTag() override { return Tag; }
    int GetTagXML() override { return TagXML; }
    bool GetReadOnly() override { return !(m_options & goEditing); }
    QVariant GetVariantValue() override { return GetValueText(); }
    QString GetValueText() override;
    void SetFormCreateVal() override {}
    void ResetToFormCreateVal() override { InitCells(); }
    void Assign(QObject *Source) override;
    void ReadfromStream(TValueReader &Reader) override;
    void SkipfromStream(TValueReader &Reader) override;
    void WritetoStream(TValueWriter &Writer) override;
    void WriteToXML(QDomElement Node, const TXmlWriteOptions &Options) override;
    void ReadFromXML(const QDomElement &Node) override;
    void AssignXmlWriteValueChanged(const TXmlNodeEvent &AnXmlNodeEvent) override
    {
        OnXmlWriteValueChanged = AnXmlNodeEvent;
    }
    bool XmlValueChanged(const QDomElement &Node) override;
    QString GetXMLValueText(const QDomElement &Node) override;

    // The "Row" element name of a row index for a grid of `rowCount` rows.
    static QString XmlRowName(int index, int rowCount);
    // The most an XML record may give: rows (what a paste makes of a grid with one title row),
    // columns, and cells of its rows by its columns.
    static constexpr int XmlMaxRows = 10002;
    static constexpr int XmlMaxCols = 1000;
    static constexpr qint64 XmlMaxCells = 100000;

protected:
    // State flags the time-series rules look at.
    bool m_initCells = false;
    bool m_readingStream = false;
    bool m_resizing = false;
    bool m_creating = true;
    bool m_timeDialogCancelled = false;
    // Called after every size change.
    virtual void SizeChanged() {}
    void showError(const QString &text, int ACol, int ARow);
    // Refuses an XML record's row and column counts (null: none given) beyond its rows and
    // entries or beyond the maxima.
    void checkXmlCounts(const int *R, int rows, const int *C, int entries) const;

    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool edit(const QModelIndex &index, EditTrigger trigger, QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void changeEvent(QEvent *event) override;
    void closeEditor(QWidget *editor, QAbstractItemDelegate::EndEditHint hint) override;

private:
    friend class TNumGridDelegate;
    struct TStreamRecord;
    TStreamRecord readRecord(TValueReader &r);
    void applyRecord(const TStreamRecord &rec);
    void sizeFollows(int oldRows, int oldCols);
    void applyTitleHeights();
    // The key rules of a typed character in the column; false drops the key.
    bool keyAllowed(int ACol, QKeyEvent *event);
    void editorKeyDone();
    bool pasteIntoEditor();
    bool pasteText(const QString &text);
    void convertUnitSystem(TNumColumn *column, TUnitSystem us);
    void selectCell(int ACol, int ARow);
    QString expressionIDstring(int ACol) const;
    friend class TNumColumn;

    std::unique_ptr<TNumColumns> m_columns;
    std::vector<QStringList> m_copyRows;
    bool m_hasCopy = false;
    int m_updateCount = 0;
    int m_fixedRows = 1;
    int m_fixedCols = 0;
    int m_defaultRowHeight = 20;
    int m_titleLineCount = 2;
    QFont m_titleFont;
    TGridOptions m_options =
        goFixedVertLine | goFixedHorzLine | goVertLine | goHorzLine | goRangeSelect | goEditing;
    TGridOptions m_designedOptions = m_options;
    bool m_pasting = false;
    bool m_stopPaste = false;
    bool m_checking = false;
    bool m_pastedTexts = false;
    QString m_enterText;
    // The current cell set while updating (column, row), or (-1, -1).
    QPoint m_pendingCell{-1, -1};
    QPointer<QLineEdit> m_editor;
};
