#pragma once
#include "platform/grid/GridTypes.h"

#include <QWidget>

class QHeaderView;
class QAbstractItemView;
class TGridData;

// The footer row under a grid: the footer summaries under their columns.
class TGridFooter : public QWidget
{
    Q_OBJECT
public:
    TGridFooter(TGridData *data, QAbstractItemView *view, QHeaderView *header, QWidget *parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    // Grid column under an x position of the footer; -1 when none.
    int columnAt(int x) const;

Q_SIGNALS:
    void kindChosen(int gridColumn, TGridSummaryKind kind);

protected:
    void paintEvent(QPaintEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    int lineCount() const;
    int offset() const;

    TGridData *m_data;
    QAbstractItemView *m_view;
    QHeaderView *m_header;
};
