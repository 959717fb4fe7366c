/*
 * Supplies the pieces a settings window is assembled from: a proxy model that lets a grid look up
 * field names and lock cells, an event filter for Enter, rows that describe code tables, and
 * structs that keep the widgets made for a setting or a code table. The proxy sits between a
 * TDataSetModel and the grid, so edits pass through it on their way to the dataset model. The
 * structs hold plain pointers and free nothing.
 */
#pragma once
// Parts the purchase and sales settings window shares with its code-table pages.
#include "platform/dataset/DataSetModel.h"
#include "platform/dataset/Field.h"
#include "platform/grid/GridColumn.h"
#include "platform/grid/GridTypes.h"
#include "trade/AflOptSettings.h"
#include "trade/AflOptunit.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QIdentityProxyModel>
#include <QKeyEvent>
#include <QLabel>
#include <QTableWidget>
#include <functional>
#include <span>

class QToolBar;
class TDataSet;

namespace AflOpt {

// A grid model that gives the field names for the grid, and cells that may not be edited.
class TFieldNameModel : public QIdentityProxyModel
{
public:
    TFieldNameModel(TDataSetModel *source, QObject *parent) : QIdentityProxyModel(parent), m_source(source)
    {
        setSourceModel(source);
    }
    // Optional test for locking a cell: true takes the edit flag away, false leaves the source
    // model's answer. It can't open a cell that the source has locked.
    std::function<bool(int row, const QString &field)> ReadOnlyCell;

    QString fieldName(int column) const
    {
        const TField *f = m_source->fieldAt(column);
        return f ? f->FieldName : QString();
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation == Qt::Horizontal && role == GridFieldNameRole) return fieldName(section);
        return QIdentityProxyModel::headerData(section, orientation, role);
    }
    Qt::ItemFlags flags(const QModelIndex &index) const override
    {
        Qt::ItemFlags f = QIdentityProxyModel::flags(index);
        if (index.isValid() && ReadOnlyCell && ReadOnlyCell(index.row(), fieldName(index.column())))
            f &= ~Qt::ItemIsEditable;
        return f;
    }
    bool setData(const QModelIndex &index, const QVariant &value, int role) override
    {
        // The flags are checked again here because a direct setData call doesn't pass through the
        // view's own check. Other roles go on to the source.
        if (role == Qt::EditRole && !(flags(index) & Qt::ItemIsEditable)) return false;
        return QIdentityProxyModel::setData(index, value, role);
    }

private:
    // Same model as sourceModel(), kept typed for fieldAt(). It is not owned, and a later
    // setSourceModel would not change it.
    TDataSetModel *m_source;
};

// Enter in the search edit searches (and does not close the window through its default button).
class TEnterKeyFilter : public QObject
{
public:
    // run must hold a callable: m_run is called without a test, and an empty std::function throws.
    TEnterKeyFilter(std::function<void()> run, QObject *parent) : QObject(parent), m_run(std::move(run)) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent *>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                m_run();
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> m_run;
};

// A navigator over a dataset (first, previous, next, last, insert, delete, post, cancel).
QToolBar *makeNavigator(TDataSet *ds, const QString &name, QWidget *parent);

// The strings are borrowed pointers, so they must outlive the row; literals do.
struct TCodeTableDef
{
    TAflOptCodeTable table;
    TOptPage page;
    const char *tabName, *tabCaption;
    const char *gridName, *datasetName, *tableName;
    const char *keyField, *descrField;
    const char *setAllTitle, *menuActive, *menuInactive;
    const char *importCaption, *importName, *dialogTitle, *subList, *importTitle, *dateColumn;
    bool quoted;
};

const TCodeTableDef &codeDef(TAflOptCodeTable t);
std::span<const TCodeTableDef> codeTables();
std::span<const TGridColumnDef> codeColumns(TAflOptCodeTable t);

} // namespace AflOpt

// --- the binding of one setting to its control --------------------------------------

struct TAflOptForm::Binding
{
    const AflOpt::TOptDef *def = nullptr;
    QWidget *control = nullptr;
    QLabel *label = nullptr;
    QTableWidget *grid = nullptr;
    QHBoxLayout *row = nullptr;
};

struct TAflOptForm::CodeTableParts
{
    // Has no initial value here, unlike the pointers below, so set it when creating the struct.
    TAflOptCodeTable table;
    TTable *tb = nullptr;
    TGridView *grid = nullptr;
    TDataSetModel *model = nullptr;
    TCheckFld *filterBox = nullptr;
    QAction *allActive = nullptr;
    QAction *allInactive = nullptr;
    QPushButton *importBtn = nullptr;
};
