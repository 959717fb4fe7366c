#pragma once
#include "core/ModuleTables.h"
#include "platform/dataset/SQLScripts.h"
#include "platform/fb/FbConnection.h"
#include "platform/format/DateTime.h"
#include "platform/format/FormatSettings.h"
#include "platform/grid/GridTypes.h"

#include <QIcon>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <memory>
#include <vector>

class TDataSet;
class TDataSource;
class TField;
class TPXRegistry;
class TQuery;
class TTable;

// Main group of a cultivar (CDATA."Hoofdgroep").
enum ThgIndex
{
    hgNone,
    hgTulpen,
    hgIrissen,
    hgGladiolen,
    hgDahlias,
    hgVplanten,
    hgNarcissen,
    hgHyacinthen,
    hgLelies,
    hgKrokussen,
    hgBijgoed
};

// Display texts of the main groups (index = value) and of the product types
// (CDATA."ProductType", 0 to 5).
inline const QStringList HoofdgroepNames = {
    QStringLiteral("(algemeen)"),   QStringLiteral("Tulpen TU"),     QStringLiteral("Iris IR"),
    QStringLiteral("Gladiolen GL"), QStringLiteral("Dahlia DA"),     QStringLiteral("Vaste Planten VP"),
    QStringLiteral("Narcissen NA"), QStringLiteral("Hyacinthen HY"), QStringLiteral("Lelies LE"),
    QStringLiteral("Krokussen KR"), QStringLiteral("Bijgoed BIJ")};
inline const QStringList ProductTypeNames = {QStringLiteral("(algemeen)"), QStringLiteral("Tulpen"),
                                             QStringLiteral("Irissen"),    QStringLiteral("Planten"),
                                             QStringLiteral("Rozen"),      QStringLiteral("Lelies")};

// The text of a value in one of the lists above; a value outside the list
// shows as its number, an empty value as nothing.
QString ListDisplayText(const QStringList &names, const QVariant &value);

// Record status texts of CDATA and CSIZES.
inline const QString StatusStandaard = QStringLiteral("DLV/LBO");
inline const QString StatusToegevoegd = QStringLiteral("Toegevoegd");
inline const QString StatusAangepast = QStringLiteral("Aangepast");
inline const QString StatusToegAangep = QStringLiteral("Toeg.\\Aangep.");

// The status a record gets when one of its tracked fields changes.
QString ChangedRecordStatus(const QString &status);

// The message that replaces a failed post of a size record.
QString CsizesPostErrorText(const EQuivaneError &error);

// Main group and product type of a genus name (the GESLACHT of a product code).
int GeslachtToHoofdgroep(const QString &geslacht);
int GeslachtToProductType(const QString &geslacht);
// "Dagen" for 1, "Weken" for anything else.
QString PeriodUnitName(int unit);
// Every single quote doubled.
QString DoubleQuotes(const QString &text);

// A period stored in days as shown in a unit: 7 gives half weeks ("1,5"),
// 1 the days as they are; empty stays empty.
QString PeriodDisplayText(const QVariant &days, int unit,
                          const TFormatSettings &fs = UserDefaultFormatSettings());
// A typed period in that unit as days to store: null for an empty or blank
// text; a text that is no number throws EDatabaseError.
QVariant PeriodValueFromText(const QString &text, int unit,
                             const TFormatSettings &fs = UserDefaultFormatSettings());

// The G-stage date as shown: "dd/mm", empty when empty.
QString GstageDisplayText(const QVariant &date);
// A typed G-stage date "day<sep>month" in the given year (the day lowered to
// the month's last day); null when the text gives no such date.
QVariant GstageDateFromText(const QString &text, int year);

// One forcing parameter of a size record: the soil value, or its water (_w)
// or ice (_ice) form with the soil field it is copied from.
struct TForcingField
{
    enum Medium
    {
        Soil,
        Water,
        Ice
    };
    QString name;
    int type; // TFieldType
    QString displayFormat;
    Medium medium = Soil;
    QString soilField; // water and ice: the soil field copied into it
};
// Every forcing parameter of CSIZES, soil first, then water, then ice.
const std::vector<TForcingField> &ForcingFields();

// A column of a look-up list.
struct TEditListColumn
{
    QString field;
    QString caption = {};
};

// An editor definition that windows bind their grid columns and controls to.
struct TEditRepositoryItem
{
    QString name;
    TGridEditor kind = TGridEditor::Text;
    TDataSource *listSource = nullptr;     // look-up list
    TDataSource *dropDownSource = nullptr; // the list while dropped down, when another one
    QString keyField = {};
    QString listField = {}; // the field a cell shows
    QList<TEditListColumn> listColumns = {};
    bool showHeader = true;
    QList<TGridComboItem> items = {}; // image combo items (a null value: the item without value)
    int dropDownRows = 0;
    bool dropDownSizeable = false;
    int maxLength = 0;
    bool clearOnDelete = false;   // Delete empties the value
    bool postImmediately = false; // a choice is posted at once
    bool nullUnchecked = false;   // a check box shows an empty value unchecked
};

// The cultivar data module: cultivars (CDATA), their size records with stock
// and forcing parameters (CSIZES), and the code tables these point to, with
// the rules of standard records, defaults, filters and copies.
// The trade module's product codes as the cultivar windows reach them: the
// trade module implements it and the start-up hands it to the cultivar
// module (TDMod::TradeProductCodes).
class ITradeProductCodes
{
public:
    virtual ~ITradeProductCodes() = default;
    // Opens the trade module's product-code query when it is not open.
    virtual void OpenTradeProductCodes() = 0;
    // Imports a product-code list (list 201) into PRODUCTCODES; a TCodelistImportResult. The
    // import reports its own result and errors.
    virtual int ImportQuivaneProductcodelist(const QString &AFileName, const QString &LastUpdateDateField,
                                             QString &ResultInfo, bool ShowResultInfoMsgDlg,
                                             bool AlwaysUpdate, TDateTime CodeListDateTime) = 0;
};

// What the trade module hands the cultivar windows at start-up: its product-code
// query (PRODUCTCODES with DISPLAYNAME) and data source, and its routines.
struct TTradeProductCodesData
{
    TQuery *qryProductcodes = nullptr;
    TDataSource *dsProductCodes = nullptr;
    ITradeProductCodes *Trade = nullptr;
};

class TDMod : public QObject, public IModuleTables
{
    Q_OBJECT
public:
    // Builds the datasets on the connection and opens them. currentList is
    // the source of the current list of purchase letters (a QUIVANEMASTER
    // row, field ID); the size totals count the letters of that list.
    TDMod(TFbConnection &connection, TDataSource *currentList, QObject *owner = nullptr);
    ~TDMod() override;

    TFbConnection &QVdatabase;
    // A second connection for the flower product codes; nothing connects it.
    TFbConnection OtherQVdatabase;
    TDataSource *CurrentListSource() const { return m_currentList; }

    TQuery *tbCdata = nullptr;
    TDataSource *dsCdata = nullptr;
    TQuery *tbCsizes = nullptr;
    TDataSource *dsCsizes = nullptr;
    TTable *tbCdatacopy = nullptr;
    TDataSource *dsCdataCopy = nullptr;
    TTable *tbCsizescopy = nullptr;
    TDataSource *dsSizesCopy = nullptr;
    TTable *tbSizes = nullptr;
    TDataSource *dsSizes = nullptr;
    TTable *tbAllSizes = nullptr;
    TDataSource *dsAllSizes = nullptr;
    TTable *tbLocaties = nullptr;
    TDataSource *dsLocaties = nullptr;
    TTable *tbSelectCodes = nullptr;
    TDataSource *dsSelectCodes = nullptr;
    TTable *tbGeslachtcodes = nullptr;
    TDataSource *dsGeslachtcodes = nullptr;
    TTable *tbProductcodesBOLLEN = nullptr;
    TDataSource *dsProductcodesBOLLEN = nullptr;
    TTable *tbProductcodesBLOEMEN = nullptr;
    TDataSource *dsProductcodesBLOEMEN = nullptr;
    TTable *tbTeeltwijzen = nullptr;
    TDataSource *dsTeeltwijzen = nullptr;
    TQuery *qryKlasseCondities = nullptr;
    TDataSource *dsKlasseCondities = nullptr;
    TQuery *qryAMstatusCondities = nullptr;
    TDataSource *dsAMstatusCondities = nullptr;
    TQuery *qryCertifCondities = nullptr;
    TDataSource *dsCertifCondities = nullptr;
    TQuery *CsizesIBCQuery = nullptr;
    TQuery *GetCsizesInfoIBCQuery = nullptr; // parameter CSIZESID
    TSQLScripts CdataFDScripts;

    // Shared editor items.
    TEditRepositoryItem cxEditRepository1CheckBoxItem1;
    TEditRepositoryItem cxEditRepository1OogstverdImageComboBoxItem;
    TEditRepositoryItem SizeComboBoxItem;
    TEditRepositoryItem SizeComboboxItem2;
    TEditRepositoryItem cxEditRepository1TeeltWijzenLookupComboBoxItem1;
    TEditRepositoryItem cxEditRepository1GeslachtCodeLookupComboBoxItem;
    TEditRepositoryItem KlasseLookupComboBoxItem;
    TEditRepositoryItem AMvrijStatusLookupComboBoxItem;
    TEditRepositoryItem CertifCodeLookupComboBoxItem;
    // Harvest distributions (48 x 24): uniform, beta, S-curve.
    QList<QIcon> DistributionsImageList;

    // Public state.
    QString StdCsizesIBCquerySQLText;
    QString WorDnaGunitstr;
    QString WorDkoudeunitstr;
    int TussenTunit = 7;
    int Kperiodunit = 7;
    bool CopyingCultivar = false;
    bool AlwaysAllowEdit = false;
    // Characters the after-G-stage and the cold-period fields accept.
    QString DnaGValidInputChars;
    QString KoudeValidInputChars;

    // The dialogs these rules show, each returning its modal result; set by
    // the windows that own them. The new-cultivar dialog works on the current
    // record of tbCdata, the size selection leaves its choice as the current
    // record of tbSizes, the options dialog gets the page to show (-1: as it
    // is). Without a new-cultivar dialog a new cultivar stays in insert mode
    // for its caller and a copy goes on as confirmed; without a size selection
    // a size copy is cancelled; without options EditOptions returns false.
    std::function<int()> NewCultivarDialog;
    std::function<int()> SizeSelectDialog;
    std::function<int(int tabSheetIndex)> OptionsDialog;
    // The trade module's product codes; empty before it is made.
    TTradeProductCodesData TradeProductCodes;

    // Opening.
    // The global module's opening and closing (IModuleTables).
    void OpenModuleTables() override;
    void CloseModuleTables() override;
    void OpenTables();
    void CloseTables();
    void ReOpenCultivarDBase();
    void ReopenCdataCsizes(bool VoorraadOnly);

    // Filters of tbCdata.
    void SetCdataFilters(int HGindex, int SelectCodeID, bool VoorraadOnly, bool ActiveOnly);
    bool CdataUnFilter();
    int GetSelectCodeID(int ASelectCodeID);

    int CDATA_ProductcodeSourceCount(int Productcode, const QString &Source);

    // Copies.
    void MakeCultivarCopy();
    void MakeSizeCopy();
    void KopieerCsizesGrondnaarwater();
    void KopieerAllCsizesGrondnaarwater();

    // Period units.
    bool EditOptions(int TabSheetIndex);
    void ResetPeriodUnitStrings(int TTunit, int Kperunit);
    void ResetValidInputChars();
    // The unit a period field of tbCsizes is shown in (1 for fields shown as stored).
    int PeriodUnitOf(const TField &field) const;
    // Stores a typed period into a field of tbCsizes in its unit.
    void SetPeriodText(TField &field, const QString &text);
    // Stores a typed G-stage date into Gstagemin (this year).
    void SetGstageText(TField &field, const QString &text);

    static QString QtyunitString(int QtyUnitIndex);
    static int QtyunitIndex(const QString &QtyUnitString);
    static QString GebruikstypeString(int GTindex);
    static int GebruikstypeIndex(const QString &GTstring);
    static QString HoofdgroepAfk(int HGindex);

private:
    void createCdata();
    void createCsizes();
    void createCopies();
    void createCodeTables();
    void createConditionViews();
    void createCsizesIBCQuery();
    void createEditItems();

    void trackField(TDataSet *dataSet, const QString &name);
    void trackedFieldChanged(TField &field);
    void checkCultivarDelete(TDataSet &dataSet);
    void checkSizeDelete(TDataSet &dataSet);
    void checkStandardDelete(TDataSet &dataSet);
    void cdataAfterInsert(TDataSet &dataSet);
    bool cdataPostError(TDataSet &dataSet, const EQuivaneError &error);
    void csizesPostError(const EQuivaneError &error);
    void requireSizeCode(TDataSet &dataSet);
    void copyGrondNaarWater();
    void followCdata();
    void closeCopyTables();
    class CopyFlags
    {
    public:
        explicit CopyFlags(TDMod &m);
        ~CopyFlags();
        CopyFlags(const CopyFlags &) = delete;
        CopyFlags &operator=(const CopyFlags &) = delete;

    private:
        TDMod &m_m;
    };
    QVariant currentListID() const;
    bool standardRecordsEditable() const;

    TDataSource *m_currentList;
};

// The program's one instance (set by the start-up).
// The per-size stock query of one cultivar (:IDCDATA) in one list (:ID_QVMASTER), with its totals.
QString CsizesQuivaneScript();

extern TDMod *DMod;

// Start-up: when the global data module's connection is open, creates DMod on
// it, following the lists module's current list, and sets DMod. The caller
// keeps it and destroys it before the lists and global modules; empty when
// there is no connection.
std::unique_ptr<TDMod> CreateDMod();
