#pragma once
#include <QWidget>

class QLabel;

// Borderless start-up window with the product picture, name and version.
class TSplashForm : public QWidget
{
    Q_OBJECT
public:
    explicit TSplashForm(QWidget *parent = nullptr);
    QLabel *VersionLabel = nullptr;

protected:
    void paintEvent(QPaintEvent *event) override;
};
