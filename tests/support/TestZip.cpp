#include "TestZip.h"

#include <QFile>
#include <QStringEncoder>
#include <gtest/gtest.h>
#include <minizip/zip.h>

QByteArray TestZipBlock(qint64 offset, qint64 size, bool lines)
{
    if (!lines) return QByteArray(qsizetype(size), '\0');
    QByteArray block;
    block.reserve(qsizetype(size) + 64);
    for (qint64 n = offset / 32; block.size() < size; ++n)
        block += "C201;" + QByteArray::number(n * 7919 % 1000003).rightJustified(12, '0') + ";Tulipa;X\n";
    block.truncate(qsizetype(size));
    return block;
}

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
                                          it.stored ? 0 : Z_DEFLATED, it.stored ? 0 : Z_DEFAULT_COMPRESSION,
                                          0, -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr, 0,
                                          madeBy, utf8Names ? 0x800 : 0, 0),
                  ZIP_OK)
            << it.name.toStdString();
        ASSERT_EQ(zipWriteInFileInZip(zip, it.data.constData(), unsigned(it.data.size())), ZIP_OK);
        constexpr qint64 kBlock = 1 << 20;
        for (qint64 done = 0; done < it.generated; done += kBlock) {
            const QByteArray block = TestZipBlock(done, std::min(kBlock, it.generated - done), it.lines);
            ASSERT_EQ(zipWriteInFileInZip(zip, block.constData(), unsigned(block.size())), ZIP_OK);
        }
        ASSERT_EQ(zipCloseFileInZip(zip), ZIP_OK);
    }
    ASSERT_EQ(zipClose(zip, nullptr), ZIP_OK);
}
