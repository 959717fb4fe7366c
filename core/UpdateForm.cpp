/*
 * Shows the text about a newer version and lets the user open the website, postpone, or switch the
 * automatic check off. The caller sets the text and loads the setting before showing the dialog,
 * then acts on its result. The buttons only accept or reject: opening the site and saving the
 * check box are separate steps for the caller.
 */
#include "core/UpdateForm.h"

#include "components/PXReg.h"
#include "core/QVglobalDmod.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

TUpdateForm::TUpdateForm(QWidget *owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("UpdateForm"));
    setWindowTitle(QStringLiteral("Auto update"));
    setSizeGripEnabled(true);
    UpdateInfoMemo = new QPlainTextEdit(this);
    UpdateInfoMemo->setObjectName(QStringLiteral("UpdateInfoMemo"));
    UpdateInfoMemo->setReadOnly(true);
    UpdateInfoMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Pale yellow is the starting colour and stays for a minor version; SetUpdateText replaces it
    // for a major one.
    UpdateInfoMemo->setStyleSheet(QStringLiteral("QPlainTextEdit { background: #ffffe1; }"));
    // The installer's choices do not apply here: kept, hidden.
    StandaardRButton = new QRadioButton(QStringLiteral("Standaard"), this);
    StandaardRButton->setObjectName(QStringLiteral("StandaardRButton"));
    StandaardRButton->setChecked(true);
    StandaardRButton->setToolTip(
        QStringLiteral("Voer de update uit volgens standaard en vervang EAB instellingen "
                       "bestanden (veilgroepnummers etc.) met laatste versie."));
    // Hidden explicitly, so showing the dialog does not show it along with the other children; the
    // layout gives hidden widgets no room.
    StandaardRButton->hide();
    GeavanceerdRButton = new QRadioButton(QStringLiteral("Geavanceerd"), this);
    GeavanceerdRButton->setObjectName(QStringLiteral("GeavanceerdRButton"));
    GeavanceerdRButton->setToolTip(QStringLiteral(
        "Voer de update stap voor stap uit en bepaal zelf welke bestanden geupdate moeten worden."));
    GeavanceerdRButton->hide();
    AutoUpdateUitschakelenCBox = new QCheckBox(QStringLiteral("Auto update uitschakelen"), this);
    AutoUpdateUitschakelenCBox->setObjectName(QStringLiteral("AutoUpdateUitschakelenCBox"));
    OKBtn = new QPushButton(QStringLiteral("Website openen"), this);
    OKBtn->setObjectName(QStringLiteral("OKBtn"));
    OKBtn->setToolTip(QStringLiteral("Open de website van de maker met de nieuwe versie"));
    CancelBtn = new QPushButton(QStringLiteral("Later updaten"), this);
    CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
    CancelBtn->setToolTip(QStringLiteral("Sla deze actie over (nu niet updaten)"));
    // Enter postpones, so opening the website takes a deliberate choice.
    CancelBtn->setDefault(true);
    // Closing the window or pressing Escape also rejects, and so counts as postponing.
    connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(AutoUpdateUitschakelenCBox);
    buttons->addStretch();
    buttons->addWidget(OKBtn);
    buttons->addWidget(CancelBtn);
    auto *layout = new QVBoxLayout(this);
    // The stretch factor gives the memo the extra height when the user enlarges the dialog; the
    // button row keeps its own.
    layout->addWidget(UpdateInfoMemo, 1);
    layout->addWidget(StandaardRButton);
    layout->addWidget(GeavanceerdRButton);
    layout->addLayout(buttons);
    resize(480, 260);
}

void TUpdateForm::SetUpdateText(const QString &text, bool major)
{
    // The update texts use Windows line ends, which become single newlines for the memo. The
    // replacement works on a copy, because the caller's text is const.
    UpdateInfoMemo->setPlainText(QString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    if (major) UpdateInfoMemo->setStyleSheet(QStringLiteral("QPlainTextEdit { background: #c0dcc0; }"));
}

void TUpdateForm::LoadAutoUpdateSetting()
{
    // The setting says "check", the box says "do not check", hence the negation. When nothing is
    // stored the default true leaves the box unchecked, so the check is on.
    AutoUpdateUitschakelenCBox->setChecked(
        !TQVglobalDmod::Settings().ReadBool(QStringLiteral("ProgramAutoUpdate"), true));
}

void TUpdateForm::SaveAutoUpdateSetting() const
{
    // Negated again, to mirror LoadAutoUpdateSetting: a checked box stores false. The function is
    // const because it changes the stored setting and not the form. Calling it without loading
    // first would store the box's initial state, which is on.
    TQVglobalDmod::Settings().WriteBool(QStringLiteral("ProgramAutoUpdate"),
                                        !AutoUpdateUitschakelenCBox->isChecked());
}
