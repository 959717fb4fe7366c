/*
 * Watches the tree's key presses and collects printable ones into m_text, moving the focus to a
 * matching row after each. Typing and Backspace both go through Search, whose own focus change
 * must not reset the text; m_movingTo marks the row it is moving to, so that other focus changes
 * do.
 */
#include "platform/grid/GridIncSearch.h"

#include "platform/grid/GridView.h"

#include <QKeyEvent>
#include <QTreeView>

TGridIncSearch::TGridIncSearch(TGridView *view, const QString &column)
    : QObject(view), m_view(view), m_column(column)
{
    view->treeView()->installEventFilter(this);
    connect(view, &TGridView::focusedRowChanged, this, [this](int row) {
        if (row != m_movingTo) m_text.clear();
    });
}

QString TGridIncSearch::Column() const
{
    if (!m_column.isEmpty() || !m_view) return m_column;
    const QStringList shown = m_view->visibleColumns();
    return shown.isEmpty() ? QString() : shown.first();
}

bool TGridIncSearch::Search(const QString &text)
{
    if (!m_view || text.isEmpty()) return false;
    const QString column = Column();
    if (column.isEmpty()) return false;
    const QList<int> rows = m_view->rows();
    const int focused = m_view->focusedRow();
    // Starting at the focused row lets a longer text stay on a row that still matches. The search
    // wraps: with rows 3, 5, 8 and 5 focused it tries 5, 8, 3. A focused row that isn't shown
    // starts it at the top.
    int start = focused < 0 ? 0 : int(rows.indexOf(focused));
    if (start < 0) start = 0;
    for (int i = 0; i < rows.size(); ++i) {
        const int row = rows[(start + i) % rows.size()];
        if (m_view->cellText(row, column).startsWith(text, Qt::CaseInsensitive)) {
            m_movingTo = row;
            m_view->setFocusedRow(row);
            m_view->selectRow(row);
            m_movingTo = -1;
            return true;
        }
    }
    return false;
}

bool TGridIncSearch::Type(const QString &letters)
{
    const QString next = m_text + letters;
    if (!Search(next)) return false;
    m_text = next;
    return true;
}

void TGridIncSearch::Backspace()
{
    if (m_text.isEmpty()) return;
    m_text.chop(1);
    if (!m_text.isEmpty()) Search(m_text);
}

bool TGridIncSearch::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::KeyPress || !m_view) return QObject::eventFilter(watched, event);
    auto *key = static_cast<QKeyEvent *>(event);
    if (key->key() == Qt::Key_Backspace && !m_text.isEmpty()) {
        Backspace();
        return true;
    }
    if (key->key() == Qt::Key_Escape && !m_text.isEmpty()) {
        Reset();
        return true;
    }
    const QString text = key->text();
    const bool plain = !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    // A space opens no search and goes on to the tree, but counts within a text.
    if (plain && !text.isEmpty() && text.at(0).isPrint() &&
        !(text == QStringLiteral(" ") && m_text.isEmpty())) {
        // Consumed even when nothing matches, so the tree's own keyboard search doesn't act on the
        // letter.
        Type(text);
        return true;
    }
    return QObject::eventFilter(watched, event);
}
