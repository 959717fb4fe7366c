#pragma once
// Incremental search of a grid: letters typed in the grid (not in an editor)
// move the focus to the first shown row whose text in the search column starts
// with what was typed so far (without regard to letter case). Backspace takes
// the last letter back, Escape or a focus change starts anew.

#include <QObject>
#include <QPointer>
#include <QString>

class TGridView;

class TGridIncSearch : public QObject
{
    Q_OBJECT
public:
    // Searches in the column (by name); empty: the first visible column.
    TGridIncSearch(TGridView *view, const QString &column = {});

    void SetColumn(const QString &column) { m_column = column; }
    QString Column() const;
    const QString &SearchText() const { return m_text; }
    // Focuses the first shown row, from the focused one on, whose text starts with text; false
    // (focus unchanged) when none does.
    bool Search(const QString &text);
    // As a typed key: appends and searches; a letter that finds nothing is not kept.
    bool Type(const QString &letters);
    void Backspace();
    void Reset() { m_text.clear(); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPointer<TGridView> m_view;
    QString m_column;
    QString m_text;
    int m_movingTo = -1;
};
