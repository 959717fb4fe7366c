#pragma once
#include <QPointer>

class QLabel;
class QWidget;

// Covers a widget with a picture of itself as it is drawn now, until destroyed: what it shows stays
// while the data under it is read anew.
class TFrozenPicture
{
public:
    explicit TFrozenPicture(QWidget *widget);
    ~TFrozenPicture();
    TFrozenPicture(const TFrozenPicture &) = delete;
    TFrozenPicture &operator=(const TFrozenPicture &) = delete;

private:
    QPointer<QLabel> m_cover;
};
