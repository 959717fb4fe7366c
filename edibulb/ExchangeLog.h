#pragma once
// Where the fetch, the send, the stores and the builders of the exchange write
// their log lines: the window's information memo, or a list of lines in a test.
#include <QString>
#include <QStringList>

class IExchangeLog
{
public:
    virtual ~IExchangeLog() = default;
    // Adds a line; its position, for Replace (-1 when the log cannot change a line later).
    virtual int Add(const QString &line) = 0;
    // Changes a line added before.
    virtual void Replace(int position, const QString &line) = 0;
    // Whether nothing was added yet (or the log was cleared since).
    virtual bool IsEmpty() const { return false; }
    // Adds lines at once (a page's lines when it ends).
    virtual void AddLines(const QStringList &lines)
    {
        for (const QString &line : lines)
            Add(line);
    }
};

// A log kept as lines.
class TLinesLog : public IExchangeLog
{
public:
    int Add(const QString &line) override
    {
        Lines.append(line);
        return int(Lines.size()) - 1;
    }
    void Replace(int position, const QString &line) override
    {
        if (position >= 0 && position < Lines.size()) Lines[position] = line;
    }
    bool IsEmpty() const override { return Lines.isEmpty(); }
    QStringList Lines;
};
