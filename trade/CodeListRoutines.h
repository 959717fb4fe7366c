#pragma once

class TAflevDMod;

// The trade module serves the processing of the downloaded lists while it
// exists, and processes the lists a download at start-up left waiting.
void InstallCodeListRoutines(TAflevDMod &trade);

class QString;
// The genus (before the first "(" or else the first "'"), the species (between
// "(" and ")") and the cultivar (between the first pair of "'", else after ")")
// of a product name; parts not present are empty.
void SplitProductName(const QString &name, QString &geslacht, QString &soort, QString &cultivar);
