#pragma once
#include "platform/report/PreparedReport.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QString>
#include <QVariant>
#include <functional>
#include <memory>
#include <vector>

class QPrinter;
class TDataSet;
class TField;
class TReport;

enum class TReportBandType
{
    btTitle,        // first page only, after the page header
    btPageHeader,   // top of every page (of the first only with FirstPageHeader)
    btColumnHeader, // below the page header (and title) on every page
    btMasterData,   // once per record of its dataset
    btChild,        // follows the band that names it as Child
    btDetailHeader, // sub-list of a master data band: once per master record with details
    btDetailData,   // once per record of the detail dataset
    btDetailFooter, // after the details; also without details when PrintWithoutDetails
    btSummary,      // after the last record
    btPageFooter,   // bottom of every page (of the last only with LastPageFooter)
    btGroupHeader,  // before the rows of a master data band whose Condition value is the same
    btGroupFooter,  // after them; the footers after a master band close its headers inner first
};

enum class TReportObjectType
{
    otText,       // its text as it stands
    otFieldText,  // the DisplayText of DataSet's DataField
    otExprText,   // its text with [expressions] replaced
    otSystemText, // its text (a prefix) followed by the system value
    otLine,       // from the top left to the bottom right of its rectangle
    otRectangle,
    otImage, // Picture bytes, or the bytes of DataSet's DataField
};

enum class TSystemText
{
    stPageNumber,
    stPageCount,
    stPageOfPages, // "1 van 3"
    stDate,
    stTime,
    stDateTime,
    stTitle,
};

// An object on a band. Geometry in millimetres from the band's top left.
class TReportObject
{
public:
    TReportObject(TReportObjectType type, const QString &name) : Type(type), Name(name) {}

    TReportObjectType Type;
    QString Name;
    double Left = 0, Top = 0, Width = 30, Height = 5;
    bool Visible = true;
    QString Text; // text, expression text, or prefix of a system text
    QString DataSet, DataField;
    TSystemText SystemText = TSystemText::stPageNumber;
    TReportFont Font;
    Qt::Alignment Alignment = Qt::AlignLeft | Qt::AlignTop;
    TReportFrame Frame;
    QColor Fill; // invalid: none
    bool WordWrap = false;
    bool AutoHeight = false; // grows to fit its lines (and its band with it)
    double LineWidth = 0.2;  // pen of lines and rectangles, millimetres
    QColor LineColor = Qt::black;
    QByteArray Picture;
    // Images: the picture's file, a variable or dataset."FIELD" holding its path, or a 'path';
    // a file that is missing or does not decode draws nothing.
    QString FileLink;
    bool KeepAspect = true;
    // Texts: the FormatFloat format of calculated values ([a * b]); empty: as FloatToStr.
    QString DisplayFormat;
    // Prints only when the condition holds: "[not] operand [op value]" with a variable or
    // dataset."FIELD" as operand, = <> < > <= >= and a number, 'text' or True/False.
    QString PrintIf;

    // Called before the object prints with the text it will print; may change it.
    std::function<void(TReportObject &, QString &text)> OnPrint;
};

class TReportBand
{
public:
    TReportBand(TReportBandType type, const QString &name) : Type(type), Name(name) {}

    TReportBandType Type;
    QString Name;
    double Height = 10; // millimetres
    bool Visible = true;
    QString DataSet;                  // master and detail data bands
    QString Child;                    // the child band printed after this one
    QString Master;                   // detail bands: their master data band (empty: the first one)
    bool PrintWithoutDetails = false; // detail footer
    QString PrintIf;                  // as TReportObject::PrintIf
    // Group header: a variable or dataset."FIELD" of the master's dataset; a new group starts
    // where its value changes.
    QString Condition;
    // How often the band prints per record: empty once, else a whole number, a variable or
    // dataset."FIELD"; below 1 it does not print.
    QString Copies;

    TReportObject *AddObject(TReportObjectType type, const QString &name);
    TReportObject *FindObject(const QString &name) const;
    const std::vector<std::unique_ptr<TReportObject>> &Objects() const { return m_objects; }
    std::vector<std::unique_ptr<TReportObject>> &Objects() { return m_objects; }

    // Before the band prints: may hide it (print = false), resize it, hide or move objects.
    std::function<void(TReportBand &, bool &print)> OnBeforePrint;
    // After the band printed (or was suppressed: printed false).
    std::function<void(TReportBand &, bool printed)> OnAfterPrint;

private:
    std::vector<std::unique_ptr<TReportObject>> m_objects;
};

struct TPageSetup
{
    QString Paper = QStringLiteral("A4");       // A3, A4, A5, Letter, Legal or Custom
    double PaperWidth = 210, PaperHeight = 297; // millimetres, portrait
    bool Landscape = false;
    double LeftMargin = 10, TopMargin = 10, RightMargin = 10, BottomMargin = 10;

    // Sets the paper by name; false when the name is not known.
    bool SetPaper(const QString &name);
    QSizeF PageSize() const; // orientation applied
};

struct TReportOptions
{
    bool FirstPageHeader = true; // page header also on the first page
    bool LastPageFooter = true;  // page footer also on the last page
    bool PrintIfEmpty = true;    // pages even when the master datasets are empty
    QString Title;
};

struct TReportProgress
{
    int Percent = 0; // of the master records done
    int Pages = 0;   // pages prepared so far
};

// What a print run does.
struct TReportPrintOptions
{
    QString PrinterName; // empty: the printer as given
    int Copies = 1;
    bool Collate = true;
    bool Color = true;
    enum class Duplex
    {
        None,
        LongSide,
        ShortSide,
        Auto
    } DuplexMode = Duplex::None;
    int FromPage = 0, ToPage = 0; // 1-based; 0: all pages
};

enum class TExportFormat
{
    efPDF,
    efText,
    efHTML,
    efRTF,
    efCSV,
    efJPEG,
    efXLSX,
    efQRP,
};

// How a preview window shows the report at first and what it saves by default.
struct TReportPreviewOptions
{
    enum class TZoom
    {
        Fit,
        Width,
        Percent
    } InitialZoom = TZoom::Percent;
    int ZoomPercent = 100;
    bool ShowThumbnails = true;
    bool ShowSearch = true;
    bool Maximized = false;
    QString DefaultSaveExtension = QStringLiteral("QRP");
};

// A banded report: page setup, bands with objects over named datasets, variables and
// events; Prepare lays it out into PreparedPages.
// The program's preview window as a report reaches it: the layer that has the
// window implements it and its start-up hands it in (TReport::SetPreviewer).
class IReportPreviewer
{
public:
    virtual ~IReportPreviewer() = default;
    // Prepares and shows the report, returning when its preview closes.
    virtual void Preview(TReport &report) = 0;
};

class TReport
{
public:
    TReport();
    ~TReport();
    TReport(const TReport &) = delete;
    TReport &operator=(const TReport &) = delete;

    QString Name;
    TPageSetup Page;
    TReportOptions Options;
    TReportPreviewOptions PreviewOptions;
    // The printer (empty: the default) and copies a print job chose, for the preview's printing.
    TReportPrintOptions PrintOptions;
    // The user's template and the standard one it is copied from (design).
    QString TemplateFile, StdTemplateFile;

    TReportBand *AddBand(TReportBandType type, const QString &name);
    TReportBand *FindBand(const QString &name) const;
    TReportObject *FindObject(const QString &name) const;
    const std::vector<std::unique_ptr<TReportBand>> &Bands() const { return m_bands; }
    void ClearBands();

    // Datasets by the names the template uses (case-insensitive). Aliases (field name, name in
    // the report) show fields under other names as well.
    using TFieldAliases = std::vector<std::pair<QString, QString>>;
    void SetDataSet(const QString &name, TDataSet *dataSet, const TFieldAliases &aliases = {});
    TDataSet *FindDataSet(const QString &name) const;
    // The field the template means by name in the report dataset: the field with that alias,
    // else the field of that name (older templates name renamed fields so); none when neither.
    TField *FindReportField(const QString &dataSet, const QString &name) const;
    QStringList DataSetNames() const;

    // Variables as report strings: 'text' (quotes inside doubled), a number with a decimal
    // point, True or False. Throws "Error RPT 10" for anything else.
    void SetVariable(const QString &name, const QString &expression);
    // A typed value (QString, a number or bool) as it stands: nothing of it is parsed.
    void SetVariableValue(const QString &name, const QVariant &value);
    // The declared variables (a template declares them; SetVariable adds).
    QStringList VariableNames() const;
    QString VariableExpression(const QString &name) const;
    bool HasVariable(const QString &name) const;
    // The printed text of a variable; empty when it has none.
    QString VariableText(const QString &name) const;

    // Before the run starts.
    std::function<void(TReport &)> OnBeforePrint;
    // After each page (and at the end with 100 percent); set cancel to stop preparing.
    std::function<void(const TReportProgress &, bool &cancel)> OnProgress;
    // Set: the master rows are read in a thread of their own, and this runs every 40 ms while a
    // read takes longer (the pages so far as progress); cancel ends the engine's call and the run.
    std::function<void(const TReportProgress &, bool &cancel)> OnReading;

    // Lays out the report over its datasets into PreparedPages (cleared first, unless
    // append: then the run's pages come after those there are). False when cancelled.
    bool Prepare(bool append = false);
    bool Cancelled() const { return m_cancelled; }
    TPreparedReport &PreparedPages() { return m_prepared; }
    const TPreparedReport &PreparedPages() const { return m_prepared; }
    // Frees the prepared pages (a preview that closed gives its memory back); their number stays
    // in PreparedPageCount.
    void ReleasePreparedPages();
    // The pages of the last preparation, also after they were released.
    int PreparedPageCount() const { return m_prepared.IsEmpty() ? m_releasedPages : m_prepared.PageCount(); }
    // The date and time [Date], [Time] and the system texts print; null: the moment Prepare starts.
    QDateTime PrintDateTime;
    // While preparing: the page being filled (1-based within the run) and, at the end, their count.
    int CurrentPage() const { return m_currentPage; }

    // Template of our own XML; a FastReport file is refused ("Error RPT 2").
    void LoadFromFile(const QString &fileName);
    void SaveToFile(const QString &fileName) const;
    void LoadFromXml(const QByteArray &xml, const QString &sourceName = {});
    QByteArray SaveToXml() const;

    // Prepares when nothing is prepared, then prints / exports the prepared pages.
    void Print(QPrinter &printer, const TReportPrintOptions &options = {});
    void Export(const QString &fileName, TExportFormat format);

    // Hands the report to the previewer in use (the program's preview window); without one
    // the pages show in a plain dialog.
    void Preview();
    // Copies StdTemplateFile to TemplateFile when that is missing and opens TemplateFile with
    // the desktop's editor.
    void Design();

    // The previewer in use; null: the plain dialog. The caller keeps it alive while it is set.
    static IReportPreviewer *Previewer();
    static void SetPreviewer(IReportPreviewer *previewer);

    // What tests put in place of the desktop.
    struct TTestSeams
    {
        // Opens a file in the desktop's program for its type; null: the desktop's.
        std::function<bool(const QString &fileName)> OpenFile;
    };
    static TTestSeams &TestSeams();

    // Where errors name the report: the template file, else the report name.
    QString SourceName() const;

private:
    friend class TReportEngine;
    std::vector<std::unique_ptr<TReportBand>> m_bands;
    QHash<QString, TDataSet *> m_dataSets;  // upper-case name
    QHash<QString, QString> m_dataSetNames; // upper-case -> as given
    struct Aliases
    {
        QHash<QString, QString> fieldOf; // upper-case alias -> field name
    };
    QHash<QString, Aliases> m_aliases; // upper-case dataset name
    struct Variable
    {
        QString name, expression;
        QVariant value;
    };
    std::vector<Variable> m_variables;
    const Variable *findVariable(const QString &name) const;
    void storeVariable(const QString &name, const QString &expression, const QVariant &value);
    TPreparedReport m_prepared;
    int m_releasedPages = 0;
    bool m_cancelled = false;
    int m_currentPage = 0;
    QString m_loadedFrom;
};

// The value of a report string: QString, double or bool. Throws "Error RPT 10".
QVariant ParseReportValue(const QString &expression, const QString &what);
// The printed text of such a value.
QString ReportValueText(const QVariant &value);
// The report string of a value: 'text' with quotes doubled, a number with a point, True/False.
QString ReportValueExpression(const QVariant &value);
