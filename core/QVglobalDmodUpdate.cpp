// The global data module's program-update check: the update information from
// the maker's web server and the update window.
#include "components/PXReg.h"
#include "components/PXUTIL32.h"
#include "components/Progrbox.h"
#include "core/InfoMemoForm.h"
#include "core/QVaflevunit.h"
#include "core/QVglobal.h"
#include "core/QVglobalDmod.h"
#include "core/RegForm.h"
#include "core/UpdateCheck.h"
#include "core/UpdateForm.h"
#include "core/VersionInfoForm.h"
#include "platform/net/HttpPost.h"
#include "platform/ui/DesktopHandOff.h"
#include "platform/ui/Guard.h"
#include "platform/ui/Message.h"

#include <QApplication>
#include <QCursor>
#include <QPointer>
#include <QThread>
#include <QUrl>

namespace {

// The largest update information read: a few lines of INI text.
constexpr qint64 kMaxInfoBytes = 64 << 10;

// The Help menu's update check; a child of the main window.
class TUpdateCommand : public QObject, public IQVaflevCommandHandler
{
public:
    TUpdateCommand(TQuivaneMainForm &form, TQVglobalDmod &dm) : QObject(&form), m_dm(&dm)
    {
        form.BindCommand(TQVaflevCommand::CheckForUpdate, this);
    }
    void RunCommand(TQVaflevCommand) override
    {
        if (m_dm) m_dm->AutoUpdate(true);
    }

private:
    QPointer<TQVglobalDmod> m_dm;
};

} // namespace

void TQVglobalDmod::installUpdateCheck()
{
    // The check at start runs in the background (StartupUpdateCheck); the
    // programUpdate step is for an installer, which this program never starts.
    if (QuivaneMainForm) new TUpdateCommand(*QuivaneMainForm, *this); // owned by the form
}

bool TQVglobalDmod::updateInfoRequest(bool Notify, net::THttpRequest &request, bool tellWhy)
{
    const QString base = TUpdateCheck::BaseUrl();
    if (base.isEmpty()) {
        if (tellWhy)
            ShowError(QStringLiteral("Error UPD 2\r\nZoeken naar update mislukt: er is geen update-server "
                                     "ingesteld. Vraag uw leverancier naar het adres van de update-server."));
        return false;
    }
    if (!TUpdateCheck::IsHttpsUrl(base)) {
        if (tellWhy)
            ShowError(
                QStringLiteral("Error UPD 3\r\nZoeken naar update mislukt: een update-server moet https "
                               "gebruiken (ingesteld is %1).")
                    .arg(base));
        return false;
    }
    request.Url = TUpdateCheck::InfoUrl(base);
    request.CAFile = Settings().ReadString(QStringLiteral("UpdateCAFile"), QString());
    request.MaxReplyBytes = kMaxInfoBytes;
    request.MaxHeaderBytes = 16 << 10;
    request.ConnectTimeoutMs = Notify ? 15000 : 5000;
    request.ReceiveTimeoutMs = Notify ? 15000 : 5000;
    request.DeadlineMs = Notify ? 30000 : 10000;
    return true;
}

namespace {

QString versionOfReply(const net::THttpRequest &request)
{
    try {
        const net::THttpResponse reply = net::HttpGet(request);
        if (reply.StatusCode != 200) return QString();
        return TUpdateCheck::FileVersionOfIni(reply.Body);
    } catch (...) {
        return QString();
    }
}

} // namespace

QString TQVglobalDmod::FetchUpdateFileVersion(bool Notify)
{
    net::THttpRequest request;
    if (!updateInfoRequest(Notify, request, false)) return QString();
    if (Notify && ProgressBox) {
        // The cancel button of the progress dialog ends the request.
        request.StopRequested = [this] {
            return ProgressBox->SetProgress_or_Exit(
                ProgressBox->DoublePosition >= 100 ? 0 : ProgressBox->DoublePosition + 1);
        };
    }
    return versionOfReply(request);
}

void TQVglobalDmod::StartupUpdateCheck()
{
    if (m_updateCheck || !Settings().ReadBool(QStringLiteral("ProgramAutoUpdate"), true)) return;
    // The settings are read here, on the module's thread.
    net::THttpRequest request;
    if (!updateInfoRequest(false, request, false)) return;
    auto stop = std::make_shared<std::atomic<bool>>(false);
    request.StopRequested = [stop] { return stop->load(); };
    request.Wait = net::TWaitMode::Block;
    m_updateCheckStop = stop;
    m_updateCheck.reset(QThread::create([this, request = std::move(request), stop] {
        const QString version = versionOfReply(request);
        if (stop->load()) return;
        // The destructor waits for this thread, so the module is still there.
        QMetaObject::invokeMethod(
            this, [this, version] { Guarded([&] { offerUpdate(version, false); }); }, Qt::QueuedConnection);
    }));
    m_updateCheck->start();
}

void TQVglobalDmod::stopUpdateCheck()
{
    if (!m_updateCheck) return;
    m_updateCheckStop->store(true);
    m_updateCheck->wait();
    m_updateCheck.reset();
}

bool TQVglobalDmod::AutoUpdate(bool Notify)
{
    net::THttpRequest probe;
    if (!updateInfoRequest(Notify, probe, Notify)) return false;
    // Ask the maker's web server for the newest version.
    if (Notify && ProgressBox) {
        ProgressBox->ProgressBar->setMaximum(100);
        ProgressBox->DoublePosition = 0;
        ProgressBox->SetProgress_or_Exit(0);
        ProgressBox->CancelBtn->show();
        ProgressBox->setWindowTitle(QStringLiteral("Zoeken naar updates op de website van ") +
                                    TVersionInfoForm::MakerWebAddress() + QStringLiteral("...."));
        if (ProgressBox->width() < 400) ProgressBox->resize(400, ProgressBox->height());
        ProgressBox->Init();
        ProgressBox->show();
        QApplication::setOverrideCursor(Qt::WaitCursor);
    }
    const QString version = FetchUpdateFileVersion(Notify);
    if (Notify) {
        if (ProgressBox) ProgressBox->hide();
        QApplication::restoreOverrideCursor();
    }
    return offerUpdate(version, Notify);
}

bool TQVglobalDmod::offerUpdate(const QString &version, bool Notify)
{
    if (version.isEmpty()) {
        if (Notify) ShowError(QStringLiteral("Zoeken naar update mislukt"));
        return false;
    }
    const TVersionCompare compare = TRegForm::CompareFileVersionStrings(version, ExeFileVersion);
    if (!TUpdateCheck::IsNewer(compare)) {
        if (Notify)
            MessageDlg(TUpdateCheck::NoUpdateText(ApplicDisplayName(), ExeFileVersion),
                       TMsgDlgType::mtInformation, mbOK);
        return false;
    }
    // Tell of the new version; its installation is the administrator's.
    TUpdateForm form(ApplicationMainForm());
    form.LoadAutoUpdateSetting();
    form.SetUpdateText(TUpdateCheck::UpdateText(compare == TVersionCompare::vcNewerMajorVersion, version,
                                                ExeFileVersion, TVersionInfoForm::MakerWebAddress()),
                       compare == TVersionCompare::vcNewerMajorVersion);
    const int result = ModalWindowRunner()(form);
    form.SaveAutoUpdateSetting();
    if (result == QDialog::Accepted)
        OpenWithDesktop(QUrl(QStringLiteral("https://") + TVersionInfoForm::MakerWebAddress()));
    // The program never ends itself for an update.
    return false;
}
