#pragma once
#include <QWidget>

class TGridData;
class TGridHeader;

// The panel above a grid that shows its grouped columns as buttons, and
// takes column headers dropped onto it to group by them.
class TGridGroupPanel : public QWidget
{
    Q_OBJECT
public:
    TGridGroupPanel(TGridData *data, TGridHeader *header, QWidget *parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    static QString hintText();
    // Button rectangle of the grouped column at a position in the grouping.
    QRect buttonRect(int position) const;

Q_SIGNALS:
    // Group by a column at a position of the grouping (also a move within it).
    void groupDropped(int gridColumn, int position);
    void orderToggled(int gridColumn);
    void ungroupRequested(int gridColumn);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    int buttonAt(const QPoint &pos) const;
    int dropPosition(const QPoint &pos) const;

    TGridData *m_data;
    TGridHeader *m_header;
    int m_pressed = -1;
    QPoint m_pressPos;
};
