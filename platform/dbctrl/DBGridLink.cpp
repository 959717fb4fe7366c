#include "platform/dbctrl/DBGridLink.h"

#include "platform/dataset/DataSet.h"
#include "platform/dataset/DataSetModel.h"
#include "platform/grid/GridView.h"
#include "platform/grid/GridViewModel.h"

#include <memory>

namespace {

// Rows taken anew: the grid focuses the current record, unless it is grouped (a grouped view keeps
// its groups as the user left them).
void focusCurrent(TGridView *grid, const TDataSetModel *model)
{
    const int row = model->currentRow();
    if (row < 0 || grid->focusedRow() == row || !grid->groupKeys().isEmpty()) return;
    grid->setFocusedRow(row);
}

} // namespace

void LinkGridToDataSet(TGridView *grid, TDataSetModel *model, std::function<bool()> paused)
{
    // Rows taken anew: the grid first restores its own focus, then takes the dataset's.
    struct State
    {
        bool sourceReset = false;
        bool viewReset = false;
    };
    auto state = std::make_shared<State>();
    QObject::connect(model, &QAbstractItemModel::modelAboutToBeReset, grid,
                     [state] { state->sourceReset = true; });
    QObject::connect(model, &QAbstractItemModel::modelReset, grid, [state, grid, model] {
        state->sourceReset = false;
        if (!state->viewReset) focusCurrent(grid, model);
    });
    QObject::connect(grid->viewModel(), &QAbstractItemModel::modelAboutToBeReset, model,
                     [state] { state->viewReset = true; });
    QObject::connect(grid->viewModel(), &QAbstractItemModel::modelReset, model, [state, grid, model] {
        state->viewReset = false;
        if (!state->sourceReset) focusCurrent(grid, model);
    });
    QObject::connect(grid, &TGridView::focusedRowChanged, model,
                     [state, grid, model, paused = std::move(paused)](int row) {
                         if (state->sourceReset || state->viewReset || (paused && paused()) || row < 0)
                             return;
                         if (row != model->currentRow())
                             model->setCurrentRow(row);
                         else if (grid->selectedRows().isEmpty())
                             grid->selectRow(row); // the tree's own first focus, on the current record
                     });
    QObject::connect(model, &TDataSetModel::currentRowChanged, grid, [grid](int row) {
        if (row >= 0 && grid->focusedRow() != row) grid->setFocusedRow(row);
    });
    focusCurrent(grid, model);
}
