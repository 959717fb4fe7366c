#pragma once
// "Kies gegevens voor printen": the purchase and sales overview of the current list's lots,
// filtered and sorted as chosen, printed with a template of the user's choice. Made once at
// start-up; the main window's "In-&Verkoop Overzicht" shows it.

#include "platform/dataset/SQLScripts.h"
#include "trade/KBpartijenRepRules.h"

#include <QDialog>
#include <QMap>
#include <QPointer>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QListWidget;
class QPushButton;
class TAflevDMod;
class TDataSource;
class TFbConnection;
class TKBpartijenReportPrinter;
class TPXRegistry;
class TQuery;
class TQuivaneMainForm;
class TRadioGroupBox;

// The advanced filter: rows of field, operator and value joined by AND or OR.
class TKBpartijenFilterEditor : public QWidget
{
    Q_OBJECT
public:
    explicit TKBpartijenFilterEditor(QWidget *parent = nullptr);
    QList<TKBpartijenFilterRow> Rows() const;
    void SetRows(const QList<TKBpartijenFilterRow> &rows);
    // The choices of a number field's value (value, text), e.g. the main groups.
    void SetFieldChoices(int field, const QList<std::pair<int, QString>> &choices);
    int FieldChoiceCount(int field) const;
    void AddRow();
    void Clear();

private:
    struct TRowWidgets
    {
        QWidget *row;
        QComboBox *join, *field, *op, *value;
    };
    void fieldChanged(TRowWidgets &w);
    std::vector<std::unique_ptr<TRowWidgets>> m_rows;
    QMap<int, QList<std::pair<int, QString>>> m_choices;
    class QVBoxLayout *m_layout;
};

class TKBpartijenRepPrintOptionForm : public QDialog
{
    Q_OBJECT
public:
    // trade: the module whose genus look-up and designer are used; mainForm gives the agent-party
    // choice (null: all); reg the settings (null: the program's).
    TKBpartijenRepPrintOptionForm(TFbConnection &connection, TAflevDMod *trade, TDataSource *currentList,
                                  TQuivaneMainForm *mainForm = nullptr, TPXRegistry *reg = nullptr,
                                  QWidget *parent = nullptr);
    ~TKBpartijenRepPrintOptionForm() override;

    QString KBpartijenReportsPathCultivar, KBpartijenReportsPathKopers, KBpartijenReportsPathDatum;
    QString KBpartijenReportsPath;
    int SavedItemIndex = 0;

    TSQLScripts KBpartijenReportFDScripts;
    TQuery *KBpartijenRepQuery = nullptr;
    TQuery *ProductCodesFDQuery = nullptr;
    TQuery *SourcesFDQuery = nullptr;
    TQuery *SizesFDQuery = nullptr;
    TQuery *TeeltwijzenFDQuery = nullptr;

    // Runs when shown / closed.
    void FormShow();
    void FormClose();
    // The look-up lists again for the type and "Alleen huidige lijst": the growing methods at
    // once, the cultivars, origins and sizes (a pass over the lots) when one of their boxes is
    // first entered or clicked, or a size is needed.
    void ReloadLookups();
    // Reads the cultivars, origins and sizes when they have not been read since the last reload.
    void FillLookups();
    // "Standaard" and the templates of the chosen sort's folder.
    void FillTemplateList();
    // What the controls say.
    TKBpartijenRepChoice Choice() const;
    // Opens the report query on the choice.
    void OpenKBpartijenRepQuery();
    // "Print" (preview) or "Bewerk" (designer); false when nothing was done.
    bool PrintReport(bool design);
    TKBpartijenReportPrinter &Printer() { return *m_printer; }

    // The agent-party choice of the main window as value and text (tests set them).
    qint64 AgentPartyValue() const;
    QString AgentPartyText() const;
    // Replaces the main window's choice (the tests, or a caller without main window).
    void SetAgentPartyChoice(qint64 value, const QString &text) { m_agentOverride = {{value, text}}; }

protected:
    void showEvent(QShowEvent *event) override;
    void done(int result) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void createControls();
    // Fills the list with the texts in order (values as item data when withValues).
    void fillCombo(QComboBox *combo, const std::vector<std::pair<QString, QVariant>> &items, bool withValues);
    qint64 listID() const;
    bool m_lookupsRead = false;
    QString listName() const;

    TFbConnection *m_connection;
    QPointer<TAflevDMod> m_trade;
    TDataSource *m_currentList;
    QPointer<TQuivaneMainForm> m_mainForm;
    TPXRegistry *m_reg;
    std::unique_ptr<TKBpartijenReportPrinter> m_printer;
    bool m_purchase = false; // the report query's lots are purchases
    bool m_showing = false;
    std::optional<std::pair<qint64, QString>> m_agentOverride;

    TRadioGroupBox *SelectInVerRGroup = nullptr;
    TRadioGroupBox *SortRGroup = nullptr;
    QLabel *IVBselectLabel = nullptr;
    QGroupBox *SelectieGroupBox = nullptr;
    QComboBox *CultivarComboBox = nullptr, *HerkomstComboBox = nullptr, *ZiftComboBox = nullptr,
              *HoofdgroepComboBox = nullptr, *TeeltwijzeComboBox = nullptr, *GeslachtComboBox = nullptr;
    QCheckBox *AlleenHuidigeLijstCBox = nullptr;
    QGroupBox *GevanceerdFilterGroupBox = nullptr;
    TKBpartijenFilterEditor *FilterEditor = nullptr;
    QCheckBox *FustinfoCBox = nullptr, *PrijsinfoCBox = nullptr, *AfleveringsdetailsCBox = nullptr;
    QGroupBox *SelecteerRapportGroupBox = nullptr;
    QListWidget *ReportListBox = nullptr;
    QPushButton *BewerkBtn = nullptr, *PrintBtn = nullptr, *SluitenBtn = nullptr;
};

extern TKBpartijenRepPrintOptionForm *KBpartijenRepPrintOptionForm;
// Made at start-up on the program's connection, trade module and current list.
std::unique_ptr<QObject> CreateKBpartijenRepPrintOptionForm();
