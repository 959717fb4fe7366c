#pragma once
#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

// One entry of an archive a test writes.
struct TTestZipItem
{
    QString name;
    QByteArray data;
    QDateTime date = QDateTime(QDate(2024, 3, 5), QTime(14, 30, 0));
    quint32 unixMode = 0; // with its file type bits; 0: no Unix mode
};

// Writes an archive of the items as given (names are not checked). Names are stored
// in UTF-8 with its flag, or, as a Windows zip program writes them, in the DOS code
// page without it. Fails the test when the archive cannot be written.
void WriteTestZip(const QString &path, const QList<TTestZipItem> &items, bool utf8Names = true);
