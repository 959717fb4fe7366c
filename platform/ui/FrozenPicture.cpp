/*
 * Grabs the widget into a pixmap and lays it over the widget in a child label, which an event
 * filter keeps at the widget's size.
 */
#include "platform/ui/FrozenPicture.h"

#include <QEvent>
#include <QLabel>
#include <QPixmap>
#include <QWidget>

namespace {

// Keeps the cover over the whole widget when the widget is resized.
class TCoverSizer : public QObject
{
public:
    // The cover is the parent, so the filter goes when the cover does and m_cover cannot dangle.
    TCoverSizer(QWidget *widget, QLabel *cover) : QObject(cover), m_cover(cover)
    {
        widget->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Resize) m_cover->setGeometry(static_cast<QWidget *>(watched)->rect());
        // The widget must still handle its own resize.
        return false;
    }

private:
    QLabel *m_cover;
};

} // namespace

TFrozenPicture::TFrozenPicture(QWidget *widget)
{
    if (!widget) return;
    const QPixmap picture = widget->grab();
    m_cover = new QLabel(widget);
    m_cover->setObjectName(QStringLiteral("FrozenPicture"));
    m_cover->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_cover->setAutoFillBackground(true);
    m_cover->setPixmap(picture);
    m_cover->setGeometry(widget->rect());
    m_cover->setFocusPolicy(Qt::NoFocus);
    new TCoverSizer(widget, m_cover);
    m_cover->raise();
    m_cover->show();
}

TFrozenPicture::~TFrozenPicture()
{
    // The QPointer is null if the widget was destroyed first and took the label along; the delete
    // then does nothing.
    delete m_cover.data();
}
