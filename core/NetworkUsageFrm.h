#pragma once
#include <QDialog>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTableView;
class TDataSet;
class TDataSetModel;

// "Database gebruikers": the workstations attached to the server database
// and the log of those that came and went. Closing hides it; the log stays.
class TNetworkUsageFrm : public QDialog
{
    Q_OBJECT
public:
    // attachments: the monitor's list of attachments, shown in the grid.
    explicit TNetworkUsageFrm(TDataSet *attachments, QWidget *owner = nullptr);

    QPlainTextEdit *memo() const { return MemoStatus; }
    // The connection's status, as the labels show it.
    void SetStatus(const QString &server, bool connected);
    // Asks the monitor for a run ("Vernieuw"); the monitor connects it.
    QPushButton *refreshButton() const { return ButtonRefresh; }
    // At the top of the screen against its right edge, at the size its layout gives it (done
    // when it is first shown).
    void PlaceTopRight();

protected:
    void showEvent(QShowEvent *event) override;

Q_SIGNALS:
    void showing();

private:
    QPushButton *ButtonRefresh = nullptr;
    QLabel *DBaseServerLabel = nullptr;
    QLabel *DBaseStatusLabel = nullptr;
    QPushButton *HelpBtn = nullptr;
    QPushButton *Close_or_CancelButton = nullptr;
    QTableView *Grid = nullptr;
    TDataSetModel *m_model = nullptr;
    QPlainTextEdit *MemoStatus = nullptr;
    bool m_placed = false;
};
