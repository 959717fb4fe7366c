/*
 * Ties a grid to a dataset's item model in two separate steps: one reports model errors and links
 * the rows, the other supplies the callbacks that start and abandon a new record.
 */
#include "trade/GridRowLink.h"

#include "platform/dataset/DataSet.h"
#include "platform/dataset/DataSetModel.h"
#include "platform/dbctrl/DBGridLink.h"
#include "platform/grid/GridView.h"
#include "platform/ui/Guard.h"
#include "platform/ui/Message.h"

void LinkGridToModel(TGridView *grid, TDataSetModel *model, QWidget *window)
{
    // The window is the context object, so Qt drops this connection when it is destroyed and the
    // captured pointer is not used afterwards.
    QObject::connect(model, &TDataSetModel::errorOccurred, window,
                     [window](const QString &message) { ShowError(message, window); });
    LinkGridToDataSet(grid, model);
}

void LinkNewRowLine(TGridView *grid, TDataSetModel *model, QWidget *window, std::function<void()> append)
{
    grid->setNewRowHandler({.append =
                                [model, window, append = std::move(append)] {
                                    // Stays -1 when append throws, because the assignment after it
                                    // is then skipped.
                                    int row = -1;
                                    Guarded(
                                        [&] {
                                            append();
                                            row = model->currentRow();
                                        },
                                        window);
                                    return row;
                                },
                            .drop =
                                [model](int row) {
                                    TDataSet *ds = model->dataSet();
                                    // Only the row still being inserted is cancelled; a posted
                                    // record, one in edit or another row gives false and stays
                                    // untouched.
                                    if (!ds || ds->State() != TDataSetState::dsInsert ||
                                        ds->CurrentRow() != row)
                                        return false;
                                    ds->Cancel();
                                    return true;
                                }});
}
