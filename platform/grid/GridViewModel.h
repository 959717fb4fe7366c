#pragma once
// The item model a grid's tree view shows: the rows that TGridData computes
// (group rows, data rows, group footers, detail rows) over the caller's flat
// model. Column 0 is the indicator column (expand buttons, group indent);
// column 1 + i is the grid's column i.

#include "platform/grid/GridData.h"

#include <QAbstractItemModel>
#include <QPersistentModelIndex>
#include <QPointer>
#include <functional>

class TGridViewModel : public QAbstractItemModel
{
    Q_OBJECT
public:
    enum Role
    {
        NodeKindRole = Qt::UserRole + 100, // TGridNode::Kind
        SourceRowRole,                     // model row of a data or detail row, else -1
        GroupLevelRole,                    // level of a group row or group footer
        StyleRole                          // TGridCellStyle of a data cell (QVariant::fromValue)
    };

    explicit TGridViewModel(TGridData *data, QObject *parent = nullptr);

    void setSource(QAbstractItemModel *model);
    QAbstractItemModel *source() const { return m_source; }
    TGridData *gridData() const { return m_data; }

    // Computes the rows anew (a model reset).
    void rebuild();
    // The footer supplier has its totals now: the footer shows them.
    void footerSupplierReady();
    // Changes the grid's definition, sorting, grouping or find text inside one model reset.
    void reconfigure(const std::function<void()> &change);
    // Changes of the model are gathered until the last endUpdate.
    void beginUpdate();
    void endUpdate();
    bool updating() const { return m_suspend > 0; }
    // While a cell editor is open the rows are held as by beginUpdate, except that changed values
    // show at once (the edited cell keeps its editor's value); what moves, adds or removes rows waits
    // until endEditorHold.
    void beginEditorHold(const QModelIndex &edited);
    void endEditorHold();
    // Within a change of the model: what its rows hold may be half new.
    bool changing() const { return m_suspend > 0 || m_resetOpen; }

    TGridNode *node(const QModelIndex &index) const;
    QModelIndex indexOf(const TGridNode *node, int column = 0) const;
    QModelIndex indexOfSourceRow(int sourceRow, int column = 0) const;
    static int columnOf(int gridColumn) { return gridColumn + 1; }
    static int gridColumnOf(int viewColumn) { return viewColumn - 1; }
    void setDetailHeight(const QModelIndex &detail, int height);
    // The new-row line after the last row (off by default).
    void setNewRowShown(bool shown);
    bool newRowShown() const { return m_newRowShown; }
    QModelIndex newRowIndex(int column = 0) const;

    QModelIndex index(int row, int column, const QModelIndex &parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    bool hasChildren(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    bool canFetchMore(const QModelIndex &parent) const override;
    // Of supplied groups: the rows a group opened reads at first, and each time its last row read
    // comes into sight.
    static constexpr int kGroupWindowRows = 500;
    void fetchMore(const QModelIndex &parent) override;
    // While the tree lays its rows out it fetches a window more than the model gives, shown or
    // not; held to the rows it may show (0: not held), it fetches only while the model has fewer.
    void holdLayoutFetch(int rows) { m_layoutFetchRows = rows; }

Q_SIGNALS:
    // The footer's summaries may have changed.
    void summariesChanged();

private:
    void connectSource();
    void queueSettle();
    void onDataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight);
    void onRowsAboutToBeInserted(const QModelIndex &parent, int first, int last);
    void onRowsInserted(const QModelIndex &parent, int first, int last);
    void onRowsAboutToBeRemoved(const QModelIndex &parent, int first, int last);
    void onRowsRemoved(const QModelIndex &parent, int first, int last);
    void onAboutToChange();
    void onChanged();
    void openReset();
    void closeReset();
    void emitGroupRowsChanged(TGridNode *node);
    bool columnEditable(int gridColumn) const;
    int dataRootRows() const;

    TGridData *m_data;
    QPointer<QAbstractItemModel> m_source;
    QList<QMetaObject::Connection> m_connections;
    int m_suspend = 0;
    int m_layoutFetchRows = 0;
    bool m_editorHold = false;
    QPersistentModelIndex m_edited; // the cell under the open editor
    bool m_dirty = false;
    bool m_resetOpen = false;
    bool m_building = false;
    bool m_pendingInsert = false;
    bool m_pendingRemove = false;
    bool m_fetchQueued = false;
    bool m_settleQueued = false;
    bool m_regroupQueued = false;
    bool m_newRowShown = false;
    TGridNode m_newRow;
};

Q_DECLARE_METATYPE(TGridCellStyle)
