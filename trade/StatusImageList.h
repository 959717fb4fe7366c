#pragma once
#include <QImage>
#include <QPoint>
#include <QSize>
#include <vector>

class QPainter;

// The sixteen images of the status flags of letters and notes (16 by 16
// pixels): printed, the send states, test message and the received kinds.
// Images 1, 10 and 14 are spare.
class TStatusImageList
{
public:
    TStatusImageList();

    static constexpr int ImageCount = 16;
    int Count() const { return int(m_images.size()); }
    QSize ImageSize() const { return {16, 16}; }
    const QImage &Image(int index) const { return m_images.at(std::size_t(index)); }
    // Draws an image with its top left corner at the point; an index out of range draws nothing.
    void Draw(QPainter &painter, const QPoint &topLeft, int index) const;

private:
    std::vector<QImage> m_images;
};
