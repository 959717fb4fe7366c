#pragma once
// A small dialog that asks for one number.
#include "components/FieldForm.h"

#include <QLabel>

class TNumInpDlgForm : public TFieldForm
{
    Q_OBJECT
public:
    explicit TNumInpDlgForm(QWidget *parent = nullptr);
    QLabel *Label1;
    TNumFld *NumFld1;
};

// Asks for one number in [AMin, AMax]; AValue starts the field (clamped into
// the range) and takes the field's value on OK (true). Cancel leaves it.
bool NumInputQuery(const QString &ACaption, const QString &APrompt, int AHelpContext,
                   TNumericType ANumericType, quint16 ADecimals, double AMin, double AMax, double &AValue);
