/*
 * Shows the program's version details in one grid of captions and values, with a link to the
 * maker's website below them. The constructor reads the values once through GetVersionInfoString
 * and ExeFileVersion, so an open dialog does not follow later changes. A click on the link goes to
 * Label7Click, which recolours it and hands the address to the desktop.
 */
#include "core/VersionInfoForm.h"

#include "components/PXUTIL32.h"
#include "core/QVglobal.h"
#include "platform/ui/DesktopHandOff.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QUrl>
#include <QVBoxLayout>

#ifndef QUIVANE_MAKER_WEB_ADDRESS
// The build may set another address. It is given without a scheme, because the link text shows it
// bare and both users of it put https in front.
#define QUIVANE_MAKER_WEB_ADDRESS "www.holmarune.nl"
#endif

namespace {

// Version values are shown as they are: "&" is no accelerator here.
QLabel *valueLabel(QWidget *owner, const char *name, const QString &text)
{
    auto *l = new QLabel(owner);
    l->setObjectName(QLatin1String(name));
    // Set before the text, so a value that looks like markup is shown literally instead of being
    // guessed to be rich text.
    l->setTextFormat(Qt::PlainText);
    l->setText(text);
    return l;
}

} // namespace

QString TVersionInfoForm::MakerWebAddress()
{
    return QStringLiteral(QUIVANE_MAKER_WEB_ADDRESS);
}

TVersionInfoForm::TVersionInfoForm(QWidget *owner)
    : QDialog(owner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowSystemMenuHint |
                         Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("VersionInfoForm"));
    setWindowTitle(QStringLiteral("Versie Informatie"));
    const QString exe = QCoreApplication::applicationFilePath();
    const auto info = [&](int index) { return GetVersionInfoString(exe, index); };

    auto *layout = new QVBoxLayout(this);
    auto *grid = new QGridLayout;
    grid->addWidget(new QLabel(QStringLiteral("File Description:"), this), 0, 0);
    FileDescriptionLabel = valueLabel(this, "FileDescriptionLabel", info(1));
    grid->addWidget(FileDescriptionLabel, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("File Version:"), this), 1, 0);
    // This value comes from the global ExeFileVersion, not from the lookup used for its
    // neighbours.
    FileVersionLabel = valueLabel(this, "FileVersionLabel", ExeFileVersion);
    grid->addWidget(FileVersionLabel, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("Product version:"), this), 2, 0);
    ProductVersionLabel = valueLabel(this, "ProductVersionLabel", info(8));
    grid->addWidget(ProductVersionLabel, 2, 1);
    // One grid, so the values of both blocks line up; row 3 is the gap.
    grid->setRowMinimumHeight(3, 12);
    const int r0 = 4;
    grid->addWidget(new QLabel(QStringLiteral("Company:"), this), r0, 0);
    CompanyNameLabel = valueLabel(this, "CompanyNameLabel", info(0));
    grid->addWidget(CompanyNameLabel, r0, 1);
    grid->addWidget(new QLabel(QStringLiteral("Legal Copyright:"), this), r0 + 1, 0);
    LegalCopyrightLabel = valueLabel(this, "LegalCopyrightLabel", info(4));
    grid->addWidget(LegalCopyrightLabel, r0 + 1, 1);
    // Aligned to the top, so the caption stays beside the first line when the comments wrap.
    grid->addWidget(new QLabel(QStringLiteral("Comments:"), this), r0 + 2, 0, Qt::AlignTop);
    CommentsLabel = valueLabel(this, "CommentsLabel", info(9));
    CommentsLabel->setWordWrap(true);
    // Room for two lines even when the text is short or empty. The minimum width keeps the
    // wrapping label from becoming very narrow.
    CommentsLabel->setMinimumHeight(2 * CommentsLabel->fontMetrics().lineSpacing());
    CommentsLabel->setMinimumWidth(260);
    grid->addWidget(CommentsLabel, r0 + 2, 1);
    grid->addWidget(new QLabel(QStringLiteral("Internet:"), this), r0 + 3, 0);
    Label7 = new QLabel(this);
    Label7->setObjectName(QStringLiteral("Label7"));
    Label7->setTextFormat(Qt::RichText);
    // The single argument fills both places, the target and the visible text.
    Label7->setText(QStringLiteral("<a href=\"https://%1\">%1</a>").arg(MakerWebAddress()));
    Label7->setCursor(Qt::PointingHandCursor);
    Label7->setToolTip(QStringLiteral("Klik om naar de Holmarune website te gaan"));
    // The link answers to the mouse only, and its text cannot be selected.
    Label7->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
    // QLabel does not open links itself unless told to; it emits this signal instead. The address
    // it passes is ignored, since the handler builds the same one.
    connect(Label7, &QLabel::linkActivated, this, [this] { Label7Click(); });
    grid->addWidget(Label7, r0 + 3, 1);
    layout->addLayout(grid);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    OKButton = new QPushButton(QStringLiteral("OK"), this);
    OKButton->setObjectName(QStringLiteral("OKButton"));
    OKButton->setDefault(true);
    connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);
    buttons->addWidget(OKButton);
    buttons->addStretch();
    layout->addLayout(buttons);
    // Ties the dialog to the size its layout asks for, so it fits its texts and the user cannot
    // resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

void TVersionInfoForm::Label7Click()
{
    // Purple marks the link as visited for as long as this dialog object lives. The colour is part
    // of the markup, so the whole text is set again.
    Label7->setText(
        QStringLiteral("<a href=\"https://%1\" style=\"color:purple\">%1</a>").arg(MakerWebAddress()));
    OpenWithDesktop(QUrl(QStringLiteral("https://") + MakerWebAddress()));
}
