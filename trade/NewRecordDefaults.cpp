/*
 * Gives the starting column values of new records as data, touching no dataset; ApplyDefaults then
 * writes such values into one, field by field.
 */
#include "trade/NewRecordDefaults.h"

#include "platform/dataset/DataSet.h"
#include "platform/dataset/Field.h"

TColumnValues NewKoopbriefDefaults(TDateTime orderDateTime, int transactionType)
{
    return {{QStringLiteral("ORDERDATETIME"), orderDateTime.toQDateTime()},
            {QStringLiteral("TRANSACTIONTYPE"), transactionType},
            {QStringLiteral("VAKHEFFINGPERC"), 0.0},
            {QStringLiteral("UITEIGENP_AREAUNIT"), 2}};
}

TColumnValues NewKBpartijDefaults(int kbPartijNr, int qtyUnit, int priceUnitCode, int payCondIndex)
{
    // A price unit code of 0 or less becomes 11: -1 gives 11, 3 stays 3.
    return {{QStringLiteral("KBPARTIJNR"), kbPartijNr},
            {QStringLiteral("QTYUNIT"), qtyUnit},
            {QStringLiteral("PRICEUNITCODE"), priceUnitCode > 0 ? priceUnitCode : 11},
            {QStringLiteral("PAYCONDINDEX"), payCondIndex}};
}

void ApplyDefaults(TDataSet &ds, const TColumnValues &values)
{
    // Each column must name a field of ds.
    for (const auto &[column, value] : values)
        ds.FieldByName(column)->SetValue(value);
}
