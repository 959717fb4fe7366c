#pragma once
// The display texts of the trade codes and the small routines several trade
// windows share: the copy of a purchase letter, the in-use test of a stock
// size, the agent-party selector, the modal note window and the sale/purchase
// filter of the main window's lists.

#include <QString>
#include <QVariant>
#include <QtGlobal>
#include <functional>
#include <memory>
#include <qnamespace.h>

class QComboBox;
class TAflevDMod;
class TFbTransaction;

// --- code texts

// 1 "Inkoop", anything else "Verkoop".
QString InkoopVerkoopStr(int TransactionType);

// The price unit of a lot by its quantity unit: "Kg" for kilograms (0), else the general
// settings' price display for pieces ("Stuk", "100", "1000").
QString PriceUnitText(int QtyUnit);
// The chosen item of the general settings' price display for pieces (StuksPrijsEenheidRGroup:
// 0 "per stuk", 1 "100 stuks", 2 "1000 stuks"): the general settings dialog's; while there is
// none, pieces show "Stuk". Tests put their own here.
extern std::function<int()> StuksPrijsEenheidItemIndex;

// Trade channel (KBRIEVEN.Veilingnr).
QString GetVeilingName(int VeilingNr);
QString GetShortVeilingName(int VeilingNr);
// Lot type (LEVPARTIJEN.PartijType): "Deel", "Rest", "Geheel".
QString PartijTypeString(int PtypeIndex);
// Package filling (LEVPARTIJREGELS.Fustvulling): "Vol", "Deels vol", "Leeg"; empty for anything else.
QString FustVullingString(const QVariant &PtypeIndex);
// Document status (DOCSTATUS, PARTIJDOCSTATUS): "Vervallen", "Wijziging", "Origineel".
QString DocStatusText(int DocStatus);
// Franco condition (E03_FRANCO).
QString FrancoText(int FrancoE03index);
// Delivery-date type (LEVDATETYPE, LEVDATETIMETYPE).
QString LevDatTypeText(int levdatetypecode);

// --- routines of the trade module

// Copies the module's current letter with its lots (not its conditions, notes or delivered
// lots) under the next free number for the transaction type, with the server's time as order
// time, all or nothing. Returns the new letter's ID, -1 when there is no current letter.
// A database error (a duplicate number, say) goes on to the caller.
qint64 CopyKoopBrief(TAflevDMod &mod, int VerkoopInkoopIndex);

// Whether a lot of some purchase letter is linked to the stock size; with DoWarn the
// "Error QVP 5" message names the letters. Reads what is committed and leaves every
// transaction of the connection alone.
bool CultivarSizeInUse(TAflevDMod &mod, qint64 CsizeID, bool DoWarn);

// The value of an agent-party selector item (qlonglong): -1 all agent parties, 0 direct
// delivery, otherwise the agent party's GLN.
inline constexpr int IVBselectValueRole = Qt::UserRole;
// Fills an agent-party selector from the module's agent parties, once per GLN, led by
// "Alle IVBs" (-1) with AddAllItems and closed by "Directe levering" (0).
void FillIVBselecxImageComboBox(TAflevDMod &mod, bool ActiveOnly, bool AddAllItems,
                                QComboBox *acxImageComboBox);

// What ShowModalNotaForm needs of the note window; the note window implements it.
class INotaForm
{
public:
    virtual ~INotaForm() = default;
    // The transaction of every edit of one showing.
    virtual TFbTransaction &EditNotaFDTransaction() = 0;
    // Shows the window modally; the modal result (1 for OK).
    virtual int ShowModal() = 0;

    // Set before the window shows.
    qint64 NotaID = -1; // -1: a new note
    qint64 AGENT_EAN = 0, BUYER_EAN = 0, SELLER_EAN = 0;
    int QVMASTERID = 0;
    int OriginTransactionType = 0; // -1: no check of the transaction type
    int InitNotaPayConditionIndex = 0;
};

// Makes a module's note window: the note window's unit implements it and its start-up
// part hands it to the module (TAflevDMod::NotaFormFactory). The module keeps the window once made.
class INotaFormFactory
{
public:
    virtual ~INotaFormFactory() = default;
    // Null when none can be made.
    virtual std::unique_ptr<INotaForm> CreateNotaForm(TAflevDMod &owner) = 0;
};
// The module's note window, null before the first ShowModalNotaForm.
INotaForm *NotaForm(TAflevDMod &mod);
// The module's note window, made through the module's NotaFormFactory when there is none yet.
INotaForm &MakeNotaForm(TAflevDMod &mod);

// Shows the note window for a note in its own transaction: committed on OK (and the
// letter's notes and lots re-read), rolled back otherwise. Returns the modal result.
int ShowModalNotaForm(TAflevDMod &mod, int aQVMASTERID, int aTransActionType, qint64 aNotaID,
                      qint64 aBUYER_EAN, qint64 aAGENT_EAN, qint64 aSELLER_EAN);

// Shows the letters and the list's lots of one transaction type (0 sale, 1 purchase) and
// renews the main window's caption.
void Set_In_or_Verk_Kbrieven(TAflevDMod &mod, int InVerkIndex);

// Gives the module its note totals, payment-condition and display-text routines
// (TAflevDMod::Routines), the totals with the purchase and sales settings of the moment.
void InstallTradeRoutines(TAflevDMod &mod);
