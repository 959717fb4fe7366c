/*
 * Shows the report of a long run in a window that stays on top and refuses to close until the run
 * is over. The caller adds text with AddLines and ends with Done, which clears Busy and enables
 * the button; closeEvent and keyPressEvent both look at Busy.
 */
#include "core/ProgressMemoForm.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

TProgressMemoForm::TProgressMemoForm(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("ProgressMemoForm"));
    // An accepted close also deletes the window, so a pointer to it must not be used afterwards; a
    // close refused by closeEvent leaves it alive.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowFlag(Qt::WindowStaysOnTopHint);
    InfoLabel = new QLabel(this);
    InfoLabel->setObjectName(QStringLiteral("InfoLabel"));
    InfoLabel->hide();
    Memo = new QPlainTextEdit(this);
    Memo->setObjectName(QStringLiteral("Memo"));
    Memo->setReadOnly(true);
    DoorgaanBtn = new QPushButton(QStringLiteral("Doorgaan"), this);
    DoorgaanBtn->setObjectName(QStringLiteral("DoorgaanBtn"));
    DoorgaanBtn->setEnabled(false);
    connect(DoorgaanBtn, &QPushButton::clicked, this, &QDialog::close);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(DoorgaanBtn);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(InfoLabel);
    layout->addWidget(Memo, 1);
    layout->addLayout(buttons);
    resize(500, 360);
}

void TProgressMemoForm::AddLines(const QStringList &lines)
{
    for (const QString &l : lines) {
        QString text = l;
        // An entry may hold several lines, so Lines() can return more items than were added:
        // "a\r\nb" comes back as "a" and "b".
        text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        Memo->appendPlainText(text);
    }
}

QStringList TProgressMemoForm::Lines() const
{
    return Memo->toPlainText().split(u'\n');
}

void TProgressMemoForm::Done()
{
    // Must be cleared for the button to work, since closeEvent ignores a close while it is set.
    Busy = false;
    DoorgaanBtn->setEnabled(true);
    DoorgaanBtn->setDefault(true);
    DoorgaanBtn->setFocus();
}

void TProgressMemoForm::closeEvent(QCloseEvent *event)
{
    if (Busy)
        event->ignore();
    else
        QDialog::closeEvent(event);
}

void TProgressMemoForm::keyPressEvent(QKeyEvent *event)
{
    // Escape would reject (and close) while busy.
    if (Busy && event->key() == Qt::Key_Escape) return;
    QDialog::keyPressEvent(event);
}
