#pragma once
// The button row at the foot of a dialog: "OK" and "Cancel" on the right.
//
//   const TOkCancelRow row = AddOkCancelRow(*this);
//   connect(row.OK, &QPushButton::clicked, this, &QDialog::accept);
//   main->addLayout(row.Layout);

class QDialog;
class QHBoxLayout;
class QPushButton;

struct TOkCancelRow
{
    QHBoxLayout *Layout = nullptr; // for the dialog's layout to take; buttons added after sit on the right
    QPushButton *OK = nullptr;     // "OKBtn", the default button; its click is the caller's
    QPushButton *Cancel = nullptr; // "CancelBtn", rejects the dialog
};

// The row, right-aligned, its buttons owned by dialog.
TOkCancelRow AddOkCancelRow(QDialog &dialog);
