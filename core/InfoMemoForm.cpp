/*
 * Builds a read-only text window that sizes itself to its text, and holds the replaceable function
 * that runs windows modally. The constructor leaves the memo and label empty; the caller fills
 * them through the public pointers. sizeHint measures the memo's text anew at each call, so text
 * set before the window is first shown counts in its starting size.
 */
#include "core/InfoMemoForm.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTextDocument>
#include <QVBoxLayout>
#include <algorithm>

TModalWindowRunner &ModalWindowRunner()
{
    // Made at the first call and handed out by reference, so assigning to it changes how later
    // callers show their windows.
    static TModalWindowRunner runner = [](QDialog &window) { return window.exec(); };
    return runner;
}

// The window flags leave a title bar without a close button; Ok accepts, and Esc still rejects as
// in any QDialog.
TInfoMemoForm::TInfoMemoForm(QWidget *owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setObjectName(QStringLiteral("InfoMemoForm"));
    setWindowTitle(QStringLiteral("Informatie"));
    auto *layout = new QVBoxLayout(this);
    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setReadOnly(true);
    Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    layout->addWidget(Memo1, 1);
    auto *bottom = new QHBoxLayout;
    InfoLabel = new QLabel(this);
    InfoLabel->setObjectName(QStringLiteral("InfoLabel"));
    bottom->addWidget(InfoLabel, 1);
    OkButton = new QPushButton(QStringLiteral("Ok"), this);
    OkButton->setObjectName(QStringLiteral("OkButton"));
    OkButton->setDefault(true);
    connect(OkButton, &QPushButton::clicked, this, &QDialog::accept);
    bottom->addWidget(OkButton);
    layout->addLayout(bottom);
}

QSize TInfoMemoForm::sizeHint() const
{
    const QSize base = QDialog::sizeHint();
    const QFontMetrics fm(Memo1->font());
    int width = 0, lines = 0;
    // An empty text still splits into one empty line, so lines is at least 1.
    for (const QString &line : Memo1->toPlainText().split(QLatin1Char('\n'))) {
        width = std::max(width, fm.horizontalAdvance(line));
        ++lines;
    }
    // The memo's frame, its document margins and a scroll bar beside the text.
    const int frame = 2 * (Memo1->frameWidth() + int(Memo1->document()->documentMargin())) +
                      Memo1->verticalScrollBar()->sizeHint().width() + fm.averageCharWidth();
    // The height of everything but the memo. With a base of 300 and a memo hint of 192 this is
    // 108; 20 lines of 16 pixels and a frame of 40 then ask for 468.
    const int chrome = base.height() - Memo1->sizeHint().height();
    QSize wanted(std::max(base.width(), width + frame + (base.width() - Memo1->sizeHint().width())),
                 std::max(base.height(), chrome + lines * fm.lineSpacing() + frame));
    const QScreen *screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    // At most nine tenths of the free screen: 1920 x 1040 allows 1728 x 936.
    if (screen) wanted = wanted.boundedTo(screen->availableSize() * 9 / 10);
    return wanted;
}
