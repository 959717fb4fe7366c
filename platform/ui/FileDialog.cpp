/*
 * Keeps the two choosers as function-local statics handed out by reference, so assigning through
 * OpenFileChooser() or FolderChooser() changes what later callers run.
 */
#include "platform/ui/FileDialog.h"

#include <QFileDialog>
#include <QRegularExpression>

namespace {

QString defaultChooser(QWidget *parent, const QString &title, const QString &folder, const QString &filter)
{
    QFileDialog dialog(parent, title, folder, filter);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // Matches only when the first filter's parentheses hold one plain extension: "Text
    // (*.txt);;All (*)" gives "txt", while "Images (*.png *.jpg)" matches nothing and leaves the
    // suffix unset.
    static const QRegularExpression single(QStringLiteral("^[^(]*\\(\\*\\.(\\w+)\\)"));
    const QRegularExpressionMatch m = single.match(filter.section(QStringLiteral(";;"), 0, 0));
    if (m.hasMatch()) dialog.setDefaultSuffix(m.captured(1));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return QString();
    return dialog.selectedFiles().constFirst();
}

} // namespace

TOpenFileChooser &OpenFileChooser()
{
    static TOpenFileChooser chooser = defaultChooser;
    return chooser;
}

TFolderChooser &FolderChooser()
{
    static TFolderChooser chooser = [](QWidget *parent, const QString &title, const QString &folder) {
        return QFileDialog::getExistingDirectory(parent, title, folder);
    };
    return chooser;
}
