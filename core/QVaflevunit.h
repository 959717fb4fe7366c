#pragma once
#include <QMainWindow>

class QLabel;

// The program's main window.
class TQuivaneMainForm : public QMainWindow
{
    Q_OBJECT
public:
    explicit TQuivaneMainForm(QWidget *parent = nullptr);

    QLabel *DBaseServerLabel = nullptr;
    QLabel *DBaseStatusLabel = nullptr;
};

extern TQuivaneMainForm *QuivaneMainForm;
