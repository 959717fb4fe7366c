/*
 * Turns a table of buttons into tool bar actions, whose handlers keep copies of the callbacks, so
 * the table itself is needed only during the call.
 */
#include "trade/NavigatorBar.h"

#include "platform/dataset/DataSet.h"
#include "platform/ui/Guard.h"

#include <QAction>
#include <QToolBar>

QToolBar *MakeNavigatorBar(QWidget *parent, const QString &objectName,
                           std::initializer_list<TNavBarButton> buttons, std::function<TDataSet *()> target,
                           QWidget *window, std::function<void()> after)
{
    auto *bar = new QToolBar(parent);
    bar->setObjectName(objectName);
    for (const TNavBarButton &b : buttons) {
        QAction *a = bar->addAction(QString::fromUtf8(b.text));
        if (b.name) a->setObjectName(QStringLiteral("Nav") + QString::fromLatin1(b.name));
        a->setToolTip(QString::fromUtf8(b.hint));
        // With bar as context the connection ends when the bar is destroyed.
        QObject::connect(a, &QAction::triggered, bar, [run = b.run, target, after, window] {
            Guarded(
                [&] {
                    // Without a dataset after still runs; an exception from run skips it.
                    if (TDataSet *ds = target()) run(*ds);
                    if (after) after();
                },
                window);
        });
    }
    return bar;
}
