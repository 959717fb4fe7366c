#pragma once
// Header of a grid view: band captions above the column captions, sort
// indicators of every sorted column, and columns dragged to a new place or
// to the group panel.

#include <QHeaderView>

class TGridData;

// Drag payload of a column header or a group-panel button.
inline constexpr char GridColumnMime[] = "application/x-quivane-grid-column";

class TGridHeader : public QHeaderView
{
    Q_OBJECT
public:
    TGridHeader(TGridData *data, QWidget *parent = nullptr);

    // Whether a band row shows above the columns.
    bool hasBands() const;
    int bandRowHeight() const;
    QSize sizeHint() const override;
    // Logical section of a grid column and back (section 0 is the indicator column).
    static int sectionOf(int gridColumn) { return gridColumn + 1; }
    static int gridColumnOf(int section) { return section - 1; }
    // Sections of fixed bands (and the indicator column before them) stay at the left while the
    // columns scroll sideways: whether a section is one, and the width they take.
    bool isFixedSection(int logicalIndex) const;
    int fixedWidth() const;
    // The section under a point of the viewport, the fixed ones where they are shown.
    int sectionAt(const QPoint &pos) const;
    // Where a section shows in the viewport (a fixed one at its unscrolled place).
    int shownPosition(int logicalIndex) const;
    // Payload of a drag of a grid column from the header ("header") or the group panel ("group").
    QByteArray dragPayload(int gridColumn, const char *origin) const;
    // The grid column and origin of a payload of this grid; false when it is another grid's.
    bool readPayload(const QByteArray &payload, int &gridColumn, QByteArray &origin) const;

Q_SIGNALS:
    void columnClicked(int gridColumn, Qt::KeyboardModifiers modifiers);
    // A column was dragged onto the header; visualIndex is the new place of the column.
    void columnDropped(int gridColumn, int visualIndex);
    // A group-panel button was dragged back onto the header.
    void groupDroppedBack(int gridColumn);
    void menuRequested(int gridColumn, const QPoint &globalPos);

protected:
    void paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    int bandOf(int logicalIndex) const; // shown band of a section, -1 when none
    bool atSectionEdge(const QPoint &pos) const;
    int dropVisualIndex(const QPoint &pos) const;

    TGridData *m_data;
    int m_pressSection = -1;
    QPoint m_pressPos;
    int m_dropX = -1;
};
