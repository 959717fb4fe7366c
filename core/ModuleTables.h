#pragma once

#include <QStringList>

// A module made after the global data module whose tables follow the
// database: opened after the global module (re)connected it, closed before
// it is closed or a lost attachment is dropped. The module hands itself in
// (TQVglobalDmod::ModuleTables) and takes itself out when it goes.
class IModuleTables
{
public:
    virtual ~IModuleTables() = default;
    virtual void OpenModuleTables() = 0;
    // Must not throw for a lost attachment (what cannot be closed is dropped).
    virtual void CloseModuleTables() = 0;
};

// The modules in the order of opening (30 %, 60 %, 90 %); closed in reverse.
struct TModuleTables
{
    IModuleTables *cultivars = nullptr;
    IModuleTables *lists = nullptr;
    IModuleTables *trade = nullptr;
};

// The trade module's run over the eight code lists in the code-list folder
// (UpdateTablesFromCodelijsten): the global data module processes downloaded
// lists through it. The trade module hands itself in
// (TQVglobalDmod::CodeListTables) and takes itself out when it goes; null: no
// list is processed.
class ICodeListTables
{
public:
    virtual ~ICodeListTables() = default;
    // True when all eight lists were updated.
    virtual bool UpdateTablesFromCodelijsten(QStringList &ReportLines, bool AlwaysUpdate, int &iskipped,
                                             int &iupdated) = 0;
};
