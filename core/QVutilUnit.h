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
