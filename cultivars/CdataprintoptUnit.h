#pragma once
// "Kies gegevens voor printen": which sections the cultivar list prints. All boxes start
// unchecked at every opening; the choice is not remembered.

#include <QDialog>

class QCheckBox;
class QGroupBox;
class QPushButton;

class TCdataPrintOptionForm : public QDialog
{
    Q_OBJECT
public:
    explicit TCdataPrintOptionForm(QWidget *owner = nullptr);

    QGroupBox *PrintGroupBox = nullptr;
    QCheckBox *VoorraadCBox = nullptr;
    QCheckBox *LocatiesCBox = nullptr;
    QCheckBox *BollenCBox = nullptr;
    QCheckBox *BroeiCBox = nullptr;
    QCheckBox *StdOogstCBox = nullptr;
    QCheckBox *GraphicCBox = nullptr;
    QPushButton *OKBtn = nullptr;
    QPushButton *CancelBtn = nullptr;

protected:
    void showEvent(QShowEvent *event) override;
};
