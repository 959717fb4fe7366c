/*
 * Builds a modal question window whose two answer buttons end it through QDialog's accept and
 * reject, while the settings button calls a handler supplied by the owner and leaves the window
 * open.
 */
#include "core/BUconfirmDlg.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

TBUconfirmDlg::TBUconfirmDlg(QWidget *owner) : QDialog(owner, Qt::Window | Qt::WindowTitleHint)
{
    // A window of its own (Qt::Window): it has its own taskbar button.
    setObjectName(QStringLiteral("BUconfirmDlg"));
    setWindowTitle(QStringLiteral("Database back-up"));
    setWindowModality(Qt::ApplicationModal);
    auto *layout = new QVBoxLayout(this);
    MsgLabel = new QLabel(this);
    MsgLabel->setObjectName(QStringLiteral("MsgLabel"));
    MsgLabel->setWordWrap(true);
    // Plain text keeps characters such as < in the message from being read as markup.
    MsgLabel->setTextFormat(Qt::PlainText);
    layout->addWidget(MsgLabel, 1);
    auto *buttons = new QHBoxLayout;
    OKBtn = new QPushButton(QStringLiteral("OK"), this);
    OKBtn->setObjectName(QStringLiteral("OKBtn"));
    // Enter therefore accepts the question.
    OKBtn->setDefault(true);
    CancelBtn = new QPushButton(QStringLiteral("Annuleer"), this);
    CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
    SettingsBtn = new QPushButton(QStringLiteral("Instellingen"), this);
    SettingsBtn->setObjectName(QStringLiteral("SettingsBtn"));
    buttons->addWidget(OKBtn);
    buttons->addWidget(CancelBtn);
    buttons->addStretch();
    buttons->addWidget(SettingsBtn);
    layout->addLayout(buttons);
    connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    connect(SettingsBtn, &QPushButton::clicked, this, [this] {
        // The handler is looked up at each click, so it may be set after construction; without one
        // the button does nothing.
        if (onSettings) onSettings();
    });
    resize(460, 240);
}
