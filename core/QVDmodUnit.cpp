/*
 * Opens the table of lists, keeps one row of it current and guards the making and deleting of
 * lists. The constructor sets up the table and its handlers, opens it and, on the global module's
 * connection, registers itself there so that it is closed and opened along with that module.
 * OpenTables and CloseTables carry the current row from one opening to the next through a stored
 * setting. A delete runs from the checks in BeforeDelete to endListDeleting, with the controls
 * disabled in between.
 */
#include "core/QVDmodUnit.h"

#include "core/QVglobalDmod.h"
#include "core/QVglobalDmodRoutines.h"
#include "core/RegForm.h"
#include "platform/dataset/DataSource.h"
#include "platform/dataset/Table.h"
#include "platform/fb/FbMonitor.h"
#include "platform/ui/Message.h"

#include <QDate>
#include <QPointer>

TQVDmod *QVDmod = nullptr;

namespace {

const QString kLastScheduleID = QStringLiteral("LastScheduleID");

// Compares addresses, so only the very connection object of the global module counts, not another
// one to the same database.
bool isGlobalConnection(const TFbConnection &connection)
{
    return QVglobalDmod && &QVglobalDmod->QVdatabase == &connection;
}

} // namespace

TQVDmod::TQVDmod(TFbConnection &connection, QObject *owner) : QObject(owner)
{
    setObjectName(QStringLiteral("QVDmod"));

    tbQuivaneMaster = new TTable(connection, this);
    tbQuivaneMaster->setObjectName(QStringLiteral("tbQuivaneMaster"));
    tbQuivaneMaster->TableName = QStringLiteral("QUIVANEMASTER");
    tbQuivaneMaster->IndexFieldNames = QStringLiteral("ID");
    tbQuivaneMaster->GeneratorName = QStringLiteral("QUIVANEMASTER_ID_GEN");
    tbQuivaneMaster->KeyFields = QStringLiteral("ID");
    tbQuivaneMaster->AutoIncField = QStringLiteral("ID");
    tbQuivaneMasterID = tbQuivaneMaster->AddField({.FieldName = QStringLiteral("ID"),
                                                   .DataType = TFieldType::ftInteger,
                                                   .AutoIncrement = true,
                                                   .InKey = true});
    tbQuivaneMasterSchedule = tbQuivaneMaster->AddField({.FieldName = QStringLiteral("Schedule"),
                                                         .DataType = TFieldType::ftString,
                                                         .Size = 20,
                                                         .DisplayLabel = QStringLiteral("Schema"),
                                                         .Required = true});
    tbQuivaneMasterOogstjaar = tbQuivaneMaster->AddField({.FieldName = QStringLiteral("Oogstjaar"),
                                                          .DataType = TFieldType::ftInteger,
                                                          .Required = true,
                                                          .Alignment = TAlignment::taLeftJustify});
    tbQuivaneMasterOPM = tbQuivaneMaster->AddField({.FieldName = QStringLiteral("OPM"),
                                                    .DataType = TFieldType::ftString,
                                                    .Size = 255,
                                                    .DisplayLabel = QStringLiteral("Opmerkingen")});

    tbQuivaneMaster->BeforeInsert = [this](TDataSet &ds) { tbQuivaneMasterBeforeInsert(ds); };
    tbQuivaneMaster->OnNewRecord = [this](TDataSet &ds) { tbQuivaneMasterNewRecord(ds); };
    tbQuivaneMaster->BeforeDelete = [this](TDataSet &ds) { tbQuivaneMasterBeforeDelete(ds); };
    // A delete ends either here or in OnDeleteError; both must call endListDeleting, or the
    // controls that BeforeDelete disabled would stay disabled.
    tbQuivaneMaster->AfterDelete = [this](TDataSet &) { endListDeleting(); };
    tbQuivaneMaster->OnDeleteError = [this](TDataSet &, const EQuivaneError &, TDataAction &) {
        endListDeleting();
    };

    dsQuivaneMaster = new TDataSource(tbQuivaneMaster, this);
    dsQuivaneMaster->setObjectName(QStringLiteral("dsQuivaneMaster"));

    // Opened first: a module whose table will not open is never made and leaves no hook behind.
    OpenTables();

    if (isGlobalConnection(connection)) {
        // The function may be called after the global module is gone; the guarded pointer is null
        // then and the answer is true.
        QPointer<TQVglobalDmod> global(QVglobalDmod);
        SingleDBUser = [global] { return !global || global->SingleDBUser(); };
        QVglobalDmod->ModuleTables.lists = this;
    } else {
        // A connection of its own: the same rule as the global module's.
        TFbConnection *conn = &connection;
        // Without a connection or a server there is nobody to wait for; otherwise fewer than two
        // attachments means a single user.
        SingleDBUser = [conn] {
            return !conn->isConnected() || !conn->isServerMode() || FbMonitor::attachments(*conn).size() < 2;
        };
    }
}

void TQVDmod::OpenModuleTables()
{
    OpenTables();
}

void TQVDmod::CloseModuleTables()
{
    CloseTables();
}

TQVDmod::~TQVDmod()
{
    if (isGlobalConnection(tbQuivaneMaster->Connection())) {
        // Takes back only its own registration, so a module that registered later stays in place.
        if (QVglobalDmod->ModuleTables.lists == this) QVglobalDmod->ModuleTables.lists = nullptr;
    }
    // An exception that left a destructor would end the program.
    try {
        CloseTables();
    } catch (const std::exception &) {
        // the database may be gone already; nothing to remember then
    }
    if (QVDmod == this) QVDmod = nullptr;
}

void TQVDmod::OpenTables()
{
    // A re-opening keeps the list that was current.
    if (tbQuivaneMaster->Active()) CloseTables();
    tbQuivaneMaster->Open();
    // Without a settings form the ID is 0; when no row has the ID that was read, the first list
    // becomes current.
    const int lastID = RegForm ? RegForm->Reg->ReadInteger(kLastScheduleID, 0) : 0;
    if (!tbQuivaneMaster->Locate(QStringLiteral("ID"), lastID)) tbQuivaneMaster->First();
}

void TQVDmod::CloseTables()
{
    if (!tbQuivaneMaster->Active()) return;
    // A row still being edited is dropped first, so the ID stored below is not that of a new list
    // that was never posted.
    if (tbQuivaneMaster->State() == TDataSetState::dsInsert ||
        tbQuivaneMaster->State() == TDataSetState::dsEdit)
        tbQuivaneMaster->Cancel();
    // With an empty table the setting keeps the ID it had.
    if (RegForm && !tbQuivaneMaster->IsEmpty())
        RegForm->Reg->WriteInteger(kLastScheduleID, tbQuivaneMasterID->AsInteger());
    tbQuivaneMaster->Close();
}

// The insert takes two steps: the name is made here, before the new row exists, and
// tbQuivaneMasterNewRecord then writes it into that row. The name is built from a start such as
// "Lijst 2025".
void TQVDmod::tbQuivaneMasterBeforeInsert(TDataSet &dataSet)
{
    const QString start = QStringLiteral("Lijst ") + QString::number(QDate::currentDate().year());
    NewScheduleName = UniqueStringFieldValue(QStringLiteral("Schedule"), QStringLiteral("ID"),
                                             QStringLiteral("_"), dataSet, start);
}

void TQVDmod::tbQuivaneMasterNewRecord(TDataSet &)
{
    tbQuivaneMasterOogstjaar->SetAsInteger(QDate::currentDate().year());
    tbQuivaneMasterSchedule->SetAsString(NewScheduleName);
}

// Both refusals throw before the flag is set and the controls are disabled, so a refused delete
// leaves nothing to undo.
void TQVDmod::tbQuivaneMasterBeforeDelete(TDataSet &dataSet)
{
    if (SingleDBUser && !SingleDBUser())
        throw EDatabaseError(
            QStringLiteral("Schema verwijderen kan alleen\r\nals er geen andere gebruikers actief "
                           "zijn\r\n(zie. Window|Netwerk Informatie)"));
    if (dataSet.RecordCount() <= 1) {
        ShowMessage(
            QStringLiteral("U heeft nog maar een Schema.\r\nLaatste Schema kan niet verwijderd worden."));
        throw EAbort();
    }
    // The lots and notes go with the list; the modules follow the next list once it is gone.
    m_listDeleting = true;
    dataSet.DisableControls();
}

void TQVDmod::endListDeleting()
{
    // Without a delete under way there is nothing to enable, which keeps the calls to
    // EnableControls paired with those to DisableControls.
    if (!m_listDeleting) return;
    // Cleared before the controls come back, so whoever reacts to EnableControls already sees
    // ListDeleting() as false.
    m_listDeleting = false;
    tbQuivaneMaster->EnableControls();
}
