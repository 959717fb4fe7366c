#pragma once
// The main window's "&Productcodes": the product-code window on the code of the current lot.
#include <QVariant>
#include <memory>

class QObject;
class TAflevDMod;
class TQuivaneMainForm;

// The product code of the main window's current lot: of the all-lots view when it shows,
// else of the current letter's lots; null when there is none.
QVariant CurrentLotProductCode(const TQuivaneMainForm &form, const TAflevDMod &trade);

// Binds "&Productcodes" while the returned part lives.
std::unique_ptr<QObject> BindProductCodesCommand(TQuivaneMainForm &form, TAflevDMod &trade);
