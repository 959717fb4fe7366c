#pragma once
#include <minizip/ioapi.h>

class QFile;

// minizip's file functions over a QFile that is already open: the archive is read
// and written through it (an unbuffered file fails the write that fails), and
// minizip's close leaves the file open for its owner.
zlib_filefunc64_def ZipFileFunctions(QFile *file);
