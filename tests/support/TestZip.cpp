#include "TestZip.h"

#include <QFile>
#include <QStringEncoder>
#include <gtest/gtest.h>
#include <minizip/zip.h>

void WriteTestZip(const QString &path, const QList<TTestZipItem> &items, bool utf8Names)
{
    zipFile zip = zipOpen64(QFile::encodeName(path).constData(), APPEND_STATUS_CREATE);
    ASSERT_NE(zip, nullptr) << path.toStdString();
    QStringEncoder dos("IBM437");
    for (const TTestZipItem &it : items) {
        zip_fileinfo info{};
        const QDate d = it.date.date();
        const QTime t = it.date.time();
        info.tmz_date = {uInt(t.second()), uInt(t.minute()),    uInt(t.hour()),
                         uInt(d.day()),    uInt(d.month() - 1), uInt(d.year())};
        info.external_fa = uLong(it.unixMode) << 16;
        const QByteArray name = utf8Names ? it.name.toUtf8() : QByteArray(dos(it.name));
        const uLong madeBy = it.unixMode ? (3 << 8) | 20 : 20;
        ASSERT_EQ(zipOpenNewFileInZip4_64(zip, name.constData(), &info, nullptr, 0, nullptr, 0, nullptr,
                                          Z_DEFLATED, Z_DEFAULT_COMPRESSION, 0, -MAX_WBITS, DEF_MEM_LEVEL,
                                          Z_DEFAULT_STRATEGY, nullptr, 0, madeBy, utf8Names ? 0x800 : 0, 0),
                  ZIP_OK)
            << it.name.toStdString();
        ASSERT_EQ(zipWriteInFileInZip(zip, it.data.constData(), unsigned(it.data.size())), ZIP_OK);
        ASSERT_EQ(zipCloseFileInZip(zip), ZIP_OK);
    }
    ASSERT_EQ(zipClose(zip, nullptr), ZIP_OK);
}
