#pragma once
#include <QTreeView>

class TGridView;

// The tree view inside a grid: group rows drawn across the row, the empty
// text, and the Delete key.
class TGridTreeView : public QTreeView
{
    Q_OBJECT
public:
    explicit TGridTreeView(TGridView *view);

protected:
    void drawRow(QPainter *painter, const QStyleOptionViewItem &option,
                 const QModelIndex &index) const override;
    void drawBranches(QPainter *painter, const QRect &rect, const QModelIndex &index) const override;
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    TGridView *m_view;
};
