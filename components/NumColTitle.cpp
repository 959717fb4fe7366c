/*
 * Holds a column title's look and reports changes through the owning column, which passes them on
 * to its grid. Setting a caption equal to the current one reports nothing, while the font, colour
 * and alignment setters report on each call.
 */
#include "components/NumColTitle.h"

#include "components/NumColumn.h"

TNumColTitle::TNumColTitle(TNumColumn *column) : m_column(column) {}

void TNumColTitle::changed()
{
    if (m_column) m_column->Changed();
}

void TNumColTitle::SetCaption(const QString &caption)
{
    if (caption == m_caption) return;
    m_caption = caption;
    changed();
}

void TNumColTitle::SetFont(const QFont &font)
{
    m_font = font;
    changed();
}

void TNumColTitle::SetColor(const QColor &color)
{
    m_color = color;
    changed();
}

void TNumColTitle::SetAlignment(Qt::Alignment alignment)
{
    m_alignment = alignment;
    changed();
}

void TNumColTitle::Assign(const TNumColTitle &source)
{
    m_caption = source.m_caption;
    m_color = source.m_color;
    m_alignment = source.m_alignment;
    m_font = source.m_font;
    changed();
}
