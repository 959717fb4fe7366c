/*
 * Asks how many package labels to print and which remark goes on them, and stores the answers as
 * settings for the next time. The constructor builds the controls and connects them; the first
 * show loads the stored choices and works out the totals. After that, a click on a radio group or
 * a finished edit of the number drives the updates, reading the note through the callbacks in the
 * links. The radio groups report user clicks only, so code that sets a choice must refresh the
 * dependent controls and totals itself. Nothing is written back until OK, so cancelling leaves the
 * settings as they were.
 */
#include "trade/LEVLabAmountsForm.h"

#include "components/PXReg.h"
#include "core/RegForm.h"
#include "platform/format/ConvertError.h"
#include "platform/format/FormatSettings.h"
#include "platform/ui/Guard.h"
#include "platform/ui/Message.h"

#include <QButtonGroup>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <cmath>

TRadioGroupBox::TRadioGroupBox(const QString &title, const QStringList &items, QWidget *parent)
    : QGroupBox(title, parent), m_group(new QButtonGroup(this))
{
    auto *layout = new QVBoxLayout(this);
    for (int i = 0; i < items.size(); ++i) {
        // The position in the list doubles as the button's id in the group, which lets ItemIndex
        // and SetItemIndex work without a lookup table.
        auto *b = new QRadioButton(items[i], this);
        layout->addWidget(b);
        m_group->addButton(b, i);
    }
    // idClicked comes from user clicks and not from setChecked, so SetItemIndex does not emit
    // Clicked.
    connect(m_group, &QButtonGroup::idClicked, this, &TRadioGroupBox::Clicked);
}

int TRadioGroupBox::ItemIndex() const
{
    // checkedId gives -1 while no button is checked, so callers compare with a specific index or
    // clamp the result.
    return m_group->checkedId();
}

void TRadioGroupBox::SetItemIndex(int index)
{
    // An index without a button, -1 included, leaves the current choice standing; it does not
    // clear the group.
    if (QAbstractButton *b = m_group->button(index)) b->setChecked(true);
}

QList<QRadioButton *> TRadioGroupBox::Buttons() const
{
    QList<QRadioButton *> out;
    // The cast holds because the constructor puts only QRadioButton objects in the group.
    for (QAbstractButton *b : m_group->buttons())
        out << static_cast<QRadioButton *>(b);
    return out;
}

// The links are copied, so whatever their callbacks capture must outlive the dialog. A null
// settings pointer falls back to the program's own store. The controls have Qt parents under the
// dialog and are deleted with it.
TLEVLabAmountsForm::TLEVLabAmountsForm(const TLEVLabAmountsLinks &links, TPXRegistry *settings,
                                       QWidget *owner)
    : QDialog(owner), m_links(links), m_settings(settings ? settings : &AppSettings())
{
    setObjectName(QStringLiteral("LEVLabAmountsForm"));
    setWindowTitle(QStringLiteral("Aflevering fustlabel aantallen"));
    auto *root = new QVBoxLayout(this);

    LabelPrintOptperInzetRgroup = new TRadioGroupBox(
        QStringLiteral("Print"),
        {QStringLiteral("aantal per partijregel"), QStringLiteral("labels voor alle fusten")}, this);
    LabelPrintOptperInzetRgroup->setObjectName(QStringLiteral("LabelPrintOptperInzetRgroup"));
    root->addWidget(LabelPrintOptperInzetRgroup);
    auto *number = new QFormLayout;
    LabelPrintOptAantal = new QLineEdit(this);
    LabelPrintOptAantal->setObjectName(QStringLiteral("LabelPrintOptAantal"));
    LabelPrintOptAantal->setToolTip(
        QStringLiteral("Vul aantal per partijregel in afhankelijk van Fustvulling"));
    number->addRow(QStringLiteral("Aantal per partijregel"), LabelPrintOptAantal);
    root->addLayout(number);

    auto *remarks = new QGroupBox(QStringLiteral("Opmerkingen op labels"), this);
    auto *remarksLayout = new QVBoxLayout(remarks);
    LevLabOpmOption = new TRadioGroupBox(
        QStringLiteral("Print opmerkingen ingevuld voor"),
        {QStringLiteral("Nota"), QStringLiteral("Notapartij"), QStringLiteral("Hieronder ingevuld")},
        remarks);
    LevLabOpmOption->setObjectName(QStringLiteral("LevLabOpmOption"));
    remarksLayout->addWidget(LevLabOpmOption);
    LabelOpmMemo = new QPlainTextEdit(remarks);
    LabelOpmMemo->setObjectName(QStringLiteral("LabelOpmMemo"));
    remarksLayout->addWidget(LabelOpmMemo);
    root->addWidget(remarks);

    auto *totals = new QGroupBox(QStringLiteral("Totaal te printen"), this);
    auto *totalsLayout = new QFormLayout(totals);
    LabelCountLabel = new QLabel(QStringLiteral("0"), totals);
    LabelCountLabel->setObjectName(QStringLiteral("LabelCountLabel"));
    PageCountLabel = new QLabel(QStringLiteral("0"), totals);
    PageCountLabel->setObjectName(QStringLiteral("PageCountLabel"));
    totalsLayout->addRow(QStringLiteral("labels"), LabelCountLabel);
    totalsLayout->addRow(QStringLiteral("paginas"), PageCountLabel);
    root->addWidget(totals);

    auto *buttons = new QHBoxLayout;
    OKBtn = new QPushButton(QStringLiteral("OK"), this);
    OKBtn->setObjectName(QStringLiteral("OKBtn"));
    CancelBtn = new QPushButton(QStringLiteral("Annuleren"), this);
    CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
    HelpBtn = new QPushButton(QStringLiteral("&Help"), this);
    HelpBtn->setObjectName(QStringLiteral("HelpBtn"));
    HelpBtn->setProperty("HelpContext", 50150);
    buttons->addStretch();
    buttons->addWidget(OKBtn);
    buttons->addWidget(CancelBtn);
    buttons->addWidget(HelpBtn);
    root->addLayout(buttons);

    connect(OKBtn, &QPushButton::clicked, this, [this] { Guarded([this] { OKClick(); }, this); });
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    connect(LabelPrintOptperInzetRgroup, &TRadioGroupBox::Clicked, this, [this] {
        Guarded(
            [this] {
                UpdateControls();
                UpdateTotals();
            },
            this);
    });
    connect(LevLabOpmOption, &TRadioGroupBox::Clicked, this, [this] {
        Guarded(
            [this] {
                RemarkOptionClick();
                UpdateControls();
            },
            this);
    });
    // editingFinished waits for Enter or loss of focus, so the report is not prepared again at
    // each keystroke and a half-typed number raises no error.
    connect(LabelPrintOptAantal, &QLineEdit::editingFinished, this,
            [this] { Guarded([this] { UpdateTotals(); }, this); });
}

// Surrounding blanks are dropped before converting. Both bounds are allowed: 1 and 1000 pass,
// while 0 and 1001 convert but fail the range test. UpdateTotals catches the exception, whereas
// OKClick lets it through to stop the saving.
int TLEVLabAmountsForm::Aantal() const
{
    const QString text = LabelPrintOptAantal->text().trimmed();
    int value = 0;
    if (!TryStrToInt(text, value))
        throw EConvertError(QStringLiteral("'%1' is geen geldig geheel getal").arg(text));
    if (value < 1 || value > 1000)
        throw EConvertError(
            QStringLiteral("Het aantal per partijregel (%1) moet tussen 1 en 1000 liggen").arg(text));
    return value;
}

void TLEVLabAmountsForm::FormShow()
{
    // Any stored value other than 1 selects the first option, so one button is always checked
    // after loading.
    LabelPrintOptperInzetRgroup->SetItemIndex(
        m_settings->ReadInteger(QStringLiteral("LabelPrintOptperLEVinzet"), 0) == 1 ? 1 : 0);
    LabelPrintOptAantal->setText(
        QString::number(m_settings->ReadInteger(QStringLiteral("LabelPrintOptLEVaantal"), 1)));
    // The memo gets the stored text. Selecting the remark option below emits no click, so
    // RemarkOptionClick does not run and replace it.
    LabelOpmMemo->setPlainText(m_settings->ReadString(QStringLiteral("LabelOpmMemo"), QString()));
    const int opm = m_settings->ReadInteger(QStringLiteral("LevLabOpmOption"), 0);
    // A stored option outside 0 to 2 has no button and would leave the group unchecked; it becomes
    // 0.
    LevLabOpmOption->SetItemIndex(opm >= 0 && opm <= 2 ? opm : 0);
    UpdateControls();
    UpdateTotals();
}

void TLEVLabAmountsForm::UpdateControls()
{
    LabelPrintOptAantal->setEnabled(LabelPrintOptperInzetRgroup->ItemIndex() == 0);
    LabelOpmMemo->setEnabled(LevLabOpmOption->ItemIndex() == 2);
}

void TLEVLabAmountsForm::RemarkOptionClick()
{
    // The third option keeps the memo's text, so a remark copied from the note or lot can serve as
    // a start for the user's own. A source without a callback also leaves the text alone.
    switch (LevLabOpmOption->ItemIndex()) {
    case 0:
        if (m_links.NotaOpm) LabelOpmMemo->setPlainText(m_links.NotaOpm());
        break;
    case 1:
        if (m_links.PartijOpm) LabelOpmMemo->setPlainText(m_links.PartijOpm());
        break;
    default:
        break;
    }
}

// With option 0 the labels are the number times the package lines: 2 per line on 3 lines gives 6.
// With option 1 they are the note's package count, whatever the number says. A missing count
// callback counts as 0.
void TLEVLabAmountsForm::UpdateTotals()
{
    const int option = LabelPrintOptperInzetRgroup->ItemIndex() == 1 ? 1 : 0;
    int aantal = 1;
    try {
        aantal = Aantal();
    } catch (const EConvertError &e) {
        MessageDlg(e.message(), TMsgDlgType::mtError, mbOK, mbOK, this);
        // Leaves before any total is touched and before the report is prepared with an unusable
        // number.
        return;
    }
    const int labels = option == 1 ? (m_links.NotaFustCount ? m_links.NotaFustCount() : 0)
                                   : aantal * (m_links.PartijRegelCount ? m_links.PartijRegelCount() : 0);
    TotalLabelCount = labels;
    LabelCountLabel->setText(QString::number(labels));
    // The page count comes from preparing the report itself; without that callback the previous
    // count stays.
    if (m_links.PrepareLabels) {
        PageCount = m_links.PrepareLabels(option, aantal);
        PageCountLabel->setText(QString::number(PageCount));
    }
}

void TLEVLabAmountsForm::OKClick()
{
    // Must come before the writes: if the number is refused, the exception leaves here with no
    // setting changed and the dialog not accepted.
    const int aantal = Aantal();
    m_settings->WriteInteger(QStringLiteral("LabelPrintOptperLEVinzet"),
                             LabelPrintOptperInzetRgroup->ItemIndex() == 1 ? 1 : 0);
    m_settings->WriteInteger(QStringLiteral("LabelPrintOptLEVaantal"), aantal);
    m_settings->WriteString(QStringLiteral("LabelOpmMemo"), LabelOpmMemo->toPlainText());
    // ItemIndex can be -1 when nothing is checked; the setting then gets 0.
    m_settings->WriteInteger(QStringLiteral("LevLabOpmOption"), std::max(0, LevLabOpmOption->ItemIndex()));
    accept();
}

void TLEVLabAmountsForm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Loads once per dialog object, so hiding and showing it again keeps what the user entered.
    // The flag is set before loading, so a further show event during FormShow, which may open a
    // message box, does not load again.
    if (!m_shown) {
        m_shown = true;
        Guarded([this] { FormShow(); }, this);
    }
}
