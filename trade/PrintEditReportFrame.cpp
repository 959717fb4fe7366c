/*
 * Builds a row of three buttons with one local helper and turns their clicks into a single signal
 * that carries the pressed button. The caption is not stored apart: it is read from and written to
 * the print button's text.
 */
#include "trade/PrintEditReportFrame.h"

#include <QHBoxLayout>
#include <QPushButton>

TPrintEditReportFrame::TPrintEditReportFrame(QWidget *parent, const QString &caption) : QFrame(parent)
{
    setObjectName(QStringLiteral("PrintEditReportFrame"));
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    auto make = [this, layout](QPushButton *&button, const char *name, int tag, const QString &text,
                               const QString &hint) {
        button = new QPushButton(text, this);
        button->setObjectName(QLatin1String(name));
        button->setProperty("Tag", tag);
        button->setToolTip(hint);
        // Qt makes push buttons inside a dialog auto-default, so Enter could otherwise press one
        // of these.
        button->setAutoDefault(false);
        layout->addWidget(button);
        // The pointer is copied into the lambda, which runs long after this helper has returned.
        connect(button, &QPushButton::clicked, this, [this, b = button] { Q_EMIT ButtonClicked(b); });
    };
    make(PrintPreviewBitBtn, "PrintPreviewBitBtn", 0, caption,
         QStringLiteral("Print rapport. Klik '...' voor keuzelijst eigen layout designs (indien aanwezig) of "
                        "houdt Ctrl ingedrukt. \r\nIndien geen eigen layouts wordt standaard layout direct "
                        "gebruikt, anders de standaard aangevinkte layout. \r\nIndien niets aangevinkt "
                        "verschijnt de keuzelijst."));
    make(
        ReportDesignBitBtn, "ReportDesignBitBtn", 2, QStringLiteral("Design"),
        QStringLiteral("Bewerk het layout design met Report designer. Kies uit keuzelijst indien aanwezig."));
    // Made last and so placed rightmost, although its tag is 1: the order on screen follows these
    // calls, not the tags.
    make(SelectReportButton, "SelectReportButton", 1, QStringLiteral("..."),
         QStringLiteral("Klik voor layout-keuzelijst indien aanwezig en vink evt. uw standaard layout aan."));
    SelectReportButton->setMaximumWidth(28);
}

void TPrintEditReportFrame::SetCaption(const QString &caption)
{
    PrintPreviewBitBtn->setText(caption);
}

QString TPrintEditReportFrame::Caption() const
{
    return PrintPreviewBitBtn->text();
}

void TPrintEditReportFrame::SetDesignButtonsVisible(bool visible)
{
    ReportDesignBitBtn->setVisible(visible);
    SelectReportButton->setVisible(visible);
}
