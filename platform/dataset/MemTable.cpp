/*
 * Turns the dataset base class into a table of memory rows: field declarations can be copied from
 * another dataset, and the view's order is passed on as a field index.
 */
#include "platform/dataset/MemTable.h"

#include "platform/fb/FbConnection.h"

namespace {

// The connection a memory table is made on: never attached, never used.
TFbConnection &noConnection()
{
    static TFbConnection connection;
    return connection;
}

} // namespace

TMemTable::TMemTable(QObject *parent) : TDataSet(noConnection(), parent)
{
    ReadOnly = false;
}

void TMemTable::CopyFieldDefs(const TDataSet &source)
{
    for (const TField *f : source.Fields()) {
        TFieldDef def = *f;
        // A calculated or lookup field becomes a plain data field, so the copy holds its value
        // itself and needs neither OnCalcFields nor the lookup dataset.
        def.FieldKind = TFieldKind::fkData;
        def.Required = false;
        def.ReadOnly = false;
        def.AutoIncrement = false;
        def.LookupDataSet = nullptr;
        def.KeyFields.clear();
        def.LookupKeyFields.clear();
        def.LookupResultField.clear();
        if (def.DataType == TFieldType::ftUnknown) def.DataType = TFieldType::ftString;
        AddField(def);
    }
}

std::vector<const TField *> TMemTable::FieldMap(const TDataSet &source) const
{
    std::vector<const TField *> map(Fields().size(), nullptr);
    for (size_t i = 0; i < Fields().size(); ++i)
        map[i] = source.FindField(Fields()[i]->FieldName);
    return map;
}

void TMemTable::SetIndexFieldName(const QString &name)
{
    m_index = name;
    const TField *f = name.isEmpty() ? nullptr : FieldByName(name);
    // Index -1 stands for no index field.
    setViewOrder(f ? f->Index() : -1);
}
