#pragma once
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

// A store of named SQL texts, kept by a data module and read by name.
class TSQLScripts
{
public:
    // Adds or replaces the text of that name.
    void Add(const QString &name, const QString &sql);
    void Add(const QString &name, const QStringList &lines) { Add(name, lines.join(QLatin1Char('\n'))); }
    bool Contains(const QString &name) const; // case-insensitive
    // The text of that name; throws EDatabaseError when there is none.
    QString SQL(const QString &name) const;
    QStringList Names() const;
    int Count() const { return int(m_items.size()); }

private:
    int indexOf(const QString &name) const;
    QList<QPair<QString, QString>> m_items;
};
