/*
 * Builds an OK/Cancel row whose buttons are children of the dialog, while the layout stays without
 * a parent until the caller adds it to one.
 */
#include "platform/ui/DialogButtons.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QPushButton>

TOkCancelRow AddOkCancelRow(QDialog &dialog)
{
    TOkCancelRow row;
    row.Layout = new QHBoxLayout;
    row.Layout->addStretch(1);
    row.OK = new QPushButton(QStringLiteral("OK"), &dialog);
    row.OK->setObjectName(QStringLiteral("OKBtn"));
    row.OK->setDefault(true);
    row.Cancel = new QPushButton(QStringLiteral("Cancel"), &dialog);
    row.Cancel->setObjectName(QStringLiteral("CancelBtn"));
    // Otherwise Cancel would take over as the default button whenever it has the focus.
    row.Cancel->setAutoDefault(false);
    QObject::connect(row.Cancel, &QPushButton::clicked, &dialog, &QDialog::reject);
    row.Layout->addWidget(row.OK);
    row.Layout->addWidget(row.Cancel);
    return row;
}
