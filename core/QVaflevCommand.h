#pragma once
// The main window's commands and the parts that carry them out.

// The commands of the window's menus, buttons, pop-up menus and grids.
enum class TQVaflevCommand
{
    // Bestand
    MakeBackup,
    EmailBackup,
    RestoreBackup,
    ImportBDEDatabase,
    CheckDatabase,
    RepairDatabase,
    UpdateDatabase,
    Exit,
    // Lijst
    CopyListToArchive,
    MoveListToArchive,
    DeleteList,
    ImportListFromArchive,
    // Koopbrief (and the buttons "Nieuw", "Bewerk"; "Bewerk" also double clicks on the letters and lots)
    NewLetter,
    EditLetter,
    // Window
    WindowCultivars,
    WindowOpbrengst,
    WindowEDIbulb,
    NetworkInfo,
    ActionList,
    InVerkOverzicht,
    Finance,
    // Instellingen
    GeneralSettings,
    TradeSettings,
    CultivarSettings,
    NetworkSettings,
    // Codelijsten
    CompanyCodes,
    ProductCodes,
    SizeGenusCodes,
    PackageCodes,
    ProductConditions,
    PaymentConditions,
    UpdateCodeLists,
    // Help
    HelpContents,
    HelpWindow,
    HelpInfo,
    VersionInfo,
    ReleaseNotes,
    SystemInfo,
    CheckForUpdate,
    FrequentQuestions,
    MakerWebSite,
    RemoteToolWebSite,
    RemoteAssistance,
    // Buttons only
    Notas,
    EDIbulb,
    Stock,
    Close,
    // Pop-up menus, navigator and grids
    CopyLettersToClipboard,
    CopyLetterLotsToClipboard,
    CopyAllLotsToClipboard,
    MoveLettersToList,
    PrintLetters,
    PrintPackingLists,
    CopyLetter,
    DeleteLetters,
    OpenNote,
    OpenLetterPdf,
};

// A part that carries out some of the main window's commands. It binds each
// command it serves to itself (TQuivaneMainForm::BindCommand) and unbinds it
// (null) before it goes; the layers above the core implement it.
class IQVaflevCommandHandler
{
public:
    virtual ~IQVaflevCommandHandler() = default;
    virtual void RunCommand(TQVaflevCommand command) = 0;
};
