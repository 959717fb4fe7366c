/*
 * Keeps a banded report in memory and turns it into pages. Bands and variables come from calling
 * code or a template, SetDataSet attaches data by name, and Prepare runs a TReportEngine that
 * writes into m_prepared. Print and Export read m_prepared and prepare only when it is empty, so a
 * change made after a run reaches the output only through a new Prepare. Bands, objects, datasets
 * and variables are looked up without regard to case. A variable holds its report string and a
 * typed value side by side, stored together so that saving and printing agree.
 */
#include "platform/report/Report.h"

#include "platform/dataset/DataSet.h"
#include "platform/format/FormatSettings.h"
#include "platform/report/ReportEngine.h"
#include "platform/report/ReportErrors.h"
#include "platform/report/ReportExport.h"
#include "platform/report/ReportMailExport.h"
#include "platform/report/ReportPreview.h"
#include "platform/report/ReportPrint.h"
#include "platform/report/ReportTemplate.h"
#include "platform/ui/DesktopHandOff.h"
#include "platform/ui/Guard.h"

#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

// --- bands and objects ----------------------------------------------------------

TReportObject *TReportBand::AddObject(TReportObjectType type, const QString &name)
{
    // The band owns the object. The vector holds pointers, so the returned address stays valid
    // when more objects are added. Names are not checked for duplicates; FindObject returns the
    // first match.
    m_objects.push_back(std::make_unique<TReportObject>(type, name));
    return m_objects.back().get();
}

TReportObject *TReportBand::FindObject(const QString &name) const
{
    for (const auto &o : m_objects)
        if (o->Name.compare(name, Qt::CaseInsensitive) == 0) return o.get();
    return nullptr;
}

namespace {

// Millimetres, upright. SetPaper copies these unswapped and leaves the orientation to PageSize.
struct PaperSize
{
    const char *name;
    double width, height;
};
constexpr PaperSize kPapers[] = {
    {"A3", 297, 420}, {"A4", 210, 297}, {"A5", 148, 210}, {"Letter", 215.9, 279.4}, {"Legal", 215.9, 355.6},
};

} // namespace

bool TPageSetup::SetPaper(const QString &name)
{
    // Custom brings no size of its own: after A5 and then Custom the page is still 148 by 210
    // until PaperWidth and PaperHeight are set.
    if (name.compare(QLatin1String("Custom"), Qt::CaseInsensitive) == 0) {
        Paper = QStringLiteral("Custom");
        return true;
    }
    for (const PaperSize &p : kPapers)
        if (name.compare(QLatin1String(p.name), Qt::CaseInsensitive) == 0) {
            // Takes the table's spelling, so "a4" is kept as "A4". An unknown name changes
            // nothing.
            Paper = QLatin1String(p.name);
            PaperWidth = p.width;
            PaperHeight = p.height;
            return true;
        }
    return false;
}

QSizeF TPageSetup::PageSize() const
{
    // The stored size stays portrait and is swapped only in the result: A4 with Landscape gives
    // 297 by 210, and switching Landscape off gives 210 by 297 again.
    return Landscape ? QSizeF(PaperHeight, PaperWidth) : QSizeF(PaperWidth, PaperHeight);
}

// --- values of variables ----------------------------------------------------------

QVariant ParseReportValue(const QString &expression, const QString &what)
{
    const QString e = expression.trimmed();
    // Nothing but blanks is an empty text, not an error.
    if (e.isEmpty()) return QString();
    // The message shows the expression as it was passed in, before trimming.
    auto bad = [&] {
        return EReportError(ReportError::BadVariableValue,
                            QStringLiteral("De waarde %1 van variabele \"%2\" is geen tekst tussen enkele "
                                           "aanhalingstekens, getal of True/False.")
                                .arg(expression, what));
    };
    if (e.startsWith(QLatin1Char('\''))) {
        // A lone quote both starts and ends with a quote, so only the length check rejects it.
        if (e.size() < 2 || !e.endsWith(QLatin1Char('\''))) throw bad();
        QString out;
        const QString inner = e.mid(1, e.size() - 2);
        for (int i = 0; i < inner.size(); ++i) {
            if (inner[i] == QLatin1Char('\'')) {
                // Two quotes stand for one: 'it''s' gives it's, and the extra ++i steps over the
                // second quote. A single quote inside, as in 'a'b', is an error.
                if (i + 1 < inner.size() && inner[i + 1] == QLatin1Char('\'')) {
                    out += QLatin1Char('\'');
                    ++i;
                    continue;
                }
                throw bad();
            }
            out += inner[i];
        }
        return out;
    }
    if (e.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0) return true;
    if (e.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0) return false;
    double d = 0;
    // Fixed settings make a template read the same under every regional setting. Whole numbers
    // become double too, so 5 is kept as 5.0.
    if (TryStrToFloat(e, d, USFormatSettings())) return d;
    throw bad();
}

// The text for print. Numbers use FloatToStr without explicit settings, whereas
// ReportValueExpression names the US ones so that ParseReportValue can read its result back.
QString ReportValueText(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case QMetaType::Double:
        return FloatToStr(value.toDouble());
    default:
        return value.toString();
    }
}

namespace {

// A value as variables keep it: bool, double or text.
QVariant typedValue(const QVariant &value)
{
    // Reduces a value to the three types that ReportValueText and ReportValueExpression tell
    // apart. Integers join double; types not listed here become their toString text.
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool();
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return value.toDouble();
    default:
        return value.toString();
    }
}

} // namespace

// The reverse of ParseReportValue. Going through typedValue first lets an int 5 take the number
// branch instead of coming out as the text '5'.
QString ReportValueExpression(const QVariant &value)
{
    const QVariant v = typedValue(value);
    if (v.typeId() == QMetaType::Bool) return v.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    if (v.typeId() == QMetaType::Double) return FloatToStr(v.toDouble(), USFormatSettings());
    QString text = v.toString();
    // Doubles inner quotes before the outer ones are added, so it's becomes 'it''s'.
    text.replace(QLatin1Char('\''), QStringLiteral("''"));
    return QLatin1Char('\'') + text + QLatin1Char('\'');
}

// --- the report -------------------------------------------------------------------

TReport::TReport() = default;
TReport::~TReport() = default;

TReportBand *TReport::AddBand(TReportBandType type, const QString &name)
{
    m_bands.push_back(std::make_unique<TReportBand>(type, name));
    return m_bands.back().get();
}

TReportBand *TReport::FindBand(const QString &name) const
{
    for (const auto &b : m_bands)
        if (b->Name.compare(name, Qt::CaseInsensitive) == 0) return b.get();
    return nullptr;
}

TReportObject *TReport::FindObject(const QString &name) const
{
    // Bands are searched in the order they were added; if two bands have an object of this name,
    // the first band's is returned.
    for (const auto &b : m_bands)
        if (TReportObject *o = b->FindObject(name)) return o;
    return nullptr;
}

void TReport::ClearBands()
{
    // Destroys the bands with their objects, so pointers from AddBand, FindBand and FindObject are
    // no longer valid. Datasets, variables and prepared pages stay.
    m_bands.clear();
}

// Registers, replaces or, with a null dataSet, removes a dataset. Only the pointer is stored and
// the report never deletes it, so it must outlive its registration.
void TReport::SetDataSet(const QString &name, TDataSet *dataSet, const TFieldAliases &aliases)
{
    const QString key = name.toUpper();
    // Aliases are replaced as a whole: a second call without aliases leaves the dataset with none.
    m_aliases.remove(key);
    if (!dataSet) {
        m_dataSets.remove(key);
        m_dataSetNames.remove(key);
        return;
    }
    m_dataSets.insert(key, dataSet);
    m_dataSetNames.insert(key, name);
    if (aliases.empty()) return;
    Aliases &a = m_aliases[key];
    for (const auto &[field, alias] : aliases) {
        a.fieldOf.insert(alias.toUpper(), field);
    }
}

TField *TReport::FindReportField(const QString &dataSet, const QString &name) const
{
    TDataSet *ds = FindDataSet(dataSet);
    if (!ds) return nullptr;
    const auto a = m_aliases.constFind(dataSet.toUpper());
    if (a != m_aliases.constEnd()) {
        const QString upper = name.toUpper();
        // An alias goes before a real field of the same name. With alias NAME on field CUSTNAME,
        // "name" means CUSTNAME even if the dataset has a field NAME, and there is no second try
        // under the plain name.
        if (const auto f = a->fieldOf.constFind(upper); f != a->fieldOf.constEnd()) return ds->FindField(*f);
    }
    return ds->FindField(name);
}

TDataSet *TReport::FindDataSet(const QString &name) const
{
    return m_dataSets.value(name.toUpper(), nullptr);
}

QStringList TReport::DataSetNames() const
{
    QStringList names = m_dataSetNames.values();
    // The hash has no fixed order; sorting makes the list the same on each call.
    names.sort(Qt::CaseInsensitive);
    return names;
}

// The pointer leads into m_variables and is valid only until a variable is added, as the vector
// may then move its elements.
const TReport::Variable *TReport::findVariable(const QString &name) const
{
    for (const Variable &v : m_variables)
        if (v.name.compare(name, Qt::CaseInsensitive) == 0) return &v;
    return nullptr;
}

void TReport::storeVariable(const QString &name, const QString &expression, const QVariant &value)
{
    for (Variable &v : m_variables)
        if (v.name.compare(name, Qt::CaseInsensitive) == 0) {
            // An existing variable keeps its place and the spelling it was first given; only
            // expression and value change.
            v.expression = expression;
            v.value = value;
            return;
        }
    m_variables.push_back({name, expression, value});
}

void TReport::SetVariable(const QString &name, const QString &expression)
{
    // Parsing comes before storing, so an expression that throws leaves the variable as it was.
    storeVariable(name, expression, ParseReportValue(expression, name));
}

void TReport::SetVariableValue(const QString &name, const QVariant &value)
{
    const QVariant typed = typedValue(value);
    // The expression is derived from the value, so SaveToXml can write it. The text True is stored
    // as 'True' in quotes and stays a text, apart from the bool.
    storeVariable(name, ReportValueExpression(typed), typed);
}

QStringList TReport::VariableNames() const
{
    QStringList out;
    for (const Variable &v : m_variables)
        out << v.name;
    return out;
}

QString TReport::VariableExpression(const QString &name) const
{
    const Variable *v = findVariable(name);
    return v ? v->expression : QString();
}

bool TReport::HasVariable(const QString &name) const
{
    return findVariable(name) != nullptr;
}

QString TReport::VariableText(const QString &name) const
{
    const Variable *v = findVariable(name);
    return v ? ReportValueText(v->value) : QString();
}

QString TReport::SourceName() const
{
    // m_loadedFrom is empty after LoadFromXml without a source name, hence the two fallbacks.
    if (!m_loadedFrom.isEmpty()) return m_loadedFrom;
    if (!TemplateFile.isEmpty()) return TemplateFile;
    return Name;
}

bool TReport::Prepare(bool append)
{
    m_cancelled = false;
    m_releasedPages = 0;
    // The pages go straight into PreparedPages, so a preview can show them as they come.
    if (!append) m_prepared.Clear();
    // An appended run keeps a title that is already there and fills in only an empty one.
    if (m_prepared.Title.isEmpty() || !append) m_prepared.Title = Options.Title;
    // Marks where this run's pages begin. With 3 pages present and a failure after 2 more, only
    // those 2 are removed. A cancelled run does not throw, so nothing is removed here for it.
    const int before = m_prepared.PageCount();
    try {
        TReportEngine engine(*this, m_prepared);
        const bool done = engine.run();
        m_cancelled = !done;
        return done;
    } catch (...) {
        // A run that failed leaves no pages of its own.
        m_prepared.RemovePagesFrom(before);
        throw;
    }
}

void TReport::ReleasePreparedPages()
{
    // The count must be taken before m_prepared is replaced, as PreparedPageCount falls back on it
    // once the pages are gone. A later Print or Export lays the report out again.
    m_releasedPages = m_prepared.PageCount();
    const QString title = m_prepared.Title;
    m_prepared = TPreparedReport();
    m_prepared.Title = title;
    ReleaseFreedMemory();
}

// --- templates --------------------------------------------------------------------

void TReport::LoadFromFile(const QString &fileName)
{
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly))
        throw EReportError(ReportError::TemplateUnreadable,
                           QStringLiteral("Het rapportsjabloon \"%1\" kan niet gelezen worden: %2")
                               .arg(QDir::toNativeSeparators(fileName), f.errorString()));
    LoadFromXml(f.readAll(), fileName);
}

void TReport::LoadFromXml(const QByteArray &xml, const QString &sourceName)
{
    // The template is read completely before a member changes, so a reader that throws leaves the
    // report as it was.
    TReportTemplate t = ReadReportTemplate(xml, sourceName);
    Name = t.name;
    Page = t.page;
    Options = t.options;
    m_bands = std::move(t.bands);
    for (const auto &[name, expression] : t.variables) {
        // A variable that already exists keeps its value, so values set before loading win over
        // the template's. If the template names one twice, the first counts.
        if (!HasVariable(name)) m_variables.push_back({name, expression, t.values.value(name.toUpper())});
    }
    m_loadedFrom = sourceName;
}

QByteArray TReport::SaveToXml() const
{
    std::vector<std::pair<QString, QString>> variables;
    // Only name and expression are handed over; the typed value follows from the expression on
    // loading.
    for (const Variable &v : m_variables)
        variables.emplace_back(v.name, v.expression);
    return WriteReportTemplate(*this, variables);
}

void TReport::SaveToFile(const QString &fileName) const
{
    WriteFileAtomically(fileName, SaveToXml(), ReportError::TemplateNotWritten);
}

// --- output -----------------------------------------------------------------------

void TReport::Print(QPrinter &printer, const TReportPrintOptions &options)
{
    if (m_prepared.IsEmpty()) Prepare();
    PrintReport(m_prepared, printer, options);
}

void TReport::Export(const QString &fileName, TExportFormat format)
{
    if (m_prepared.IsEmpty()) Prepare();
    ExportReport(m_prepared, fileName, format);
}

namespace {
IReportPreviewer *previewerInUse = nullptr;
}

IReportPreviewer *TReport::Previewer()
{
    return previewerInUse;
}

void TReport::SetPreviewer(IReportPreviewer *previewer)
{
    previewerInUse = previewer;
}

TReport::TTestSeams &TReport::TestSeams()
{
    // One object for the whole process: a function set here stays in force for all reports until
    // it is cleared.
    static TTestSeams seams;
    return seams;
}

void TReport::Preview()
{
    if (IReportPreviewer *previewer = Previewer()) {
        previewer->Preview(*this);
        return;
    }
    // Without the program's preview window: the pages in a plain dialog.
    QDialog dialog;
    dialog.setWindowTitle(Options.Title.isEmpty() ? Name : Options.Title);
    auto *layout = new QVBoxLayout(&dialog);
    auto *preview = new TReportPreview(&dialog);
    layout->addWidget(preview);
    if (TReportMailExport *mail = TReportMailExport::Registered()) {
        auto *button = new QPushButton(QStringLiteral("PDF e-mailen"), &dialog);
        button->setObjectName(QStringLiteral("MailExportBtn"));
        button->setToolTip(QStringLiteral("E-mail het rapport als PDF-bijlage"));
        layout->addWidget(button, 0, Qt::AlignLeft);
        QObject::connect(button, &QPushButton::clicked, &dialog, [this, mail, &dialog] {
            Guarded([&] { mail->Export(m_prepared, Options.Title); }, &dialog);
        });
    }
    dialog.resize(900, 700);
    // Connected before Prepare, so that PagesChanged during the run refers to these pages.
    preview->SetReport(&m_prepared);
    auto previous = OnProgress;
    OnProgress = [&](const TReportProgress &p, bool &cancel) {
        preview->PagesChanged();
        // The caller's own handler still runs, and its cancel reaches the engine through the same
        // reference.
        if (previous) previous(p, cancel);
    };
    Prepare();
    OnProgress = previous;
    preview->PagesChanged();
    dialog.exec();
}

void TReport::Design()
{
    const TReport &report = *this;
    const QString target = report.TemplateFile;
    if (target.isEmpty()) return;
    if (!QFileInfo::exists(target) && !report.StdTemplateFile.isEmpty()) {
        // QFile::copy does not create folders.
        QDir().mkpath(QFileInfo(target).absolutePath());
        if (!QFile::copy(report.StdTemplateFile, target))
            throw EReportError(
                ReportError::TemplateNotWritten,
                QStringLiteral("Het standaardsjabloon \"%1\" kan niet gekopieerd worden naar \"%2\".")
                    .arg(QDir::toNativeSeparators(report.StdTemplateFile), QDir::toNativeSeparators(target)));
        // QFile::copy takes over the permissions, so a read-only standard template would give a
        // copy the user cannot save.
        QFile::setPermissions(target, QFile::permissions(target) | QFileDevice::WriteOwner);
    }
    // Reached without a file when the template is missing and no standard one is set; then nothing
    // opens.
    if (!QFileInfo::exists(target)) return;
    if (TestSeams().OpenFile)
        TestSeams().OpenFile(target);
    else
        OpenWithDesktop(QUrl::fromLocalFile(target));
}
