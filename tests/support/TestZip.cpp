/*
 * Archives are written with minizip, and finished files can then be altered byte by byte into
 * forms it would not write itself. WriteTestZip() comes first; the two functions that alter an
 * archive read the whole file by its path, patch it in memory and write it back. The ASSERT macros
 * leave just the helper they fail in, so a caller that goes on to use the archive should check
 * HasFatalFailure().
 */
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
    // The number stays below 1000003 and is padded to 12 digits: n = 1 gives 000000007919, and n =
    // 127 wraps to 000000005710. The loop may overshoot by part of a line, which the truncate cuts
    // off.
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
        // minizip counts months from 0, so 5 March is stored with month 2.
        info.tmz_date = {uInt(t.second()), uInt(t.minute()),    uInt(t.hour()),
                         uInt(d.day()),    uInt(d.month() - 1), uInt(d.year())};
        // Unix readers look for the mode in the upper 16 bits: 0100644 becomes 0x81A40000.
        info.external_fa = uLong(it.unixMode) << 16;
        const QByteArray name = utf8Names ? it.name.toUtf8() : QByteArray(dos(it.name));
        // The high byte names the system, 3 for Unix, and the low byte is zip version 2.0, giving
        // 788. Without a mode it stays 0, so that readers don't take the attributes for Unix
        // permissions.
        const uLong madeBy = it.unixMode ? (3 << 8) | 20 : 20;
        // The negative window size gives raw deflate data without a zlib header, as zip requires.
        // 0x800 is the flag for UTF-8 names. The last 0 reserves no 64-bit sizes, so an entry must
        // stay below 4 GiB.
        ASSERT_EQ(zipOpenNewFileInZip4_64(zip, name.constData(), &info, nullptr, 0, nullptr, 0, nullptr,
                                          it.stored ? 0 : Z_DEFLATED, it.stored ? 0 : Z_DEFAULT_COMPRESSION,
                                          0, -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr, 0,
                                          madeBy, utf8Names ? 0x800 : 0, 0),
                  ZIP_OK)
            << it.name.toStdString();
        ASSERT_EQ(zipWriteInFileInZip(zip, it.data.constData(), unsigned(it.data.size())), ZIP_OK);
        constexpr qint64 kBlock = 1 << 20;
        // Generated content follows `data` in blocks of 1 MiB, so a huge entry is never in memory
        // as a whole. 2.5 MiB takes two full blocks and one of 524288 bytes.
        for (qint64 done = 0; done < it.generated; done += kBlock) {
            const QByteArray block = TestZipBlock(done, std::min(kBlock, it.generated - done), it.lines);
            ASSERT_EQ(zipWriteInFileInZip(zip, block.constData(), unsigned(block.size())), ZIP_OK);
        }
        ASSERT_EQ(zipCloseFileInZip(zip), ZIP_OK);
    }
    ASSERT_EQ(zipClose(zip, nullptr), ZIP_OK);
}

namespace {

quint64 readLittle(const QByteArray &b, qsizetype at, int bytes)
{
    quint64 v = 0;
    // Starts at the highest byte: 34 12 gives 0x1234. The cast to quint8 keeps bytes above 0x7F
    // from being sign-extended.
    for (int i = bytes - 1; i >= 0; --i)
        v = (v << 8) | quint8(b[at + i]);
    return v;
}

QByteArray little(quint64 v, int bytes)
{
    QByteArray b;
    for (int i = 0; i < bytes; ++i)
        b += char((v >> (8 * i)) & 0xff);
    return b;
}

} // namespace

QByteArray TestZip64Field(quint64 size, quint64 compressedSize, quint64 offset)
{
    // The zip64 format fixes this order: uncompressed size first, then compressed size, then
    // offset.
    return little(size, 8) + little(compressedSize, 8) + little(offset, 8);
}

// Moves sizes and offsets from the central directory into zip64 extra fields and leaves the local
// headers alone. `field` may supply other bytes for the extra field; when it is empty, the true
// values are used.
void MarkTestZipAsZip64(const QString &path, const TZip64Field &field)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite)) << path.toStdString();
    QByteArray b = f.readAll();
    const qsizetype end = b.lastIndexOf("PK\5\6");
    ASSERT_GE(end, 0);
    const auto size = qsizetype(readLittle(b, end + 12, 4));
    const auto start = qsizetype(readLittle(b, end + 16, 4));
    // Everything from start to end is rebuilt below, so no other record may lie between them.
    ASSERT_EQ(start + size, end) << "a central directory right before its end record";
    QByteArray central;
    for (qsizetype at = start; at < end;) {
        ASSERT_EQ(readLittle(b, at, 4), 0x02014b50u);
        const auto n = qsizetype(readLittle(b, at + 28, 2));
        const auto x = qsizetype(readLittle(b, at + 30, 2));
        const auto c = qsizetype(readLittle(b, at + 32, 2));
        QByteArray header = b.mid(at, 46);
        // Read before the replacements, which overwrite these fields with 0xFFFFFFFF, the mark
        // that sends a reader to the extra field.
        const quint64 compressed = readLittle(header, 20, 4);
        const quint64 uncompressed = readLittle(header, 24, 4);
        const quint64 offset = readLittle(header, 42, 4);
        header.replace(20, 8, QByteArray(little(0xFFFFFFFFu, 4) + little(0xFFFFFFFFu, 4)));
        header.replace(42, 4, little(0xFFFFFFFFu, 4));
        const QByteArray values = field ? field(uncompressed, compressed, offset)
                                        : TestZip64Field(uncompressed, compressed, offset);
        // Existing extra data is kept, and field id 1 is added with its length. The usual 24 bytes
        // of values add 28 in total.
        const QByteArray extra =
            b.mid(at + 46 + n, x) + little(1, 2) + little(quint64(values.size()), 2) + values;
        header.replace(30, 2, little(quint64(extra.size()), 2));
        central += header + b.mid(at + 46, n) + extra + b.mid(at + 46 + n + x, c);
        at += 46 + n + x + c;
    }
    QByteArray tail = b.mid(end);
    // Only the directory's size changes. Its start stays the same because nothing before it moved.
    tail.replace(12, 4, little(quint64(central.size()), 4));
    b = b.left(start) + central + tail;
    ASSERT_TRUE(f.resize(0));
    f.seek(0);
    ASSERT_EQ(f.write(b), b.size());
}

// Flips one bit in both stored copies of the CRC, so the headers still agree with each other and
// the mismatch shows up against the data. The entry's name must be stored in UTF-8 to be found.
void BreakTestZipCheckSum(const QString &path, const QString &name)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite)) << path.toStdString();
    QByteArray b = f.readAll();
    const QByteArray n = name.toUtf8();
    int patched = 0;
    const auto flip = [&](qsizetype at) {
        b[at] = char(b[at] ^ 0x01);
        ++patched;
    };
    for (qsizetype at = b.indexOf("PK\3\4"); at >= 0; at = b.indexOf("PK\3\4", at + 1))
        if (b.mid(at + 30, qsizetype(readLittle(b, at + 26, 2))) == n) flip(at + 14);
    for (qsizetype at = b.indexOf("PK\1\2"); at >= 0; at = b.indexOf("PK\1\2", at + 1))
        if (b.mid(at + 46, qsizetype(readLittle(b, at + 28, 2))) == n) flip(at + 16);
    // One local and one central header must match. A missing or duplicate name fails here, before
    // the file is changed.
    ASSERT_EQ(patched, 2) << name.toStdString();
    f.seek(0);
    ASSERT_EQ(f.write(b), b.size());
}
