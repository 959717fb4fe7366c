/*
 * Builds the modeless window that lists a dataset's rows in a read-only grid above a text log. The
 * constructor creates the widgets and wraps the dataset in the model the grid shows. On each
 * showing the showing signal goes out first, so that a listener can fill the labels, and on the
 * first one the window is then placed at the top right of the screen. The window is hidden rather
 * than closed, so the memo keeps its text between showings.
 */
#include "core/NetworkUsageFrm.h"

#include "platform/dataset/DataSet.h"
#include "platform/dataset/DataSetModel.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QTableView>
#include <QVBoxLayout>

namespace {

QLabel *whiteLabel(QWidget *owner, const char *name, const QString &text, const QString &hint)
{
    auto *l = new QLabel(text, owner);
    l->setObjectName(QLatin1String(name));
    l->setToolTip(hint);
    // A label leaves its background to its parent by default, so without this the white set below
    // would not be painted.
    l->setAutoFillBackground(true);
    QPalette p = l->palette();
    p.setColor(QPalette::Window, Qt::white);
    l->setPalette(p);
    return l;
}

} // namespace

// The customised hints leave a title bar without a close button; the "Sluiten" button takes its
// place.
TNetworkUsageFrm::TNetworkUsageFrm(TDataSet *attachments, QWidget *owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setObjectName(QStringLiteral("NetworkUsageFrm"));
    setWindowTitle(QStringLiteral("Database gebruikers"));
    setModal(false);
    ButtonRefresh = new QPushButton(QStringLiteral("Vernieuw"), this);
    ButtonRefresh->setObjectName(QStringLiteral("ButtonRefresh"));
    ButtonRefresh->setToolTip(QStringLiteral("Vernieuw gebruikerslijst"));
    DBaseServerLabel = whiteLabel(this, "DBaseServerLabel", QStringLiteral("Verbinding:   "),
                                  QStringLiteral("Naam van de server"));
    DBaseServerLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    DBaseStatusLabel = whiteLabel(this, "DBaseStatusLabel", QStringLiteral("Verbonden"),
                                  QStringLiteral("Status van de verbinding"));
    // The program has no help viewer.
    HelpBtn = new QPushButton(QStringLiteral("&Help"), this);
    HelpBtn->setObjectName(QStringLiteral("HelpBtn"));
    HelpBtn->setToolTip(QStringLiteral("Vraag om help"));
    HelpBtn->setEnabled(false);
    Close_or_CancelButton = new QPushButton(QStringLiteral("&Sluiten"), this);
    Close_or_CancelButton->setObjectName(QStringLiteral("Close_or_CancelButton"));
    Close_or_CancelButton->setDefault(true);
    // Hiding keeps the window, its model and the log alive for the next showing.
    connect(Close_or_CancelButton, &QPushButton::clicked, this, &QDialog::hide);

    m_model = new TDataSetModel(attachments, this);
    Grid = new QTableView(this);
    Grid->setObjectName(QStringLiteral("cxGrid1"));
    Grid->setModel(m_model);
    Grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Grid->setSelectionMode(QAbstractItemView::NoSelection);
    Grid->verticalHeader()->hide();
    Grid->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    MemoStatus = new QPlainTextEdit(this);
    MemoStatus->setObjectName(QStringLiteral("MemoStatus"));
    MemoStatus->setReadOnly(true);
    MemoStatus->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

    auto *top = new QHBoxLayout;
    top->addWidget(ButtonRefresh);
    top->addWidget(DBaseServerLabel, 1);
    top->addWidget(DBaseStatusLabel, 1);
    top->addWidget(HelpBtn);
    top->addWidget(Close_or_CancelButton);
    auto *splitter = new QSplitter(Qt::Vertical, this);
    splitter->addWidget(Grid);
    splitter->addWidget(MemoStatus);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(splitter, 1);
    // 363 by 303 at 120 pixels per inch.
    resize(363 * 96 / 120 + 110, 303 * 96 / 120 + 40);
}

void TNetworkUsageFrm::PlaceTopRight()
{
    // The layout may widen the window past its designed size.
    if (QLayout *l = layout()) l->activate();
    const QScreen *screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect area = screen->availableGeometry();
    // The frame's width counts the borders too: in an area 1920 wide that starts at x 0, a frame
    // of 400 lands at x 1520.
    move(area.x() + area.width() - frameGeometry().width(), area.y());
}

void TNetworkUsageFrm::SetStatus(const QString &server, bool connected)
{
    // The text is right aligned, so its closing colon leads into the status label next to it.
    DBaseServerLabel->setText(QStringLiteral(" ") + server + QStringLiteral(": "));
    DBaseStatusLabel->setText(connected ? QStringLiteral("Connected") : QStringLiteral("No connection"));
}

void TNetworkUsageFrm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Slots connected directly have run when this returns, so texts they set through SetStatus
    // count in the width that PlaceTopRight measures below.
    Q_EMIT showing();
    // Once the labels hold their texts.
    if (!m_placed) {
        // Set once and not cleared here, so later showings leave the window where the user moved
        // it.
        m_placed = true;
        PlaceTopRight();
    }
}
