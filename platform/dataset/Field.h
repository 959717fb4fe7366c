#pragma once
#include "platform/format/DateTime.h"

#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>

class TDataSet;
class TField;

enum class TFieldType
{
    ftUnknown, // taken from the statement when the dataset opens
    ftString,
    ftSmallint,
    ftInteger,
    ftLargeint,
    ftBoolean,
    ftFloat,  // double
    ftSingle, // float column, held as double
    ftBCD,    // NUMERIC/DECIMAL, held as double
    ftCurrency,
    ftDate,
    ftTime,
    ftDateTime,
    ftMemo,    // text blob
    ftBlob,    // binary blob
    ftGraphic, // binary blob holding an image
};

enum class TFieldKind
{
    fkData,       // a column of the statement
    fkCalculated, // set by OnCalcFields
    fkLookup,     // looked up in another dataset by key
};

enum class TAlignment
{
    taDefault, // numbers right, the rest left
    taLeftJustify,
    taRightJustify,
    taCenter,
};

// The declaration of a field: what a data module states about it. Used with
// designated initializers: ds.AddField({.FieldName = "ID", .DataType = TFieldType::ftInteger}).
struct TFieldDef
{
    QString FieldName{};
    TFieldType DataType = TFieldType::ftUnknown;
    int Size = 0; // characters of a string field (longer texts are cut)
    TFieldKind FieldKind = TFieldKind::fkData;
    QString DisplayLabel{};
    QString DisplayFormat{}; // FormatFloat pattern for numbers, date pattern (d, m, yyyy, h, n...) for dates
    bool Required = false;
    bool ReadOnly = false;
    bool Visible = true;
    TAlignment Alignment = TAlignment::taDefault;
    // Value given to the field of a new record: a number, or a text between single quotes.
    QString DefaultExpression{};
    // Filled by the database (generator, identity or trigger): never required, left out of an
    // insert while empty.
    bool AutoIncrement = false;
    // Part of the key that finds the row again for update and delete (otherwise the dataset's
    // KeyFields or the update table's primary key).
    bool InKey = false;
    // Written by insert and update (only fields of the update table are).
    bool InUpdate = true;
    // Texts of a Boolean field for true and false.
    QString DisplayValues = QStringLiteral("True;False");
    // Lookup: KeyFields of this dataset matched against LookupKeyFields of LookupDataSet,
    // giving its LookupResultField. Lists are separated by ";".
    QString KeyFields{};
    TDataSet *LookupDataSet = nullptr;
    QString LookupKeyFields{};
    QString LookupResultField{};
};

// One field of a dataset: its declaration plus the value of the dataset's
// active record. A null read as a plain value gives the type's empty value.
class TField : public TFieldDef
{
public:
    TField(TDataSet &dataSet, const TFieldDef &def, int index);
    TField(const TField &) = delete;
    TField &operator=(const TField &) = delete;

    TDataSet &DataSet() const { return *m_dataSet; }
    int Index() const { return m_index; }
    QString DisplayName() const { return DisplayLabel.isEmpty() ? FieldName : DisplayLabel; }
    bool IsCalculated() const { return FieldKind == TFieldKind::fkCalculated; }
    bool IsLookup() const { return FieldKind == TFieldKind::fkLookup; }
    bool IsNumeric() const;
    bool IsBlob() const;
    bool CanModify() const;

    // Column of the statement the field came from (empty for calculated and lookup fields,
    // or for an expression).
    const QString &OriginTable() const { return m_originTable; }
    const QString &OriginField() const { return m_originField; }

    QVariant Value() const; // null as an invalid QVariant
    bool IsNull() const;
    QVariant OldValue() const; // the stored value while the record is edited
    QString AsString() const;
    int AsInteger() const;
    qint64 AsLargeInt() const;
    double AsFloat() const;
    TDateTime AsDateTime() const;
    bool AsBoolean() const;
    QByteArray AsBytes() const;

    void SetValue(const QVariant &value);
    // Text as typed: numbers and dates in the program's format settings; an empty text
    // gives null for every type but a string.
    void SetAsString(const QString &value);
    void SetAsInteger(int value);
    void SetAsLargeInt(qint64 value);
    void SetAsFloat(double value);
    void SetAsDateTime(TDateTime value);
    void SetAsBoolean(bool value);
    void Clear() { SetValue(QVariant()); }

    // The text a grid shows (OnGetText, else DisplayFormat, else the plain text).
    QString DisplayText() const;
    // Sets DisplayFormat; on an open dataset the controls of the current record show it at once
    // (an assignment to DisplayFormat tells nobody).
    void SetDisplayFormat(const QString &format);

    // Called after the value changed.
    std::function<void(TField &)> OnChange;
    // Gives the text of the field; displayText is true for a grid cell, false for editing.
    std::function<void(TField &, QString &text, bool displayText)> OnGetText;

    // Converts a value to the field's own kind of QVariant (int, qlonglong, double, QString,
    // QDate, QTime, QDateTime, bool, QByteArray); throws EDatabaseError when it cannot.
    QVariant Coerce(const QVariant &value) const;
    // The field's text of a stored value, without OnGetText.
    QString TextOf(const QVariant &value, bool display) const;

private:
    friend class TDataSet;
    TDataSet *m_dataSet;
    int m_index;
    QString m_originTable;
    QString m_originField;
};

// Splits "A;B; C" into names.
QStringList SplitFieldNames(const QString &names);
