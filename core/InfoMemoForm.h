#pragma once
#include <QDialog>
#include <functional>

class QLabel;
class QPlainTextEdit;
class QPushButton;

// Shows a window modally and returns its result; the information, backup
// and e-mail windows are shown through it, so tests can answer them.
using TModalWindowRunner = std::function<int(QDialog &window)>;
TModalWindowRunner &ModalWindowRunner();

// The text window "Informatie": a memo over the window, a label bottom left
// and an "Ok" button bottom right.
class TInfoMemoForm : public QDialog
{
    Q_OBJECT
public:
    explicit TInfoMemoForm(QWidget *owner = nullptr);
    // Wide and tall enough for the memo's lines, within the screen.
    QSize sizeHint() const override;

    QPlainTextEdit *Memo1 = nullptr;
    QLabel *InfoLabel = nullptr;
    QPushButton *OkButton = nullptr;
};
