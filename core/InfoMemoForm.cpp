#include "core/InfoMemoForm.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

TModalWindowRunner &ModalWindowRunner()
{
    static TModalWindowRunner runner = [](QDialog &window) { return window.exec(); };
    return runner;
}

TInfoMemoForm::TInfoMemoForm(QWidget *owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setObjectName(QStringLiteral("InfoMemoForm"));
    setWindowTitle(QStringLiteral("Informatie"));
    auto *layout = new QVBoxLayout(this);
    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setReadOnly(true);
    Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    layout->addWidget(Memo1, 1);
    auto *bottom = new QHBoxLayout;
    InfoLabel = new QLabel(this);
    InfoLabel->setObjectName(QStringLiteral("InfoLabel"));
    bottom->addWidget(InfoLabel, 1);
    OkButton = new QPushButton(QStringLiteral("Ok"), this);
    OkButton->setObjectName(QStringLiteral("OkButton"));
    OkButton->setDefault(true);
    connect(OkButton, &QPushButton::clicked, this, &QDialog::accept);
    bottom->addWidget(OkButton);
    layout->addLayout(bottom);
}
