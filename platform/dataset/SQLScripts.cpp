/*
 * Keeps SQL texts as a list of name and text pairs, searched from the front without regard to
 * case; adding, testing and reading all go through the same search.
 */
#include "platform/dataset/SQLScripts.h"

#include "platform/dataset/DataSet.h"

int TSQLScripts::indexOf(const QString &name) const
{
    for (int i = 0; i < m_items.size(); ++i)
        if (m_items[i].first.compare(name, Qt::CaseInsensitive) == 0) return i;
    return -1;
}

void TSQLScripts::Add(const QString &name, const QString &sql)
{
    // An existing name keeps its place and its first spelling; only the text changes.
    const int i = indexOf(name);
    if (i >= 0)
        m_items[i].second = sql;
    else
        m_items.append({name, sql});
}

bool TSQLScripts::Contains(const QString &name) const
{
    return indexOf(name) >= 0;
}

QString TSQLScripts::SQL(const QString &name) const
{
    const int i = indexOf(name);
    if (i < 0) throw EDatabaseError(QStringLiteral("SQL-tekst '%1' niet gevonden").arg(name));
    return m_items[i].second;
}

QStringList TSQLScripts::Names() const
{
    QStringList out;
    for (const auto &item : m_items)
        out << item.first;
    return out;
}
