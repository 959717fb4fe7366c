#pragma once
#include "core/ModuleTables.h"

#include <QObject>
#include <QString>
#include <functional>

class TDataSet;
class TDataSource;
class TFbConnection;
class TField;
class TTable;

// The lists of purchase letters (QUIVANEMASTER) and the current list: the
// current row of tbQuivaneMaster, which the other modules follow through
// dsQuivaneMaster. The current list is remembered in the setting
// "LastScheduleID" from one run to the next.
class TQVDmod : public QObject, public IModuleTables
{
    Q_OBJECT
public:
    // Opens the lists on the connection (the global data module's main
    // connection in the program) and joins the global module's re-opening.
    explicit TQVDmod(TFbConnection &connection, QObject *owner = nullptr);
    ~TQVDmod() override;

    TTable *tbQuivaneMaster;
    TField *tbQuivaneMasterID;
    TField *tbQuivaneMasterSchedule;
    TField *tbQuivaneMasterOogstjaar;
    TField *tbQuivaneMasterOPM;
    TDataSource *dsQuivaneMaster;

    // The name the next new list receives, made before each insert.
    QString NewScheduleName;

    // Opens the table and makes the list of "LastScheduleID" current (the
    // first list when none has that ID).
    // The global module's opening and closing (IModuleTables).
    void OpenModuleTables() override;
    void CloseModuleTables() override;
    void OpenTables();
    // Remembers the current list in "LastScheduleID" and closes the table.
    void CloseTables();

    // Whether this workstation is the database's only user; a list may only be
    // deleted then. Asks the global data module (when there is one).
    std::function<bool()> SingleDBUser;

    // True while a list is being deleted (from its checks until the delete is done or failed).
    // The modules that follow the current list hear of the new current list only afterwards.
    bool ListDeleting() const { return m_listDeleting; }

private:
    void tbQuivaneMasterBeforeInsert(TDataSet &dataSet);
    void tbQuivaneMasterNewRecord(TDataSet &dataSet);
    void tbQuivaneMasterBeforeDelete(TDataSet &dataSet);
    void endListDeleting();

    bool m_listDeleting = false;
};

// The program's one instance (set by the start-up).
extern TQVDmod *QVDmod;
