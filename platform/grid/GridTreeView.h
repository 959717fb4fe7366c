#pragma once
#include <QTreeView>

class TGridView;

#include <QPointer>

// The tree view inside a grid: group rows drawn across the row, the empty
// text, and the Delete key. While a cell editor is open the grid's rows are
// not computed anew: changed values of rows show, but what moves or adds rows
// (a post that re-reads them, a sort key changed) takes effect once the editor
// has closed, so that the editor keeps its cell.
class TGridTreeView : public QTreeView
{
    Q_OBJECT
public:
    explicit TGridTreeView(TGridView *view);

    using QTreeView::edit;
    void doItemsLayout() override;
    // Lays the rows out now (the scroll ranges included).
    void forceLayout() { executeDelayedItemsLayout(); }
    bool editing() const { return state() == EditingState; }

protected:
    bool edit(const QModelIndex &index, EditTrigger trigger, QEvent *event) override;
    void closeEditor(QWidget *editor, QAbstractItemDelegate::EndEditHint hint) override;
    void drawRow(QPainter *painter, const QStyleOptionViewItem &option,
                 const QModelIndex &index) const override;
    void drawBranches(QPainter *painter, const QRect &rect, const QModelIndex &index) const override;
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool focusNextPrevChild(bool next) override;
    // The fixed bands' cells stay at the left while the others scroll sideways.
    QModelIndex indexAt(const QPoint &point) const override;
    QRect visualRect(const QModelIndex &index) const override;
    void scrollTo(const QModelIndex &index, ScrollHint hint = EnsureVisible) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    // The width of the fixed sections while the view is scrolled sideways, else 0.
    int pinnedWidth() const;
    bool isPinned(int section) const;
    // To the next (previous) shown cell, the next row's first past the row's end, a new row past
    // the last; false when there is none.
    bool moveToNextCell(bool next, bool openEditor);
    friend class TGridView; // the new-row line opens the editor of the row it made
    void releaseUpdate();

    TGridView *m_view;
    QPointer<QWidget> m_editor; // the open editor that holds the grid's rows
    bool m_holding = false;
};
