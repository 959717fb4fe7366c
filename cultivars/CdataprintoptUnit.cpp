/*
 * Builds the small dialog in which the user ticks the sections to print. It prints and stores
 * nothing itself: the answer is the dialog result together with the state of the public check
 * boxes, which can be read as long as the dialog exists.
 */
#include "cultivars/CdataprintoptUnit.h"

#include "platform/ui/DialogButtons.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

TCdataPrintOptionForm::TCdataPrintOptionForm(QWidget *owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("CdataPrintOptionForm"));
    setWindowTitle(QStringLiteral("Kies gegevens voor printen"));
    setSizeGripEnabled(false);
    auto *main = new QVBoxLayout(this);
    // The layout keeps the dialog at its preferred size, so it grows with an added box and the
    // user cannot resize it.
    main->setSizeConstraint(QLayout::SetFixedSize);
    PrintGroupBox = new QGroupBox(QStringLiteral("Print"), this);
    PrintGroupBox->setObjectName(QStringLiteral("PrintGroupBox"));
    auto *boxes = new QVBoxLayout(PrintGroupBox);
    // Makes a box and adds it to the group, so the order of the calls is the order on screen.
    const auto box = [&](const char *name, const QString &caption, const QString &hint = {}) {
        auto *b = new QCheckBox(caption, PrintGroupBox);
        b->setObjectName(QLatin1String(name));
        b->setToolTip(hint);
        b->setChecked(false);
        boxes->addWidget(b);
        return b;
    };
    VoorraadCBox = box("VoorraadCBox", QStringLiteral("Voorraad (plantgoed en broeibollen) "),
                       QStringLiteral("Voorraad gegevens met alleen actuele locatie"));
    LocatiesCBox = box("LocatiesCBox", QStringLiteral("Voorraad locatie-gegevens"),
                       QStringLiteral("Print uitgebreide voorraad-locatiegegevens"));
    BollenCBox = box("BollenCBox", QStringLiteral("Bollenteelt gegevens"));
    BroeiCBox = box("BroeiCBox", QStringLiteral("Broeigegevens"));
    StdOogstCBox = box("StdOogstCBox", QStringLiteral("Standaard Oogstverwachting"));
    GraphicCBox = box("GraphicCBox", QStringLiteral("Afbeelding"));
    main->addWidget(PrintGroupBox);

    const TOkCancelRow buttons = AddOkCancelRow(*this);
    OKBtn = buttons.OK;
    CancelBtn = buttons.Cancel;
    connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
    main->addLayout(buttons.Layout);
}

void TCdataPrintOptionForm::showEvent(QShowEvent *event)
{
    // The available area leaves out task bars. With 1920 by 1040 available from the origin and a
    // dialog of 300 by 200, (959,519) minus (149,99) puts it at (810,420).
    QDialog::showEvent(event);
    // Centred on the screen, not on the window that opened it.
    if (const QScreen *s = screen()) move(s->availableGeometry().center() - rect().center());
}
