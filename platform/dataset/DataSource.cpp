/*
 * Keeps a source registered with at most one dataset and passes that dataset's changes on, first
 * to the detail datasets through masterChanged and then to the listeners of its signals.
 */
#include "platform/dataset/DataSource.h"

#include "platform/dataset/DataSet.h"

#include <algorithm>

TDataSource::TDataSource(TDataSet *dataSet, QObject *parent) : QObject(parent)
{
    SetDataSet(dataSet);
}

TDataSource::~TDataSource()
{
    SetDataSet(nullptr);
    // The back pointers are cleared only now, because SetDataSet above may still call
    // masterChanged on these details.
    for (TDataSet *d : m_details)
        d->m_masterSource = nullptr;
}

void TDataSource::SetDataSet(TDataSet *dataSet)
{
    if (m_dataSet == dataSet) return;
    if (m_dataSet) std::erase(m_dataSet->m_sources, this);
    m_dataSet = dataSet;
    if (m_dataSet) m_dataSet->m_sources.push_back(this);
    // Details follow the new master at once.
    const std::vector<TDataSet *> details = m_details;
    for (TDataSet *d : details)
        d->masterChanged();
}

void TDataSource::notifyData(TField *field)
{
    // Details first, so that handlers of the change see them follow.
    const std::vector<TDataSet *> details = m_details;
    for (TDataSet *d : details)
        d->masterChanged();
    Q_EMIT dataChange(field);
}

void TDataSource::notifyState()
{
    Q_EMIT stateChange();
}
