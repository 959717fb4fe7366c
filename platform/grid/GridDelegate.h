#pragma once
#include <QStyledItemDelegate>

class QComboBox;
class TGridColumn;
class TGridView;

// Draws the cells of a grid (styler colours, strike-out, find highlight,
// check boxes, images, buttons, group footers) and makes their editors.
class TGridDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    explicit TGridDelegate(TGridView *view);

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;
    void updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                              const QModelIndex &index) const override;

protected:
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;

private:
    void paintText(QPainter *painter, const QStyleOptionViewItem &option, const QString &text,
                   const QString &find) const;
    QRect buttonRect(const QRect &cell) const;
    // The rows of a look-up column's list, in its columns when it declares them.
    void fillLookup(QComboBox *combo, const TGridColumn &column) const;

    TGridView *m_view;
};
