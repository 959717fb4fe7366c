#pragma once
// The product-code window "Productcodes": the industry product codes (list
// 201) through the trade module's product-code query; search, the active-only
// filter, all codes active or inactive, direct edits and a manual import.

#include "cultivars/BROEIDm.h"

#include <QDialog>
#include <QList>
#include <QString>

class QCheckBox;
class QLineEdit;
class QMenu;
class QPushButton;
class QToolBar;
class QAction;
class TDBNavigator;
class TDataSetModel;
class TGridIncSearch;
class TGridView;

// The search on part of a product name: the rows in grid order, the next hit
// after the last one, and round to the top after the last row.
class TProductCodesSearch
{
public:
    // The index (in names) of the next name that holds text (letter case
    // ignored), starting after the last hit and going round once; -1 when
    // none or the trimmed text is empty (the last hit is then kept).
    int Next(const QString &text, const QStringList &names);
    // The next search starts at the first row.
    void Reset() { m_lastHit = -1; }
    // The index of the last hit; -1 when there was none since the reset.
    int LastHit() const { return m_lastHit; }

private:
    int m_lastHit = -1;
};

class TProductCodesForm : public QDialog
{
    Q_OBJECT
public:
    // The product codes the trade module handed in (DMod->TradeProductCodes).
    explicit TProductCodesForm(QWidget *owner = nullptr);
    ~TProductCodesForm() override;

    // The product code to position on when shown; -1: none.
    qint64 GotoPRODUCTCODE = -1;

    QPushButton *HelpBtn = nullptr;
    QLineEdit *ZoekEdit = nullptr;
    QPushButton *ZoekBtn = nullptr;
    QAction *ZoekAction = nullptr;
    QPushButton *SettingsBtn = nullptr;
    TDBNavigator *Navigator = nullptr;
    QPushButton *SluitenBtn = nullptr;
    QPushButton *ImportBtn = nullptr;
    QCheckBox *ActiefCheckBox = nullptr;
    QToolBar *GroupToolBar = nullptr;
    QAction *ExpandFocusedAction = nullptr;
    QAction *ExpandAllAction = nullptr;
    QAction *CollapseAllAction = nullptr;
    QAction *AllActiveAction = nullptr;
    QAction *AllInactiveAction = nullptr;
    TGridView *ProductCodesGrid = nullptr;
    TDataSetModel *ProductCodesModel = nullptr;
    TGridIncSearch *IncSearch = nullptr;
    QMenu *PopupMenu = nullptr;

    void FormShow();
    void FormClose();
    // The search button, its shortcut and Enter in the search edit; true on a hit.
    bool Search();
    void ResetSearch();
    // The user's change of "Alleen actieve": the query's filter follows.
    void ActiveOnlyClicked();
    void SetAllActive(bool active);
    void ImportProductCodes();
    const TProductCodesSearch &SearchState() const { return m_search; }

    // The general settings dialog, modally on its maintenance page; the button is disabled when
    // the program has no such dialog.
    void ShowGeneralSettings();

protected:
    void showEvent(QShowEvent *event) override;
    void done(int result) override;

private:
    void setSearchLook(int hit); // -1 none yet, 0 not found, 1 found
    void setActiveFilter(bool on);

    TTradeProductCodesData m_data;
    TProductCodesSearch m_search;
    bool m_shown = false;
    bool m_searching = false;
};

// Shows the window modally, positioned on the product code (null: none).
void ShowProductCodesForm(const QVariant &productCode);
