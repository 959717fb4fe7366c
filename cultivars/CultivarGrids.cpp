/*
 * Keeps a grid's focused row and a model's current row equal in both directions, passing on only
 * rows of 0 and up. Between the two reset signals the grid's focus changes are ignored, and after
 * the reset the model's row wins.
 */
#include "cultivars/CultivarGrids.h"

#include "platform/dataset/DataSet.h"
#include "platform/dataset/DataSetModel.h"
#include "platform/grid/GridView.h"

#include <QAbstractItemModel>
#include <memory>

void LinkCultivarGrid(TGridView *grid, TDataSetModel *model, QObject *context)
{
    // Shared ownership: the lambdas outlive this call and must all see one flag.
    auto resetting = std::make_shared<bool>(false);
    QObject::connect(model, &QAbstractItemModel::modelAboutToBeReset, context,
                     [resetting] { *resetting = true; });
    QObject::connect(model, &QAbstractItemModel::modelReset, context, [grid, model, resetting] {
        *resetting = false;
        if (model->currentRow() >= 0) grid->setFocusedRow(model->currentRow());
    });
    QObject::connect(grid, &TGridView::focusedRowChanged, context, [model, resetting](int row) {
        if (!*resetting && row >= 0 && row != model->currentRow()) model->setCurrentRow(row);
    });
    QObject::connect(model, &TDataSetModel::currentRowChanged, grid, [grid](int row) {
        if (row >= 0 && grid->focusedRow() != row) grid->setFocusedRow(row);
    });
}
