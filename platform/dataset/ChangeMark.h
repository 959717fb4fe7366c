#pragma once
#include "platform/dataset/DataSet.h"

#include <QPointer>
#include <QVariantList>
#include <vector>

class TFbTransaction;

// Whether a window's work changed anything since a mark: a write in its transaction, or one of its
// datasets in edit or insert with values other than at the mark. A new record counts once a value
// is typed after its defaults; a record edited after the mark counts when a value differs from the
// stored one. Without a mark everything counts as changed.
class TChangeMark
{
public:
    void mark(const TFbTransaction &transaction, const std::vector<TDataSet *> &dataSets);
    void clear();
    bool changed() const;

private:
    struct TPending
    {
        QPointer<TDataSet> dataSet;
        TDataSetState state = TDataSetState::dsInactive;
        int row = -1;
        QVariantList values;
    };
    const TFbTransaction *m_transaction = nullptr;
    qint64 m_writes = 0;
    std::vector<QPointer<TDataSet>> m_dataSets;
    std::vector<TPending> m_pending; // the datasets in edit or insert at the mark
};
