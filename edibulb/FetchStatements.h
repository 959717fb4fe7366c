#pragma once
// The statements of storing fetched orders, prepared once on the connection by
// their text and run in the transaction of each page.
#include "platform/fb/FbStatement.h"
#include "platform/fb/FbTransaction.h"

#include <QString>
#include <QVariant>

#include <map>
#include <memory>
#include <utility>
#include <vector>

using TSqlParams = std::vector<std::pair<QString, QVariant>>;

struct TFetchStatements
{
    std::map<QString, std::unique_ptr<TFbStatement>> bySql;
};

// A statement of the cache run in a transaction; its cursor closes when it goes.
class TSql
{
public:
    TSql(TFetchStatements &cache, TFbTransaction &tr, const QString &sql) : m_tr(tr)
    {
        auto &slot = cache.bySql[sql];
        if (!slot) {
            auto st = std::make_unique<TFbStatement>(tr.connection());
            st->prepare(tr, sql);
            slot = std::move(st);
        }
        m_st = slot.get();
    }
    ~TSql() { close(); }
    TSql(const TSql &) = delete;
    TSql &operator=(const TSql &) = delete;
    TSql &run(const TSqlParams &params = {})
    {
        close();
        m_st->clearParams();
        for (const auto &[name, value] : params)
            m_st->setParam(name, value);
        m_st->execute(m_tr);
        if (m_st->hasCursor())
            m_row = m_st->fetch();
        else
            m_row = m_st->hasRow();
        return *this;
    }
    bool next() { return m_row = m_st->fetch(); }
    bool row() const { return m_row; }
    QVariant value(int i) const { return m_st->value(i); }
    void close()
    {
        if (m_st->isCursorOpen()) m_st->closeCursor();
    }

private:
    TFbStatement *m_st = nullptr;
    TFbTransaction &m_tr;
    bool m_row = false;
};
