// The global data module's part of the industry code lists: the download of
// the two archives from the code-list server and the processing of the lists
// in the code-list folder into the code tables.
#include "components/PXReg.h"
#include "components/Progrbox.h"
#include "core/CodeListImport.h"
#include "core/ProgressMemoForm.h"
#include "core/QVaflevunit.h"
#include "core/QVglobal.h"
#include "core/QVglobalDmod.h"
#include "core/RegForm.h"
#include "platform/base/Errors.h"
#include "platform/base/TemporaryClaim.h"
#include "platform/net/FtpDownload.h"
#include "platform/ui/Message.h"
#include "platform/zip/ZipReader.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <array>
#include <cmath>

// The provider's server and the program's account there come with the build.
#ifndef QUIVANE_CODELIST_FTP_HOST
#define QUIVANE_CODELIST_FTP_HOST ""
#endif
#ifndef QUIVANE_CODELIST_FTP_USER
#define QUIVANE_CODELIST_FTP_USER ""
#endif
#ifndef QUIVANE_CODELIST_FTP_PASSWORD
#define QUIVANE_CODELIST_FTP_PASSWORD ""
#endif

namespace {

const QString kProvider = QStringLiteral("EDIbulb");

// The two archives of the server and the lists each holds.
struct TCodeListArchive
{
    const char *name = nullptr;
    QStringList masks;
};
const std::array<TCodeListArchive, 2> &codeListArchives()
{
    static const std::array<TCodeListArchive, 2> archives{
        TCodeListArchive{
            "EBC010201.zip",
            {QStringLiteral("C201*.txt"), QStringLiteral("C204*.txt"), QStringLiteral("C209*.txt")}},
        TCodeListArchive{"EBC020201.zip", {QStringLiteral("C251*.txt")}}};
    return archives;
}

// The name of the temporary a download or an unpacking writes beside a file of this name or mask.
QString partPattern(const QString &name)
{
    return QFileInfo(name).completeBaseName() + QStringLiteral(".part-*");
}
const int kCodelistFtpMaxMB = 512;
const int kCodelistFtpDeadlineSecs = 30 * 60;

// A download stopped at its size or deadline: the user hears of it.
bool pastLimit(const EQuivaneError &e)
{
    return e.code() == QLatin1String("Error NET 7") || e.code() == QLatin1String("Error NET 8");
}

TPXRegistry &settings()
{
    return TQVglobalDmod::Settings();
}

} // namespace

namespace {

// The Codelijsten menu's update; a child of the main window.
class TCodeListCommand : public QObject, public IQVaflevCommandHandler
{
public:
    TCodeListCommand(TQuivaneMainForm &form, TQVglobalDmod &dm) : QObject(&form), m_dm(&dm)
    {
        form.BindCommand(TQVaflevCommand::UpdateCodeLists, this);
    }
    void RunCommand(TQVaflevCommand) override
    {
        if (m_dm) m_dm->UpdateCodeListsFromFlorecomFTP(true, true, true);
    }

private:
    QPointer<TQVglobalDmod> m_dm;
};

} // namespace

void TQVglobalDmod::installCodeLists()
{
    StartupHooks.codelistUpdate = [this] { AutoCodelistUpdate(); };
    if (QuivaneMainForm) new TCodeListCommand(*QuivaneMainForm, *this); // owned by the form
}

TFtpSettings TQVglobalDmod::CodelistServer()
{
    TPXRegistry &r = settings();
    TFtpSettings s;
    s.host =
        r.ReadString(QStringLiteral("CodelistFtpHost"), QStringLiteral(QUIVANE_CODELIST_FTP_HOST)).trimmed();
    s.port = r.ReadInteger(QStringLiteral("CodelistFtpPort"), 21);
    s.user = r.ReadString(QStringLiteral("CodelistFtpUser"), QStringLiteral(QUIVANE_CODELIST_FTP_USER));
    s.password = QStringLiteral(QUIVANE_CODELIST_FTP_PASSWORD);
    if (RegForm && !r.ReadString(QStringLiteral("CodelistFtpPassword"), QString()).isEmpty())
        s.password = RegForm->GetEDIPassWordFromReg(QStringLiteral("CodelistFtpPassword"));
    s.connectTimeoutMs = r.ReadInteger(QStringLiteral("CodelistFtpConnectTimeout"), 15000);
    s.transferTimeoutMs = 10000;
    // Each archive is a few megabytes; the limits only stop a server that sends without end.
    const int maxMB = r.ReadInteger(QStringLiteral("CodelistFtpMaxMB"), kCodelistFtpMaxMB);
    s.maxBytes = qint64(maxMB > 0 ? maxMB : kCodelistFtpMaxMB) << 20;
    const int deadline = r.ReadInteger(QStringLiteral("CodelistFtpDeadlineSecs"), kCodelistFtpDeadlineSecs);
    s.deadlineMs = (deadline > 0 ? qMin(deadline, 24 * 3600) : kCodelistFtpDeadlineSecs) * 1000;
    return s;
}

void TQVglobalDmod::WriteCodelistServerPassword(const QString &password)
{
    if (!RegForm)
        throw EQuivaneError(QStringLiteral("Error CODE 6"), QStringLiteral("Geen instellingen beschikbaar."));
    RegForm->SetEDIPassWordToReg(password, QStringLiteral("CodelistFtpPassword"));
}

bool TQVglobalDmod::CodelistUpdateDue(TDateTime last, int interval, TDateTime now)
{
    const double days = now.value - last.value;
    switch (interval) {
    case 1:
        return std::floor(days / 30.4375) >= 1;
    case 2:
        return std::floor(days / 7) >= 1;
    case 3:
        return std::floor(days) >= 1;
    default:
        return false;
    }
}

QString TQVglobalDmod::LastCodelistUpdateText(TDateTime last)
{
    static const char *const months[] = {"jan", "feb", "mrt", "apr", "mei", "jun",
                                         "jul", "aug", "sep", "okt", "nov", "dec"};
    if (last < TDateTime::fromQDate(QDate(2012, 10, 18))) return QStringLiteral("Nooit / Onbekend");
    const QDateTime dt = last.toQDateTime();
    return QStringLiteral("%1-%2-%3 %4 uur")
        .arg(dt.date().day(), 2, 10, QLatin1Char('0'))
        .arg(QLatin1String(months[dt.date().month() - 1]))
        .arg(dt.date().year())
        .arg(dt.time().toString(QStringLiteral("hh:mm")));
}

bool TQVglobalDmod::AutoCodelistUpdate()
{
    // The last update and the interval from the settings.
    DoCodelistUpd = false;
    TPXRegistry &r = settings();
    const TDateTime last(r.ReadFloat(QStringLiteral("LastClupddatetime"), 0));
    const int interval = r.ReadInteger(QStringLiteral("clupdinterval"), 1);
    // Not due yet: nothing to do.
    if (!CodelistUpdateDue(last, interval, TDateTime::now())) return false;
    DoCodelistUpd = true;
    // The user is asked first when the settings want it; Cancel skips the update.
    if (r.ReadBool(QStringLiteral("clupdconfirm"), true)) {
        const QString text =
            QStringLiteral(
                "Uw laatste codelijst update was op\r\n\r\n%1\r\n\r\nVolgens uw instellingen "
                "(Algemeen/Onderhoud) dient u\r\nuw EDIbulb-codelijsten via internet te updaten.\r\n"
                "Klik op Ok om door te gaan of op\r\nCancel/Annuleer om de update over te slaan.\r\n\r\n"
                "(wijzig indien gewenst uw instellingen Algemeen/Onderhoud)")
                .arg(LastCodelistUpdateText(last));
        if (MessageDlg(text, TMsgDlgType::mtConfirmation, mbOK | mbCancel, mbOK) != mrOk) {
            DoCodelistUpd = false;
            return false;
        }
    }
    // Fetch the lists from the code-list server.
    return UpdateCodeListsFromFlorecomFTP(false, false, false);
}

int TQVglobalDmod::RemoveCodeListLeftovers()
{
    QStringList patterns;
    for (const TCodeListArchive &a : codeListArchives()) {
        patterns << partPattern(QString::fromLatin1(a.name));
        for (const QString &mask : a.masks)
            patterns << partPattern(mask);
    }
    return RemoveUnclaimedTemporaries(CodelistFolder, patterns);
}

bool TQVglobalDmod::IdFTP_FlorecomWork()
{
    if (!ProgressBox) return !ftpAbort;
    double pos = ProgressBox->DoublePosition + 1;
    if (pos > ProgressBox->ProgressBar->maximum()) pos = 0;
    if (ProgressBox->SetProgress_or_Exit(pos) || ftpAbort) {
        ProgressBox->hide();
        ftpAbort = true;
        return false;
    }
    return true;
}

bool TQVglobalDmod::DownloadAndUnzipCodeList(const QString &ASourceFile, const QStringList &masks)
{
    if (!m_ftp) return false;
    // The progress box names the archive being fetched.
    if (ProgressBox) {
        ProgressBox->SetProgress_or_Exit(0);
        ProgressBox->setWindowTitle(QStringLiteral("Ophalen ") + ASourceFile + QStringLiteral("...."));
    }
    const QString archive = CodelistFolder + ASourceFile;
    try {
        // Download into the code-list folder; the archive replaces the older one only when it came complete.
        QDir().mkpath(CodelistFolder);
        m_ftp->Get(ASourceFile, archive, [this](qint64, qint64) { return IdFTP_FlorecomWork(); });
        // Unpack the lists the masks name.
        if (ProgressBox)
            ProgressBox->setWindowTitle(QStringLiteral("Uitpakken ") + ASourceFile + QStringLiteral("...."));
        TZipReader zip(archive);
        zip.extract(CodelistFolder, masks, [this](qint64, qint64) { return IdFTP_FlorecomWork(); });
        // Both done.
        return true;
    } catch (const EAbort &) {
        ftpAbort = true;
        return false;
    } catch (const EQuivaneError &e) {
        if (pastLimit(e)) throw;
        // A lost connection, a missing or damaged archive: false without a message.
        return false;
    } catch (const std::exception &) {
        return false;
    }
}

bool TQVglobalDmod::UpdateCodeListsFromFlorecomFTP(bool ProcessInCodelistDBTables, bool ShowMemo,
                                                   bool AlwaysUpdate, const TFtpSettings *serverOnScreen)
{
    const TNetworkMonitorHold hold(*this);
    if (m_ftp) return false; // a download is running already
    // The server from the settings; the progress box shows the connecting.
    const TFtpSettings server = serverOnScreen ? *serverOnScreen : CodelistServer();
    TFtpClient ftp(server);
    if (ProgressBox) {
        ProgressBox->ProgressBar->setMaximum(200);
        ProgressBox->DoublePosition = 0;
        ProgressBox->setWindowTitle(QStringLiteral("Verbinden met %1 codelijst server....").arg(kProvider));
        ProgressBox->CancelBtn->show();
        ProgressBox->Init();
        ProgressBox->show();
    }
    ftpAbort = false;
    m_ftp = &ftp;
    bool result = false;
    auto finish = [&] {
        ftp.Disconnect();
        m_ftp = nullptr;
        if (ProgressBox) ProgressBox->hide();
    };
    try {
        // Connect to the server.
        ftp.Connect([this](qint64, qint64) { return IdFTP_FlorecomWork(); });
        // Fetch and unpack both archives; a failed one ends the update.
        bool ok = true;
        for (const TCodeListArchive &a : codeListArchives())
            if (ok) ok = DownloadAndUnzipCodeList(QString::fromLatin1(a.name), a.masks);
        if (!ok) {
            finish();
            return false;
        }
        result = true;
    } catch (const EAbort &) {
        ftpAbort = true;
    } catch (const EQuivaneError &e) {
        // A failed connection is shown with its cause, unless the user cancelled.
        if (!ftpAbort) {
            if (ProgressBox) ProgressBox->hide();
            QString cause = e.message();
            cause.replace(QStringLiteral("\r\n"), QStringLiteral(": "));
            // Without a server there is no connection to check: say where it is set.
            const QString advice =
                server.host.isEmpty()
                    ? QStringLiteral("\r\nStel de FTP-server voor de codelijsten in bij Instellingen | "
                                     "Algemeen/Printen/Backup, tabblad Onderhoud.")
                    : QStringLiteral("\r\nControleer uw internet verbinding (met ") + server.host +
                          QStringLiteral(")\r\nen evt. uw virusscanner en/of firewall instellingen.");
            MessageDlg(
                QStringLiteral("Kan de %1 codelijsten niet downloaden.\r\n\r\nFoutmelding: ").arg(kProvider) +
                    cause + advice,
                TMsgDlgType::mtWarning, mbOK);
        }
    }
    // Disconnect, process the lists into the tables when asked, and note the time of this update.
    finish();
    if (ProcessInCodelistDBTables && result)
        ProcessCodeListsPresentInCodeListFolderIntoTables(ShowMemo, AlwaysUpdate);
    TPXRegistry &r = settings();
    r.WriteFloat(QStringLiteral("LastClupddatetime"), TDateTime::now().value);
    r.WriteInteger(QStringLiteral("Codelijsten_Loaded"), 1);
    // The settings dialog shows when the lists last came in.
    if (result) r.WriteFloat(QStringLiteral("LastClupdOKdatetime"), TDateTime::now().value);
    return result;
}

bool TQVglobalDmod::ProcessCodeListsPresentInCodeListFolderIntoTables(bool ForceShow, bool AlwaysUpdate)
{
    const TNetworkMonitorHold hold(*this);
    if (!CodeListTables) return false;
    // A memo window for the report.
    auto *form = new TProgressMemoForm(QuivaneMainForm);
    form->setWindowTitle(QStringLiteral("Codelijst-tabellen geupdate"));
    form->resize(500, form->height());
    // Process every list present in the folder.
    QStringList report;
    int skipped = 0, updated = 0;
    bool all = false;
    try {
        all = CodeListTables->UpdateTablesFromCodelijsten(report, AlwaysUpdate, skipped, updated);
    } catch (...) {
        delete form;
        throw;
    }
    // Nothing updated and not asked to show: no window.
    if (!ForceShow && updated == 0) {
        delete form;
        return all;
    }
    // The report and the totals in the window.
    form->AddLines(report);
    form->show();
    form->AddLines({QString()});
    if (skipped == 0)
        form->AddLines({QStringLiteral("alle %1 codelijsten geupdate.").arg(updated)});
    else
        form->AddLines(
            {QStringLiteral("%1 codelijsten geupdate (%2 niet geupdate).").arg(updated).arg(skipped)});
    form->Done();
    return all;
}
