/*
 * Gathers facts about the program, its databases and the computer and shows them as plain text in
 * a read-only memo. The constructor only builds the widgets; showEvent asks InfoLines for the
 * text, and InfoLines calls the static helpers for processor, memory and library folder. A fact
 * that cannot be found leaves its line empty or zero, so the window still opens. InfoLines needs
 * no form, only the global data module if there is one.
 */
#include "core/SysInfoForm.h"

#include "components/PXUTIL32.h"
#include "core/QVglobalDmod.h"
#include "platform/dataset/Field.h"
#include "platform/dataset/Table.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSysInfo>
#include <QVBoxLayout>

#include <dlfcn.h>
#include <unistd.h>

TSysInfoForm::TSysInfoForm(QWidget *owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("SysInfoForm"));
    setWindowTitle(QStringLiteral("Systeem informatie"));
    auto *layout = new QVBoxLayout(this);
    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setReadOnly(true);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // A fixed-width font keeps the colons of the padded labels under each other.
    Memo1->setFont(QFont(QStringLiteral("monospace")));
    layout->addWidget(Memo1, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    OKButton = new QPushButton(QStringLiteral("OK"), this);
    OKButton->setObjectName(QStringLiteral("OKButton"));
    OKButton->setDefault(true);
    connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);
    buttons->addWidget(OKButton);
    buttons->addStretch();
    layout->addLayout(buttons);
    resize(560, 300);
}

void TSysInfoForm::showEvent(QShowEvent *event)
{
    // Filled at each showing rather than once in the constructor, so a reopened window tells the
    // present state of the databases.
    Memo1->clear();
    Memo1->setPlainText(InfoLines().join(QLatin1Char('\n')));
    QDialog::showEvent(event);
}

QString TSysInfoForm::ProcessorName()
{
    QFile cpuinfo(QStringLiteral("/proc/cpuinfo"));
    if (!cpuinfo.open(QIODevice::ReadOnly)) return QString();
    // A /proc file tells no size: read it to its end.
    const QStringList lines = QString::fromUtf8(cpuinfo.readAll()).split(QLatin1Char('\n'));
    // The file repeats this line for each logical processor; the first one with a colon is enough.
    // From "model name : ABC 3000" the part after the colon is kept and trimmed to "ABC 3000",
    // then cut at 48 characters.
    for (const QString &line : lines)
        if (line.startsWith(QLatin1String("model name"))) {
            const qsizetype colon = line.indexOf(QLatin1Char(':'));
            if (colon >= 0) return line.mid(colon + 1).trimmed().left(48);
        }
    return QString();
}

quint64 TSysInfoForm::TotalMemoryBytes()
{
    // sysconf returns -1 when it cannot tell a value, so both must be positive; otherwise the
    // result is 0. Both are widened before multiplying: 4194304 pages of 4096 bytes give
    // 17179869184.
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    return pages > 0 && pageSize > 0 ? quint64(pages) * quint64(pageSize) : 0;
}

QString TSysInfoForm::SystemLibraryFolder()
{
    // The folder of the C library this program runs on.
    Dl_info info{};
    // Looks up which loaded file holds the address of sysconf, a function of the C library.
    // canonicalPath resolves symbolic links and gives the folder without the file name, or an
    // empty text when the file does not exist.
    if (::dladdr(reinterpret_cast<void *>(&::sysconf), &info) && info.dli_fname)
        return QFileInfo(QFile::decodeName(info.dli_fname)).canonicalPath();
    return QString();
}

QStringList TSysInfoForm::InfoLines()
{
    QStringList lines;
    lines << TQVglobalDmod::ApplicDisplayName() + QLatin1Char(' ') +
                 GetVersionInfoString(QCoreApplication::applicationFilePath(), 2);
    QString dbVersion;
    QString mainServer;
    QString localServer;
    // Without the data module the three texts stay empty, but their captions are still listed.
    if (QVglobalDmod) {
        // Reading the version may throw, for example on a missing field. That must not keep the
        // other lines from being shown, so the error ends here and the server names are still
        // read.
        try {
            if (QVglobalDmod->tbSettings && QVglobalDmod->tbSettings->Active() &&
                !QVglobalDmod->tbSettings->IsEmpty())
                dbVersion = QVglobalDmod->tbSettings->FieldByName(QStringLiteral("DBASEVERSION"))->AsString();
        } catch (const std::exception &) {
            // shown without a version
        }
        mainServer = QVglobalDmod->QVdatabase.serverName();
        localServer = QVglobalDmod->LocalQVdatabase.serverName();
    }
    lines << QStringLiteral("Database version : ") + dbVersion;
    lines << QStringLiteral("Database : ") + mainServer;
    lines << QStringLiteral("  locaal : ") + localServer;
    lines << QString();
    // Tests the processor's architecture name: "x86_64" and "arm64" contain "64", "i386" does not.
    const bool is64 = QSysInfo::currentCpuArchitecture().contains(QLatin1String("64"));
    lines << QStringLiteral("OS           : ") + QSysInfo::prettyProductName() +
                 (is64 ? QStringLiteral(" 64 bits") : QStringLiteral(" 32 bits"));
    lines << QStringLiteral("CPU          : ") + ProcessorName();
    // The bytes, and the size a user reads.
    const quint64 ram = TotalMemoryBytes();
    // Divides by 1024 three times and writes one decimal with the Dutch comma: 17179869184 bytes
    // reads as "16,0 GB", an unknown size as "0,0 GB".
    lines << QStringLiteral("RAM          : ") + QString::number(ram) + QStringLiteral(" bytes (") +
                 QLocale(QLocale::Dutch).toString(double(ram) / (1024.0 * 1024.0 * 1024.0), 'f', 1) +
                 QStringLiteral(" GB)");
    lines << QStringLiteral("System folder: ") + SystemLibraryFolder();
    lines << QStringLiteral("Computername : ") + QSysInfo::machineHostName();
    return lines;
}
