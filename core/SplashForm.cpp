/*
 * Shows a fixed-size start-up window: a column of white labels over a picture that is painted by
 * hand. The constructor builds the texts once and centres the window. paintEvent draws the green
 * gradient and the tulip again at each repaint, and Qt then draws the child labels over them.
 */
#include "core/SplashForm.h"

#include <QGuiApplication>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QVBoxLayout>

#include "QuivaneVersion.h"

TSplashForm::TSplashForm(QWidget *parent) : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("SplashForm"));
    setFixedSize(480, 300);
    auto *lay = new QVBoxLayout(this);
    lay->setContentsMargins(28, 24, 28, 20);
    // Adds one line of text below the previous ones, so the order of the calls is the order on
    // screen. The transparent background lets the painted gradient show through. The window owns
    // each label as its parent.
    const auto label = [&](const QString &name, const QString &text, int pt, bool bold) {
        auto *l = new QLabel(text, this);
        l->setObjectName(name);
        QFont f = l->font();
        f.setPointSize(pt);
        f.setBold(bold);
        l->setFont(f);
        l->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
        lay->addWidget(l);
        return l;
    };
    label(QStringLiteral("ProductLabel"), QStringLiteral("Quivane"), 30, true);
    label(QStringLiteral("MomentLabel"), QStringLiteral("moment.... \nbezig met opstarten"), 11, false);
    lay->addStretch();
    label(QStringLiteral("MakerLabel"), QStringLiteral(QUIVANE_COMPANY_NAME), 12, true);
    label(QStringLiteral("SubLabel"), QStringLiteral("Software voor de Sierteelt"), 10, false);
    VersionLabel =
        label(QStringLiteral("VersionLabel"), QStringLiteral("Versie " QUIVANE_FILE_VERSION), 9, false);
    // Without a screen the window keeps its default place. For a free area of 1920 by 1040 at the
    // origin the centres are (959, 519) and (239, 149), so the window moves to (720, 370).
    if (QScreen *s = QGuiApplication::primaryScreen())
        move(s->availableGeometry().center() - rect().center());
}

void TSplashForm::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(0, 0, width(), height());
    g.setColorAt(0, QColor(0x2e, 0x7d, 0x32));
    g.setColorAt(1, QColor(0x1b, 0x3a, 0x1f));
    p.fillRect(rect(), g);
    // A tulip on the right: stem, leaf and a three-petal flower.
    const QPointF base(width() - 90, height() - 30);
    // y grows downwards, so subtracting from base goes up: at 480 by 300 the stem runs from (390,
    // 270) to (390, 120).
    p.setPen(QPen(QColor(0x9c, 0xcc, 0x65), 6, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(base, base - QPointF(0, 150));
    QPainterPath leaf;
    leaf.moveTo(base - QPointF(0, 20));
    leaf.quadTo(base - QPointF(60, 80), base - QPointF(40, 120));
    leaf.quadTo(base - QPointF(10, 70), base - QPointF(0, 20));
    // The leaf and the flower are filled shapes; the stem's thick pen would otherwise outline
    // them.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x7c, 0xb3, 0x42));
    p.drawPath(leaf);
    const QPointF top = base - QPointF(0, 150);
    p.setBrush(QColor(0xe5, 0x39, 0x35));
    QPainterPath flower;
    // The outline runs from the left edge over three petal tips to the right edge, mirrored around
    // the stem's top. The last curve returns to the starting point and so closes the shape.
    flower.moveTo(top + QPointF(-34, 0));
    flower.cubicTo(top + QPointF(-40, -60), top + QPointF(-20, -70), top + QPointF(-12, -40));
    flower.lineTo(top + QPointF(0, -72));
    flower.lineTo(top + QPointF(12, -40));
    flower.cubicTo(top + QPointF(20, -70), top + QPointF(40, -60), top + QPointF(34, 0));
    flower.quadTo(top + QPointF(0, 22), top + QPointF(-34, 0));
    p.drawPath(flower);
}
