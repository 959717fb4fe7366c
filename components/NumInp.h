#pragma once
// Numeric edit with two bound labels: a caption and a unit that follows the
// parameter kind.
#include "components/NumEdit.h"

#include <QLabel>
#include <QPointer>

enum TLabelPosition
{
    lpAbove,
    lpBelow,
    lpLeft,
    lpRight
};

class TCustomNumInp;

// A label placed beside its edit. Its position follows the edit; setting its
// size keeps it in place. A label that the window puts into a layout is left
// where the layout puts it.
class TNumFldBoundLabel : public QLabel
{
    Q_OBJECT
public:
    explicit TNumFldBoundLabel(TCustomNumInp *edit);
    TCustomNumInp *Edit() const { return m_edit; }
    int Left() const { return x(); }
    int Top() const { return y(); }
    void SetHeight(int h);
    void SetWidth(int w);
    QString Caption() const { return text(); }
    void SetCaption(const QString &c) { setText(c); }
    bool InLayout() const;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QPointer<TCustomNumInp> m_edit;
};

class TCustomNumInp : public TCustomNumEdit
{
    Q_OBJECT
public:
    explicit TCustomNumInp(QWidget *parent = nullptr);
    ~TCustomNumInp() override;

    TNumFldBoundLabel *EditLabel() const { return FEditLabel; }
    TNumFldBoundLabel *EditUnitLabel() const { return FEditUnitLabel; }
    TLabelPosition EditLabelPosition() const { return FEditLabelPosition; }
    void SetEditLabelPosition(TLabelPosition p);
    TLabelPosition EditUnitLabelPosition() const { return FEditUnitLabelPosition; }
    void SetEditUnitLabelPosition(TLabelPosition p);
    int EditLabelSpacing() const { return FEditLabelSpacing; }
    void SetEditLabelSpacing(int s);
    int EditUnitLabelSpacing() const { return FEditUnitLabelSpacing; }
    void SetEditUnitLabelSpacing(int s);
    QString CustomUnitStr() const { return Fcustomunitstr; }
    void SetCustomUnitStr(const QString &s);
    bool UnitVisible() const { return FUnitVisible; }
    void SetUnitVisible(bool v);

    void SetParType(TParType pt) override;
    void SetUnitSystem(TUnitSystem us) override;
    void SetCopyEnabled(bool b) override;
    void SetCopyVisible(bool b) override;
    void setVisible(bool visible) override;

    // Creates the labels that are missing.
    void SetupInternalEditUnitLabels();
    // Places both labels beside the edit.
    void PlaceLabels();

protected:
    void changeEvent(QEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    friend class TNumFldBoundLabel;
    void placeLabel(TNumFldBoundLabel *label, TLabelPosition pos, int spacing);
    void updateUnitText();
    void followParent();
    void followVisible();
    void followEnabled();
    QString nextLabelName() const;

    QPointer<TNumFldBoundLabel> FEditLabel;
    QPointer<TNumFldBoundLabel> FEditUnitLabel;
    TLabelPosition FEditLabelPosition = lpLeft;
    TLabelPosition FEditUnitLabelPosition = lpRight;
    int FEditLabelSpacing = 4;
    int FEditUnitLabelSpacing = 4;
    QString Fcustomunitstr;
    bool FUnitVisible = true;
    QString m_oldName;
};

class TNumInp : public TCustomNumInp
{
    Q_OBJECT
public:
    explicit TNumInp(QWidget *parent = nullptr) : TCustomNumInp(parent) {}
};
