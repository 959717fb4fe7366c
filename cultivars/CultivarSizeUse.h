#pragma once
#include <QString>
#include <QtGlobal>

class TFbConnection;

// The names of one size record (parameter CSIZESID): ID, IDCDATA, PRODUCTCODE,
// Source, BOLPRODUCTCODE, BOLPRODUCTNAAM, BLOEMPRODUCTNAAM, BLOEMDISPLAYNAAM
// and SIZENAME.
extern const QString CsizesInfoSQL;

// Whether a lot of some purchase letter is linked to the size record. With
// doWarn the letters (at most four, then "....(meer)...") are shown in the
// "Error QVP 5" message. Reads what is committed.
bool CultivarSizeInUse(TFbConnection &connection, qint64 csizeID, bool doWarn);

// Whether a lot is linked to any size record of the cultivar; with doWarn the
// message of the first such size is shown.
bool CultivarSizesInUse(TFbConnection &connection, qint64 cdataID, bool doWarn);
