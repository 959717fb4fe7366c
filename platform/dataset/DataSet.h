#pragma once
#include "platform/base/Errors.h"
#include "platform/dataset/Field.h"
#include "platform/dataset/RowValues.h"
#include "platform/fb/FbTransaction.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

class TDataSource;
class TFbConnection;
class TFbStatement;
struct TResolverColumn;
struct TResolverKey;

// An error of a dataset (required field empty, not in edit mode, record gone...).
// Handlers raise it too to refuse a post or delete with a message.
class EDatabaseError : public EQuivaneError
{
public:
    using EQuivaneError::EQuivaneError;
};

// No row matched an update or delete: another user changed or deleted the record since it
// was read. Nothing was written; the edit stays.
class EUpdateConflict : public EDatabaseError
{
public:
    EUpdateConflict(const QString &code, const QString &text, bool rowGone)
        : EDatabaseError(code, text), m_rowGone(rowGone)
    {
    }
    bool rowGone() const { return m_rowGone; }

private:
    bool m_rowGone;
};

// A table or column the dataset needs is not in the database.
class EDatabaseObjectMissing : public EDatabaseError
{
public:
    using EDatabaseError::EDatabaseError;
};

enum class TDataSetState
{
    dsInactive,
    dsBrowse,
    dsEdit,
    dsInsert,
    dsCalcFields, // inside OnCalcFields
    dsFilter,     // inside the filter predicate
};

// What an error handler lets the operation do.
enum class TDataAction
{
    daFail,  // the error goes on to the caller
    daAbort, // silent abort (EAbort)
    daRetry, // the operation is tried again
};

enum TLocateOption : unsigned
{
    loCaseInsensitive = 1u << 0,
    loPartialKey = 1u << 1, // a text value matches the start of the field's text
};
using TLocateOptions = unsigned;

// How the dataset's posts reach the database.
enum class TTransactionMode
{
    tmAutoCommit, // the connection's auto-commit transaction: every post and delete is committed at once
    tmOwn,        // a transaction of the dataset's own, committed or rolled back by the caller
    tmGiven,      // a transaction handed in with SetTransaction
};

// Identifies one record of an open dataset for GotoBookmark; 0 is no record.
using TBookmark = quint64;

// A set of records from the database with a current record, as the data
// modules use them: declared fields, Browse/Edit/Insert with Post and Cancel,
// events, master-detail links, client filters, locate, bookmarks. Rows are
// fetched in windows as they are needed.
class TDataSet : public QObject
{
    Q_OBJECT
public:
    using TNotifyEvent = std::function<void(TDataSet &)>;
    using TErrorEvent = std::function<void(TDataSet &, const EQuivaneError &, TDataAction &)>;
    using TFilterRecordEvent = std::function<bool(TDataSet &)>;

    explicit TDataSet(TFbConnection &connection, QObject *parent = nullptr);
    ~TDataSet() override;

    TFbConnection &Connection() const { return *m_connection; }

    // Fields. Declared fields are the only ones the dataset has ("persistent fields");
    // without any declared data field every column of the statement becomes a field.
    TField *AddField(const TFieldDef &def);
    TField *FindField(const QString &name) const;   // case-insensitive; nullptr when absent
    TField *FieldByName(const QString &name) const; // throws EDatabaseError when absent
    const std::vector<TField *> &Fields() const { return m_fieldList; }
    int FieldCount() const { return int(m_fieldList.size()); }
    // Values of several fields ("A;B") of the active record.
    QVariantList FieldValues(const QString &names) const;

    // Opening and state.
    void Open();
    void Close();
    bool Active() const { return m_state != TDataSetState::dsInactive; }
    void SetActive(bool active) { active ? Open() : Close(); }
    TDataSetState State() const { return m_state; }
    bool Modified() const { return m_modified; }
    bool IsEmpty();
    bool CanModify() const;
    bool ReadOnly = false;
    bool AutoCalcFields = true; // calculated fields follow every field change while editing
    int RowsetSize = 50;        // rows fetched at a time
    // Runs a read of rows from the cursor (work): in a thread of its own while the caller's window
    // goes on, say; null: at once. What work throws comes out of it; the rows come in after it.
    std::function<void(const std::function<void()> &work)> FetchRunner;

    // Editing.
    void Edit();
    void Insert(); // a new record before the current one
    void Append(); // a new record after the last one
    void Post();
    void Cancel();
    void Delete();
    // Posts a modified edit, cancels an unmodified one.
    void CheckBrowseMode();

    // Navigation.
    void First();
    void Last();
    void Next();
    void Prior();
    int MoveBy(int distance);
    bool Eof() const { return m_eof; }
    bool Bof() const { return m_bof; }
    int RecNo() const; // 1-based, 0 when empty
    void SetRecNo(int recNo);
    // Number of records (fetches them all); a record being inserted does not count.
    int RecordCount();

    // Search.
    bool Locate(const QString &keyFields, const QVariant &keyValues, TLocateOptions options = 0);
    // resultFields' value(s) of the first record whose keyFields equal keyValues, without
    // moving; a list for several result fields; null when none.
    QVariant Lookup(const QString &keyFields, const QVariant &keyValues, const QString &resultFields);

    TBookmark GetBookmark() const;
    void GotoBookmark(TBookmark bookmark);
    bool BookmarkValid(TBookmark bookmark) const;

    // Client-side filter: a record shows when the predicate accepts it (while it runs, the
    // fields read the record in question). Changing the filter or switching it goes to the first record.
    void SetFilter(TFilterRecordEvent filter);
    void SetFiltered(bool filtered);
    bool Filtered() const { return m_filtered; }
    void Refilter();

    // While disabled, data sources and models hear nothing; enabling tells them all changed.
    void DisableControls();
    void EnableControls();
    bool ControlsDisabled() const { return m_disableCount > 0; }

    // Reads the records again, staying on the current record (by key, else by number).
    void Refresh();
    // Reads the current record again with RefreshRecordSQL in the dataset's transaction, the other
    // rows stay as read; the views hear of it only when a value changed. A record no longer there
    // (or without RefreshRecordSQL) reads every record again as Refresh does.
    void RefreshRecord();

    // Windowed fetching.
    bool CanFetchMore() const;
    int FetchMore(); // next window; returns the visible rows added
    void FetchAll();

    // Master-detail: the detail follows the master's current record. For a query the master
    // fields' values go into the parameters named detailFields (or, when none are given, named
    // as the master fields); for a table detailFields are its columns. A new detail record
    // gets the master values in its detailFields.
    void SetMasterSource(TDataSource *source, const QString &masterFields, const QString &detailFields = {});
    TDataSource *MasterSource() const { return m_masterSource; }
    // Follows the master's current record now, also while the master's controls are disabled.
    void FollowMaster() { masterChanged(); }

    // Transaction.
    TTransactionMode TransactionMode() const { return m_txMode; }
    void SetTransaction(TFbTransaction *transaction); // nullptr: back to auto-commit
    void UseOwnTransaction(TFbTransactionOptions options = {});
    void UseAutoCommit() { SetTransaction(nullptr); }
    TFbTransaction &Transaction() const;

    // Writing. Rows go to UpdateTable (for a query: the table of its first column when empty)
    // with generated INSERT/UPDATE/DELETE statements that bind every value, unless the SQL
    // below is given (parameters :NEW_X / :X the new value, :OLD_X the stored value of field X).
    QString UpdateTable;
    QString KeyFields;     // "ID" or "A;B"; empty: the fields marked InKey, else the primary key
    QString GeneratorName; // fills the auto-increment field of a new record at post when empty
    QString AutoIncField;  // the field the generator fills; empty: the single key field
    QString InsertSQL, ModifySQL, DeleteSQL;
    QString RefreshSQL; // re-reads a posted record (parameters as above); else RETURNING
    // Selects the current record by its key for RefreshRecord (":X" the value of field X), with
    // the columns of the dataset's own select.
    QString RefreshRecordSQL;

    // Events. Post: BeforePost, the write (OnPostError on failure), AfterPost. Insert: BeforeInsert,
    // OnNewRecord, AfterInsert, AfterScroll. Delete: BeforeDelete, the delete (OnDeleteError),
    // AfterDelete, AfterScroll.
    TNotifyEvent BeforeInsert, AfterInsert, OnNewRecord;
    TNotifyEvent BeforeEdit, AfterEdit;
    TNotifyEvent BeforePost, AfterPost;
    TNotifyEvent BeforeCancel, AfterCancel;
    TNotifyEvent BeforeDelete, AfterDelete;
    TNotifyEvent AfterScroll;
    // While opening: the fields are made and typed from the statement, no row is read yet.
    TNotifyEvent OnFieldsCreated;
    TNotifyEvent OnCalcFields;
    TErrorEvent OnPostError, OnDeleteError;

    // Rows as a grid sees them: the fetched visible records, with a record being inserted.
    int RowCount() const { return int(m_view.size()); }
    int CurrentRow() const { return m_cur; }
    QVariant RowValue(int row, const TField *field) const;
    QString RowDisplayText(int row, const TField *field) const;
    QString RowEditText(int row, const TField *field) const;
    // Values of a fetched row read after it by another statement (columns it was opened without):
    // held as fetched, not as an edit, so nothing is posted; the calculated fields follow. A row
    // being edited takes them too. Nothing is told: the caller stores them before anyone reads them.
    void StoreFetchedValues(int row, const std::vector<std::pair<const TField *, QVariant>> &values);

    // Field access (used by TField).
    QVariant FieldValue(const TField *field) const;
    QVariant FieldOldValue(const TField *field) const;
    void SetFieldValue(TField *field, const QVariant &value);

Q_SIGNALS:
    // For item models: rows as in RowCount(). Not sent while controls are disabled.
    void rowsAboutToBeInserted(int first, int last);
    void rowsInserted(int first, int last);
    void rowAboutToBeRemoved(int row);
    void rowRemoved(int row);
    void rowChanged(int row);
    void dataSetChanged(); // anything may differ: open, close, refresh, filter, controls enabled
    void currentRowChanged(int row);
    void stateChanged();
    void fieldChanged(TField *field);

protected:
    // The statement of the select (with ":NAME" parameters) and its parameter values.
    virtual QString selectSQL() = 0;
    virtual void bindSelectParams(TFbStatement &statement);
    // Before the select is prepared (a table reads its metadata here).
    virtual void beforeOpen() {}
    // A dataset whose rows live in memory only: no statement, posts and deletes write nothing,
    // a refresh keeps the rows. Its fields are the declared ones.
    virtual bool inMemory() const { return false; }
    // In memory: appends a row of values by field index (missing ones empty), in the order of
    // the view's sort field when one is set.
    void appendMemoryRow(const QVariantList &values);
    // In memory: drops every row, the dataset stays open.
    void clearMemoryRows();
    // The view's rows sorted (stably) by the field of this index; -1 in their own order.
    void setViewOrder(int fieldIndex);
    // Master values into the detail's parameters or conditions.
    const QStringList &masterFieldNames() const { return m_masterFields; }
    const QStringList &detailFieldNames() const { return m_detailFields; }
    QVariantList masterValues() const;
    // Primary-key columns of a table, in order.
    QStringList primaryKeyOf(const QString &table);
    // The table's real name (exact, else the one of another letter case); empty when none.
    QString resolveTableName(const QString &table);
    void closeCursor();
    static QString quoteIdentifier(const QString &name);
    // Runs database writes in the dataset's transaction: committed at once in auto-commit mode,
    // else within a savepoint; on an error nothing of them stays.
    void runWrite(const std::function<void()> &write);
    TFbStatement &writeStatement(const QString &sql);

private:
    // Values as the engine gave them, by field index, where the field holds them otherwise
    // (another type, a shorter text): what an update or delete must find in the row.
    using TFetchedValues = std::vector<std::pair<int, QVariant>>;
    struct Row
    {
        TBookmark id = 0;
        TRowValues values;    // by field index
        bool pending = false; // inserted, not yet posted
        std::shared_ptr<const TFetchedValues> fetched;
    };
    friend class TDataSource;
    friend class TField;

    Row *rowAt(int viewRow) const;
    // What read() gives with the fields reading the given view row; empty when there is no such row.
    template <class F> auto readingRow(int row, F read) const;
    Row *activeRow() const;
    void checkActive() const;
    void setState(TDataSetState state);
    void buildFields(const TFbStatement &statement);
    void executeSelect();
    bool fetchRow(); // one row from the cursor; false at its end
    int fetchRows(int count);
    bool ensureRow(int viewRow, int step = 0); // fetches until that row exists, at least step rows at a time
    static constexpr int kSearchFetchStep = 5000;
    void clearRows();
    void calcRow(Row &row);
    bool acceptsRow(Row &row);
    void rebuildView();
    void moveTo(int viewRow, bool scrollEvent);
    void finishScroll(bool moved);
    void beginInsertAt(int viewRow);
    void removeViewRow(int viewRow, bool dropRow);
    void applyDefaults();
    void internalPost();
    void internalDelete();
    void writeGenerated(bool inserting);
    // The value of a field as the engine gave it when the row was read or written.
    static QVariant storedValue(const Row &row, int index);
    // Notes the engine's value of a field just stored in row (or that the field holds it as it is).
    static void noteFetched(Row &row, int index, const QVariant &raw);
    // The table's columns: values of current (m_edit while posting), as read of old (none on insert).
    std::vector<TResolverColumn> resolverColumns(const QString &table, const Row &current,
                                                 const Row *old) const;
    std::vector<TResolverKey> resolverKeys(const QString &table, const Row &row);
    void writeGiven(const QString &sql, bool inserting);
    void refreshPostedRow();
    void storeOutputs(TFbStatement &statement);
    void doInsert(bool append);
    void bindUpdateParams(TFbStatement &statement, const Row &newValues, const Row &oldValues);
    QStringList keyFieldNames();
    QString updateTableName();
    QString keyString(const Row &row);
    void notifyDataSetChanged();
    void notifyRowChanged(int row);
    void masterChanged();
    void requery();
    QVariant lookupValue(const TField *field) const;
    bool matches(Row &row, const std::vector<TField *> &fields, const QVariantList &values,
                 TLocateOptions options);
    // Locate on one whole-number data field: the first view row of each value, for the view rows
    // before `indexed`. Made anew after any change of the view other than rows fetched on.
    struct KeyIndex
    {
        int field = -1;
        quint64 generation = 0;
        size_t indexed = 0;
        bool usable = true; // false: a row holds a value the index cannot
        std::unordered_map<qint64, int> first;
    };
    std::optional<qint64> indexKey(const std::vector<TField *> &fields, const QVariantList &values) const;
    // The first view row of the key, fetching on as needed; nullopt when the index cannot answer.
    std::optional<int> locateKey(int fieldIndex, qint64 key);
    void indexRows();
    void viewChanged() { ++m_viewGeneration; }

    TFbConnection *m_connection;
    std::vector<std::unique_ptr<TField>> m_fields;
    std::vector<TField *> m_fieldList;
    QHash<QString, TField *> m_fieldsByName;          // upper-case names
    mutable QHash<QString, TField *> m_fieldsAsAsked; // names as FindField was asked, found ones
    bool m_declaredData = false;
    int m_declaredCount = 0;

    TDataSetState m_state = TDataSetState::dsInactive;
    std::unique_ptr<TFbStatement> m_select;
    QString m_preparedSQL;
    std::vector<int> m_columnField; // statement column -> field index, -1 none
    bool m_cursorDone = true;       // the cursor gave its last row
    int m_cursorRows = 0;           // rows the cursor gave since its execute
    bool m_fetching = false;
    // The texts of the rows.
    std::shared_ptr<TValuePool> m_pool = std::make_shared<TValuePool>();

    std::vector<std::unique_ptr<Row>> m_rows; // every fetched row, in fetch order
    std::vector<Row *> m_view;                // the visible ones
    int m_cur = -1;
    bool m_eof = true;
    bool m_bof = true;
    Row m_edit;
    std::vector<bool> m_assigned;
    bool m_modified = false;
    mutable Row *m_readRow = nullptr; // the row fields read while calculating, filtering or drawing
    TBookmark m_nextId = 1;
    QHash<QString, TBookmark> m_idByKey; // kept ids across a refresh
    quint64 m_viewGeneration = 0;        // changes of the view other than rows fetched on
    KeyIndex m_keyIndex;

    TFilterRecordEvent m_filter;
    bool m_filtered = false;
    int m_orderField = -1;
    bool rowBefore(const Row &a, const Row &b) const;
    void sortView();
    int m_disableCount = 0;

    TDataSource *m_masterSource = nullptr;
    QStringList m_masterFields, m_detailFields;
    QVariantList m_boundMaster;
    bool m_masterBound = false;

    TTransactionMode m_txMode = TTransactionMode::tmAutoCommit;
    TFbTransaction *m_givenTx = nullptr;
    std::unique_ptr<TFbTransaction> m_ownTx;
    std::shared_ptr<TFbTransaction> m_autoTx;
    std::vector<std::pair<QString, std::unique_ptr<TFbStatement>>> m_writeStatements;
    QStringList m_keyCache;
    QString m_updateTableCache;
    std::vector<TDataSource *> m_sources;
};
