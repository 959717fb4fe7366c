/*
 * Adapts an open QFile to minizip's callbacks. The table's opaque field carries the file, openFile
 * returns it as the stream, and the other callbacks cast that stream back. The file must outlive
 * the table's use and already be open in a fitting mode.
 */
#include "platform/zip/ZipFileIo.h"

#include <QFile>

namespace {

QFile *fileOf(voidpf stream)
{
    return static_cast<QFile *>(stream);
}

voidpf ZCALLBACK openFile(voidpf opaque, const void *, int)
{
    return opaque;
}

uLong ZCALLBACK readFile(voidpf, voidpf stream, void *buf, uLong size)
{
    const qint64 n = fileOf(stream)->read(static_cast<char *>(buf), qint64(size));
    // A -1 cast to uLong would look like a huge count, so a failed read reports 0 bytes.
    return n < 0 ? 0 : uLong(n);
}

uLong ZCALLBACK writeFile(voidpf, voidpf stream, const void *buf, uLong size)
{
    const qint64 n = fileOf(stream)->write(static_cast<const char *>(buf), qint64(size));
    return n < 0 ? 0 : uLong(n);
}

ZPOS64_T ZCALLBACK tellFile(voidpf, voidpf stream)
{
    return ZPOS64_T(fileOf(stream)->pos());
}

long ZCALLBACK seekFile(voidpf, voidpf stream, ZPOS64_T offset, int origin)
{
    QFile *f = fileOf(stream);
    qint64 base = 0;
    if (origin == ZLIB_FILEFUNC_SEEK_CUR)
        base = f->pos();
    else if (origin == ZLIB_FILEFUNC_SEEK_END)
        base = f->size();
    else if (origin != ZLIB_FILEFUNC_SEEK_SET)
        return -1;
    // The signed cast turns a wrapped offset into a step back: from the end of a 100-byte file,
    // 2^64 - 10 lands on 90.
    return f->seek(base + qint64(offset)) ? 0 : -1;
}

int ZCALLBACK closeFile(voidpf, voidpf)
{
    return 0;
}

int ZCALLBACK fileError(voidpf, voidpf stream)
{
    return fileOf(stream)->error() == QFileDevice::NoError ? 0 : 1;
}

} // namespace

zlib_filefunc64_def ZipFileFunctions(QFile *file)
{
    zlib_filefunc64_def f{};
    f.zopen64_file = openFile;
    f.zread_file = readFile;
    f.zwrite_file = writeFile;
    f.ztell64_file = tellFile;
    f.zseek64_file = seekFile;
    f.zclose_file = closeFile;
    f.zerror_file = fileError;
    f.opaque = file;
    return f;
}
