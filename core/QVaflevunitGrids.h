#pragma once
// The declarations of the main window's four grid views.
#include "platform/grid/GridTypes.h"

// The letters view of the upper grid (one row per letter).
TGridViewDef QVaflevLettersViewDef();
// The lots view of the upper grid (all lots of the list).
TGridViewDef QVaflevLotsViewDef();
// The current letter's lots.
TGridViewDef QVaflevLetterLotsViewDef();
// The current letter's notes.
TGridViewDef QVaflevNotesViewDef();

// Columns whose values are document states, delivery-date types and status images.
inline constexpr int QVaflevTagDocStatus = 1;
inline constexpr int QVaflevTagLevDateType = 2;
inline constexpr int QVaflevTagStatusImages = 3;
