#pragma once
#include <QDialog>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>

// Progress window of long operations on the user-interface thread: a bar, a
// cancel button and an optional pause/continue pair. The operation calls
// AddProgress_or_Exit or SetProgress_or_Exit per step and stops when the call
// returns true.
class TProgressBox : public QDialog
{
    Q_OBJECT
public:
    explicit TProgressBox(QWidget *owner = nullptr);
    ~TProgressBox() override;

    QProgressBar *ProgressBar = nullptr;
    QPushButton *CancelBtn = nullptr;
    QToolButton *PauseBtn = nullptr;
    QToolButton *PlayBtn = nullptr;

    // True once the user pressed the cancel button.
    bool ExitLoop = false;
    // The exact position; the bar shows it rounded half to even.
    double DoublePosition = 0.0;

    bool AddProgress_or_Exit(double Value);
    bool SetProgress_or_Exit(double Value);
    void Init();

protected:
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool event(QEvent *event) override;

public Q_SLOTS:
    // Escape answers the cancel button, when it can be pressed.
    void reject() override;

private:
    void cancelClick();
    void applyPosition();
    void waitWhilePaused();

    bool m_waiting = false;
};
