#pragma once
#include <QString>

// MD5 digest of the text taken as 7-bit ASCII (any other character counts as
// "?"), as 32 lower-case hexadecimal digits.
QString StrToMD5Hex(const QString &text);

// The string cipher of the stored passwords: Blowfish keyed with the SHA-1
// of the key text's UTF-8 bytes, CBC over whole blocks from the encryption of
// a zero block, a last partial block combined with the encryption of the last
// cipher block; no padding. The result is upper-case hexadecimal, two digits
// per byte of the text's UTF-8 form.
QString EncryptStringHex(const QString &text, const QString &key);
// Inverse of EncryptStringHex; a text made otherwise gives an unusable text,
// never an error.
QString DecryptStringHex(const QString &hexText, const QString &key);

// 2 * bytes upper-case hexadecimal digits from the system's cryptographic
// random source. Raises EQuivaneError ("Error REG 5") when it gives none.
QString RandomHexText(int bytes);

class QByteArray;

// The whole file. A file that cannot be opened or read raises EQuivaneError
// ("Error FIL 1").
QByteArray FileToBytes(const QString &fileName);
// Writes the bytes as the file's new content, all or nothing (the old content
// stays when the write fails). Raises EQuivaneError ("Error FIL 2").
void BytesToFile(const QByteArray &bytes, const QString &fileName);
// Copies the file block by block as the target's new content, all or nothing
// like BytesToFile. Raises EQuivaneError ("Error FIL 1" reading, "Error FIL 2"
// writing).
void CopyFileContents(const QString &source, const QString &target);

// Each of " * + , / : ; < = > ? [ \ ] ^ | becomes "_"; all else is kept.
QString SanitizeFileName(const QString &name);
// folder + "/" + the sanitised name: a name from outside can only name a file
// directly inside folder. "", "." and ".." are refused (EQuivaneError, "Error FIL 3").
QString SafeFilePath(const QString &folder, const QString &name);

// Shows the text file's lines in the information window, modally. A file
// that cannot be read raises EQuivaneError ("Error FIL 1").
void ShowTextFileInfo(const QString &fileName);
