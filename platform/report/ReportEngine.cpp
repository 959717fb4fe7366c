/*
 * Prints a report into prepared pages. run() sorts the bands by role, opens the datasets and
 * compiles their expressions once, then walks the master rows and prints bands downwards from m_y,
 * starting a new page when one does not fit. A band passes through layoutBand(), which settles its
 * texts and height, and then emitBand(), which turns them into page items. Page number and page
 * total travel through the texts as marker characters: emitBand() fills in the first, run() the
 * second when the number of pages is known. Compiling has to come before printing, because
 * conditions, totals and texts are looked up in what it stored. The destructor gives the datasets
 * back.
 */
#include "platform/report/ReportEngine.h"

#include "platform/dataset/DataSet.h"
#include "platform/fb/FbConnection.h"
#include "platform/format/DateTime.h"
#include "platform/format/FormatSettings.h"
#include "platform/report/ReportErrors.h"

#include <QDir>
#include <QScopeGuard>
#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

// Slack for comparing positions that are sums of doubles, so that a band which fits exactly does
// not move to the next page through rounding.
constexpr double kEpsilon = 0.001;

// Where word stands in text from `from` on, outside '...' and "..." (-1: nowhere).
int outsideQuotes(const QString &text, int from, QLatin1String word)
{
    QChar quote;
    // The scan starts at 0 and not at `from`, because whether `from` lies inside quotes depends on
    // the quotes before it.
    for (int i = 0; i < text.size(); ++i) {
        const QChar ch = text[i];
        if (!quote.isNull()) {
            if (ch == quote) quote = QChar();
        } else if (ch == QLatin1Char('"') || ch == QLatin1Char('\'')) {
            quote = ch;
        } else if (i >= from && text.mid(i, word.size()).compare(word, Qt::CaseInsensitive) == 0) {
            return i;
        }
    }
    return -1;
}

} // namespace

// One thread for every read of a run: the engine and the allocator see one thread, not one per window.
struct TReportEngine::Reader
{
    // Guards work, done, quit and error. The one condition variable signals both ways: work handed
    // over to the thread, and work finished.
    std::mutex mutex;
    std::condition_variable changed;
    // Points at the caller's function, which must stay alive until done is set; readAway() waits
    // for that.
    const std::function<void()> *work = nullptr;
    bool done = false, quit = false;
    std::exception_ptr error;
    // Declared last, so the members that loop() uses exist before the thread starts.
    std::thread thread{[this] { loop(); }};

    // Quit is set under the lock so that the waiting thread cannot miss it; join() then waits for
    // work that is still running.
    ~Reader()
    {
        {
            const std::lock_guard lock(mutex);
            quit = true;
        }
        changed.notify_all();
        thread.join();
    }
    void loop()
    {
        std::unique_lock lock(mutex);
        for (;;) {
            changed.wait(lock, [this] { return quit || work; });
            // Pending work goes first: the thread ends when it wakes with none, which can only be
            // because of quit.
            if (!work) return;
            const std::function<void()> *w = work;
            // The lock is open while the work runs, so that readAway() can wake up in between and
            // call its handler.
            lock.unlock();
            std::exception_ptr e;
            try {
                (*w)();
            } catch (...) {
                // An exception that left the thread function would end the program, so it is kept
                // for readAway() to rethrow on the calling thread.
                e = std::current_exception();
            }
            lock.lock();
            work = nullptr;
            error = e;
            done = true;
            changed.notify_all();
        }
    }
};

TReportEngine::TReportEngine(TReport &report, TPreparedReport &out) : m_report(report), m_out(out) {}

TReportEngine::~TReportEngine()
{
    // Datasets back as they were, details before their masters follow again.
    for (auto it = m_disabled.rbegin(); it != m_disabled.rend(); ++it)
        (*it)->EnableControls();
    // Datasets that were already open before the run are not in this list and stay open.
    for (TDataSet *ds : m_opened)
        ds->Close();
}

// A marker character that happens to be in the data would later be replaced by a page number. It
// becomes U+FFFD here, so that the markers left in data texts are the engine's own.
QString TReportEngine::cleanData(QString text)
{
    if (text.contains(QChar(PageMarker)) || text.contains(QChar(TotalMarker))) {
        text.replace(QChar(PageMarker), QChar(0xFFFD));
        text.replace(QChar(TotalMarker), QChar(0xFFFD));
    }
    return text;
}

// --- set-up ---------------------------------------------------------------------------

void TReportEngine::collectBands()
{
    // Gives null when the report has no band of that type; printBand() and printAt() accept a null
    // band.
    auto first = [this](TReportBandType type) -> TReportBand * {
        for (const auto &b : m_report.Bands())
            if (b->Type == type) return b.get();
        return nullptr;
    };
    m_title = first(TReportBandType::btTitle);
    m_pageHeader = first(TReportBandType::btPageHeader);
    m_columnHeader = first(TReportBandType::btColumnHeader);
    m_summary = first(TReportBandType::btSummary);
    m_pageFooter = first(TReportBandType::btPageFooter);
    for (const auto &b : m_report.Bands())
        if (b->Type == TReportBandType::btMasterData) m_masters.push_back(b.get());
    // Detail data bands over one dataset share a group, groups in the order of their first band;
    // a header goes to the group of the next data band (or the dataset it names), a footer to
    // the group of the data band before it.
    auto masterOf = [this](const TReportBand &b) {
        // Without a master name the first master band is taken. A detail band in a report that has
        // no master band therefore ends in the error below.
        TReportBand *master = b.Master.isEmpty() ? (m_masters.empty() ? nullptr : m_masters.front())
                                                 : m_report.FindBand(b.Master);
        if (!master || master->Type != TReportBandType::btMasterData)
            throw EReportError(
                ReportError::UnknownBand,
                QStringLiteral("De band \"%1\" van rapport \"%2\" noemt de onbekende masterband \"%3\".")
                    .arg(b.Name, QDir::toNativeSeparators(m_report.SourceName()), b.Master));
        return master;
    };
    auto groupOf = [](std::vector<DetailGroup> &groups, const QString &dataSet) -> DetailGroup * {
        for (DetailGroup &g : groups)
            if (g.dataSet.compare(dataSet, Qt::CaseInsensitive) == 0) return &g;
        return nullptr;
    };
    const auto &bands = m_report.Bands();
    for (const auto &b : bands) {
        if (b->Type != TReportBandType::btDetailData) continue;
        std::vector<DetailGroup> &groups = m_details[masterOf(*b)];
        DetailGroup *g = groupOf(groups, b->DataSet);
        if (!g) g = &groups.emplace_back(DetailGroup{b->DataSet, nullptr, nullptr, {}});
        g->data.push_back(b.get());
    }
    // A second pass, because a header stands before its data band and the groups must exist before
    // it can be given to one.
    for (size_t i = 0; i < bands.size(); ++i) {
        TReportBand *b = bands[i].get();
        const bool header = b->Type == TReportBandType::btDetailHeader;
        if (!header && b->Type != TReportBandType::btDetailFooter) continue;
        const TReportBand *master = masterOf(*b);
        std::vector<DetailGroup> &groups = m_details[master];
        DetailGroup *g = b->DataSet.isEmpty() ? nullptr : groupOf(groups, b->DataSet);
        // The nearest data band of the same master after a header, before a footer.
        for (size_t j = i; !g && (header ? j + 1 < bands.size() : j > 0);) {
            const TReportBand *d = bands[header ? ++j : --j].get();
            if (d->Type == TReportBandType::btDetailData && masterOf(*d) == master)
                g = groupOf(groups, d->DataSet);
        }
        // With no data band in that direction, a header goes to the last group and a footer to the
        // first. Without any group an empty one is made, which printDetails() prints for each
        // master row as just its header and footer.
        if (!g) g = groups.empty() ? &groups.emplace_back() : header ? &groups.back() : &groups.front();
        (header ? g->header : g->footer) = b;
    }
    collectGroups();
    // Child names are checked before the first page, so a wrong one does not surface halfway
    // through the printing.
    for (const auto &b : m_report.Bands()) {
        if (b->Child.isEmpty()) continue;
        const TReportBand *child = m_report.FindBand(b->Child);
        if (!child || child->Type != TReportBandType::btChild)
            throw EReportError(
                ReportError::UnknownBand,
                QStringLiteral("De band \"%1\" van rapport \"%2\" noemt de onbekende kindband \"%3\".")
                    .arg(b->Name, QDir::toNativeSeparators(m_report.SourceName()), b->Child));
    }
}

void TReportEngine::collectGroups()
{
    // Group headers before a master band are its levels, outer first; the footers after it close
    // them inner first.
    std::vector<TReportBand *> headers;
    TReportBand *master = nullptr;
    size_t footers = 0;
    for (const auto &b : m_report.Bands()) {
        if (b->Type == TReportBandType::btGroupHeader) {
            if (master) headers.clear();
            master = nullptr;
            headers.push_back(b.get());
        } else if (b->Type == TReportBandType::btMasterData) {
            master = b.get();
            footers = 0;
            std::vector<GroupLevel> &levels = m_groups[master];
            for (TReportBand *h : headers)
                levels.push_back({h, nullptr, {}});
            // The headers now belong to this master; a following master band starts without levels
            // of its own unless new headers precede it.
            headers.clear();
        } else if (b->Type == TReportBandType::btGroupFooter && master) {
            std::vector<GroupLevel> &levels = m_groups[master];
            // With levels 0, 1 and 2, the first footer goes to level 2, the next to 1 and the
            // third to 0; footers beyond that are ignored.
            if (footers < levels.size()) levels[levels.size() - 1 - footers++].footer = b.get();
        }
    }
}

TDataSet *TReportEngine::dataSetOf(const QString &name, const QString &objectName)
{
    TDataSet *ds = m_report.FindDataSet(name);
    if (!ds)
        throw EReportError(
            ReportError::UnknownDataSet,
            QStringLiteral("Het object \"%1\" van rapport \"%2\" noemt de onbekende dataset \"%3\".")
                .arg(objectName, QDir::toNativeSeparators(m_report.SourceName()), name));
    // Opened on demand. Only what is opened here is remembered for the destructor to close.
    if (!ds->Active()) {
        ds->Open();
        m_opened.push_back(ds);
    }
    return ds;
}

// The lookup goes by name. The callers pass dataSetOf() as the first argument, which makes sure
// that the dataset is known and open before its field is looked for.
TField *TReportEngine::fieldOf(TDataSet *, const QString &dsName, const QString &field,
                               const QString &objectName)
{
    TField *f = m_report.FindReportField(dsName, field);
    if (!f)
        throw EReportError(
            ReportError::UnknownField,
            QStringLiteral("Het object \"%1\" van rapport \"%2\" noemt het onbekende veld \"%3\" "
                           "van dataset \"%4\".")
                .arg(objectName, QDir::toNativeSeparators(m_report.SourceName()), field, dsName));
    return f;
}

TReportEngine::Part TReportEngine::compileOperand(const QString &e, const QString &objectName)
{
    // The first dot divides dataset and field, so a quoted field name may hold dots itself:
    // ds."A.B" gives field A.B. Text without a dot is a variable.
    if (const int dot = e.indexOf(QLatin1Char('.')); dot > 0) {
        const QString ds = e.left(dot).trimmed();
        QString field = e.mid(dot + 1).trimmed();
        if (field.size() >= 2 && field.startsWith(QLatin1Char('"')) && field.endsWith(QLatin1Char('"')))
            field = field.mid(1, field.size() - 2);
        Part p{Part::Field, {}};
        p.field = fieldOf(dataSetOf(ds, objectName), ds, field, objectName);
        return p;
    }
    if (!m_report.HasVariable(e))
        throw EReportError(ReportError::UnknownVariable,
                           QStringLiteral("Het object \"%1\" van rapport \"%2\" noemt de onbekende "
                                          "variabele \"%3\".")
                               .arg(objectName, QDir::toNativeSeparators(m_report.SourceName()), e));
    return {Part::Variable, e};
}

TReportEngine::Part TReportEngine::compileExpression(const QString &e, const QString &objectName)
{
    // SUM(dataset."FIELD") and COUNT(): totals over the rows of the band's group.
    for (const QLatin1String word : {QLatin1String("SUM("), QLatin1String("COUNT(")}) {
        if (!e.startsWith(word, Qt::CaseInsensitive) || !e.endsWith(QLatin1Char(')'))) continue;
        const QString inner = e.mid(word.size(), e.size() - word.size() - 1).trimmed();
        TField *field = nullptr;
        if (word == QLatin1String("SUM(")) {
            const Part operand = compileOperand(inner, objectName);
            if (operand.kind != Part::Field)
                throw EReportError(ReportError::BadExpression,
                                   QStringLiteral("De som \"%1\" van object \"%2\" van rapport \"%3\" noemt "
                                                  "geen veld.")
                                       .arg(e, objectName, QDir::toNativeSeparators(m_report.SourceName())));
            field = operand.field;
        }
        // A total is a slot in m_sums, tied to the band being compiled; resetSums() finds by that
        // band which totals start again with a group. COUNT leaves the field null, and its
        // argument is not looked at.
        Part p{Part::Sum, e};
        p.slot = int(m_sums.size());
        m_sums.push_back({m_compilingBand, field});
        return p;
    }
    // A known variable goes first, so one whose name holds an operator, such as A-B, is not taken
    // for a subtraction.
    if (m_report.HasVariable(e) || !TReportArithmetic::IsArithmetic(e)) return compileOperand(e, objectName);
    auto calculation = std::make_shared<Arithmetic>();
    calculation->expression = TReportArithmetic::Parse(
        e,
        [&](const QString &operand) {
            // The index given back is the position in operands, by which calculationText() and
            // operandValue() find the part again.
            calculation->operands.push_back(compileOperand(operand, objectName));
            return int(calculation->operands.size()) - 1;
        },
        [&](const QString &why) {
            throw EReportError(ReportError::BadExpression,
                               QStringLiteral("De berekening \"%1\" van object \"%2\" van rapport \"%3\" is "
                                              "ongeldig: %4.")
                                   .arg(e, objectName, QDir::toNativeSeparators(m_report.SourceName()), why));
        });
    Part p{Part::Calculation, e};
    p.calculation = std::move(calculation);
    return p;
}

QString TReportEngine::calculationText(const Arithmetic &calculation, const TReportObject &o) const
{
    const std::optional<double> v = calculation.expression.Evaluate(
        [&](int operand) { return operandValue(calculation.operands[size_t(operand)]); });
    // A calculation without a value, such as one over an empty field, prints nothing rather than
    // 0.
    if (!v) return {};
    return o.DisplayFormat.isEmpty() ? FloatToStr(*v) : FormatFloat(o.DisplayFormat, *v);
}

// Pictures are kept by path for the life of the engine, failures included, so a logo repeated on
// many rows is read once and a missing file is tried once.
QImage TReportEngine::linkedImage(const Part &link)
{
    const QString path =
        link.kind == Part::Literal ? link.text : ReportValueText(operandValue(link)).trimmed();
    if (path.isEmpty()) return {};
    const auto it = m_linkedImages.constFind(path);
    if (it != m_linkedImages.constEnd()) return *it;
    QImage image(path); // missing or unreadable: null
    m_linkedImages.insert(path, image);
    return image;
}

TReportEngine::Condition TReportEngine::compileCondition(const QString &text, const QString &objectName)
{
    Condition c;
    QString e = text.trimmed();
    if (e.isEmpty()) return c;
    c.present = true;
    // Alternatives joined by " or ", then parts joined by " and ", outside quotes.
    auto split = [](const QString &whole, QLatin1String word) {
        QStringList parts;
        int start = 0;
        for (int at = outsideQuotes(whole, start, word); at >= 0; at = outsideQuotes(whole, start, word)) {
            parts << whole.mid(start, at - start);
            start = at + int(word.size());
        }
        // The list stays empty when the word does not occur, which tells the caller that there was
        // nothing to split.
        if (!parts.isEmpty()) parts << whole.mid(start);
        return parts;
    };
    // Splitting on "or" first makes it bind loosest: a or b and c becomes a or (b and c). The
    // parts are compiled by recursion, and the whole is constant only if each part is.
    for (const auto &[word, any] :
         {std::pair{QLatin1String(" or "), true}, std::pair{QLatin1String(" and "), false}}) {
        const QStringList parts = split(e, word);
        if (parts.isEmpty()) continue;
        c.constant = true;
        c.any = any;
        for (const QString &part : parts) {
            c.parts.push_back(compileCondition(part, objectName));
            c.constant = c.constant && c.parts.back().constant;
        }
        return c;
    }
    // Reached after the splits, so "not" covers a single comparison: in "not a = 1 and b = 2" it
    // negates the first part only.
    if (e.startsWith(QLatin1String("not "), Qt::CaseInsensitive)) {
        c.negate = true;
        e = e.mid(4).trimmed();
    }
    // The comparison: the first of = < > outside quotes.
    int at = -1;
    // The leftmost operator counts. In "a >= 1" the = is at 3 and the > at 2, so 2 is taken and
    // the two-character test below reads >=.
    for (const char *op : {"=", "<", ">"}) {
        const int i = outsideQuotes(e, 0, QLatin1String(op));
        if (i >= 0 && (at < 0 || i < at)) at = i;
    }
    QString operand = e;
    if (at >= 0) {
        int len = 1;
        const QString two = e.mid(at, 2);
        if (two == QLatin1String("<>") || two == QLatin1String("<=") || two == QLatin1String(">=")) len = 2;
        c.op = e.mid(at, len);
        operand = e.left(at).trimmed();
        c.value = ParseReportValue(e.mid(at + len), objectName);
    }
    bool isNumber = false;
    operand.toDouble(&isNumber);
    if (isNumber) {
        c.operand = {Part::Literal, operand};
        c.constant = true;
    } else {
        c.operand = compileExpression(operand, objectName);
        // A variable counts as fixed for the run. An object skipped for it by compileObject()
        // stays skipped, even if an event handler changes the variable while printing.
        c.constant = c.operand.kind == Part::Variable;
    }
    return c;
}

// An empty field gives an invalid QVariant, which is not the same as 0 or an empty text: a
// calculation has no value with it, while holds() counts it as 0 against a number. A total gives
// its value so far.
QVariant TReportEngine::operandValue(const Part &p) const
{
    switch (p.kind) {
    case Part::Literal:
        return p.text.toDouble();
    case Part::Variable:
        if (const TReport::Variable *v = m_report.findVariable(p.text)) return v->value;
        return {};
    case Part::Field:
        if (p.field->IsNull()) return {};
        if (p.field->IsNumeric()) return p.field->AsFloat();
        return p.field->AsString();
    case Part::Sum:
        return m_sums[size_t(p.slot)].value;
    case Part::Calculation:
        if (const auto v = p.calculation->expression.Evaluate(
                [&](int operand) { return operandValue(p.calculation->operands[size_t(operand)]); }))
            return *v;
        return {};
    default:
        return {};
    }
}

// A condition that was left empty holds. Combined conditions stop at the first part that decides
// them.
bool TReportEngine::holds(const Condition &c) const
{
    if (!c.present) return true;
    if (!c.parts.empty()) {
        const auto one = [this](const Condition &part) { return holds(part); };
        return c.any ? std::any_of(c.parts.begin(), c.parts.end(), one)
                     : std::all_of(c.parts.begin(), c.parts.end(), one);
    }
    const QVariant v = operandValue(c.operand);
    // Text is true when it is not empty, so the text "0" is true while the number 0 is false.
    auto truth = [](const QVariant &x) {
        switch (x.typeId()) {
        case QMetaType::Bool:
            return x.toBool();
        case QMetaType::Double:
            return x.toDouble() != 0;
        default:
            return !x.toString().isEmpty();
        }
    };
    bool result = false;
    if (c.op.isEmpty()) {
        result = truth(v);
    } else {
        // The type of the value on the right decides how to compare: as truth values, as numbers
        // or as text. The outcome is negative, zero or positive for less, equal and greater.
        int cmp = 0;
        if (c.value.typeId() == QMetaType::Bool) {
            cmp = int(truth(v)) - int(c.value.toBool());
        } else if (c.value.typeId() == QMetaType::Double) {
            bool ok = v.typeId() == QMetaType::Double;
            double d = ok ? v.toDouble() : 0;
            if (!ok && v.isValid()) d = v.toString().toDouble(&ok);
            if (!ok && !v.isValid()) ok = true; // empty counts 0
            // Text that is no number counts as greater than any number, so = fails and <> holds
            // for it.
            cmp = !ok ? 1 : d < c.value.toDouble() ? -1 : d > c.value.toDouble() ? 1 : 0;
        } else {
            cmp = QString::compare(ReportValueText(v), c.value.toString());
        }
        if (c.op == QLatin1String("="))
            result = cmp == 0;
        else if (c.op == QLatin1String("<>"))
            result = cmp != 0;
        else if (c.op == QLatin1String("<"))
            result = cmp < 0;
        else if (c.op == QLatin1String(">"))
            result = cmp > 0;
        else if (c.op == QLatin1String("<="))
            result = cmp <= 0;
        else
            result = cmp >= 0;
    }
    return c.negate ? !result : result;
}

// A band without a Copies expression prints once. A value that is empty or no number gives 0
// copies, so the band is left out. Halves round away from zero, 2.5 giving 3, and the result is
// kept between 0 and 100000.
int TReportEngine::copiesOf(const TReportBand &band) const
{
    const auto it = m_bandCopies.constFind(&band);
    if (it == m_bandCopies.constEnd() || !it->present) return 1;
    const QVariant v = operandValue(it->operand);
    bool ok = false;
    const double d = v.typeId() == QMetaType::Double ? (ok = true, v.toDouble()) : v.toString().toDouble(&ok);
    if (!ok) return 0;
    return int(std::clamp(std::llround(d), 0LL, 100000LL));
}

void TReportEngine::compileObject(TReportBand &band, TReportObject &o)
{
    Compiled c;
    c.printIf = compileCondition(o.PrintIf, o.Name);
    if (c.printIf.constant && !holds(c.printIf)) {
        // Never printed in this run: what it names need not exist.
        c.skipped = true;
        m_compiled.emplace(&o, std::move(c));
        return;
    }
    // An object without a dataset of its own reads from the one of its band.
    const QString dsName = o.DataSet.isEmpty() ? band.DataSet : o.DataSet;
    // Set before the texts are compiled, because compileExpression() ties a total to this band.
    m_compilingBand = &band;
    switch (o.Type) {
    case TReportObjectType::otFieldText:
        c.field = fieldOf(dataSetOf(dsName, o.Name), dsName, o.DataField, o.Name);
        break;
    case TReportObjectType::otImage: {
        const QString link = o.FileLink.trimmed();
        // A quoted link is a fixed path; any other is a field or variable, read anew for each
        // print. A link goes before the data field, which is then not looked up.
        if (link.startsWith(QLatin1Char('\''))) {
            c.fileLink = {Part::Literal, ParseReportValue(link, o.Name).toString()};
        } else if (!link.isEmpty()) {
            c.fileLink = compileOperand(link, o.Name);
        } else if (!o.DataField.isEmpty()) {
            c.field = fieldOf(dataSetOf(dsName, o.Name), dsName, o.DataField, o.Name);
        }
        break;
    }
    case TReportObjectType::otExprText: {
        const QString &t = o.Text;
        int pos = 0;
        // Cuts the text into literal and bracketed parts: "Blad [Page#] van [TotalPages#]" gives
        // the literal "Blad ", the page, the literal " van " and the total.
        while (pos < t.size()) {
            const int open = t.indexOf(QLatin1Char('['), pos);
            const int close = open < 0 ? -1 : t.indexOf(QLatin1Char(']'), open + 1);
            // A bracket that is not closed is no expression: the rest of the text is printed as it
            // stands.
            if (open < 0 || close < 0) {
                c.parts.push_back({Part::Literal, t.mid(pos)});
                break;
            }
            if (open > pos) c.parts.push_back({Part::Literal, t.mid(pos, open - pos)});
            const QString e = t.mid(open + 1, close - open - 1).trimmed();
            pos = close + 1;
            auto is = [&e](const char *word) {
                return e.compare(QLatin1String(word), Qt::CaseInsensitive) == 0;
            };
            // The built-in words are tested first, so a variable with the name Date or Time is not
            // reached this way.
            if (is("Page#")) {
                c.parts.push_back({Part::Page, {}});
            } else if (is("TotalPages#")) {
                c.parts.push_back({Part::Total, {}});
            } else if (is("Date")) {
                c.parts.push_back({Part::Date, {}});
            } else if (is("Time")) {
                c.parts.push_back({Part::Time, {}});
            } else {
                c.parts.push_back(compileExpression(e, o.Name));
            }
        }
        break;
    }
    default:
        break;
    }
    m_compiled.emplace(&o, std::move(c));
}

void TReportEngine::openAndCompile()
{
    // A dataset may serve several bands. It is listed once, so that the single EnableControls() in
    // the destructor matches the single call here.
    auto disable = [this](TDataSet *ds) {
        if (std::find(m_disabled.begin(), m_disabled.end(), ds) != m_disabled.end()) return;
        ds->DisableControls();
        m_disabled.push_back(ds);
    };
    for (TReportBand *m : m_masters) {
        TDataSet *ds = dataSetOf(m->DataSet, m->Name);
        disable(ds);
        // A dataset still fetching is read as the pages are made: its rows are not counted
        // first, so the first page comes without waiting for the last row.
        if (ds->CanFetchMore()) {
            // Without a row count there is no percentage, and endPage() reports 0. Going to the
            // first row is enough to learn whether there is anything to print.
            m_rowsUnknown = true;
            ds->First();
            m_anyRows = m_anyRows || !ds->Eof();
        } else {
            const int n = ds->RecordCount();
            m_rowsTotal += n;
            m_anyRows = m_anyRows || n > 0;
        }
    }
    for (const auto &b : m_report.Bands())
        if (b->Type == TReportBandType::btDetailData) disable(dataSetOf(b->DataSet, b->Name));
    // Group keys need their datasets open, so this follows the loops above.
    for (auto it = m_groups.begin(); it != m_groups.end(); ++it)
        for (GroupLevel &level : *it)
            level.key = compileExpression(level.header->Condition.trimmed(), level.header->Name);
    for (const auto &b : m_report.Bands()) {
        m_bandIf.insert(b.get(), compileCondition(b->PrintIf, b->Name));
        if (!b->Copies.isEmpty()) {
            Condition copies = compileCondition(b->Copies, b->Name);
            // Copies is compiled as a condition for the sake of its operand; copiesOf() reads that
            // as a number, and a comparison has no meaning there.
            copies.op.clear();
            m_bandCopies.insert(b.get(), copies);
        }
        const Condition &bandIf = m_bandIf[b.get()];
        // A band whose fixed condition is false does not print in this run, so its objects are
        // marked skipped without compiling them and may name fields that do not exist.
        const bool never = bandIf.constant && !holds(bandIf);
        for (const auto &o : b->Objects()) {
            if (never) {
                Compiled skipped;
                skipped.skipped = true;
                m_compiled.emplace(o.get(), std::move(skipped));
            } else {
                compileObject(*b, *o);
            }
        }
    }
}

// --- texts ----------------------------------------------------------------------------

QString TReportEngine::objectText(TReportObject &o)
{
    const Compiled &c = m_compiled[&o];
    QString text;
    switch (o.Type) {
    case TReportObjectType::otText:
        text = o.Text;
        break;
    case TReportObjectType::otFieldText:
        // Data is cleaned before it joins the text; the markers added further on must stay as they
        // are.
        text = cleanData(c.field->DisplayText());
        break;
    case TReportObjectType::otExprText:
        for (const Part &p : c.parts) {
            switch (p.kind) {
            case Part::Literal:
                text += p.text;
                break;
            case Part::Field:
                text += cleanData(p.field->DisplayText());
                break;
            case Part::Variable:
                text += cleanData(m_report.VariableText(p.text));
                break;
            case Part::Page:
                // A marker and not the number, because printBandOnce() may start a new page after
                // the text was laid out. emitBand() puts in the number of the page the band really
                // lands on.
                text += QChar(PageMarker);
                break;
            case Part::Total:
                text += QChar(TotalMarker);
                break;
            case Part::Date:
                // Date and time come from the one moment fixed in run(), so they agree on every
                // page however long the printing takes.
                text += DateToStr(TDateTime::fromQDateTime(m_printTime));
                break;
            case Part::Time:
                text += TimeToStr(TDateTime::fromQDateTime(m_printTime));
                break;
            case Part::Calculation:
                text += calculationText(*p.calculation, o);
                break;
            case Part::Sum: {
                // The total as it stands at this moment: in a group footer that is the sum over
                // the rows of the group just ended.
                const double v = m_sums[size_t(p.slot)].value;
                text += o.DisplayFormat.isEmpty() ? FloatToStr(v) : FormatFloat(o.DisplayFormat, v);
                break;
            }
            }
        }
        break;
    case TReportObjectType::otSystemText: {
        text = o.Text;
        const TDateTime now = TDateTime::fromQDateTime(m_printTime);
        switch (o.SystemText) {
        case TSystemText::stPageNumber:
            text += QChar(PageMarker);
            break;
        case TSystemText::stPageCount:
            text += QChar(TotalMarker);
            break;
        case TSystemText::stPageOfPages:
            text += QChar(PageMarker) + QStringLiteral(" van ") + QChar(TotalMarker);
            break;
        case TSystemText::stDate:
            text += DateToStr(now);
            break;
        case TSystemText::stTime:
            text += TimeToStr(now);
            break;
        case TSystemText::stDateTime:
            text += DateToStr(now) + QLatin1Char(' ') + TimeToStr(now);
            break;
        case TSystemText::stTitle:
            text += cleanData(m_report.Options.Title);
            break;
        }
        break;
    }
    default:
        break;
    }
    // The handler gets the text before it is wrapped and measured, so the layout follows its
    // changes. Page number and total are still markers at this point.
    if (o.OnPrint) o.OnPrint(o, text);
    return text;
}

// --- layout ---------------------------------------------------------------------------

double TReportEngine::layoutBand(TReportBand &band, std::vector<Placed> &placed)
{
    // Settles which objects print, their texts and heights, but not their place on a page. The
    // band's height has to be known before printBandOnce() can decide on a page break.
    placed.clear();
    double height = band.Height;
    for (const auto &obj : band.Objects()) {
        TReportObject &o = *obj;
        if (!o.Visible) continue;
        // Objects hidden by their condition are left out here, so they do not make the band taller
        // either.
        if (const auto it = m_compiled.constFind(&o);
            it != m_compiled.constEnd() && (it->skipped || !holds(it->printIf)))
            continue;
        Placed p{&o, {}, {}, o.Height};
        const bool isText = o.Type == TReportObjectType::otText || o.Type == TReportObjectType::otFieldText ||
                            o.Type == TReportObjectType::otExprText ||
                            o.Type == TReportObjectType::otSystemText;
        if (isText) {
            p.text = objectText(o);
            if (o.WordWrap)
                p.lines = WrapText(o.Font, p.text, o.Width - 2 * TPreparedReport::TextPadding);
            else
                p.lines = p.text.split(QLatin1Char('\n'));
            if (o.AutoHeight) {
                const double needed = MeasureFont(o.Font).lineHeight * p.lines.size();
                // Automatic height lets an object grow but not shrink below its declared height.
                p.height = std::max(o.Height, needed);
            }
        }
        height = std::max(height, o.Top + p.height);
        placed.push_back(std::move(p));
    }
    // Only objects that grew make the band taller than it is declared.
    double declared = band.Height;
    // In a band of height 10, an object at 8 with height 5 sticks out to 13, yet the band stays 10
    // because the object did not grow. If its text needs 7, the band becomes 8 + 7 = 15.
    for (const Placed &p : placed)
        if (p.height > p.object->Height + kEpsilon) declared = std::max(declared, p.object->Top + p.height);
    return std::max(band.Height, std::min(height, declared));
}

void TReportEngine::emitBand(const std::vector<Placed> &placed, double y)
{
    // The page is looked up at this point and not in layoutBand(), since a page break may lie
    // between the two.
    TPreparedPage &page = m_out.Page(m_pageIndex);
    const QString pageNo = QString::number(m_pageNo);
    const double x = m_report.Page.LeftMargin;
    for (const Placed &p : placed) {
        const TReportObject &o = *p.object;
        // A picture from a file that is missing or unreadable draws nothing.
        QImage linked;
        if (o.Type == TReportObjectType::otImage && !o.FileLink.trimmed().isEmpty()) {
            linked = linkedImage(m_compiled[&o].fileLink);
            if (linked.isNull()) continue;
        }
        TPreparedItem item;
        item.Rect = QRectF(x + o.Left, y + o.Top, o.Width, p.height);
        item.Frame = o.Frame;
        item.Fill = o.Fill;
        item.PenWidth = o.LineWidth;
        item.PenColor = o.LineColor;
        bool needsTotal = false;
        switch (o.Type) {
        case TReportObjectType::otLine:
            item.Kind = TPreparedItemKind::pkLine;
            item.Rect = QRectF(x + o.Left, y + o.Top, o.Width, o.Height);
            break;
        case TReportObjectType::otRectangle:
            item.Kind = TPreparedItemKind::pkRectangle;
            break;
        case TReportObjectType::otImage: {
            item.Kind = TPreparedItemKind::pkImage;
            const Compiled &c = m_compiled[&o];
            // The order of preference is the linked file, then the field, then the picture stored
            // in the report.
            const QByteArray bytes = c.field ? c.field->AsBytes() : o.Picture;
            if (!linked.isNull())
                item.Image = linked;
            else if (!bytes.isEmpty())
                item.Image = QImage::fromData(bytes); // undecodable: null, prints empty
            item.KeepAspect = o.KeepAspect;
            break;
        }
        default: {
            item.Kind = TPreparedItemKind::pkText;
            item.Lines = p.lines;
            for (QString &line : item.Lines) {
                // The page number is known here. The total is not, so its marker stays in the line
                // and the item is noted for run() to fill in.
                if (line.contains(QChar(PageMarker))) line.replace(QChar(PageMarker), pageNo);
                if (line.contains(QChar(TotalMarker))) needsTotal = true;
            }
            item.FontIndex = m_out.FontIndex(o.Font);
            item.Alignment = o.Alignment;
            break;
        }
        }
        page.Items.push_back(std::move(item));
        // Noted as page and item indexes, because a pointer could become invalid when more items
        // are added.
        if (needsTotal) m_totals.emplace_back(m_pageIndex, int(page.Items.size()) - 1);
    }
}

double TReportEngine::contentBottom() const
{
    // The room for the footer is its declared height, and it is kept free on the last page too,
    // even if no footer prints there. A page of 297 with margin 10 and footer 15 gives 272.
    const double footer = m_pageFooter && m_pageFooter->Visible ? m_pageFooter->Height : 0.0;
    return m_pageSize.height() - m_report.Page.BottomMargin - footer;
}

bool TReportEngine::printBand(TReportBand *band, bool allowBreak)
{
    // The condition is tested once for all copies, while the events and the layout run again for
    // each copy in printBandOnce().
    if (!band || !band->Visible || !holds(m_bandIf.value(band))) return false;
    bool any = false;
    // The call stands left of the || so that it is made for every copy; the other way round,
    // printing would stop after the first success.
    for (int n = copiesOf(*band); n > 0; --n)
        any = printBandOnce(band, allowBreak) || any;
    return any;
}

bool TReportEngine::printBandOnce(TReportBand *band, bool allowBreak)
{
    bool print = true;
    if (band->OnBeforePrint) band->OnBeforePrint(*band, print);
    // The handler can refuse the band through print or by hiding it. OnAfterPrint follows in that
    // case as well, with false.
    if (!print || !band->Visible) {
        if (band->OnAfterPrint) band->OnAfterPrint(*band, false);
        return false;
    }
    std::vector<Placed> placed;
    const double h = layoutBand(*band, placed);
    // With the bottom at 272, m_y at 265 and a height of 10, the band would reach 275 and moves
    // on. At the top of the content it prints regardless: a band taller than a page would
    // otherwise start new pages without end.
    if (allowBreak && m_y + h > contentBottom() + kEpsilon && m_y > m_contentTop + kEpsilon) {
        endPage(false);
        startPage();
    }
    emitBand(placed, m_y);
    m_y += h;
    if (band->OnAfterPrint) band->OnAfterPrint(*band, true);
    // Children in order; a chain that comes back to a band ends at a depth of 64.
    if (!band->Child.isEmpty() && m_childDepth < 64) {
        // The child follows each copy of its band, below it, and goes through printBand() with its
        // own condition and copies.
        ++m_childDepth;
        printBand(m_report.FindBand(band->Child));
        --m_childDepth;
    }
    return true;
}

// A negative y prints at m_y and moves it on; any other y is a fixed place and leaves m_y alone.
// There is no page break here, since startPage() and endPage() call this themselves and would
// recurse. Copies and child bands do not apply.
void TReportEngine::printAt(TReportBand *band, double y)
{
    if (!band || !band->Visible || !holds(m_bandIf.value(band))) return;
    bool print = true;
    if (band->OnBeforePrint) band->OnBeforePrint(*band, print);
    if (!print || !band->Visible) {
        if (band->OnAfterPrint) band->OnAfterPrint(*band, false);
        return;
    }
    std::vector<Placed> placed;
    const double h = layoutBand(*band, placed);
    emitBand(placed, y < 0 ? m_y : y);
    if (y < 0) m_y += h;
    if (band->OnAfterPrint) band->OnAfterPrint(*band, true);
}

void TReportEngine::startPage()
{
    m_out.AddPage(m_pageSize);
    m_pageIndex = m_out.PageCount() - 1;
    ++m_pageNo;
    // Set before the headers print, so that their event handlers and expressions can see the
    // current page.
    m_report.m_currentPage = m_pageNo;
    m_y = m_report.Page.TopMargin;
    if (m_pageNo > 1 || m_report.Options.FirstPageHeader) printAt(m_pageHeader, -1);
    if (m_pageNo == 1) {
        // Set before the title too, so that the break test in printBandOnce() measures from this
        // page and a tall title does not leave an empty space above it.
        m_contentTop = m_y;
        printBand(m_title);
    }
    printAt(m_columnHeader, -1);
    // Set again below the column header: a band that starts here is first in the content and does
    // not cause another page break.
    m_contentTop = m_y;
}

void TReportEngine::endPage(bool last)
{
    // Placed from the bottom of the page upwards, in the room that contentBottom() keeps free,
    // wherever m_y ended.
    if (m_pageFooter && (!last || m_report.Options.LastPageFooter))
        printAt(m_pageFooter, m_pageSize.height() - m_report.Page.BottomMargin - m_pageFooter->Height);
    // Rows done against rows counted: 150 of 200 gives 75. It stops at 99 here, since 100 is
    // reported by run() when the printing is complete.
    if (!last)
        progress(m_rowsTotal > 0 && !m_rowsUnknown
                     ? int(std::min<long long>(99, m_rowsDone * 100 / m_rowsTotal))
                     : 0);
}

void TReportEngine::progress(int percent)
{
    // Kept even without an OnProgress handler, because readAway() passes it to OnReading.
    m_lastPercent = percent;
    if (!m_report.OnProgress) return;
    bool cancel = false;
    m_report.OnProgress({percent, m_out.PageCount()}, cancel);
    // Thrown instead of returned, so that it leaves the nested band loops at once; run() catches
    // it.
    if (cancel) throw Cancel{};
}

void TReportEngine::readAway(TDataSet &dataSet, const std::function<void()> &work)
{
    // Made at the first read and then used for all later ones, so a run without such reads starts
    // no thread.
    if (!m_reader) m_reader = std::make_unique<Reader>();
    Reader &r = *m_reader;
    std::unique_lock lock(r.mutex);
    r.work = &work;
    r.done = false;
    r.error = nullptr;
    r.changed.notify_all();
    bool cancel = false;
    // Wakes every 40 ms until the work is done, to let the handler keep its window alive. A read
    // that is finished sooner does not call it.
    while (!r.changed.wait_for(lock, std::chrono::milliseconds(40), [&] { return r.done; })) {
        // After a cancel the handler is left alone, but the waiting goes on: the thread still uses
        // work, which belongs to the caller.
        if (cancel) continue;
        // The handler may take long or call back into the program, so it runs without the lock and
        // the reader can finish meanwhile.
        lock.unlock();
        m_report.OnReading({m_lastPercent, m_out.PageCount()}, cancel);
        lock.lock();
        // Asks the connection to break off the running statement. This is left out when the read
        // finished during the handler.
        if (cancel && !r.done) dataSet.Connection().cancelRunning();
    }
    const std::exception_ptr error = r.error;
    lock.unlock();
    // A cancel goes before the error, as a read that was broken off usually ends in one, and that
    // should not reach the user as a failure.
    if (cancel) throw Cancel{};
    if (error) std::rethrow_exception(error);
}

QVariant TReportEngine::groupKey(const GroupLevel &level, int row) const
{
    // A field key is read by row number without moving the dataset, so printMaster() can look one
    // row ahead while the footers still print from the current one.
    if (level.key.kind == Part::Field) return level.key.field->DataSet().RowValue(row, level.key.field);
    return operandValue(level.key);
}

// Totals in the header and footer of the group start again. Those in other bands, such as the
// summary, are not reset and run on over the whole report.
void TReportEngine::resetSums(const GroupLevel &level)
{
    for (SumSlot &s : m_sums)
        if (s.band == level.header || s.band == level.footer) s.value = 0;
}

// Called once for each master row, for all slots alike. An empty field counts 0 and a COUNT adds
// 1: amounts 10, empty and 5 give a sum of 15 and a count of 3.
void TReportEngine::addRowToSums()
{
    for (SumSlot &s : m_sums)
        s.value += s.field ? (s.field->IsNull() ? 0.0 : s.field->AsFloat()) : 1.0;
}

void TReportEngine::printMaster(TReportBand &master)
{
    TDataSet *ds = m_report.FindDataSet(master.DataSet);
    const TBookmark bookmark = ds->GetBookmark();
    struct Restore
    {
        TDataSet *ds;
        TBookmark bm;
        // Runs on every way out, a cancel or an error included, so the dataset returns to the row
        // it was on.
        ~Restore()
        {
            if (bm && ds->BookmarkValid(bm)) ds->GotoBookmark(bm);
        }
    } restore{ds, bookmark};
    const auto groups = m_details.constFind(&master);
    const std::vector<GroupLevel> levels = m_groups.value(&master);
    const int n = int(levels.size());
    // The levels from `start` on begin a new group at the current row.
    int start = 0;
    for (ds->First(); !ds->Eof(); ds->Next()) {
        // Outer headers print before inner ones. On the first row start is 0, so every level
        // opens.
        for (int i = start; i < n; ++i) {
            resetSums(levels[size_t(i)]);
            printBand(levels[size_t(i)].header);
        }
        // Before the master band prints, so that a running total in it includes the current row.
        addRowToSums();
        printBand(&master);
        if (groups != m_details.constEnd())
            for (const DetailGroup &g : *groups)
                printDetails(g);
        ++m_rowsDone;
        // The outermost level whose key differs in the next row ends here, and all inside it.
        const int row = ds->CurrentRow();
        start = n;
        // At the end of the fetched rows the next batch is needed first; otherwise the last row of
        // each batch would look like the last row of its group.
        if (n > 0 && row + 1 >= ds->RowCount() && ds->CanFetchMore()) ds->FetchMore();
        if (row + 1 >= ds->RowCount()) {
            start = 0;
        } else {
            // With levels country and city, going from one city to another in the same country
            // gives start = 1, so only the city group ends. Another country gives start = 0 and
            // ends both, even if the city name is the same.
            for (int i = 0; i < n && start == n; ++i)
                if (groupKey(levels[size_t(i)], row) != groupKey(levels[size_t(i)], row + 1)) start = i;
        }
        // Inner footers close first, while the dataset is still on the last row of the group, so
        // their fields show that group.
        for (int i = n - 1; i >= start; --i)
            printBand(levels[size_t(i)].footer);
    }
}

void TReportEngine::printDetails(const DetailGroup &g)
{
    // A group without data bands has no rows to walk; its header and footer print once for the
    // master row.
    if (g.data.empty()) {
        printBand(g.header);
        printBand(g.footer);
        return;
    }
    TDataSet *ds = m_report.FindDataSet(g.dataSet);
    ds->FollowMaster();
    ds->First();
    if (ds->Eof()) {
        // Without detail rows the header is left out, and the footer prints only if it asks to.
        if (g.footer && g.footer->PrintWithoutDetails) printBand(g.footer);
        return;
    }
    printBand(g.header);
    // Data bands that share the dataset print in turn for each row, instead of one band over all
    // rows and then the next.
    for (; !ds->Eof(); ds->Next())
        for (TReportBand *data : g.data)
            printBand(data);
    printBand(g.footer);
}

bool TReportEngine::run()
{
    // Fixed once for the whole run; the date and time texts use it.
    m_printTime = m_report.PrintDateTime.isValid() ? m_report.PrintDateTime : QDateTime::currentDateTime();
    m_pageSize = m_report.Page.PageSize();
    m_report.m_currentPage = 0;
    collectBands();
    // Called before anything is compiled, so variables, conditions and texts that the handler
    // changes take effect in this run. The bands were already sorted by role.
    if (m_report.OnBeforePrint) m_report.OnBeforePrint(m_report);
    openAndCompile();
    // An empty report leaves no pages but returns true, because false stands for a cancel. A
    // report without master bands goes on and prints its title and summary.
    if (!m_masters.empty() && !m_anyRows && !m_report.Options.PrintIfEmpty) return true;
    // With a window to keep going, the master rows are read away from it.
    std::vector<TDataSet *> readingAway;
    // The runner holds this engine, so it must come off the datasets on every way out, also after
    // an error.
    const auto restore = qScopeGuard([&] {
        for (TDataSet *ds : readingAway)
            ds->FetchRunner = nullptr;
    });
    // Only when there is an OnReading handler. Datasets with a runner of their own keep it, and
    // one shared by several masters is set up once.
    if (m_report.OnReading)
        for (TReportBand *m : m_masters)
            if (TDataSet *ds = m_report.FindDataSet(m->DataSet);
                ds && !ds->FetchRunner &&
                std::find(readingAway.begin(), readingAway.end(), ds) == readingAway.end()) {
                ds->FetchRunner = [this, ds](const std::function<void()> &work) { readAway(*ds, work); };
                readingAway.push_back(ds);
            }
    bool done = true;
    try {
        startPage();
        for (TReportBand *m : m_masters)
            printMaster(*m);
        printBand(m_summary);
        endPage(true);
    } catch (const Cancel &) {
        // The pages made so far stay in the output, and the total below is filled in for them as
        // well.
        done = false;
    }
    // The number of pages that were started, which after a cancel is less than the full report
    // would have had.
    const QString total = QString::number(m_pageNo);
    for (const auto &[page, item] : m_totals)
        for (QString &line : m_out.Page(page).Items[size_t(item)].Lines)
            line.replace(QChar(TotalMarker), total);
    m_report.m_currentPage = m_pageNo;
    if (done) {
        try {
            // A cancel at this point comes too late to stop anything: the report is complete and
            // still counts as done.
            progress(100);
        } catch (const Cancel &) {
        }
    }
    return done;
}
