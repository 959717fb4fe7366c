#pragma once
// The frame of three buttons placed wherever a trade document is printed: print or preview
// (tag 0), choose a layout (tag 1, "...") and design (tag 2). The window that holds it handles
// all three in one print routine that reads the pressed button's tag (ControlTag).
#include <QFrame>

class QPushButton;

class TPrintEditReportFrame : public QFrame
{
    Q_OBJECT
public:
    explicit TPrintEditReportFrame(QWidget *parent = nullptr, const QString &caption = QString());

    QPushButton *PrintPreviewBitBtn;
    QPushButton *ReportDesignBitBtn;
    QPushButton *SelectReportButton;

    void SetCaption(const QString &caption);
    QString Caption() const;
    // Shows or hides the design and choice buttons (the print button stays).
    void SetDesignButtonsVisible(bool visible);

Q_SIGNALS:
    // One of the three buttons was clicked; its tag tells which action.
    void ButtonClicked(QWidget *button);
};
