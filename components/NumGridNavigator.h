#pragma once
// A strip of eleven small buttons that moves through, adds, inserts, deletes
// and clears the rows of a numeric grid and forwards edit, post, cancel and
// refresh to the grid's events.
#include <QFrame>
#include <QPointer>
#include <QStringList>
#include <QToolButton>
#include <array>
#include <functional>

class TNumGrid;

enum TNumGridBtn
{
    ngbFirst,
    ngbPrior,
    ngbNext,
    ngbLast,
    ngbAdd,
    ngbInsert,
    ngbDelete,
    ngbEdit,
    ngbPost,
    ngbCancel,
    ngbRefresh
};
constexpr int NumGridBtnCount = ngbRefresh + 1;
using TButtonSet = unsigned; // bit per TNumGridBtn
constexpr TButtonSet AllNumGridButtons = (1u << NumGridBtnCount) - 1;
constexpr TButtonSet NumGridButton(TNumGridBtn b)
{
    return 1u << b;
}

enum TNavAlign
{
    alNone,
    alTop,
    alBottom,
    alLeft,
    alRight,
    alClient
};

using ENavClick = std::function<void(QObject *Sender, TNumGridBtn Button)>;

class TNumGridNavigator;

// One button: knows its role, may repeat while held (400 ms, then 100 ms) and
// draws a focus mark while the navigator has the focus.
class TNumgButton : public QToolButton
{
    Q_OBJECT
public:
    TNumgButton(TNumGridNavigator *navigator, TNumGridBtn index);
    TNumGridBtn Index() const { return m_index; }
    bool MayRepeat() const { return m_mayRepeat; }
    void SetMayRepeat(bool b);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    TNumGridNavigator *m_navigator;
    TNumGridBtn m_index;
    bool m_mayRepeat = false;
};

// The glyph of a button, drawn in code.
QIcon NumGridButtonGlyph(TNumGridBtn b);

class TNumGridNavigator : public QFrame
{
    Q_OBJECT
public:
    explicit TNumGridNavigator(QWidget *parent = nullptr);
    ~TNumGridNavigator() override;

    TNumGrid *NumGrid() const { return m_grid; }
    void SetNumGrid(TNumGrid *grid);
    TButtonSet VisibleButtons() const { return m_visible; }
    void SetVisibleButtons(TButtonSet set);
    // A non-empty entry replaces the default hint of the button with that index.
    QStringList Hints() const { return m_hints; }
    void SetHints(const QStringList &hints);
    // Deleting asks according to the grid's own ConfirmDelete.
    bool ConfirmDelete = true;
    bool TabStop() const { return m_tabStop; }
    void SetTabStop(bool b);
    TNavAlign Align() const { return m_align; }
    void SetAlign(TNavAlign a);

    ENavClick OnClick;
    std::function<void(QObject *Sender)> AfterClick;

    TNumgButton *Button(TNumGridBtn b) const { return m_buttons[std::size_t(b)]; }
    static QString DefaultHint(TNumGridBtn b);
    // The action of one button.
    void BtnClick(TNumGridBtn Index);
    TNumGridBtn FocusedButton() const { return m_focused; }
    // Lays the visible buttons over the width (see resizeEvent).
    void LayoutButtons();
    void SetFocusedButton(TNumGridBtn b);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void refreshHints();
    void clicked(TNumGridBtn b);
    QPointer<TNumGrid> m_grid;
    TButtonSet m_visible = AllNumGridButtons;
    QStringList m_hints;
    std::array<TNumgButton *, NumGridBtnCount> m_buttons{};
    TNumGridBtn m_focused = ngbFirst;
    bool m_tabStop = false;
    TNavAlign m_align = alNone;
    bool m_laying = false;
};
