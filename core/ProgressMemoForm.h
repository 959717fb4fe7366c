#pragma once
#include <QDialog>

class QLabel;
class QPlainTextEdit;
class QPushButton;

// A report window that a long run writes into line by line; it cannot be
// closed while busy and frees itself when closed.
class TProgressMemoForm : public QDialog
{
    Q_OBJECT
public:
    explicit TProgressMemoForm(QWidget *parent = nullptr);

    QLabel *InfoLabel = nullptr;
    QPlainTextEdit *Memo = nullptr;
    QPushButton *DoorgaanBtn = nullptr;
    bool Busy = true;

    void AddLines(const QStringList &lines);
    QStringList Lines() const;
    // Ends the busy state: "Doorgaan" becomes the way out.
    void Done();

protected:
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
};
