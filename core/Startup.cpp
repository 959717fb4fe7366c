#include "core/Startup.h"

#include "components/PXUTIL32.h"
#include "core/ConnectedParts.h"
#include "core/DBaseConnectionForm.h"
#include "core/GridLongReads.h"
#include "core/QVDmodUnit.h"
#include "core/QVInstAlg.h"
#include "core/QVaflevunit.h"
#include "core/QVglobal.h"
#include "core/QVglobalDmod.h"
#include "core/QVglobalDmodBackup.h"
#include "core/QVpreview.h"
#include "core/RegForm.h"
#include "core/SingleInstance.h"
#include "core/SplashForm.h"
#include "platform/fb/FbConnection.h"
#include "platform/registry/SettingsHive.h"
#include "platform/report/PreparedReport.h"
#include "platform/ui/Guard.h"
#include "platform/ui/Message.h"
#include "platform/ui/Termination.h"
#include "platform/ui/Translations.h"

#include <QElapsedTimer>
#include <QScopeGuard>
#include <QTimer>
#include <QWindow>
#include <cstdlib>
#include <memory>
#include <sys/prctl.h>
#include <sys/resource.h>

std::vector<std::unique_ptr<QObject>> MakeAlwaysParts(const TProgramParts &parts)
{
    std::vector<std::unique_ptr<QObject>> made;
    for (const TProgramParts::TFactory &make : parts.always)
        Guarded([&] {
            if (auto part = make()) made.push_back(std::move(part));
        });
    return made;
}

void RemoveLeftoverTemporaries()
{
    TSettingsHive::currentUser().removeLeftovers();
    RemoveBackupLeftovers();
    TQVglobalDmod::RemoveCodeListLeftovers();
}

void LimitCoreDumps()
{
    if (qEnvironmentVariable("QUIVANE_CORE_DUMPS") == QLatin1String("1")) return;
    struct rlimit core = {};
    if (::getrlimit(RLIMIT_CORE, &core) == 0) {
        core.rlim_cur = 0;
        ::setrlimit(RLIMIT_CORE, &core);
    }
    ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
}

int RunQuivane(int argc, char **argv, const TProgramParts &parts)
{
    HoldTerminationSignals();
    LimitCoreDumps();
    UseOneHeap();
    // With TZ unset the C library looks at the zone file again (a stat()) for every local time it
    // converts, a cost on every timestamp read. The system's zone, named once: it is read at the
    // first conversion and kept.
    if (!qEnvironmentVariableIsSet("TZ")) qputenv("TZ", ":/etc/localtime");
    TGuardedApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quivane"));
    // Qt's own dialogs and calendars in Dutch.
    if (!InstallDutchLanguage(app)) qWarning("Qt's Dutch translations (qtbase_nl.qm) are not installed.");
    // No display name: the window system would add it to every caption, which
    // already names the program; message boxes take the application name.
    // SIGTERM, SIGINT and SIGHUP end the program as a normal exit does, also from a dialog.
    InstallTerminationSignals();
    // A long engine call on the main thread must not hold the end up.
    SetTerminationInterrupt(FbCancelRunningCalls);
    // An exit() that skips the orderly end below (Qt's, when the X display is
    // gone) still ends the engine before the client library's own clean-up.
    std::atexit(FbShutdownEngine);
    // Every report preview opens in the program's own window.
    TQRQVPreviewInterface::Register();
    // A grid's long read of its rows shows the progress box with "Stop".
    TGridLongReads gridReads;
    TGridView::setLongReads(&gridReads);
    const auto noGridReads = qScopeGuard([] { TGridView::setLongReads(nullptr); });

    auto splash = std::make_unique<TSplashForm>();
    splash->show();
    // Paint it at once: wait (briefly) until the window system shows it.
    QElapsedTimer shown;
    shown.start();
    while (shown.elapsed() < 300 && !(splash->windowHandle() && splash->windowHandle()->isExposed()))
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    splash->repaint();
    QApplication::processEvents();

    TSingleInstance instance(QStringLiteral("TQuivaneMainForm"));
    if (!instance.claim()) {
        ShowError(QStringLiteral("Quivane is reeds gestart op deze computer."));
        return TerminationExitCode();
    }
    // The folders are set up only by the instance that runs: a refused second
    // start must not empty the running one's private folder.
    InitQVglobal(SystemBaseFolders());
    RemoveLeftoverTemporaries();

    // Created in this order; destroyed in reverse when the loop ends.
    auto mainForm = std::make_unique<TQuivaneMainForm>();
    QuivaneMainForm = mainForm.get();
    SetApplicationMainForm(mainForm.get());
    QObject::connect(&instance, &TSingleInstance::knocked, mainForm.get(), [m = mainForm.get()] {
        m->raise();
        m->activateWindow();
    });

    auto regForm = std::make_unique<TRegForm>();
    RegForm = regForm.get();
    TRegForm::ReportDamagedSettings();
    // The general settings set the backup and reports folders the global data module uses.
    auto generalSettings = CreateQVInstAlgForm();
    auto globalDmod = std::make_unique<TQVglobalDmod>(nullptr, false);
    QVglobalDmod = globalDmod.get();
    // A restore makes it read the settings again; the backup questions open it.
    globalDmod->BackupLinks.GeneralSettings = QVInstAlgForm;
    // The main window shows the module's status; it follows the database's opening.
    QObject::connect(globalDmod.get(), &TQVglobalDmod::statusChanged, mainForm.get(),
                     &TQuivaneMainForm::SetDBaseStatus);
    QObject::connect(globalDmod.get(), &TQVglobalDmod::databaseOpenChanged, mainForm.get(),
                     &TQuivaneMainForm::SetDatabaseOpen);
    mainForm->ReconnectDatabase = [g = globalDmod.get(), m = mainForm.get()] {
        Guarded([g] { g->OpenTheDataBase(); }, m);
    };
    Guarded([&] { globalDmod->QVglobalDmodCreate(); });
    CreateDBaseConnectionForm();
    auto alwaysParts = MakeAlwaysParts(parts);
    BindBackupCommands(*mainForm, *globalDmod);
    mainForm->SetDatabaseOpen(globalDmod->DatabaseOpen());

    // Only with an open database: the lists module, then the rest; what is
    // missing is made when a later connect opens the database.
    auto connectedParts = std::make_unique<TConnectedParts>(*globalDmod, parts);
    if (!TerminationRequested()) {
        connectedParts->MakeMissing();
        connectedParts->FollowDatabase();
    }
    if (parts.ready) Guarded(parts.ready);

    splash.reset();
    int rc = TerminationExitCode();
    if (!TerminationRequested()) {
        mainForm->show();
        // The update check waits for the window and runs in the background.
        QTimer::singleShot(0, globalDmod.get(), &TQVglobalDmod::StartupUpdateCheck);
        rc = QApplication::exec();
    }
    // The orderly end below is not interrupted.
    SetTerminationInterrupt(nullptr);
    connectedParts.reset();
    while (!alwaysParts.empty())
        alwaysParts.pop_back();
    globalDmod.reset();
    generalSettings.reset();
    regForm.reset();
    SetApplicationMainForm(nullptr);
    QuivaneMainForm = nullptr;
    // All is detached: the embedded engine ends here, not in the client
    // library's own clean-up at exit.
    FbShutdownEngine();
    return rc;
}
