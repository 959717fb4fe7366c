/*
 * Keeps the rows of a select, or rows in memory, and shows them as a filtered, ordered list with
 * one current row to edit. m_rows owns the rows, m_view points at the visible ones, m_cur is an
 * index in m_view, and m_edit is the working copy during an edit or insert. Open reads a first
 * window; moving and searching pull in more through ensureRow and fetchRows. Post and Delete write
 * to the database first and change the held rows after that. While a handler or search looks at
 * some other row, m_readRow makes the fields read from it.
 */
#include "platform/dataset/DataSet.h"

#include "platform/dataset/DataSource.h"
#include "platform/dataset/UpdateResolver.h"
#include "platform/fb/FbConnection.h"
#include "platform/fb/FbStatement.h"
#include "platform/fb/FbTransactionScope.h"

#include <QScopeGuard>
#include <algorithm>
#include <exception>
#include <limits>

namespace {

// Runs a write; an error goes to the handler, which lets it fail, abort or
// try again. stillWanted is asked before every try. False when it said no.
bool runWithRetry(TDataSet &ds, const TDataSet::TErrorEvent &onError, const std::function<void()> &write,
                  const std::function<bool()> &stillWanted = {})
{
    // Ends by a return or a throw: daFail passes the error on as it came, daAbort turns it into
    // EAbort, and other actions run the write again. EAbort is caught first so that the handler is
    // not asked about it.
    for (;;) {
        if (stillWanted && !stillWanted()) return false;
        try {
            write();
            return true;
        } catch (const EAbort &) {
            throw;
        } catch (const EQuivaneError &e) {
            TDataAction action = TDataAction::daFail;
            if (onError) onError(ds, e, action);
            if (action == TDataAction::daFail) throw;
            if (action == TDataAction::daAbort) throw EAbort();
        }
    }
}

} // namespace

namespace {

// The auto-commit transaction of a connection, shared by its datasets that name no other.
std::shared_ptr<TFbTransaction> autoCommitTransaction(TFbConnection &connection)
{
    // The datasets hold the shared pointers and the registry weak ones, so the transaction goes
    // with its last dataset. Expired entries are removed before the search, so a new connection at
    // a reused address does not meet a dead entry.
    static std::vector<std::pair<TFbConnection *, std::weak_ptr<TFbTransaction>>> registry;
    std::erase_if(registry, [](const auto &e) { return e.second.expired(); });
    for (const auto &e : registry)
        if (e.first == &connection) return e.second.lock();
    auto tr = std::make_shared<TFbTransaction>(connection, TFbTransactionOptions::noWait());
    registry.emplace_back(&connection, tr);
    return tr;
}

TFieldType fieldTypeOf(const TFbColumn &c)
{
    switch (c.type) {
    case TFbType::Smallint:
        return TFieldType::ftSmallint;
    case TFbType::Integer:
        return TFieldType::ftInteger;
    case TFbType::Bigint:
        return TFieldType::ftLargeint;
    case TFbType::Float:
        return TFieldType::ftSingle;
    case TFbType::Double:
        return TFieldType::ftFloat;
    case TFbType::Numeric:
        return TFieldType::ftBCD;
    case TFbType::Char:
    case TFbType::Varchar:
        return c.charSet == 1 ? TFieldType::ftBlob : TFieldType::ftString; // OCTETS
    case TFbType::Date:
        return TFieldType::ftDate;
    case TFbType::Time:
        return TFieldType::ftTime;
    case TFbType::Timestamp:
        return TFieldType::ftDateTime;
    case TFbType::Boolean:
        return TFieldType::ftBoolean;
    case TFbType::BlobText:
        return TFieldType::ftMemo;
    case TFbType::BlobBinary:
    case TFbType::Array:
        return TFieldType::ftBlob;
    // A type the engine layer does not know is shown as text.
    case TFbType::Unknown:
        break;
    }
    return TFieldType::ftString;
}

bool isNullValue(const QVariant &v)
{
    return !v.isValid() || v.isNull();
}

bool sameValue(const QVariant &a, const QVariant &b)
{
    // Null equals null and nothing else, so null and 0 count as different values.
    if (isNullValue(a) || isNullValue(b)) return isNullValue(a) == isNullValue(b);
    return a == b;
}

// The field holds the value as the engine gave it.
bool heldAsFetched(const QVariant &held, const QVariant &raw)
{
    // The type is compared as well because QVariant finds an int 5 equal to a 64-bit 5, while the
    // raw value must be kept in its own type.
    return held.typeId() == raw.typeId() && held == raw;
}

// Quotes are tested before numbers, so '12' in quotes stays text while a bare 12 becomes a whole
// number and 1.5 a double. Doubled quotes inside a text become one: 'it''s' gives it's. Empty text
// and NULL give no value; anything else unreadable throws.
QVariant parseDefaultExpression(const QString &expr)
{
    const QString e = expr.trimmed();
    if (e.isEmpty() || e.compare(QLatin1String("NULL"), Qt::CaseInsensitive) == 0) return {};
    if (e.size() >= 2 && e.startsWith(QLatin1Char('\'')) && e.endsWith(QLatin1Char('\'')))
        return e.mid(1, e.size() - 2).replace(QLatin1String("''"), QLatin1String("'"));
    if (e.compare(QLatin1String("TRUE"), Qt::CaseInsensitive) == 0) return true;
    if (e.compare(QLatin1String("FALSE"), Qt::CaseInsensitive) == 0) return false;
    bool ok = false;
    const qlonglong i = e.toLongLong(&ok);
    if (ok) return QVariant::fromValue(i);
    const double d = e.toDouble(&ok); // C notation, as written in the program
    if (ok) return d;
    throw EDatabaseError(QStringLiteral("Ongeldige standaardwaarde '%1'").arg(expr));
}

} // namespace

// ---------------------------------------------------------------------------

TDataSet::TDataSet(TFbConnection &connection, QObject *parent)
    : QObject(parent), m_connection(&connection), m_autoTx(autoCommitTransaction(connection))
{
}

TDataSet::~TDataSet()
{
    // Sources and the master source hold plain pointers to this dataset, so both are told to
    // forget it. After that the statements are released ahead of the dataset's own transaction, in
    // which they may have run.
    for (TDataSource *s : m_sources)
        s->m_dataSet = nullptr;
    if (m_masterSource) std::erase(m_masterSource->m_details, this);
    m_writeStatements.clear();
    m_select.reset();
    m_ownTx.reset();
}

QString TDataSet::quoteIdentifier(const QString &name)
{
    return TUpdateResolver::quoteIdentifier(name);
}

// --- fields ----------------------------------------------------------------

TField *TDataSet::AddField(const TFieldDef &def)
{
    // Rows and m_edit are sized to the number of fields at opening, so a field added to an open
    // dataset would have no place in them.
    if (Active())
        throw EDatabaseError(QStringLiteral("Velden kunnen niet worden toegevoegd aan een geopende dataset"));
    if (def.FieldName.trimmed().isEmpty()) throw EDatabaseError(QStringLiteral("Veld zonder naam"));
    if (FindField(def.FieldName))
        throw EDatabaseError(QStringLiteral("Veld '%1' bestaat al").arg(def.FieldName));
    if (def.FieldKind == TFieldKind::fkLookup &&
        (!def.LookupDataSet || def.KeyFields.isEmpty() || def.LookupKeyFields.isEmpty() ||
         def.LookupResultField.isEmpty()))
        throw EDatabaseError(QStringLiteral("Opzoekveld '%1' is niet volledig opgegeven").arg(def.FieldName));
    auto f = std::make_unique<TField>(*this, def, int(m_fields.size()));
    TField *p = f.get();
    m_fields.push_back(std::move(f));
    m_fieldList.push_back(p);
    m_fieldsByName.insert(def.FieldName.toUpper(), p);
    // The name cache is emptied on each change of the field list, so it cannot answer from an
    // older one.
    m_fieldsAsAsked.clear();
    if (def.FieldKind == TFieldKind::fkData) m_declaredData = true;
    // Marks the border between declared fields and those buildFields makes from columns; closing
    // cuts m_fields back to this count.
    m_declaredCount = int(m_fields.size());
    return p;
}

TField *TDataSet::FindField(const QString &name) const
{
    // Handlers ask for the same few names row after row: those found are kept as asked.
    if (const auto it = m_fieldsAsAsked.constFind(name); it != m_fieldsAsAsked.constEnd()) return *it;
    // The full search ignores case and outer spaces, while the cache keeps the spelling asked for,
    // so " naam" and "NAAM" get an entry each. A miss is not cached.
    TField *f = m_fieldsByName.value(name.trimmed().toUpper(), nullptr);
    if (f) m_fieldsAsAsked.insert(name, f);
    return f;
}

TField *TDataSet::FieldByName(const QString &name) const
{
    TField *f = FindField(name);
    if (!f) throw EDatabaseError(QStringLiteral("%1: veld '%2' niet gevonden").arg(objectName(), name));
    return f;
}

QVariantList TDataSet::FieldValues(const QString &names) const
{
    QVariantList out;
    // The values come in the order of the names, and an unknown name throws through FieldByName.
    for (const QString &n : SplitFieldNames(names))
        out << FieldByName(n)->Value();
    return out;
}

// Ties the columns of the prepared select to fields: m_columnField[j] is the field index for
// column j, or -1 for a column that is not kept. With one declared calculated field at index 0 and
// columns A and B, the new fields get indexes 1 and 2, m_columnField is {1, 2}, and m_fieldList
// shows A, B and then the calculated one.
void TDataSet::buildFields(const TFbStatement &statement)
{
    const auto &cols = statement.columns();
    m_columnField.assign(cols.size(), -1);
    std::vector<bool> found(m_fields.size(), false);
    std::vector<TField *> autoFields;
    for (std::size_t j = 0; j < cols.size(); ++j) {
        const TFbColumn &c = cols[j];
        const QString name = c.alias.isEmpty() ? c.name : c.alias;
        TField *f = FindField(name);
        if (f && f->FieldKind != TFieldKind::fkData) continue;
        if (!f) {
            // Once a data field is declared the declared list is taken as complete, and other
            // columns are skipped instead of getting a field.
            if (m_declaredData) continue;
            TFieldDef def;
            def.FieldName = name;
            f = new TField(*this, def, int(m_fields.size()));
            m_fields.emplace_back(f);
            m_fieldsByName.insert(name.toUpper(), f);
            m_fieldsAsAsked.clear();
            autoFields.push_back(f);
            // found must grow together with m_fields, since it is read by field index just below.
            found.push_back(false);
        }
        // The first column of a name wins; a later one keeps -1 and so cannot overwrite its value.
        if (found[f->m_index]) continue; // a second column of the same name
        found[f->m_index] = true;
        m_columnField[j] = f->m_index;
        // The origin decides later which table and column a changed value is written to, and which
        // fields match the primary key.
        f->m_originTable = c.relation;
        f->m_originField = c.name;
        if (f->DataType == TFieldType::ftUnknown) f->DataType = fieldTypeOf(c);
        if (f->Size == 0 && f->DataType == TFieldType::ftString) f->Size = c.charLength;
    }
    if (!autoFields.empty()) {
        // Columns first, then the declared calculated and lookup fields.
        std::vector<TField *> list = autoFields;
        for (int i = 0; i < m_declaredCount; ++i)
            list.push_back(m_fields[i].get());
        m_fieldList = list;
    }
    // Fields made from columns are matched by their making; only declared ones can lack a column,
    // and a data field without one makes the opening fail.
    for (int i = 0; i < m_declaredCount; ++i) {
        TField *f = m_fields[i].get();
        if (f->FieldKind == TFieldKind::fkData && !found[i])
            throw EDatabaseError(
                QStringLiteral("%1: veld '%2' niet gevonden").arg(objectName(), f->FieldName));
        if (f->DataType == TFieldType::ftUnknown) f->DataType = TFieldType::ftString;
    }
    // The code that follows indexes values and m_assigned by field index, so both must match the
    // final number of fields.
    m_edit.values.assign(m_fields.size(), QVariant());
    m_edit.values.setPool(m_pool);
    m_assigned.assign(m_fields.size(), false);
}

// --- open and close ----------------------------------------------------------

void TDataSet::bindSelectParams(TFbStatement &) {}

void TDataSet::Open()
{
    if (Active()) return;
    viewChanged();
    // Undoes a half-finished opening on any exception. Fields made from columns are cut off, and
    // because the list and the name index hold plain pointers to them, both are built again from
    // the declared fields.
    auto failed = qScopeGuard([this] {
        closeCursor();
        clearRows();
        m_state = TDataSetState::dsInactive;
        m_fields.resize(m_declaredCount);
        m_fieldList.resize(0);
        m_fieldsByName.clear();
        m_fieldsAsAsked.clear();
        for (auto &f : m_fields) {
            m_fieldList.push_back(f.get());
            m_fieldsByName.insert(f->FieldName.toUpper(), f.get());
        }
    });
    beforeOpen();
    if (inMemory()) {
        for (auto &f : m_fields)
            if (f->DataType == TFieldType::ftUnknown) f->DataType = TFieldType::ftString;
        m_edit.values.assign(m_fields.size(), QVariant());
        m_edit.values.setPool(m_pool);
        m_assigned.assign(m_fields.size(), false);
        // Without a cursor there is nothing to fetch, and this stops the fetch loops at once.
        m_cursorDone = true;
        m_state = TDataSetState::dsBrowse;
        failed.dismiss();
        m_cur = -1;
        m_bof = m_eof = true;
        if (!ControlsDisabled()) {
            Q_EMIT stateChanged();
            for (TDataSource *s : m_sources)
                s->notifyState();
        }
        notifyDataSetChanged();
        return;
    }
    TFbTransaction &tr = Transaction();
    tr.ensureStarted();
    const QString sql = selectSQL();
    if (!m_select) m_select = std::make_unique<TFbStatement>(*m_connection);
    // A statement kept from an earlier opening is used again as long as its text is the same.
    if (!m_select->isPrepared() || m_preparedSQL != sql) {
        // Emptied first, so a prepare that fails does not leave the old text standing for the new
        // statement.
        m_preparedSQL.clear();
        m_select->prepare(tr, sql);
        m_preparedSQL = sql;
    }
    if (!m_select->hasCursor())
        throw EDatabaseError(QStringLiteral("%1: de opdracht geeft geen records").arg(objectName()));
    buildFields(*m_select);
    if (OnFieldsCreated) OnFieldsCreated(*this);
    // Set before the first rows are read, because calcRow and acceptsRow put back the state they
    // found when their handlers are done.
    m_state = TDataSetState::dsBrowse;
    ++m_disableCount; // no row signals while opening
    {
        auto enable = qScopeGuard([this] { --m_disableCount; });
        executeSelect();
        fetchRows(RowsetSize);
        // The filter may have refused the whole first window; this reads on until one row shows or
        // the cursor ends.
        ensureRow(0);
    }
    failed.dismiss();
    m_cur = m_view.empty() ? -1 : 0;
    m_bof = true;
    m_eof = m_view.empty();
    if (!ControlsDisabled()) {
        Q_EMIT stateChanged();
        for (TDataSource *s : m_sources)
            s->notifyState();
    }
    notifyDataSetChanged();
    if (AfterScroll) AfterScroll(*this);
}

// An edit in progress is dropped without Post, Cancel or their handlers. m_select stays prepared
// for the next Open, while caches that depend on the columns, the key or the table are emptied.
void TDataSet::Close()
{
    if (!Active()) return;
    closeCursor();
    clearRows();
    m_state = TDataSetState::dsInactive;
    m_modified = false;
    m_masterBound = false;
    m_boundMaster.clear();
    m_keyCache.clear();
    m_idByKey.clear();
    m_updateTableCache.clear();
    m_writeStatements.clear();
    // Fields made from the columns go with the dataset's closing.
    if (int(m_fields.size()) > m_declaredCount) {
        // The list and the name index point into m_fields, so they are emptied and filled again
        // after the cut.
        m_fields.resize(m_declaredCount);
        m_fieldList.clear();
        m_fieldsByName.clear();
        m_fieldsAsAsked.clear();
        for (auto &f : m_fields) {
            m_fieldList.push_back(f.get());
            m_fieldsByName.insert(f->FieldName.toUpper(), f.get());
        }
    }
    for (auto &f : m_fields) {
        // The next opening may run another select, so the origins are found anew by buildFields.
        f->m_originTable.clear();
        f->m_originField.clear();
    }
    if (!ControlsDisabled()) {
        Q_EMIT stateChanged();
        for (TDataSource *s : m_sources)
            s->notifyState();
    }
    notifyDataSetChanged();
}

void TDataSet::closeCursor()
{
    if (m_select && m_select->isCursorOpen()) m_select->closeCursor();
    // Marks the rows as read to the end, so that fetchRow does not run the select again by itself;
    // executeSelect takes the mark away.
    m_cursorDone = true;
}

// Binds and runs the prepared select without touching the rows held: callers clear them first, or
// skip what they already have.
void TDataSet::executeSelect()
{
    if (inMemory()) {
        m_cursorDone = true;
        return;
    }
    TFbTransaction &tr = Transaction();
    tr.ensureStarted();
    if (!m_select->isPrepared()) // the attachment was made anew
        m_select->prepare(tr, m_preparedSQL);
    m_select->clearParams();
    // The values are remembered at binding, so masterChanged can tell a real change of the master
    // from a mere notice.
    m_boundMaster = masterValues();
    m_masterBound = true;
    bindSelectParams(*m_select);
    m_select->execute(tr);
    m_cursorDone = false;
    m_cursorRows = 0;
}

// Sends no signal; callers tell the views when the new rows are in place. m_view points into
// m_rows and is emptied before it, and m_readRow is dropped because it may point at a row that is
// gone.
void TDataSet::clearRows()
{
    viewChanged();
    m_keyIndex = {};
    m_view.clear();
    m_rows.clear();
    m_pool = std::make_shared<TValuePool>(); // a record still held keeps the texts it names
    m_cur = -1;
    m_bof = m_eof = true;
    m_readRow = nullptr;
}

// --- fetching ----------------------------------------------------------------

bool TDataSet::fetchRow()
{
    // Reads one row to the end of m_rows and leaves m_view alone; whether the row is shown is for
    // fetchRows to decide. False means the cursor has ended.
    if (m_cursorDone) return false;
    if (!m_select->isCursorOpen()) {
        // The cursor went with the end of its transaction: run the select again and skip the
        // rows already read.
        executeSelect();
        // The skip goes by number: with 40 rows held, 40 fetches pass before the next one is kept.
        // A result that has become shorter ends the reading here.
        const int skip = int(m_rows.size());
        for (int i = 0; i < skip; ++i) {
            if (!m_select->fetch()) {
                m_cursorDone = true;
                return false;
            }
            ++m_cursorRows;
        }
    }
    if (!m_select->fetch()) {
        m_cursorDone = true;
        return false;
    }
    ++m_cursorRows;
    auto row = std::make_unique<Row>();
    row->values.assign(m_fields.size(), QVariant());
    row->values.setPool(m_pool);
    TFetchedValues fetched;
    for (std::size_t j = 0; j < m_columnField.size(); ++j) {
        const int idx = m_columnField[j];
        // A null column leaves the empty value set above, so it needs neither conversion nor a raw
        // copy.
        if (idx < 0 || m_select->isNull(int(j))) continue;
        const QVariant raw = m_select->value(int(j));
        QVariant held = raw;
        try {
            held = m_fields[idx]->Coerce(raw);
        } catch (const EDatabaseError &) {
            // kept as the engine gave it
        }
        row->values[idx] = held;
        // The raw value is kept only where the field's conversion changed it, so a row with plain
        // values carries no extra list. storedValue needs it to find the record again by exactly
        // what the engine gave.
        if (!heldAsFetched(held, raw)) fetched.emplace_back(idx, raw);
    }
    if (!fetched.empty()) row->fetched = std::make_shared<const TFetchedValues>(std::move(fetched));
    TBookmark id = 0;
    // Refresh fills m_idByKey from the rows it drops, so a record read again with the same key
    // gets its old id and bookmarks stay good. 0 stands for no id.
    if (!m_idByKey.isEmpty()) id = m_idByKey.value(keyString(*row), 0);
    row->id = id ? id : m_nextId++;
    calcRow(*row);
    m_rows.push_back(std::move(row));
    return true;
}

// Reads up to count rows and gives the number that passed the filter, so 0 does not mean that the
// cursor has ended; m_cursorDone tells that.
int TDataSet::fetchRows(int count)
{
    // A view or model may ask for more rows while it hears of these; it gets none until the
    // rows are in place.
    if (m_cursorDone || count <= 0 || m_fetching) return 0;
    m_fetching = true;
    auto done = qScopeGuard([this] { m_fetching = false; });
    std::vector<Row *> visible;
    // A fetch that fails part way still shows the rows read before it, then reports the error.
    std::exception_ptr error;
    // Collects in a local list, so m_view changes only after the reading is over and the views
    // have been told.
    const auto read = [&] {
        for (int i = 0; i < count; ++i) {
            if (!fetchRow()) break;
            Row *r = m_rows.back().get();
            if (acceptsRow(*r)) visible.push_back(r);
        }
    };
    try {
        if (FetchRunner)
            FetchRunner(read);
        else
            read();
    } catch (...) {
        error = std::current_exception();
    }
    if (!visible.empty()) {
        const int first = int(m_view.size());
        // With 50 rows in view and 20 accepted, the new rows are 50 up to and including 69.
        const int last = first + int(visible.size()) - 1;
        if (!ControlsDisabled()) Q_EMIT rowsAboutToBeInserted(first, last);
        m_view.insert(m_view.end(), visible.begin(), visible.end());
        // Released before the signal, so a listener may ask for more rows from inside it; by now
        // m_view is complete.
        m_fetching = false;
        if (!ControlsDisabled()) Q_EMIT rowsInserted(first, last);
    }
    if (error) std::rethrow_exception(error);
    return int(visible.size());
}

// Tells whether the view has this row, after reading as far as needed. The loop is there because a
// filter may refuse a whole window. Each round asks for the largest of RowsetSize, step and 1, so
// a RowsetSize of 0 still moves forward. During a fetch it answers from the rows in view.
bool TDataSet::ensureRow(int viewRow, int step)
{
    while (viewRow >= int(m_view.size()) && !m_cursorDone && !m_fetching)
        fetchRows(std::max({RowsetSize, step, 1}));
    return viewRow >= 0 && viewRow < int(m_view.size());
}

bool TDataSet::CanFetchMore() const
{
    return Active() && !m_cursorDone;
}

int TDataSet::FetchMore()
{
    int added = 0;
    // Goes on past windows in which the filter accepted nothing, so 0 means there is no more to
    // show or a fetch is already running.
    while (added == 0 && CanFetchMore() && !m_fetching)
        added = fetchRows(std::max(RowsetSize, 1));
    return added;
}

void TDataSet::FetchAll()
{
    // Every row in one go: listeners hear of one insert, not of one per window.
    while (CanFetchMore() && !m_fetching)
        fetchRows(std::numeric_limits<int>::max());
}

// --- rows and values -----------------------------------------------------------

TDataSet::Row *TDataSet::rowAt(int viewRow) const
{
    if (viewRow < 0 || viewRow >= int(m_view.size())) return nullptr;
    // During an edit or insert the current row is read from m_edit, so views and handlers see what
    // was typed while the row in m_view keeps the stored values for FieldOldValue and the write.
    if (viewRow == m_cur && (m_state == TDataSetState::dsEdit || m_state == TDataSetState::dsInsert))
        return const_cast<Row *>(&m_edit);
    return m_view[viewRow];
}

TDataSet::Row *TDataSet::activeRow() const
{
    // A row put forward by a handler call, a search or readingRow goes before the current one.
    if (m_readRow) return m_readRow;
    return rowAt(m_cur);
}

QVariant TDataSet::FieldValue(const TField *field) const
{
    // Lookup values are not kept in the row but fetched at each reading, so they follow the other
    // dataset.
    if (field->FieldKind == TFieldKind::fkLookup) return lookupValue(field);
    const Row *r = activeRow();
    if (!r || field->m_index >= int(r->values.size())) return {};
    return r->values[field->m_index];
}

QVariant TDataSet::FieldOldValue(const TField *field) const
{
    // While m_readRow stands in for the current row there is no separate old value, and the plain
    // value is given.
    if (m_readRow || m_cur < 0) return FieldValue(field);
    // A record not yet posted has no stored values.
    if (m_state == TDataSetState::dsInsert) return {};
    const Row *r = m_view[m_cur];
    if (field->FieldKind == TFieldKind::fkLookup || field->m_index >= int(r->values.size()))
        return FieldValue(field);
    return r->values[field->m_index];
}

// Takes a value into the working copy, or into the row being calculated. Nothing reaches the
// database or the stored row before Post.
void TDataSet::SetFieldValue(TField *field, const QVariant &value)
{
    checkActive();
    // While calculating, the value goes straight into the row at hand, without marks, OnChange or
    // signals, so filling calculated fields does not make the record count as modified.
    if (m_state == TDataSetState::dsCalcFields) {
        if (field->FieldKind != TFieldKind::fkCalculated)
            throw EDatabaseError(QStringLiteral("Veld '%1' kan niet worden gewijzigd tijdens het berekenen")
                                     .arg(field->DisplayName()));
        m_readRow->values[field->m_index] = field->Coerce(value);
        return;
    }
    if (field->FieldKind == TFieldKind::fkLookup)
        throw EDatabaseError(QStringLiteral("Veld '%1' kan niet gewijzigd worden").arg(field->DisplayName()));
    if (m_state != TDataSetState::dsEdit && m_state != TDataSetState::dsInsert)
        throw EDatabaseError(
            QStringLiteral("%1: dataset is niet in bewerk- of invoegmodus").arg(objectName()));
    // ReadOnly is checked for data fields only; a calculated field can be set during an edit but
    // is neither marked as assigned nor makes the record modified.
    if (field->FieldKind == TFieldKind::fkData && field->ReadOnly)
        throw EDatabaseError(QStringLiteral("Veld '%1' kan niet gewijzigd worden").arg(field->DisplayName()));
    m_edit.values[field->m_index] = field->Coerce(value);
    if (field->FieldKind == TFieldKind::fkData) {
        // Assigned fields are the ones a generated statement may write; m_modified decides whether
        // CheckBrowseMode posts or cancels.
        m_assigned[field->m_index] = true;
        m_modified = true;
    }
    // The handler runs before the recalculation and the signals, so what it sets in other fields
    // is already in the row when these follow.
    if (field->OnChange) field->OnChange(*field);
    if (AutoCalcFields && field->FieldKind == TFieldKind::fkData) calcRow(m_edit);
    if (!ControlsDisabled()) {
        Q_EMIT fieldChanged(field);
        Q_EMIT rowChanged(m_cur);
        for (TDataSource *s : m_sources)
            s->notifyData(field);
    }
}

QVariant TDataSet::lookupValue(const TField *field) const
{
    TDataSet *other = field->LookupDataSet;
    if (!other || !other->Active()) return {};
    QVariantList keys;
    for (const QString &k : SplitFieldNames(field->KeyFields)) {
        const QVariant v = FieldByName(k)->Value();
        // One empty key field means no match, and the other dataset is not searched.
        if (isNullValue(v)) return {};
        keys << v;
    }
    // A single key goes as a bare value and several as a list, the two forms that Lookup takes.
    return other->Lookup(field->LookupKeyFields, keys.size() == 1 ? keys.first() : QVariant(keys),
                         field->LookupResultField);
}

// Runs read with the fields looking at the given row and then puts back the former m_readRow, also
// after a throw, so calls may be nested. A row outside the view gives a default-made result, such
// as an empty text.
template <class F> auto TDataSet::readingRow(int row, F read) const
{
    Row *r = rowAt(row);
    if (!r) return decltype(read()){};
    Row *prev = m_readRow;
    m_readRow = r;
    auto restore = qScopeGuard([&] { m_readRow = prev; });
    return read();
}

QVariant TDataSet::RowValue(int row, const TField *field) const
{
    return readingRow(row, [&] { return field->Value(); });
}

QString TDataSet::RowDisplayText(int row, const TField *field) const
{
    return readingRow(row, [&] { return field->DisplayText(); });
}

QString TDataSet::RowEditText(int row, const TField *field) const
{
    return readingRow(row, [&] {
        QString text = field->TextOf(field->Value(), false);
        // The handler comes last and may replace the text; false asks for the text to edit, not
        // the one to display.
        if (field->OnGetText) field->OnGetText(const_cast<TField &>(*field), text, false);
        return text;
    });
}

// Puts values read elsewhere into a row as if this dataset had fetched them: no signal, no
// modified mark, and the raw value noted where the conversion changed it. Fields of another
// dataset and fields that are not data are skipped.
void TDataSet::StoreFetchedValues(int row, const std::vector<std::pair<const TField *, QVariant>> &values)
{
    if (row < 0 || row >= int(m_view.size())) return;
    viewChanged();
    const auto store = [&](Row &r) {
        for (const auto &[field, raw] : values) {
            if (!field || &field->DataSet() != this || field->FieldKind != TFieldKind::fkData) continue;
            const int idx = field->m_index;
            QVariant held = raw;
            if (!isNullValue(raw)) {
                try {
                    held = m_fields[idx]->Coerce(raw);
                } catch (const EDatabaseError &) {
                    // kept as given
                }
            }
            r.values[idx] = isNullValue(raw) ? QVariant() : held;
            noteFetched(r, idx, raw);
        }
        calcRow(r);
    };
    Row *stored = m_view[row];
    store(*stored);
    // Post copies m_edit over the stored row, so the working copy must get the new values too or
    // it would bring the old ones back. A pending row has no stored record behind it and its copy
    // is left alone.
    if (row == m_cur && (m_state == TDataSetState::dsEdit || m_state == TDataSetState::dsInsert) &&
        !stored->pending)
        store(m_edit);
}

// Empties the calculated fields and has OnCalcFields fill them. Without the emptying, a field the
// handler skips would keep the result of earlier values.
void TDataSet::calcRow(Row &row)
{
    bool any = false;
    for (auto &f : m_fields) {
        if (f->FieldKind == TFieldKind::fkCalculated) {
            row.values[f->m_index] = QVariant();
            any = true;
        }
    }
    if (!any || !OnCalcFields) return;
    // Both row and state are put back afterwards, because a calculation can start in the middle of
    // an edit, a fetch or another row's reading.
    Row *prevRow = m_readRow;
    const TDataSetState prevState = m_state;
    m_readRow = &row;
    m_state = TDataSetState::dsCalcFields;
    auto restore = qScopeGuard([&] {
        m_readRow = prevRow;
        m_state = prevState;
    });
    OnCalcFields(*this);
}

// Decides whether a row belongs in m_view. A pending row always does, since a record being typed
// must not vanish because its values do not fit the filter yet.
bool TDataSet::acceptsRow(Row &row)
{
    if (!m_filtered || !m_filter || row.pending) return true;
    Row *prevRow = m_readRow;
    const TDataSetState prevState = m_state;
    m_readRow = &row;
    m_state = TDataSetState::dsFilter;
    auto restore = qScopeGuard([&] {
        m_readRow = prevRow;
        m_state = prevState;
    });
    return m_filter(*this);
}

// --- state -------------------------------------------------------------------

void TDataSet::checkActive() const
{
    if (!Active()) throw EDatabaseError(QStringLiteral("%1: dataset is gesloten").arg(objectName()));
}

bool TDataSet::IsEmpty()
{
    if (!Active()) return true;
    // Even an open dataset with no visible row may have more to read, so one row is tried for
    // before the answer.
    ensureRow(0);
    return m_view.empty();
}

bool TDataSet::CanModify() const
{
    return Active() && !ReadOnly;
}

void TDataSet::setState(TDataSetState state)
{
    if (m_state == state) return;
    // An edit may change any value of the row, an insert adds one.
    viewChanged();
    m_state = state;
    if (!ControlsDisabled()) {
        Q_EMIT stateChanged();
        for (TDataSource *s : m_sources)
            s->notifyState();
    }
}

// Ends an edit before the dataset moves, searches or reads again: a changed record is posted, an
// untouched edit or new record is cancelled. Post may throw, and then the caller's move does not
// take place.
void TDataSet::CheckBrowseMode()
{
    checkActive();
    if (m_state == TDataSetState::dsEdit || m_state == TDataSetState::dsInsert) {
        if (m_modified)
            Post();
        else
            Cancel();
    }
}

void TDataSet::notifyDataSetChanged()
{
    // A null field in notifyData speaks of the whole record, where SetFieldValue names the one
    // field that changed.
    if (ControlsDisabled()) return;
    Q_EMIT dataSetChanged();
    Q_EMIT currentRowChanged(m_cur);
    for (TDataSource *s : m_sources)
        s->notifyData(nullptr);
}

void TDataSet::notifyRowChanged(int row)
{
    if (ControlsDisabled() || row < 0) return;
    Q_EMIT rowChanged(row);
    // Data sources follow the current record only, so a change in another row is of no concern to
    // them.
    if (row == m_cur)
        for (TDataSource *s : m_sources)
            s->notifyData(nullptr);
}

void TDataSet::DisableControls()
{
    // Calls are counted, so each needs its own EnableControls; signals come back when the count is
    // 0 again.
    ++m_disableCount;
}

void TDataSet::EnableControls()
{
    // A call without a matching DisableControls is ignored, so the count cannot fall below 0.
    if (m_disableCount == 0) return;
    if (--m_disableCount == 0) {
        // Signals held back are not sent later one by one; one notice of the state and one of the
        // whole dataset take their place.
        Q_EMIT stateChanged();
        for (TDataSource *s : m_sources)
            s->notifyState();
        notifyDataSetChanged();
    }
}

// --- editing -------------------------------------------------------------------

void TDataSet::beginInsertAt(int viewRow)
{
    // Adds an empty pending row at a place in the view and makes it current. In m_rows it goes in
    // front of the row it precedes in the view, so that rebuildView puts it in the same place;
    // past the last visible row it goes to the end.
    auto row = std::make_unique<Row>();
    row->id = m_nextId++;
    row->pending = true;
    row->values.assign(m_fields.size(), QVariant());
    row->values.setPool(m_pool);
    Row *p = row.get();
    auto pos = m_rows.end();
    if (viewRow < int(m_view.size())) {
        Row *before = m_view[viewRow];
        pos = std::find_if(m_rows.begin(), m_rows.end(), [&](const auto &r) { return r.get() == before; });
    }
    if (!ControlsDisabled()) Q_EMIT rowsAboutToBeInserted(viewRow, viewRow);
    viewChanged();
    m_rows.insert(pos, std::move(row));
    m_view.insert(m_view.begin() + viewRow, p);
    m_cur = viewRow;
    // The row in the view stays empty while typing goes on in the copy; Post writes the copy over
    // it.
    m_edit = *p;
    m_assigned.assign(m_fields.size(), false);
    if (!ControlsDisabled()) Q_EMIT rowsInserted(viewRow, viewRow);
}

// Takes a row out of the view. With dropRow it is destroyed as well; without it the row stays in
// m_rows and can come back when the filter changes. m_cur is left as it was, and the callers set
// it right afterwards.
void TDataSet::removeViewRow(int viewRow, bool dropRow)
{
    if (!ControlsDisabled()) Q_EMIT rowAboutToBeRemoved(viewRow);
    Row *r = m_view[viewRow];
    viewChanged();
    m_view.erase(m_view.begin() + viewRow);
    if (dropRow) std::erase_if(m_rows, [&](const auto &p) { return p.get() == r; });
    if (!ControlsDisabled()) Q_EMIT rowRemoved(viewRow);
}

// Writes into m_edit directly and not through SetFieldValue, so defaults fire no OnChange and do
// not make the record modified, yet are marked as assigned and so go into the insert.
void TDataSet::applyDefaults()
{
    for (auto &f : m_fields) {
        if (f->FieldKind != TFieldKind::fkData || f->DefaultExpression.trimmed().isEmpty()) continue;
        const QVariant v = parseDefaultExpression(f->DefaultExpression);
        if (isNullValue(v)) continue;
        m_edit.values[f->m_index] = f->Coerce(v);
        m_assigned[f->m_index] = true;
    }
    // A new detail record belongs to the master's current record.
    if (m_masterSource && !m_detailFields.isEmpty()) {
        // Comes after the defaults, so a link value wins over a default for the same field. Detail
        // field i gets master value i; an empty master value leaves the field as it is.
        const QVariantList vals = masterValues();
        for (int i = 0; i < m_detailFields.size() && i < vals.size(); ++i) {
            TField *f = FindField(m_detailFields[i]);
            if (f && f->FieldKind == TFieldKind::fkData && !isNullValue(vals[i])) {
                m_edit.values[f->m_index] = f->Coerce(vals[i]);
                m_assigned[f->m_index] = true;
            }
        }
    }
}

void TDataSet::Insert()
{
    doInsert(false);
}

void TDataSet::Append()
{
    doInsert(true);
}

// Insert and Append differ only in the place of the new row. An edit in progress is ended first,
// and an error in the defaults or in OnNewRecord takes the new row away again.
void TDataSet::doInsert(bool append)
{
    checkActive();
    CheckBrowseMode();
    if (!CanModify())
        throw EDatabaseError(QStringLiteral("%1: dataset kan niet gewijzigd worden").arg(objectName()));
    if (BeforeInsert) BeforeInsert(*this);
    const int prev = m_cur;
    if (append) FetchAll(); // the new record goes after the last one
    // With no current row m_cur is -1, and the new row goes to place 0.
    beginInsertAt(append ? int(m_view.size()) : std::max(m_cur, 0));
    // Set directly and not by setState, so listeners hear of the insert only after the defaults
    // are in.
    m_state = TDataSetState::dsInsert;
    try {
        applyDefaults();
        if (OnNewRecord) OnNewRecord(*this);
    } catch (...) {
        m_state = TDataSetState::dsBrowse;
        removeViewRow(m_cur, true);
        // The former row is current again, limited to the rows that exist; an empty view gives -1.
        m_cur = m_view.empty() ? -1 : std::clamp(prev, 0, int(m_view.size()) - 1);
        throw;
    }
    // What OnNewRecord filled in does not count as typed, so leaving the new record untouched
    // cancels it instead of posting it.
    m_modified = false;
    calcRow(m_edit);
    m_bof = m_eof = false;
    if (!ControlsDisabled()) {
        Q_EMIT stateChanged();
        for (TDataSource *s : m_sources)
            s->notifyState();
    }
    notifyRowChanged(m_cur);
    if (AfterInsert) AfterInsert(*this);
    finishScroll(true);
}

void TDataSet::Edit()
{
    checkActive();
    // An edit or insert already going on is continued, so handlers may call Edit freely without
    // losing typed values.
    if (m_state == TDataSetState::dsEdit || m_state == TDataSetState::dsInsert) return;
    if (IsEmpty()) {
        Insert();
        return;
    }
    if (!CanModify())
        throw EDatabaseError(QStringLiteral("%1: dataset kan niet gewijzigd worden").arg(objectName()));
    if (BeforeEdit) BeforeEdit(*this);
    // The copy is made after BeforeEdit, so it has what that handler changed in the row.
    m_edit = *m_view[m_cur];
    m_assigned.assign(m_fields.size(), false);
    m_modified = false;
    setState(TDataSetState::dsEdit);
    notifyRowChanged(m_cur);
    if (AfterEdit) AfterEdit(*this);
}

// Drops the edit without touching the database; in browse mode it does nothing. After an edit the
// stored row shows again by itself, because rowAt stops giving m_edit once the state is dsBrowse.
void TDataSet::Cancel()
{
    checkActive();
    if (m_state == TDataSetState::dsEdit) {
        if (BeforeCancel) BeforeCancel(*this);
        m_modified = false;
        setState(TDataSetState::dsBrowse);
        notifyRowChanged(m_cur);
        if (AfterCancel) AfterCancel(*this);
    } else if (m_state == TDataSetState::dsInsert) {
        if (BeforeCancel) BeforeCancel(*this);
        const int at = m_cur;
        m_modified = false;
        // The state changes before the row goes, so listeners to the removal do not take m_edit
        // for the row that moves into its place.
        m_state = TDataSetState::dsBrowse;
        removeViewRow(at, true);
        // The next row takes the place of the cancelled one. If the cancelled row was the last, at
        // 3 with three rows left, the current row becomes 2.
        m_cur = m_view.empty() ? -1 : std::min(at, int(m_view.size()) - 1);
        m_eof = m_view.empty();
        if (!ControlsDisabled()) {
            Q_EMIT stateChanged();
            for (TDataSource *s : m_sources)
                s->notifyState();
            Q_EMIT currentRowChanged(m_cur);
            for (TDataSource *s : m_sources)
                s->notifyData(nullptr);
        }
        if (AfterCancel) AfterCancel(*this);
    }
}

// Writes the edit to the database and then takes the working copy over into the stored row. In
// browse mode it does nothing. If the write throws, the dataset stays in edit or insert, so the
// values can be corrected and posted again.
void TDataSet::Post()
{
    checkActive();
    if (m_state != TDataSetState::dsEdit && m_state != TDataSetState::dsInsert) return;
    if (BeforePost) BeforePost(*this);
    // A handler may end the edit: then there is nothing left to post.
    if (!runWithRetry(
            *this, OnPostError, [this] { internalPost(); },
            [this] { return m_state == TDataSetState::dsEdit || m_state == TDataSetState::dsInsert; }))
        return;
    // Looked up only now, since the handlers that ran before may have changed the view.
    Row *row = m_view[m_cur];
    const TBookmark id = row->id;
    *row = m_edit;
    row->id = id;
    // From here on the row counts as a record: RecordCount includes it, and the filter applies to
    // it.
    row->pending = false;
    // The write may have brought back other values from the table, so the calculated fields are
    // made again.
    calcRow(*row);
    m_modified = false;
    setState(TDataSetState::dsBrowse);
    // A posted record that does not fit the filter leaves the view but stays in m_rows. The next
    // row then becomes current, or the new last one.
    if (m_filtered && !acceptsRow(*row)) {
        removeViewRow(m_cur, false);
        if (m_cur >= int(m_view.size())) m_cur = int(m_view.size()) - 1;
        if (!ControlsDisabled()) {
            Q_EMIT currentRowChanged(m_cur);
            for (TDataSource *s : m_sources)
                s->notifyData(nullptr);
        }
    } else {
        notifyRowChanged(m_cur);
    }
    if (AfterPost) AfterPost(*this);
}

void TDataSet::Delete()
{
    checkActive();
    // A new record has nothing in the database yet, so deleting it is cancelling it.
    if (m_state == TDataSetState::dsInsert) {
        Cancel();
        return;
    }
    if (IsEmpty())
        throw EDatabaseError(
            QStringLiteral("%1: kan niet verwijderen uit een lege dataset").arg(objectName()));
    if (!CanModify())
        throw EDatabaseError(QStringLiteral("%1: dataset kan niet gewijzigd worden").arg(objectName()));
    if (BeforeDelete) BeforeDelete(*this);
    // Returns only after a successful delete; a failure leaves by exception, so the row below is
    // not removed from the view without being deleted in the database.
    runWithRetry(*this, OnDeleteError, [this] { internalDelete(); });
    const int at = m_cur;
    m_modified = false;
    if (m_state == TDataSetState::dsEdit) setState(TDataSetState::dsBrowse);
    removeViewRow(at, true);
    // The row after the deleted one may not have been read yet. Fetching it first lets it become
    // current; otherwise deleting the last row read would step back although more rows follow.
    ensureRow(at);
    m_cur = m_view.empty() ? -1 : std::min(at, int(m_view.size()) - 1);
    m_eof = m_view.empty();
    m_bof = m_cur <= 0;
    if (!ControlsDisabled()) {
        Q_EMIT currentRowChanged(m_cur);
        for (TDataSource *s : m_sources)
            s->notifyData(nullptr);
    }
    if (AfterDelete) AfterDelete(*this);
    if (AfterScroll) AfterScroll(*this);
}

// --- writing -------------------------------------------------------------------

TFbTransaction &TDataSet::Transaction() const
{
    // Asked anew for each use, so a change of mode takes effect at the next statement.
    switch (m_txMode) {
    case TTransactionMode::tmOwn:
        return *m_ownTx;
    case TTransactionMode::tmGiven:
        return *m_givenTx;
    case TTransactionMode::tmAutoCommit:
        break;
    }
    return *m_autoTx;
}

void TDataSet::SetTransaction(TFbTransaction *transaction)
{
    if (transaction && &transaction->connection() != m_connection)
        throw EDatabaseError(
            QStringLiteral("%1: transactie hoort bij een andere verbinding").arg(objectName()));
    // A null transaction brings the dataset back to the shared auto-commit one.
    m_givenTx = transaction;
    m_txMode = transaction ? TTransactionMode::tmGiven : TTransactionMode::tmAutoCommit;
}

void TDataSet::UseOwnTransaction(TFbTransactionOptions options)
{
    if (!m_ownTx)
        m_ownTx = std::make_unique<TFbTransaction>(*m_connection, options);
    else if (!m_ownTx->isActive())
        m_ownTx->setOptions(options);
    m_txMode = TTransactionMode::tmOwn;
}

void TDataSet::runWrite(const std::function<void()> &write)
{
    // A post or delete lasts as a whole or not at all: committed at once on the auto-commit
    // transaction, else behind a savepoint in the dataset's transaction.
    TFbTransactionScope scope(Transaction(), m_txMode == TTransactionMode::tmAutoCommit
                                                 ? TFbTransactionScope::Kind::Retaining
                                                 : TFbTransactionScope::Kind::Savepoint);
    // An exception from write skips the commit, so the steps done inside it, such as the insert
    // and the reading back, are not kept separately.
    write();
    scope.commit();
}

// Gives a prepared statement for the text, made once and kept for later posts. The reference is
// meant for use at once: a later call with a new text may remove the statement it points to.
TFbStatement &TDataSet::writeStatement(const QString &sql)
{
    for (auto &e : m_writeStatements) {
        if (e.first == sql) {
            if (!e.second->isPrepared()) // the attachment was made anew
                e.second->prepare(Transaction(), sql);
            return *e.second;
        }
    }
    auto st = std::make_unique<TFbStatement>(*m_connection);
    st->prepare(Transaction(), sql);
    // At most 32 statements are kept; the 33rd text pushes out the one that was prepared first.
    if (m_writeStatements.size() >= 32) m_writeStatements.erase(m_writeStatements.begin());
    m_writeStatements.emplace_back(sql, std::move(st));
    return *m_writeStatements.back().second;
}

// Finds the table's name as the database spells it. An exact match wins; otherwise a single match
// without regard to case is taken, so klant gives KLANT. With both Klant and KLANT present, klant
// is ambiguous and gives an empty text.
QString TDataSet::resolveTableName(const QString &table)
{
    TFbTransaction &tr = Transaction();
    tr.ensureStarted();
    TFbStatement st(*m_connection);
    st.prepare(tr,
               QStringLiteral("SELECT TRIM(RDB$RELATION_NAME) FROM RDB$RELATIONS "
                              "WHERE UPPER(TRIM(RDB$RELATION_NAME)) = UPPER(CAST(:NAME AS VARCHAR(63)))"));
    st.setParam(QStringLiteral("NAME"), table.trimmed());
    st.execute(tr);
    QStringList names;
    while (st.fetch())
        names << st.value(0).toString();
    if (names.contains(table.trimmed())) return table.trimmed();
    return names.size() == 1 ? names.first() : QString();
}

// Gives the key's columns in key order, or an empty list for a table without a primary key. The
// name must be spelled as in the system tables, which is why updateTableName resolves it first.
QStringList TDataSet::primaryKeyOf(const QString &table)
{
    TFbTransaction &tr = Transaction();
    tr.ensureStarted();
    TFbStatement st(*m_connection);
    st.prepare(tr, QStringLiteral(
                       "SELECT TRIM(S.RDB$FIELD_NAME) FROM RDB$RELATION_CONSTRAINTS RC "
                       "JOIN RDB$INDEX_SEGMENTS S ON S.RDB$INDEX_NAME = RC.RDB$INDEX_NAME "
                       "WHERE RC.RDB$RELATION_NAME = :TABLE_NAME AND RC.RDB$CONSTRAINT_TYPE = 'PRIMARY KEY' "
                       "ORDER BY S.RDB$FIELD_POSITION"));
    st.setParam(QStringLiteral("TABLE_NAME"), table);
    st.execute(tr);
    QStringList cols;
    while (st.fetch())
        cols << st.value(0).toString();
    return cols;
}

QString TDataSet::updateTableName()
{
    if (!m_updateTableCache.isEmpty()) return m_updateTableCache;
    if (!UpdateTable.trimmed().isEmpty()) {
        const QString resolved = resolveTableName(UpdateTable);
        // A name that could not be resolved is used as given, so the error comes from the write
        // itself.
        m_updateTableCache = resolved.isEmpty() ? UpdateTable.trimmed() : resolved;
    } else {
        // Without a named table, the first kept column that comes from a table decides. In a join
        // that is the table of the first such column in the select.
        for (std::size_t j = 0; j < m_columnField.size(); ++j) {
            const int idx = m_columnField[j];
            if (idx >= 0 && !m_fields[idx]->m_originTable.isEmpty()) {
                m_updateTableCache = m_fields[idx]->m_originTable;
                break;
            }
        }
    }
    return m_updateTableCache;
}

// Looks for the key in three places and takes the first that gives something: the KeyFields text,
// the data fields marked InKey, and the primary key of the table written to. The result is kept
// until Close.
QStringList TDataSet::keyFieldNames()
{
    if (!m_keyCache.isEmpty()) return m_keyCache;
    QStringList keys = SplitFieldNames(KeyFields);
    if (keys.isEmpty())
        for (TField *f : m_fieldList)
            if (f->InKey && f->FieldKind == TFieldKind::fkData) keys << f->FieldName;
    if (keys.isEmpty()) {
        const QString table = updateTableName();
        if (!table.isEmpty()) {
            for (const QString &col : primaryKeyOf(table)) {
                TField *match = nullptr;
                for (auto &f : m_fields)
                    if (f->m_originTable == table && f->m_originField == col) match = f.get();
                // Half a key could point at several records, so one key column missing from the
                // select drops the whole primary key.
                if (!match) {
                    keys.clear();
                    break;
                }
                keys << match->FieldName;
            }
        }
    }
    // Called for its exception: a key name without a field is reported here and not halfway
    // through a write.
    for (const QString &k : keys)
        FieldByName(k);
    m_keyCache = keys;
    return keys;
}

// Makes one text of the key values, to compare rows before and after Refresh. It reads m_keyCache
// and so needs keyFieldNames to have run. A control character stands for null, to keep it apart
// from empty text, and another separates the parts, so that a, bc differs from ab, c.
QString TDataSet::keyString(const Row &row)
{
    QStringList parts;
    for (const QString &k : m_keyCache) {
        const TField *f = FindField(k);
        if (!f) return {};
        const QVariant &v = row.values[f->m_index];
        parts << (isNullValue(v) ? QStringLiteral("\x01") : v.toString());
    }
    return parts.join(QChar(0x1f));
}

void TDataSet::internalPost()
{
    const bool inserting = m_state == TDataSetState::dsInsert;
    TField *generated = nullptr;
    // The generator fills the field named in AutoIncField or else the only key field. With a key
    // of several fields and no AutoIncField nothing is generated.
    if (inserting && !GeneratorName.trimmed().isEmpty()) {
        if (!AutoIncField.isEmpty()) {
            generated = FieldByName(AutoIncField);
        } else {
            const QStringList keys = keyFieldNames();
            if (keys.size() == 1) generated = FieldByName(keys.first());
        }
    }
    // Checked before the transaction is touched. Read-only and auto-increment fields are left out,
    // as is the generated one, whose value is drawn only during the write.
    for (auto &f : m_fields) {
        if (f->FieldKind == TFieldKind::fkData && f->Required && !f->ReadOnly && !f->AutoIncrement &&
            f.get() != generated && isNullValue(m_edit.values[f->m_index]))
            throw EDatabaseError(QStringLiteral("Veld '%1' moet een waarde hebben").arg(f->DisplayName()));
    }
    if (inMemory()) return;
    runWrite([&] {
        // A key already filled in is kept. The number drawn goes into m_edit, so a second try
        // after an error uses the same number instead of drawing another.
        if (generated && isNullValue(m_edit.values[generated->m_index])) {
            const qint64 v = m_connection->genId(Transaction(), GeneratorName.trimmed());
            m_edit.values[generated->m_index] = generated->Coerce(QVariant::fromValue<qlonglong>(v));
            m_assigned[generated->m_index] = true;
        }
        const QString given = inserting ? InsertSQL : ModifySQL;
        if (!given.trimmed().isEmpty())
            writeGiven(given, inserting);
        else
            writeGenerated(inserting);
        // Runs within the same unit as the write, so a failing refresh leaves by exception before
        // the commit.
        if (!RefreshSQL.trimmed().isEmpty()) refreshPostedRow();
    });
}

QVariant TDataSet::storedValue(const Row &row, int index)
{
    // The raw value goes first where the field holds a converted one, because the database must be
    // asked for the record by the value it gave. A field without an entry holds it unchanged.
    if (row.fetched)
        for (const auto &[i, raw] : *row.fetched)
            if (i == index) return raw;
    return row.values[index];
}

// Records what the database holds for one field: an entry where it differs from the value in the
// row, none where it does not, so an outdated entry goes away.
void TDataSet::noteFetched(Row &row, int index, const QVariant &raw)
{
    const bool asIs = isNullValue(raw) || heldAsFetched(row.values[index], raw);
    if (asIs && !row.fetched) return;
    // A new list is built instead of changing the old one, because a copied row, such as m_edit,
    // shares the list with the row it came from.
    TFetchedValues fetched;
    if (row.fetched)
        for (const auto &e : *row.fetched)
            if (e.first != index) fetched.push_back(e);
    if (!asIs) fetched.emplace_back(index, raw);
    row.fetched = fetched.empty() ? nullptr : std::make_shared<const TFetchedValues>(std::move(fetched));
}

std::vector<TResolverColumn> TDataSet::resolverColumns(const QString &table, const Row &current,
                                                       const Row *old) const
{
    // Assignment marks belong to m_edit alone. For another row, as in a delete, no column is
    // passed on as changed.
    const bool editing = &current == &m_edit;
    std::vector<TResolverColumn> columns;
    for (auto &f : m_fields) {
        // Columns that a join takes from other tables, and expressions without a column of their
        // own, stay out of the write.
        if (f->FieldKind != TFieldKind::fkData || f->m_originTable != table || f->m_originField.isEmpty())
            continue;
        const int i = f->m_index;
        columns.push_back({f->m_originField, current.values[i], old ? old->values[i] : QVariant(),
                           old ? storedValue(*old, i) : QVariant(), editing && f->InUpdate && m_assigned[i],
                           f->AutoIncrement, f->IsBlob()});
    }
    return columns;
}

std::vector<TResolverKey> TDataSet::resolverKeys(const QString &table, const Row &row)
{
    std::vector<TResolverKey> keys;
    for (const QString &k : keyFieldNames()) {
        const TField *f = FieldByName(k);
        const bool ofTable = f->FieldKind == TFieldKind::fkData && f->m_originTable == table;
        // A key field from another table is passed on with an empty column name. The value is the
        // stored one, so a record whose key was edited is still found under its old key.
        keys.push_back({k, ofTable ? f->m_originField : QString(), storedValue(row, f->m_index)});
    }
    return keys;
}

// Has the resolver make the insert or update, runs it, and brings m_edit in line with what the
// table now holds. The stored row in m_view is only read here; Post changes it later.
void TDataSet::writeGenerated(bool inserting)
{
    const QString table = updateTableName();
    if (table.isEmpty())
        throw EDatabaseError(
            QStringLiteral("%1: geen tabel om de gegevens in te schrijven").arg(objectName()));
    const TUpdateResolver resolver(objectName(), table);
    const Row *old = inserting ? nullptr : m_view[m_cur];
    const std::vector<TResolverColumn> columns = resolverColumns(table, m_edit, old);
    const TResolverStatement write = inserting ? resolver.insertStatement(columns)
                                               : resolver.updateStatement(columns, resolverKeys(table, *old));
    // An empty statement means there is nothing to write, and the post goes through without one.
    if (write.sql.isEmpty()) return;
    const auto readBack = resolver.execute(writeStatement(write.sql), Transaction(), write);
    // The row now holds what was written, and what the table made of it where it was read back.
    for (const TResolverColumn &c : columns) {
        // For fields that were written, the raw value from before the edit no longer holds. Noting
        // the new value as its own raw value removes that entry.
        if (!c.changed || (old && sameValue(c.value, c.oldValue))) continue;
        for (auto &f : m_fields)
            if (f->FieldKind == TFieldKind::fkData && f->m_originTable == table &&
                f->m_originField == c.column)
                noteFetched(m_edit, f->m_index, m_edit.values[f->m_index]);
    }
    // Comes after the loop above, because values read back are the final ones and may differ from
    // what was sent.
    for (const auto &[column, value] : readBack) {
        for (auto &f : m_fields) {
            if (f->FieldKind != TFieldKind::fkData || f->m_originTable != table || f->m_originField != column)
                continue;
            try {
                m_edit.values[f->m_index] = f->Coerce(value);
            } catch (const EDatabaseError &) {
                m_edit.values[f->m_index] = value;
            }
            noteFetched(m_edit, f->m_index, value);
        }
    }
}

// Fills parameters by name. OLD_ID takes field ID from the old row, NEW_ID and plain ID take it
// from the new one. A field that is itself called OLD_ID goes before the prefix rule and is read
// from the new row. Lookup fields are bound as null, and a name without a field throws.
void TDataSet::bindUpdateParams(TFbStatement &statement, const Row &newValues, const Row &oldValues)
{
    for (const QString &name : statement.uniqueParamNames()) {
        const QString up = name.toUpper();
        const Row *src = &newValues;
        QString fieldName = name;
        if (up.startsWith(QLatin1String("NEW_")) && !FindField(name)) {
            fieldName = name.mid(4);
        } else if (up.startsWith(QLatin1String("OLD_")) && !FindField(name)) {
            fieldName = name.mid(4);
            src = &oldValues;
        }
        TField *f = FindField(fieldName);
        if (!f)
            throw EDatabaseError(
                QStringLiteral("%1: parameter '%2' hoort bij geen veld").arg(objectName(), name));
        statement.setParam(name, f->IsLookup() ? QVariant() : src->values[f->m_index]);
    }
}

// Takes the columns a statement returned into m_edit, matched by alias or else by name; columns
// without a data field are passed over. A value the field cannot convert is kept as it came.
void TDataSet::storeOutputs(TFbStatement &statement)
{
    for (int j = 0; j < statement.columnCount(); ++j) {
        const TFbColumn &c = statement.columns()[j];
        TField *f = FindField(c.alias.isEmpty() ? c.name : c.alias);
        if (!f || f->FieldKind != TFieldKind::fkData) continue;
        const QVariant v = statement.isNull(j) ? QVariant() : statement.value(j);
        try {
            m_edit.values[f->m_index] = f->Coerce(v);
        } catch (const EDatabaseError &) {
            m_edit.values[f->m_index] = v;
        }
        noteFetched(m_edit, f->m_index, v);
    }
}

void TDataSet::writeGiven(const QString &sql, bool inserting)
{
    TFbStatement &st = writeStatement(sql);
    st.clearParams();
    // A new record has no old values, so OLD_ parameters of an insert get the new ones.
    const Row &old = inserting || m_cur < 0 ? m_edit : *m_view[m_cur];
    bindUpdateParams(st, m_edit, old);
    st.execute(Transaction());
    // Fields assigned in this edit now count as stored the way they were sent. This must come
    // before storeOutputs, which may replace them with what the statement returned.
    for (std::size_t i = 0; i < m_fields.size(); ++i)
        if (m_assigned[i]) noteFetched(m_edit, int(i), m_edit.values[i]);
    if (st.hasRow()) storeOutputs(st);
    if (st.isCursorOpen()) st.closeCursor();
}

void TDataSet::refreshPostedRow()
{
    TFbStatement &st = writeStatement(RefreshSQL);
    st.clearParams();
    // A pending row in the view is still empty, so for a new record the old values come from
    // m_edit too.
    bindUpdateParams(st, m_edit, m_cur >= 0 && !m_view[m_cur]->pending ? *m_view[m_cur] : m_edit);
    st.execute(Transaction());
    // The SQL may be a select, read through its cursor, or a statement that gives its single row
    // at once; the first row is used and no row leaves m_edit as it is.
    if (st.hasCursor()) {
        if (st.fetch()) storeOutputs(st);
        if (st.isCursorOpen()) st.closeCursor();
    } else if (st.hasRow()) {
        storeOutputs(st);
    }
}

void TDataSet::internalDelete()
{
    if (inMemory()) return;
    // The row from the view and not m_edit, so a delete in the middle of an edit looks for the
    // record by its stored values.
    const Row &old = *m_view[m_cur];
    runWrite([&] {
        if (!DeleteSQL.trimmed().isEmpty()) {
            TFbStatement &st = writeStatement(DeleteSQL);
            st.clearParams();
            bindUpdateParams(st, old, old);
            st.execute(Transaction());
            // Leaves only the lambda; runWrite still commits.
            return;
        }
        const QString table = updateTableName();
        if (table.isEmpty())
            throw EDatabaseError(QStringLiteral("%1: geen tabel om uit te verwijderen").arg(objectName()));
        const TUpdateResolver resolver(objectName(), table);
        const TResolverStatement write =
            resolver.deleteStatement(resolverColumns(table, old, &old), resolverKeys(table, old));
        resolver.execute(writeStatement(write.sql), Transaction(), write);
    });
}

// --- navigation ------------------------------------------------------------------

void TDataSet::finishScroll(bool moved)
{
    // AfterScroll runs even when the row stayed the same or the controls are disabled; only the
    // signals depend on those.
    if (moved && !ControlsDisabled()) {
        Q_EMIT currentRowChanged(m_cur);
        for (TDataSource *s : m_sources)
            s->notifyData(nullptr);
    }
    if (AfterScroll) AfterScroll(*this);
}

// Callers set m_bof and m_eof beforehand, so listeners and AfterScroll find them right for the new
// row.
void TDataSet::moveTo(int viewRow, bool)
{
    const int old = m_cur;
    m_cur = viewRow;
    finishScroll(old != m_cur);
}

void TDataSet::First()
{
    checkActive();
    CheckBrowseMode();
    ensureRow(0);
    m_bof = true;
    m_eof = m_view.empty();
    moveTo(m_view.empty() ? -1 : 0, true);
}

void TDataSet::Last()
{
    checkActive();
    CheckBrowseMode();
    // The last row is known only when all rows are read, so this can take long on a large result.
    FetchAll();
    m_eof = true;
    m_bof = m_view.empty();
    moveTo(int(m_view.size()) - 1, true);
}

void TDataSet::Next()
{
    MoveBy(1);
}

void TDataSet::Prior()
{
    MoveBy(-1);
}

// Moves within the view and gives the distance really covered. From row 8 of ten (0 to 9), a move
// of 5 aims at 13, stops at 9, sets m_eof and gives 1.
int TDataSet::MoveBy(int distance)
{
    checkActive();
    CheckBrowseMode();
    // Without a current row the move starts from the first one, if there is any.
    if (m_cur < 0) {
        ensureRow(0);
        m_bof = m_eof = m_view.empty();
        if (m_view.empty()) {
            finishScroll(false);
            return 0;
        }
        m_cur = 0;
    }
    int target = m_cur + distance;
    if (distance > 0) {
        ensureRow(target);
        m_bof = false;
        if (target >= int(m_view.size())) {
            target = int(m_view.size()) - 1;
            // Set only when the move would go past the last row; arriving exactly on it leaves
            // m_eof false, so a loop with Next still handles that row.
            m_eof = true;
        } else {
            m_eof = false;
        }
    } else if (distance < 0) {
        m_eof = false;
        // The same at the start: from row 1 a step back gives row 0 with m_bof false, and only the
        // next step back sets it.
        if (target < 0) {
            target = 0;
            m_bof = true;
        } else {
            m_bof = false;
        }
    }
    const int moved = target - m_cur;
    moveTo(target, true);
    return moved;
}

int TDataSet::RecNo() const
{
    // Counts from 1 within the view; 0 means no current row.
    return m_cur + 1;
}

void TDataSet::SetRecNo(int recNo)
{
    checkActive();
    CheckBrowseMode();
    // A number outside the rows, 0 included, is ignored and the position stays.
    if (!ensureRow(recNo - 1)) return;
    m_bof = m_eof = false;
    moveTo(recNo - 1, true);
}

int TDataSet::RecordCount()
{
    if (!Active()) return 0;
    // Counts the visible records and therefore reads the whole result first; a record still being
    // inserted is left out.
    FetchAll();
    int n = 0;
    for (const Row *r : m_view)
        if (!r->pending) ++n;
    return n;
}

// --- search ------------------------------------------------------------------------

bool TDataSet::matches(Row &row, const std::vector<TField *> &fields, const QVariantList &values,
                       TLocateOptions options)
{
    Row *prev = m_readRow;
    // Makes Value read from this row, so calculated and lookup fields can be searched as well. The
    // values must be as many as the fields; Locate and Lookup check that beforehand.
    m_readRow = &row;
    auto restore = qScopeGuard([&] { m_readRow = prev; });
    for (std::size_t i = 0; i < fields.size(); ++i) {
        TField *f = fields[i];
        const QVariant &want = values[int(i)];
        const QVariant have = f->Value();
        if (isNullValue(want) || isNullValue(have)) {
            // An empty wanted value finds only rows where the field is empty too.
            if (isNullValue(want) != isNullValue(have)) return false;
            continue;
        }
        if (f->DataType == TFieldType::ftString || f->DataType == TFieldType::ftMemo) {
            const QString a = have.toString();
            const QString b = want.toString();
            const Qt::CaseSensitivity cs =
                (options & loCaseInsensitive) ? Qt::CaseInsensitive : Qt::CaseSensitive;
            // With loPartialKey the wanted text need only be the beginning: "Jan" finds "Jansen".
            // The text options have no effect on fields of other types.
            if ((options & loPartialKey) ? !a.startsWith(b, cs) : a.compare(b, cs) != 0) return false;
            continue;
        }
        // Both sides go through the field's conversion, so a number given as text can match a
        // numeric field. A wanted value that cannot be converted matches nothing.
        QVariant w;
        try {
            w = f->Coerce(want);
        } catch (const EDatabaseError &) {
            return false;
        }
        if (!sameValue(f->Coerce(have), w)) return false;
    }
    return true;
}

// Makes the first matching row of the view current. If none matches, the position stays, though an
// edit in progress has been ended by then.
bool TDataSet::Locate(const QString &keyFields, const QVariant &keyValues, TLocateOptions options)
{
    checkActive();
    CheckBrowseMode();
    std::vector<TField *> fields;
    for (const QString &n : SplitFieldNames(keyFields))
        fields.push_back(FieldByName(n));
    if (fields.empty()) return false;
    QVariantList values;
    // With one field a bare value is enough; a list is taken apart in either case, so its length
    // is checked below.
    if (fields.size() > 1 || keyValues.typeId() == QMetaType::QVariantList)
        values = keyValues.toList();
    else
        values << keyValues;
    if (values.size() != int(fields.size()))
        throw EDatabaseError(
            QStringLiteral("%1: aantal zoekwaarden past niet bij de velden").arg(objectName()));
    // A single whole-number key goes through the index, where the text options play no part. No
    // key, or an index that cannot be used, leads to the row-by-row search below.
    if (const std::optional<qint64> key = indexKey(fields, values)) {
        if (const std::optional<int> row = locateKey(fields.front()->m_index, *key)) {
            if (*row < 0) return false;
            m_bof = m_eof = false;
            moveTo(*row, true);
            return true;
        }
    }
    // A search fetches what it still needs in large steps: each step is one notice to the views.
    for (int i = 0; ensureRow(i, kSearchFetchStep); ++i) {
        if (matches(*m_view[i], fields, values, options)) {
            m_bof = m_eof = false;
            moveTo(i, true);
            return true;
        }
    }
    return false;
}

namespace {

// These are the types whose values fit the index key without loss; other types make indexRows give
// the index up.
bool isWholeNumber(const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Short:
        return true;
    default:
        return false;
    }
}

} // namespace

// Gives the index key for a search on one integer data field, or nothing when the index cannot
// answer: several fields, another type, null, or a value that does not convert to a whole number.
std::optional<qint64> TDataSet::indexKey(const std::vector<TField *> &fields,
                                         const QVariantList &values) const
{
    if (fields.size() != 1 || values.size() != 1 || isNullValue(values.front())) return std::nullopt;
    const TField *f = fields.front();
    if (f->FieldKind != TFieldKind::fkData ||
        (f->DataType != TFieldType::ftSmallint && f->DataType != TFieldType::ftInteger &&
         f->DataType != TFieldType::ftLargeint))
        return std::nullopt;
    QVariant want;
    try {
        want = f->Coerce(values.front());
    } catch (const EDatabaseError &) {
        return std::nullopt;
    }
    if (!isWholeNumber(want)) return std::nullopt;
    return want.toLongLong();
}

// Extends the index with the view rows added since the last call; ix.indexed counts those already
// seen, so rows are not gone through again after each fetch.
void TDataSet::indexRows()
{
    KeyIndex &ix = m_keyIndex;
    for (; ix.usable && ix.indexed < m_view.size(); ++ix.indexed) {
        const QVariant v = m_view[ix.indexed]->values.value(ix.field);
        // Null rows are left out; a search for null does not come this way, since indexKey refuses
        // it.
        if (isNullValue(v)) continue;
        if (!isWholeNumber(v)) {
            // A value kept as the engine gave it, because conversion failed, has no whole-number
            // key. The search then goes row by row.
            ix.usable = false;
            break;
        }
        // Keeps the first row of equal keys, as the row-by-row search would find it: keys 7, 3, 7
        // give 7 at row 0 and 3 at row 1.
        ix.first.try_emplace(v.toLongLong(), int(ix.indexed));
    }
}

// Has three answers: a row number, -1 when the key is not there, and nothing when the index cannot
// be used.
std::optional<int> TDataSet::locateKey(int fieldIndex, qint64 key)
{
    KeyIndex &ix = m_keyIndex;
    for (;;) {
        // An index made for another field or an earlier state of the view is thrown away. This is
        // tested again after each fetch, because listeners run in between.
        if (ix.field != fieldIndex || ix.generation != m_viewGeneration) {
            ix = {};
            ix.field = fieldIndex;
            ix.generation = m_viewGeneration;
        }
        indexRows();
        if (!ix.usable) return std::nullopt;
        if (const auto it = ix.first.find(key); it != ix.first.end()) return it->second;
        // During a running fetch no more rows can be asked for, so the answer covers the rows in
        // view.
        if (m_cursorDone || m_fetching) return -1;
        // The rest in large steps, each one notice to the views; a listener may change the view.
        fetchRows(kSearchFetchStep);
    }
}

// Finds values in another row without moving the current one or ending an edit, though it may
// fetch rows. One result field gives its value, several give a list, and no match gives an empty
// value. Unlike Locate, it does not throw on a wrong number of key values.
QVariant TDataSet::Lookup(const QString &keyFields, const QVariant &keyValues, const QString &resultFields)
{
    if (!Active()) return {};
    std::vector<TField *> fields;
    for (const QString &n : SplitFieldNames(keyFields))
        fields.push_back(FieldByName(n));
    QVariantList values;
    if (fields.size() > 1 || keyValues.typeId() == QMetaType::QVariantList)
        values = keyValues.toList();
    else
        values << keyValues;
    if (fields.empty() || values.size() != int(fields.size())) return {};
    std::vector<TField *> results;
    for (const QString &n : SplitFieldNames(resultFields))
        results.push_back(FieldByName(n));
    for (int i = 0; ensureRow(i, kSearchFetchStep); ++i) {
        Row *r = m_view[i];
        // The record being inserted is passed over, and one being edited is compared by its stored
        // values, since m_view and not m_edit is searched.
        if (r->pending || !matches(*r, fields, values, 0)) continue;
        Row *prev = m_readRow;
        m_readRow = r;
        auto restore = qScopeGuard([&] { m_readRow = prev; });
        if (results.size() == 1) return results.front()->Value();
        QVariantList out;
        for (TField *f : results)
            out << f->Value();
        return out;
    }
    return {};
}

TBookmark TDataSet::GetBookmark() const
{
    // 0 means no current row, and BookmarkValid refuses it.
    if (m_cur < 0 || m_cur >= int(m_view.size())) return 0;
    return m_view[m_cur]->id;
}

bool TDataSet::BookmarkValid(TBookmark bookmark) const
{
    if (!bookmark) return false;
    return std::any_of(m_view.begin(), m_view.end(), [&](const Row *r) { return r->id == bookmark; });
}

// Looks only among the visible rows already read and fetches nothing; a record that is filtered
// away or was deleted throws.
void TDataSet::GotoBookmark(TBookmark bookmark)
{
    checkActive();
    CheckBrowseMode();
    for (int i = 0; i < int(m_view.size()); ++i) {
        if (m_view[i]->id == bookmark) {
            m_bof = m_eof = false;
            moveTo(i, true);
            return;
        }
    }
    throw EDatabaseError(QStringLiteral("%1: record niet gevonden").arg(objectName()));
}

// --- filter, refresh, master-detail -----------------------------------------------------

void TDataSet::SetFilter(TFilterRecordEvent filter)
{
    // The edit is ended before the new filter is in place, so a Post from here is still judged by
    // the old one.
    if (Active()) CheckBrowseMode();
    m_filter = std::move(filter);
    if (Active() && m_filtered) rebuildView();
}

void TDataSet::SetFiltered(bool filtered)
{
    if (m_filtered == filtered) return;
    if (Active()) CheckBrowseMode();
    m_filtered = filtered;
    if (Active()) rebuildView();
}

void TDataSet::Refilter()
{
    if (!Active()) return;
    CheckBrowseMode();
    rebuildView();
}

// Makes the view again from the rows held, without running the select, and goes to the first row.
// Refilter, a changed filter, a new order and the refresh of an in-memory dataset all come here.
void TDataSet::rebuildView()
{
    viewChanged();
    m_view.clear();
    for (auto &r : m_rows)
        if (acceptsRow(*r)) m_view.push_back(r.get());
    sortView();
    // The fetch below happens in silence because the views hear of the whole dataset afterwards.
    // It is needed when none of the rows held passes the filter but unread ones may.
    ++m_disableCount;
    {
        auto enable = qScopeGuard([this] { --m_disableCount; });
        ensureRow(0);
    }
    m_cur = m_view.empty() ? -1 : 0;
    m_bof = true;
    m_eof = m_view.empty();
    notifyDataSetChanged();
    if (AfterScroll) AfterScroll(*this);
}

// Runs the select again and tries to stay on the same record, by key if there is one and otherwise
// by row number. Edits are ended first.
void TDataSet::Refresh()
{
    checkActive();
    CheckBrowseMode();
    if (inMemory()) {
        rebuildView();
        return;
    }
    QString currentKey;
    m_idByKey.clear();
    try {
        keyFieldNames();
    } catch (const EQuivaneError &) {
        // Without a usable key the refresh still goes on; it only loses the ids and the search for
        // the current record.
        m_keyCache.clear();
    }
    if (!m_keyCache.isEmpty()) {
        for (auto &r : m_rows)
            m_idByKey.insert(keyString(*r), r->id);
        // Taken before clearRows, which destroys the rows the key is made from.
        if (m_cur >= 0) currentKey = keyString(*m_view[m_cur]);
    }
    const int oldRow = m_cur;
    const int oldFetched = int(m_rows.size());
    closeCursor();
    clearRows();
    ++m_disableCount;
    {
        auto enable = qScopeGuard([this] { --m_disableCount; });
        executeSelect();
        // Reads at least as many rows as before, so views keep roughly the length they had.
        fetchRows(std::max(oldFetched, RowsetSize));
        ensureRow(0);
        m_cur = -1;
        if (!currentKey.isEmpty()) {
            // Reads on as far as needed to find the record; if it is gone, this goes to the end of
            // the result.
            for (int i = 0; m_cur < 0 && ensureRow(i); ++i)
                if (keyString(*m_view[i]) == currentKey) m_cur = i;
        }
        // The fallback is the old row number, limited to the last row: number 12 in a result of
        // ten rows gives 9.
        if (m_cur < 0 && !m_view.empty()) m_cur = ensureRow(oldRow) ? oldRow : int(m_view.size()) - 1;
    }
    m_bof = m_cur <= 0;
    m_eof = m_view.empty();
    notifyDataSetChanged();
}

// Reads the current record alone with RefreshRecordSQL, and falls back to a full Refresh without
// that SQL, when the record is not found, or when the filter no longer accepts it.
void TDataSet::RefreshRecord()
{
    checkActive();
    CheckBrowseMode();
    if (m_cur < 0 || inMemory()) return;
    if (RefreshRecordSQL.trimmed().isEmpty()) {
        Refresh();
        return;
    }
    Row &row = *m_view[m_cur];
    TFbTransaction &tr = Transaction();
    tr.ensureStarted();
    TFbStatement &st = writeStatement(RefreshRecordSQL);
    st.clearParams();
    bindUpdateParams(st, row, row);
    st.execute(tr);
    // Closes the cursor on each way out, the early returns and exceptions included.
    const auto close = qScopeGuard([&st] {
        if (st.isCursorOpen()) st.closeCursor();
    });
    if (!st.hasCursor() || !st.fetch()) {
        // Gone (or moved out of reach): the others are read again as well.
        Refresh();
        return;
    }
    bool changed = false;
    for (int j = 0; j < st.columnCount(); ++j) {
        const TFbColumn &c = st.columns()[j];
        TField *f = FindField(c.alias.isEmpty() ? c.name : c.alias);
        if (!f || f->FieldKind != TFieldKind::fkData) continue;
        const int idx = f->m_index;
        const QVariant raw = st.isNull(j) ? QVariant() : st.value(j);
        QVariant held = raw;
        if (!isNullValue(raw)) {
            try {
                held = f->Coerce(raw);
            } catch (const EDatabaseError &) {
                // kept as the engine gave it
            }
        }
        // Both the held and the raw value are compared, because two different raw values can be
        // converted to the same held one, and the raw one is what later writes look for.
        if (sameValue(row.values.value(idx), held) && sameValue(storedValue(row, idx), raw)) continue;
        row.values[idx] = isNullValue(raw) ? QVariant() : held;
        noteFetched(row, idx, raw);
        changed = true;
    }
    // An unchanged record causes no recalculation and no signals.
    if (!changed) return;
    calcRow(row);
    if (!acceptsRow(row)) {
        // The filter no longer shows it: the rows as Refresh leaves them.
        Refresh();
        return;
    }
    notifyRowChanged(m_cur);
}

// --- rows in memory ------------------------------------------------------------------

bool TDataSet::rowBefore(const Row &a, const Row &b) const
{
    // Empty values come first, and two empty ones count as equal. Values that cannot be compared
    // count as not before each other, so they keep their order.
    const QVariant &x = a.values[m_orderField];
    const QVariant &y = b.values[m_orderField];
    if (isNullValue(x) || isNullValue(y)) return isNullValue(x) && !isNullValue(y);
    return QVariant::compare(x, y) == QPartialOrdering::Less;
}

void TDataSet::sortView()
{
    if (m_orderField < 0 || m_orderField >= int(m_fields.size())) return;
    viewChanged();
    // Stable, so rows with equal values stay in the order of m_rows.
    std::stable_sort(m_view.begin(), m_view.end(),
                     [this](const Row *a, const Row *b) { return rowBefore(*a, *b); });
}

void TDataSet::setViewOrder(int fieldIndex)
{
    // An index outside the fields, such as -1, means no ordering; the view then follows m_rows.
    m_orderField = fieldIndex;
    if (Active()) rebuildView();
}

// Adds a finished row to the held ones without an edit, events or a write. Values beyond the
// fields are ignored, and fields without a value stay empty.
void TDataSet::appendMemoryRow(const QVariantList &values)
{
    checkActive();
    auto row = std::make_unique<Row>();
    row->values.assign(m_fields.size(), QVariant());
    row->values.setPool(m_pool);
    for (int i = 0; i < values.size() && i < int(m_fields.size()); ++i)
        if (!isNullValue(values[i])) row->values[i] = m_fields[size_t(i)]->Coerce(values[i]);
    row->id = m_nextId++;
    calcRow(*row);
    Row *r = row.get();
    m_rows.push_back(std::move(row));
    if (!acceptsRow(*r)) return;
    auto at = m_view.end();
    // The new row goes after rows with an equal value: a 2 added to 1, 2, 2, 5 gets place 3. This
    // relies on the view being in order already.
    if (m_orderField >= 0 && m_orderField < int(m_fields.size()))
        at = std::upper_bound(m_view.begin(), m_view.end(), r,
                              [this](const Row *a, const Row *b) { return rowBefore(*a, *b); });
    const int viewRow = int(at - m_view.begin());
    if (!ControlsDisabled()) Q_EMIT rowsAboutToBeInserted(viewRow, viewRow);
    // A row added at the end moves no other row, so the key index can simply grow; one put in
    // between shifts the numbers it holds.
    if (at != m_view.end()) viewChanged();
    m_view.insert(at, r);
    // Rows from this place on move up by one, so the index moves along to stay on the same record.
    if (m_cur >= viewRow) ++m_cur;
    if (m_cur < 0) m_cur = 0;
    m_bof = m_eof = false;
    if (!ControlsDisabled()) Q_EMIT rowsInserted(viewRow, viewRow);
}

void TDataSet::clearMemoryRows()
{
    checkActive();
    CheckBrowseMode();
    clearRows();
    notifyDataSetChanged();
}

// Leaves the former master's list, links the dataset to the new source, and reads it again when
// open. A null source ends the link.
void TDataSet::SetMasterSource(TDataSource *source, const QString &masterFields, const QString &detailFields)
{
    if (m_masterSource) std::erase(m_masterSource->m_details, this);
    m_masterSource = source;
    m_masterFields = SplitFieldNames(masterFields);
    m_detailFields = SplitFieldNames(detailFields);
    // The detail fields may be left out; new records then get no values from the master. If given,
    // they pair up with the master fields by position.
    if (!m_detailFields.isEmpty() && m_detailFields.size() != m_masterFields.size())
        throw EDatabaseError(
            QStringLiteral("%1: master- en detailvelden passen niet bij elkaar").arg(objectName()));
    if (source) source->m_details.push_back(this);
    if (Active()) requery();
}

// Gives one value per master field, empty ones when there is no open master, so the length stays
// the same and a closed master shows as a change of values.
QVariantList TDataSet::masterValues() const
{
    QVariantList out;
    TDataSet *master = m_masterSource ? m_masterSource->DataSet() : nullptr;
    for (const QString &n : m_masterFields) {
        if (master && master->Active())
            out << master->FieldByName(n)->Value();
        else
            out << QVariant();
    }
    return out;
}

// Reads the detail again only if the link values differ from those bound last, so a change in
// another field of the master leaves the detail's rows and position alone.
void TDataSet::masterChanged()
{
    if (!Active()) return;
    const QVariantList now = masterValues();
    if (m_masterBound && now.size() == m_boundMaster.size()) {
        bool same = true;
        for (int i = 0; i < now.size() && same; ++i)
            same = sameValue(now[i], m_boundMaster[i]);
        if (same) return;
    }
    requery();
}

// Unlike Refresh, this goes to the first row, since the rows belong to another master record now.
// An edit in progress is ended first, while its row is still there.
void TDataSet::requery()
{
    CheckBrowseMode();
    if (inMemory()) {
        rebuildView();
        return;
    }
    closeCursor();
    clearRows();
    // Keeps the fetch silent: the views are told once, after the position is set.
    ++m_disableCount;
    {
        auto enable = qScopeGuard([this] { --m_disableCount; });
        executeSelect();
        fetchRows(RowsetSize);
        ensureRow(0);
    }
    m_cur = m_view.empty() ? -1 : 0;
    m_bof = true;
    m_eof = m_view.empty();
    notifyDataSetChanged();
    if (AfterScroll) AfterScroll(*this);
}
