#pragma once
#include <QDialog>
#include <QString>

class QListWidget;
class QListWidgetItem;
class QWidget;

// The small list from which a print job takes its report layout: "Standaard"
// and the layout files of a folder, with (when the choice may be remembered)
// a check column along the right edge marking the remembered default.
class TReportDesignSelectForm : public QDialog
{
    Q_OBJECT
public:
    explicit TReportDesignSelectForm(QWidget *owner = nullptr);

    QListWidget *FilesListBox;
    QListWidget *StdItemCheckListBox;

    // Fills the lists: "Standaard", then the file names; with the check list the
    // row whose text equals current (exact) is checked.
    void fill(const QStringList &fileNames, bool withCheckList, const QString &current);
    bool checkListShown() const { return m_withCheckList; }
    void setChecked(int row, bool checked);
    int checkedRow() const; // -1 when none
    // Sizes the window to its items (see SelectReportDesign).
    void fitToItems();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void onCheckChanged(QListWidgetItem *item);

    bool m_withCheckList = false;
    bool m_syncing = false;
};

// The tag of a control (its "Tag" property), 0 when it has none.
int ControlTag(const QWidget *control);

// Chooses the report layout file of a print job from folder's "*.fr3" files
// (folder ends in "/"). settingsKey names the remembered choice in the settings
// store ("Standaard", a file name, or empty); a remembered choice is used
// without asking unless Ctrl is held, the control's tag is not 0, or the file
// is gone. The list is shown under (or above) control, at (x, y) when both are
// 0 or more, else centred. noChoice uses the remembered choice as it is.
// Returns mrOk or mrCancel; mrOk with an empty fileName means the standard layout.
int SelectReportDesign(QWidget *control, const QString &settingsKey, const QString &folder, QString &fileName,
                       int x = -1, int y = -1, bool noChoice = false);
