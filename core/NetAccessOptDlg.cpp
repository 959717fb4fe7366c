/*
 * Shows where the database is and lets an administrator set this user's server-management rights.
 * The constructor settles once whether administrator tasks are allowed and keeps that in
 * m_allowAdmin, which gives the check box its state and later decides whether OK writes anything.
 * MemoText works from its arguments alone, so it needs no window or data module.
 */
#include "core/NetAccessOptDlg.h"

#include "components/PXReg.h"
#include "core/QVglobalDmod.h"
#include "core/RegForm.h"
#include "platform/fb/FbConnection.h"
#include "platform/ui/Guard.h"
#include "platform/ui/Message.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

// An allowAdminTasks that is given wins over the global rule, also when it is false: the test is
// whether the optional holds a value, not what it holds.
TNetAccessForm::TNetAccessForm(QWidget *owner, TPXRegistry *reg, std::optional<bool> allowAdminTasks)
    : QDialog(owner), m_reg(reg),
      m_allowAdmin(allowAdminTasks ? *allowAdminTasks : TQVglobalDmod::AllowAdminTasks())
{
    setObjectName(QStringLiteral("NetAccessForm"));
    const QString name = TQVglobalDmod::ApplicDisplayName();
    setWindowTitle(QStringLiteral("Instelling %1 Netwerk-database beheer-rechten").arg(name));

    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setReadOnly(true);
    QPalette p = Memo1->palette();
    // Takes the tooltip background from the memo's own palette, so the explanation follows the
    // colour scheme in use.
    p.setColor(QPalette::Base, p.color(QPalette::ToolTipBase));
    Memo1->setPalette(p);
    QString path;
    bool local = true;
    // Without the global data module the path stays empty and the memo gives the text for a local
    // database.
    if (QVglobalDmod) {
        path = QVglobalDmod->QVdatabase.databaseName().toString();
        local = QVglobalDmod->DBaseIsLocalEmbedded();
    }
    Memo1->setPlainText(MemoText(name, path, local));

    ServerControlCBox = new QCheckBox(QStringLiteral("Deze gebruiker heeft Server-beheer rechten"), this);
    ServerControlCBox->setObjectName(QStringLiteral("ServerControlCBox"));
    // The tick starts from m_allowAdmin; "UserRightsLevel" itself is not read here.
    ServerControlCBox->setChecked(m_allowAdmin);
    // Only an administrator changes the rights.
    ServerControlCBox->setEnabled(m_allowAdmin);
    OkButton = new QPushButton(QStringLiteral("OK"), this);
    OkButton->setObjectName(QStringLiteral("OkButton"));
    OkButton->setDefault(true);
    ButtonHelp = new QPushButton(QStringLiteral("&Help"), this);
    ButtonHelp->setObjectName(QStringLiteral("ButtonHelp"));
    ButtonHelp->setEnabled(false); // no help viewer here
    connect(OkButton, &QPushButton::clicked, this, [this] { Guarded([this] { OkButtonClick(); }, this); });

    auto *bottom = new QHBoxLayout;
    bottom->addWidget(ServerControlCBox, 1);
    bottom->addWidget(OkButton);
    bottom->addWidget(ButtonHelp);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(Memo1, 1);
    layout->addLayout(bottom);
    resize(520, 380);
}

QString TNetAccessForm::MemoText(const QString &displayName, const QString &databasePath, bool localFile)
{
    const QString nl = QStringLiteral("\r\n");
    QString text = QStringLiteral("De %0:s database staat momenteel op:\r\n\r\n    ");
    // The name is filled in before the path is appended, so a path that happens to contain "%0:s"
    // stays as it is.
    text.replace(QStringLiteral("%0:s"), displayName);
    // The path is text, never a format.
    text += databasePath + nl + nl;
    QString rest =
        (localFile
             ? QStringLiteral("Dit is lokaal op deze PC\r\nUw PC is dus SERVER\r\n")
             : QStringLiteral("Dit is op een netwerkschijf/op een andere PC\r\nUw PC is dus CLIENT\r\n")) +
        nl + QStringLiteral("Alleen als administrator kunt u de database beheer-rechten aanpassen") + nl +
        nl + QStringLiteral("Aanbevolen is %0:s CLIENTS geen server beheer-rechten,") + nl +
        QStringLiteral("en %0:s SERVERS wel server-beheerrechten te geven") + nl +
        QStringLiteral("(en dus MASTER te maken).") + nl + nl +
        QStringLiteral("U wordt aangeraden op Help te klikken voor meer informatie") + nl +
        QStringLiteral("over installatie van de Netwerk versie.") + nl + nl;
    // Done on this part alone, for the same reason: the path is already in text, and a replace
    // over the whole would reach it.
    rest.replace(QStringLiteral("%0:s"), displayName);
    return text + rest;
}

// Closes with mrOk whether or not the setting was written; without administrator rights nothing is
// stored.
void TNetAccessForm::OkButtonClick()
{
    if (m_allowAdmin) {
        TPXRegistry &r = m_reg ? *m_reg : AppSettings();
        r.WriteInteger(QStringLiteral("UserRightsLevel"), ServerControlCBox->isChecked() ? 1 : 0);
    }
    // Comes after the write, so a write that throws does not reach it and the window is not closed
    // as if the setting were stored.
    done(mrOk);
}
