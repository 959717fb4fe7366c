#pragma once
// The title of one numeric grid column: caption, font, colour, alignment.
#include <QColor>
#include <QFont>
#include <QString>

class TNumColumn;

class TNumColTitle
{
public:
    explicit TNumColTitle(TNumColumn *column);
    TNumColumn *Column() const { return m_column; }

    // Lines joined by line breaks.
    QString Caption() const { return m_caption; }
    void SetCaption(const QString &caption);
    QFont Font() const { return m_font; }
    void SetFont(const QFont &font);
    QColor Color() const { return m_color; }
    void SetColor(const QColor &color);
    Qt::Alignment Alignment() const { return m_alignment; }
    void SetAlignment(Qt::Alignment alignment);
    void Assign(const TNumColTitle &source);

private:
    void changed();
    TNumColumn *m_column;
    QString m_caption;
    QFont m_font;
    QColor m_color;
    Qt::Alignment m_alignment = Qt::AlignHCenter;
};
