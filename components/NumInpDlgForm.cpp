/*
 * Builds a dialog with one numeric field and its two labels in a single row, and offers
 * NumInputQuery to run it for one value. The query configures the field, clamps the starting
 * value, shows the dialog modally and hands the result back only on OK.
 */
#include "components/NumInpDlgForm.h"

#include <QHBoxLayout>
#include <cmath>
#include <memory>

TNumInpDlgForm::TNumInpDlgForm(QWidget *parent) : TFieldForm(parent)
{
    setObjectName(QStringLiteral("NumInpDlgForm"));
    setWindowTitle(QStringLiteral("Enter Numerical Value"));
    resize(410, 96);

    auto *row = new QHBoxLayout(ClientArea());
    row->setContentsMargins(8, 9, 17, 0);
    Label1 = new QLabel(QStringLiteral("  "), ClientArea());
    Label1->setObjectName(QStringLiteral("Label1"));
    row->addWidget(Label1);
    row->addStretch(1);

    NumFld1 = new TNumFld(ClientArea());
    NumFld1->setObjectName(QStringLiteral("NumFld1"));
    // The fixed size keeps the layout from stretching the field; the stretch item before it takes
    // up spare width and pushes the field to the right.
    NumFld1->setFixedSize(89, 24);
    NumFld1->SetDigits(16);
    NumFld1->SetDecimals(2);
    NumFld1->SetNegativeColor(Qt::black);
    NumFld1->SetTabOnEnterKey(false);
    NumFld1->SetValidate(true);
    NumFld1->SetEditLabelPosition(lpLeft);
    NumFld1->SetEditUnitLabelPosition(lpRight);
    NumFld1->SetEditUnitLabelSpacing(0);
    // A blank unit counts as none in TCustomNumInp, so the label's text comes from the parameter
    // type. The next line hides it.
    NumFld1->SetCustomUnitStr(QStringLiteral(" "));
    NumFld1->SetUnitVisible(false);
    // Once the label is in the row, the layout places it, and the position and spacing set on the
    // field no longer move it.
    if (TNumFldBoundLabel *l = NumFld1->EditLabel()) {
        l->SetCaption(QStringLiteral("Enter value"));
        l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        row->addWidget(l);
    }
    row->addWidget(NumFld1);
    if (TNumFldBoundLabel *u = NumFld1->EditUnitLabel()) row->addWidget(u);
    setTabOrder(NumFld1, OKbtn);
    NumFld1->setFocus();
    // Runs last, when all widgets of the row exist.
    FormCreate();
}

bool NumInputQuery(const QString &ACaption, const QString &APrompt, int AHelpContext,
                   TNumericType ANumericType, quint16 ADecimals, double AMin, double AMax, double &AValue)
{
    // The dialog has no parent; the unique_ptr frees it on every way out.
    const auto dlg = std::make_unique<TNumInpDlgForm>();
    if (!ACaption.isEmpty()) dlg->setWindowTitle(ACaption);
    if (!APrompt.isEmpty() && dlg->NumFld1->EditLabel()) dlg->NumFld1->EditLabel()->SetCaption(APrompt);
    dlg->HelpContext = AHelpContext;
    dlg->HelpBtn->setVisible(AHelpContext != 0);
    TNumFld *f = dlg->NumFld1;
    f->SetNumericType(ANumericType);
    f->SetDecimals(ADecimals);
    // Type, decimals and limits are set before the value goes in.
    f->SetMax(AMax);
    f->SetMin(AMin);
    double v = AValue;
    // NaN fails every comparison, so it needs its own test and starts at the maximum. For the
    // range 0 to 10, 12 and NaN give 10 and -3 gives 0.
    if (std::isnan(v) || v > AMax) v = AMax;
    if (v < AMin) v = AMin;
    f->SetValue(v);
    // Any result but mrOk leaves AValue untouched.
    if (dlg->exec() != mrOk) return false;
    AValue = double(f->Value());
    return true;
}
