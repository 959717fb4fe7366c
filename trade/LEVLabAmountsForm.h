#pragma once
// The label-amount dialog of the note window: how many package labels to print and which remark
// goes on them, with the label and page counts that gives.
#include <QDialog>
#include <QGroupBox>
#include <functional>

class QButtonGroup;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class TPXRegistry;

// A group of radio buttons with an item index (-1 none).
class TRadioGroupBox : public QGroupBox
{
    Q_OBJECT
public:
    TRadioGroupBox(const QString &title, const QStringList &items, QWidget *parent = nullptr);
    int ItemIndex() const;
    void SetItemIndex(int index);
    QList<class QRadioButton *> Buttons() const;

Q_SIGNALS:
    void Clicked(int index);

private:
    QButtonGroup *m_group;
};

// What the dialog reads of the note window.
struct TLEVLabAmountsLinks
{
    std::function<QString()> NotaOpm;      // the note's OPM
    std::function<QString()> PartijOpm;    // the current delivered lot's Opm
    std::function<int()> NotaFustCount;    // the note's total package count
    std::function<int()> PartijRegelCount; // the number of package lines of the note
    // Sets the label report's PrintLabelIndex and AantalPerPartijRegel and its printer, prepares
    // it and returns the prepared pages.
    std::function<int(int printLabelIndex, int aantalPerPartijRegel)> PrepareLabels;
};

class TLEVLabAmountsForm : public QDialog
{
    Q_OBJECT
public:
    TLEVLabAmountsForm(const TLEVLabAmountsLinks &links, TPXRegistry *settings, QWidget *owner = nullptr);

    TRadioGroupBox *LabelPrintOptperInzetRgroup;
    QLineEdit *LabelPrintOptAantal;
    TRadioGroupBox *LevLabOpmOption;
    QPlainTextEdit *LabelOpmMemo;
    QLabel *LabelCountLabel, *PageCountLabel;
    QPushButton *OKBtn, *CancelBtn, *HelpBtn;

    // The number of labels computed last.
    int TotalLabelCount = 0;
    int PageCount = 0;

    // The number per package line; throws EConvertError for a text that is not a whole number
    // from 1 to 1000.
    int Aantal() const;

    // Reads the settings and fills the controls and totals (done when shown).
    void FormShow();
    // Enables the number and the memo by the chosen options.
    void UpdateControls();
    // Copies the remark of the chosen source into the memo.
    void RemarkOptionClick();
    // Recomputes labels and pages; a number that does not convert shows the conversion error and
    // leaves the totals as they were.
    void UpdateTotals();
    // Saves the settings and closes with OK.
    void OKClick();

protected:
    void showEvent(QShowEvent *event) override;

private:
    TLEVLabAmountsLinks m_links;
    TPXRegistry *m_settings;
    bool m_shown = false;
};
