#include "core/QVaflevunit.h"

#include <QLabel>
#include <QStatusBar>

TQuivaneMainForm *QuivaneMainForm = nullptr;

TQuivaneMainForm::TQuivaneMainForm(QWidget *parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("QuivaneMainForm"));
    setWindowTitle(QStringLiteral("Quivane"));
    resize(1100, 720);
    DBaseServerLabel = new QLabel(this);
    DBaseServerLabel->setObjectName(QStringLiteral("DBaseServerLabel"));
    DBaseStatusLabel = new QLabel(this);
    DBaseStatusLabel->setObjectName(QStringLiteral("DBaseStatusLabel"));
    statusBar()->addWidget(DBaseServerLabel);
    statusBar()->addWidget(DBaseStatusLabel);
}
