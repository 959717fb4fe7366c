/*
 * Remembers a transaction's write count and the values of the datasets being edited, and compares
 * both later to tell whether work was done in between. mark takes the snapshot, changed compares
 * with it and alters nothing, clear drops it.
 */
#include "platform/dataset/ChangeMark.h"

#include "platform/fb/FbTransaction.h"

namespace {

bool editing(const TDataSet &ds)
{
    return ds.State() == TDataSetState::dsEdit || ds.State() == TDataSetState::dsInsert;
}

// An empty text is no value, as an empty edit shows it.
QVariant comparable(const QVariant &v)
{
    // Null, invalid and empty text all become an invalid variant, so typing and erasing a text is
    // no change.
    if (v.isNull() || !v.isValid()) return {};
    if (v.typeId() == QMetaType::QString && v.toString().isEmpty()) return {};
    return v;
}

// The values follow the order of Fields(), so two lists of one dataset compare position by
// position; stored takes the values from before the edit.
QVariantList dataValues(const TDataSet &ds, bool stored)
{
    QVariantList out;
    for (const TField *f : ds.Fields())
        if (f->FieldKind == TFieldKind::fkData) out << comparable(stored ? f->OldValue() : f->Value());
    return out;
}

} // namespace

void TChangeMark::mark(const TFbTransaction &transaction, const std::vector<TDataSet *> &dataSets)
{
    m_transaction = &transaction;
    m_writes = transaction.writeCount();
    m_dataSets.assign(dataSets.begin(), dataSets.end());
    m_pending.clear();
    for (TDataSet *ds : dataSets)
        if (ds && ds->Active() && editing(*ds))
            m_pending.push_back({ds, ds->State(), ds->CurrentRow(), dataValues(*ds, false)});
}

void TChangeMark::clear()
{
    m_transaction = nullptr;
    m_dataSets.clear();
    m_pending.clear();
}

bool TChangeMark::changed() const
{
    if (!m_transaction) return true;
    if (m_transaction->writeCount() != m_writes) return true;
    for (const QPointer<TDataSet> &p : m_dataSets) {
        const TDataSet *ds = p.data();
        if (!ds || !ds->Active() || !editing(*ds) || !ds->Modified()) continue;
        const TPending *atMark = nullptr;
        // The snapshot holds for the same edit only: same dataset, state and row. An edit begun
        // later on another row is compared with its stored values instead.
        for (const TPending &e : m_pending)
            if (e.dataSet == ds && e.state == ds->State() && e.row == ds->CurrentRow()) atMark = &e;
        if (atMark) {
            if (dataValues(*ds, false) != atMark->values) return true;
        } else if (ds->State() == TDataSetState::dsInsert ||
                   dataValues(*ds, false) != dataValues(*ds, true)) {
            return true;
        }
    }
    return false;
}
