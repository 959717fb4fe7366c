/*
 * Asks for the e-mail address a backup goes to and checks its form before the dialog closes with
 * OK. The address lives in EmailEdit: the settings and support buttons merely replace its text,
 * and OK tests whatever is there at that moment. A refused address leads to a message from which
 * the user returns to the field or gives up altogether.
 */
#include "core/EmailDlgForm.h"

#include "components/PXReg.h"
#include "core/RegForm.h"
#include "platform/ui/Message.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#ifndef QUIVANE_SUPPORT_EMAIL
// A build can define either address macro itself, and this value then does not apply. The
// definition must be a quoted literal, since QStringLiteral accepts nothing else.
#define QUIVANE_SUPPORT_EMAIL "support@holmarune.nl"
#endif
#ifndef QUIVANE_BACKUP_EMAIL
#define QUIVANE_BACKUP_EMAIL "backup@holmarune.nl"
#endif

QString TEmailDlgForm::SupportAddress()
{
    return QStringLiteral(QUIVANE_SUPPORT_EMAIL);
}

QString TEmailDlgForm::DefaultBackupAddress()
{
    return QStringLiteral(QUIVANE_BACKUP_EMAIL);
}

TEmailDlgForm::TEmailDlgForm(QWidget *owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("EmailDlgForm"));
    setWindowTitle(QStringLiteral("E-mail back-up bestand"));
    auto *layout = new QVBoxLayout(this);
    InfoLabel1 = new QLabel(this);
    InfoLabel1->setObjectName(QStringLiteral("InfoLabel1"));
    // Plain text keeps Qt from reading characters such as < in the text as markup.
    InfoLabel1->setTextFormat(Qt::PlainText);
    InfoLabel2 = new QLabel(this);
    InfoLabel2->setObjectName(QStringLiteral("InfoLabel2"));
    InfoLabel2->setTextFormat(Qt::PlainText);
    layout->addWidget(InfoLabel1);
    layout->addWidget(InfoLabel2);
    EmailLabel = new QLabel(QStringLiteral("zenden naar e-mail adres:"), this);
    EmailLabel->setObjectName(QStringLiteral("EmailLabel"));
    layout->addWidget(EmailLabel);
    EmailEdit = new QLineEdit(this);
    EmailEdit->setObjectName(QStringLiteral("EmailEdit"));
    layout->addWidget(EmailEdit);
    AlwaysSendCheckBox = new QCheckBox(QStringLiteral("Altijd naar dit e-mail address zenden"), this);
    AlwaysSendCheckBox->setObjectName(QStringLiteral("AlwaysSendCheckBox"));
    layout->addWidget(AlwaysSendCheckBox);
    auto *buttons = new QHBoxLayout;
    OKButton = new QPushButton(QStringLiteral("OK"), this);
    OKButton->setObjectName(QStringLiteral("OKButton"));
    OKButton->setDefault(true);
    CancelButton = new QPushButton(QStringLiteral("Cancel"), this);
    CancelButton->setObjectName(QStringLiteral("CancelButton"));
    SettingsButton = new QPushButton(QStringLiteral("&Instellingen"), this);
    SettingsButton->setObjectName(QStringLiteral("SettingsButton"));
    SupportButton = new QPushButton(QStringLiteral("Holmarune Support"), this);
    SupportButton->setObjectName(QStringLiteral("SupportButton"));
    buttons->addWidget(OKButton);
    buttons->addWidget(CancelButton);
    buttons->addStretch();
    buttons->addWidget(SettingsButton);
    buttons->addWidget(SupportButton);
    layout->addLayout(buttons);
    connect(OKButton, &QPushButton::clicked, this, &TEmailDlgForm::OKButtonClick);
    connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
    connect(SettingsButton, &QPushButton::clicked, this, &TEmailDlgForm::SettingsButtonClick);
    connect(SupportButton, &QPushButton::clicked, this, &TEmailDlgForm::SupportButtonClick);
    resize(480, 220);
}

// Tests a trimmed copy, so the caller's text keeps its outer spaces. This is a rough check of form
// and does not show that the mailbox exists.
QString TEmailDlgForm::AddressProblem(const QString &address)
{
    const QString a = address.trimmed();
    if (a.isEmpty())
        return QStringLiteral(
            "E-mail adres niet ingevuld, klik op Ok om\r\nhet e-mail adres alsnog in te vullen of "
            "op\r\nAnnuleer/Cancel om het e-mailen af te breken");
    const qsizetype at = a.indexOf(QLatin1Char('@'));
    const bool dotAfter = at >= 0 && a.indexOf(QLatin1Char('.'), at + 2) >= 0;
    if (at < 0 || !dotAfter || a.size() < 5)
        return a + QStringLiteral(" is niet een geldig e-mail adres, klik op Ok om") +
               QStringLiteral("\r\n") + QStringLiteral("het e-mail adres alsnog correct in te vullen of op") +
               QStringLiteral("\r\n") + QStringLiteral("Annuleer/Cancel om het e-mailen af te breken");
    return QString();
}

void TEmailDlgForm::OKButtonClick()
{
    const QString problem = AddressProblem(EmailEdit->text());
    if (problem.isEmpty()) {
        accept();
        return;
    }
    // OK in the message means correcting the address, so the dialog stays open; any other answer
    // cancels it.
    if (MessageDlg(problem, TMsgDlgType::mtError, mbOK | mbCancel, mbOK, this) != mrOk) reject();
}

// Works without a settings callback too. The stored address, or the default if there is none,
// replaces anything typed in the field.
void TEmailDlgForm::SettingsButtonClick()
{
    if (onSettings) onSettings();
    EmailEdit->setText(AppSettings().ReadString(QStringLiteral("BUemailaddress"), DefaultBackupAddress()));
}

// Only fills in the address; the user still has to confirm with OK.
void TEmailDlgForm::SupportButtonClick()
{
    EmailEdit->setText(SupportAddress());
}
