#pragma once
#include "core/Startup.h"

#include <QObject>
#include <memory>
#include <vector>

class TQVDmod;
class TQVglobalDmod;

// The modules and windows that exist only with an open database: the lists
// module, then the program's parts in their order. They are made at start-up
// when the database opened; what could not be made then (no database, or
// tables that would not open) is made when a later connect opens it.
class TConnectedParts : public QObject
{
    Q_OBJECT
public:
    TConnectedParts(TQVglobalDmod &global, const TProgramParts &parts, QObject *parent = nullptr);
    // The parts go in reverse order, the lists module last.
    ~TConnectedParts() override;

    // Makes the missing parts in order while the database stays open. A part
    // that cannot be made is reported as a failed opening and ends the round.
    void MakeMissing();
    // From now on every opening of the database makes the missing parts.
    void FollowDatabase();
    bool Complete() const;
    TQVDmod *Lists() const { return m_lists.get(); }

private:
    TQVglobalDmod &m_global;
    std::vector<TProgramParts::TFactory> m_factories;
    std::unique_ptr<TQVDmod> m_lists;
    std::vector<std::unique_ptr<QObject>> m_made;
    bool m_making = false;
};
