#pragma once
// A window's own button bar over one dataset: a table of buttons (text, hint, the action's name
// and what a press does to the dataset), each press guarded so an error shows over the window.
#include <QString>
#include <functional>
#include <initializer_list>

class QToolBar;
class QWidget;
class TDataSet;

struct TNavBarButton
{
    const char *text;
    const char *hint;
    const char *name; // the action's objectName is "Nav" + name; none: no name
    std::function<void(TDataSet &)> run;
};

// The bar, a child of parent named objectName. A press runs on the dataset target() gives at
// that moment (none: nothing runs), then after; errors are shown over window.
QToolBar *MakeNavigatorBar(QWidget *parent, const QString &objectName,
                           std::initializer_list<TNavBarButton> buttons, std::function<TDataSet *()> target,
                           QWidget *window, std::function<void()> after = {});
