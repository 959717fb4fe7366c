#pragma once
#include <QDialog>
#include <QStringList>

class QPlainTextEdit;
class QPushButton;

// "Systeem informatie": the program, its databases and this computer.
class TSysInfoForm : public QDialog
{
    Q_OBJECT
public:
    explicit TSysInfoForm(QWidget *owner = nullptr);

    QPlainTextEdit *Memo1 = nullptr;
    QPushButton *OKButton = nullptr;

    // The memo's lines, as the window shows them.
    static QStringList InfoLines();
    // The parts of the computer's lines.
    static QString ProcessorName();
    static quint64 TotalMemoryBytes();
    static QString SystemLibraryFolder();

protected:
    void showEvent(QShowEvent *event) override;
};
