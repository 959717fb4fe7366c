/*
 * Loads, edits and saves the program's general settings and imports the UDB country codes. Values
 * go from the store through TQVInstAlgRules::Load into a TQVInstAlgValues and by setControls into
 * the widgets; OK sends them back through controlValues and Save. Load and Save also set the
 * shared BackupFolder, and Load may set ReportsFolder. The free functions at the end let other
 * windows read the dialog's widgets directly, which is why both OK and Cancel load the stored
 * values into the controls again.
 */
#include "core/QVInstAlg.h"

#include "components/PXReg.h"
#include "core/CodeListImport.h"
#include "core/InfoMemoForm.h"
#include "core/NetAccessOptDlg.h"
#include "core/QVaflevunit.h"
#include "core/QVglobal.h"
#include "core/QVglobalDmod.h"
#include "core/RegForm.h"
#include "platform/base/Errors.h"
#include "platform/dataset/Field.h"
#include "platform/dataset/Table.h"
#include "platform/fb/FbConnection.h"
#include "platform/fb/FbError.h"
#include "platform/fb/FbStatement.h"
#include "platform/fb/FbTransactionScope.h"
#include "platform/net/FtpDownload.h"
#include "platform/ui/FileDialog.h"
#include "platform/ui/Guard.h"
#include "platform/ui/Message.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPointer>
#include <QPrinterInfo>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QScopeGuard>
#include <QSet>
#include <QSpinBox>
#include <QStringDecoder>
#include <QTabWidget>
#include <QVBoxLayout>

// Set by CreateQVInstAlgForm and cleared by the destructor. While it is null, the functions for
// other windows fall back on the store or on a fixed answer.
TQVInstAlgForm *QVInstAlgForm = nullptr;
TQVInstAlgForm::TTestSeams TQVInstAlgForm::TestSeams;

namespace {

// Makes a folder ready to have a file name put behind it: "/data" and "/data/" both give "/data/".
QString withSlash(const QString &folder)
{
    return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

QString s(const char *text)
{
    return QString::fromUtf8(text);
}

} // namespace

// --- the rules ------------------------------------------------------------------------------

bool TQVInstAlgRules::ServerDatabase() const
{
    return m_reg.ReadInteger(s("FBdbaseType"), 0) == 1;
}

// Blanks around the number are allowed, so " 12 " gives 12. An empty field or a text that is no
// number gives 6, the same default that Load uses.
int TQVInstAlgRules::MonthsFromText(const QString &text)
{
    bool ok = false;
    const int n = text.trimmed().toInt(&ok);
    return ok ? n : 6;
}

// A stored printer that is no longer installed gives 0, the place where FillPrinterLists puts the
// default printer's text.
int TQVInstAlgRules::PrinterIndex(const QStringList &items, const QString &stored)
{
    const int i = items.indexOf(stored);
    return i < 0 ? 0 : i;
}

// The user's folder counts only when it exists at this moment. An empty path, or one on a share
// that cannot be reached, gives the "reports/" folder under DocumentsFolder instead.
QString TQVInstAlgRules::ReportsFolderFor(const QString &userReportsPath)
{
    const QString path = userReportsPath.trimmed();
    if (!path.isEmpty() && QFileInfo(path).isDir()) return withSlash(QDir::fromNativeSeparators(path));
    return withSlash(DocumentsFolder) + s("reports/");
}

TQVInstAlgValues TQVInstAlgRules::Load(bool userSpecCodeListReadVisible) const
{
    // Loading does more than read, although the method is const: it may rewrite AutoBUpath in the
    // store, and it sets the shared BackupFolder and, with a server database, ReportsFolder.
    // Calling it again therefore also brings those folders in line with the store.
    TPXRegistry &r = m_reg;
    TQVInstAlgValues v;
    // 1. Only while its check box is shown.
    if (userSpecCodeListReadVisible) v.UserSpecCodeListRead = r.ReadBool(s("UserSpecCodeListRead"), false);
    // 2. Updates, print colour, page footer, start-up check, backup interval and mail.
    v.clupdinterval = r.ReadInteger(s("clupdinterval"), 1);
    v.clupdconfirm = r.ReadBool(s("clupdconfirm"), true);
    v.PrintBlackWhite = r.ReadBool(s("PrintBlackWhite"), false);
    v.DoPageFooter = r.ReadBool(s("DoPageFooter"), true);
    v.StartUpDBCheck = r.ReadBool(s("StartUpDBCheck"), true);
    v.BUinterval = r.ReadInteger(s("BUinterval"), 2);
    v.BUconfirm = r.ReadBool(s("BUconfirm"), true);
    v.BUemail = r.ReadBool(s("BUemail"), false);
    v.BUemailaddress = r.ReadString(s("BUemailaddress"), QString());
    // 3. The backup folder; a missing one becomes the default, in the store too.
    v.AutoBUpath = r.ReadString(s("AutoBUpath"), DefaultBackupFolder);
    if (v.AutoBUpath.trimmed().isEmpty() || !QFileInfo(v.AutoBUpath).isDir()) {
        v.AutoBUpath = DefaultBackupFolder;
        r.WriteString(s("AutoBUpath"), v.AutoBUpath);
    }
    // Kept with a closing slash, while the value for the edit field stays as it was stored.
    BackupFolder = withSlash(v.AutoBUpath);
    // 4. Table export; program updates.
    v.ExportFormat = r.ReadInteger(s("ExportFormat"), 0) == 1 ? 1 : 0;
    v.ExportColumnHeader = r.ReadBool(s("ExportColumnHeader"), true);
    v.ProgramAutoUpdate = r.ReadBool(s("ProgramAutoUpdate"), true);
    // 5. The printers (the window picks the item).
    v.ReportPrinter = r.ReadString(s("ReportPrinter"), QString());
    v.LabelPrinter = r.ReadString(s("LabelPrinter"), QString());
    // 6. Layouts, administrator check, old sizes.
    v.cxPropertiesStoredRoaming = r.ReadBool(s("cxPropertiesStoredRoaming"), true);
    v.InhibitAdminTasksWhenNoAdmin = r.ReadBool(s("InhibitAdminTasksWhenNoAdmin"), true);
    v.ShowOldSizes = r.ReadBool(s("ShowOldSizes"), false);
    // 7. The user's reports folder, only with a server database.
    if (ServerDatabase()) {
        // A value that is absent from the store gives the ReportsFolder of the moment. An empty or
        // vanished one keeps its text for the edit field, while ReportsFolderFor picks the
        // fallback folder for the program to use.
        v.UserReportsPath = r.ReadString(s("UserReportsPath"), ReportsFolder);
        ReportsFolder = ReportsFolderFor(v.UserReportsPath);
    }
    // 8. Display, backup elements, months, window state.
    v.TouchScrollUIMode = r.ReadBool(s("TouchScrollUIMode"), false);
    v.ShowHints = r.ReadBool(s("ShowHints"), true);
    v.BUincludedbase = r.ReadBool(s("BUincludedbase"), true);
    v.ImagesInBU = r.ReadBool(s("ImagesInBU"), true);
    v.BUincluderegistry = r.ReadBool(s("BUincluderegistry"), true);
    v.BUincludeeabmessages = r.ReadBool(s("BUincludeeabmessages"), true);
    v.BUexcludeeabmsgagemonths = r.ReadInteger(s("BUexcludeeabmsgagemonths"), 6);
    v.BUrestoreDBaseConnectionAndPathData = r.ReadBool(s("BUrestoreDBaseConnectionAndPathData"), false);
    v.RememberQVaflevWindowState = r.ReadBool(s("RememberQVaflevWindowState"), false);
    // The code-list server; of its password only whether one is stored.
    v.CodelistFtpHost = r.ReadString(s("CodelistFtpHost"), QString()).trimmed();
    v.CodelistFtpPort = r.ReadInteger(s("CodelistFtpPort"), 21);
    v.CodelistFtpUser = r.ReadString(s("CodelistFtpUser"), QString());
    // Only the yes or no leaves this method; setControls turns it into a hint in the password
    // field. A password of nothing but blanks counts as none.
    v.CodelistFtpPasswordStored = !r.ReadString(s("CodelistFtpPassword"), QString()).trimmed().isEmpty();
    return v;
}

void TQVInstAlgRules::Save(const TQVInstAlgValues &v, bool userSpecCodeListReadVisible,
                           const QString &newCodelistPassword,
                           const std::function<void(const QString &)> &writePassword) const
{
    // The values are written one by one. Two of them depend on a condition, so that a setting the
    // user could not see in the window keeps its stored value.
    TPXRegistry &r = m_reg;
    r.WriteBool(s("PrintBlackWhite"), v.PrintBlackWhite);
    r.WriteInteger(s("StuksPrijsEenheid"), v.StuksPrijsEenheid);
    if (userSpecCodeListReadVisible) r.WriteBool(s("UserSpecCodeListRead"), v.UserSpecCodeListRead);
    r.WriteInteger(s("clupdinterval"), v.clupdinterval);
    r.WriteBool(s("clupdconfirm"), v.clupdconfirm);
    r.WriteBool(s("DoPageFooter"), v.DoPageFooter);
    r.WriteBool(s("StartUpDBCheck"), v.StartUpDBCheck);
    r.WriteInteger(s("BUinterval"), v.BUinterval);
    r.WriteBool(s("BUconfirm"), v.BUconfirm);
    r.WriteBool(s("BUemail"), v.BUemail);
    r.WriteString(s("BUemailaddress"), v.BUemailaddress);
    r.WriteString(s("AutoBUpath"), v.AutoBUpath);
    // Follows the path just written, whether that folder exists or not. OKBtnClick loads again
    // after saving, and Load then replaces a missing folder by the default one.
    BackupFolder = withSlash(v.AutoBUpath);
    r.WriteInteger(s("ExportFormat"), v.ExportFormat);
    r.WriteBool(s("ExportColumnHeader"), v.ExportColumnHeader);
    r.WriteBool(s("ProgramAutoUpdate"), v.ProgramAutoUpdate);
    r.WriteString(s("ReportPrinter"), v.ReportPrinter);
    r.WriteString(s("LabelPrinter"), v.LabelPrinter);
    r.WriteBool(s("cxPropertiesStoredRoaming"), v.cxPropertiesStoredRoaming);
    r.WriteBool(s("TouchScrollUIMode"), v.TouchScrollUIMode);
    r.WriteBool(s("ShowHints"), v.ShowHints);
    r.WriteBool(s("InhibitAdminTasksWhenNoAdmin"), v.InhibitAdminTasksWhenNoAdmin);
    r.WriteBool(s("ShowOldSizes"), v.ShowOldSizes);
    // Without a server database setControls does not fill the edit field, so writing it would
    // overwrite the stored folder with a text that was never loaded.
    if (ServerDatabase()) r.WriteString(s("UserReportsPath"), v.UserReportsPath);
    r.WriteBool(s("BUincludedbase"), v.BUincludedbase);
    r.WriteBool(s("ImagesInBU"), v.ImagesInBU);
    r.WriteBool(s("BUincluderegistry"), v.BUincluderegistry);
    r.WriteBool(s("BUincludeeabmessages"), v.BUincludeeabmessages);
    r.WriteInteger(s("BUexcludeeabmsgagemonths"), v.BUexcludeeabmsgagemonths);
    r.WriteBool(s("BUrestoreDBaseConnectionAndPathData"), v.BUrestoreDBaseConnectionAndPathData);
    r.WriteBool(s("RememberQVaflevWindowState"), v.RememberQVaflevWindowState);
    r.WriteString(s("CodelistFtpHost"), v.CodelistFtpHost.trimmed());
    r.WriteInteger(s("CodelistFtpPort"), v.CodelistFtpPort);
    r.WriteString(s("CodelistFtpUser"), v.CodelistFtpUser);
    // An empty field means that nothing changes, since the window does not show the stored
    // password. How a new one is stored is left to the caller's function.
    if (!newCodelistPassword.isEmpty() && writePassword) writePassword(newCodelistPassword);
}

// --- the UDB country list -------------------------------------------------------------------

int ImportUDBlandcodes(TFbConnection &connection, const QString &fileName)
{
    // The work goes in three steps: read and split the file, check and collect its rows, and only
    // then replace the table's contents. Trouble with the file is thrown as EQuivaneError; the
    // result is the number of rows written.
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw EQuivaneError(s("Error UDB 1"),
                            s("Kan bestand %1 niet lezen: %2").arg(fileName, file.errorString()));
    // Stateless, so that each line is decoded on its own and nothing is carried over from the line
    // before it. The decoder is looked up by name and is not valid when Qt was built without
    // support for this character set.
    QStringDecoder cp1252("windows-1252", QStringDecoder::Flag::Stateless);
    if (!cp1252.isValid())
        throw EQuivaneError(s("Error UDB 1"), s("De tekenset Windows-1252 is niet beschikbaar."));
    // Lines end as in the code lists (CR LF, LF or CR); blank lines at the end are no countries.
    QList<QByteArray> lines = SplitCodeListLines(file.readAll());
    file.close();
    // Only blank lines at the end are dropped. One between two countries stays and is refused
    // below as too short, which keeps the line numbers in the messages equal to those of the file.
    while (!lines.isEmpty() && lines.last().trimmed().isEmpty())
        lines.removeLast();
    // Has to stop here: with no rows the steps below would delete the old countries and put
    // nothing in their place.
    if (lines.isEmpty())
        throw EQuivaneError(
            s("Error UDB 2"),
            s("Bestand %1 bevat geen landcodes; de tabel blijft zoals hij was.").arg(fileName));

    // Every line is checked before the table changes: all rows or none.
    struct TRow
    {
        QString code, land;
    };
    std::vector<TRow> rows;
    QSet<QString> codes;
    for (int i = 0; i < lines.size(); ++i) {
        const QString line = cp1252.decode(lines[i]);
        if (cp1252.hasError())
            throw EQuivaneError(s("Error UDB 1"), s("Bestand %1 is geen Windows-1252 tekst.").arg(fileName));
        // Builds the exception and leaves the throwing to the caller. The loop counts from 0 and
        // the message from 1, so i = 0 is reported as "regel 1".
        const auto bad = [&](const QString &why) {
            return EQuivaneError(s("Error UDB 1"),
                                 s("Fout in UDB landcodes, regel %1: %2").arg(i + 1).arg(why));
        };
        // The columns are fixed: the name fills the first 40 characters and the code the next
        // three. At least 41 are needed to hold one character of the code, so a line of 40 is
        // refused.
        if (line.size() < 41) throw bad(s("regel te kort"));
        const QString code = line.mid(40, 3).trimmed();
        // Three columns are read but at most two characters may remain: "NL " becomes "NL" and
        // passes, while "NLD" and three blanks are refused.
        if (code.isEmpty() || code.size() > 2) throw bad(s("ongeldige code \"%1\"").arg(line.mid(40, 3)));
        // The comparison is on the trimmed code, so "A  " and " A " count as the same one.
        if (codes.contains(code)) throw bad(s("code %1 komt dubbel voor").arg(code));
        codes.insert(code);
        rows.push_back({code, line.left(40).trimmed()});
    }

    // The DELETE and all the INSERTs share this transaction and the commit comes last, so other
    // connections do not see the table empty or half filled.
    TFbTransactionScope scope(connection);
    TFbTransaction &tr = scope.transaction();
    TFbStatement empty(connection);
    empty.prepare(tr, s("DELETE FROM UBDLANDCODES"));
    empty.execute(tr);
    // Prepared once and run again for each row with new parameters, which saves preparing the same
    // statement for every country.
    TFbStatement insert(connection);
    insert.prepare(tr, s("INSERT INTO UBDLANDCODES (UDBCODE, LAND) VALUES (:UDBCODE, :LAND)"));
    for (const TRow &row : rows) {
        insert.setParam(s("UDBCODE"), row.code);
        insert.setParam(s("LAND"), row.land);
        insert.execute(tr);
    }
    scope.commit();
    return int(rows.size());
}

// --- the window -----------------------------------------------------------------------------

TQVInstAlgForm::TQVInstAlgForm(QWidget *parent, TPXRegistry *reg) : QDialog(parent), m_reg(reg)
{
    setObjectName(s("QVInstAlgForm"));
    setWindowTitle(s("Instellingen Algemeen"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    // Has to come first, as the lines below use the widgets it makes.
    build();
    AllUsersGroupBox->hide();
    ValutaTSheet->setWindowTitle(s("Prijs- en Valuta eenheden"));
    ShowOldSizesCheckBox->show();
    // The group is hidden, yet its check boxes still take their values from Load and give them
    // back to Save, so pressing OK does not reset them.
    BUoptionsGroupBox->hide();
    // The printers must be in the lists before the settings are loaded, because setControls looks
    // up the stored name among the items.
    FillPrinterLists();
    GetInstFromRegistry();
}

TQVInstAlgForm::~TQVInstAlgForm()
{
    // A second instance that goes away must not clear the pointer to the one in use.
    if (QVInstAlgForm == this) QVInstAlgForm = nullptr;
}

// A store passed to the constructor goes before the program's own. It is not owned here and has to
// outlive the window.
TPXRegistry &TQVInstAlgForm::reg() const
{
    return m_reg ? *m_reg : AppSettings();
}

// Makes all widgets in code. The small functions at the top create one widget each and give it its
// object name; the numbered blocks then fill the pages, and the connections come last, when all
// the buttons exist. Each widget has a parent that deletes it.
void TQVInstAlgForm::build()
{
    // PageControl1 has to exist before the first call with a tab. With tab false the page becomes
    // a hidden child of the window, so its controls can be set and read without being shown.
    const auto page = [this](const char *name, const char *caption, bool tab = true) {
        auto *w = new QWidget(this);
        w->setObjectName(QString::fromLatin1(name));
        if (tab)
            PageControl1->addTab(w, s(caption));
        else
            w->hide();
        return w;
    };
    const auto check = [](QWidget *parent, const char *name, const char *caption) {
        auto *c = new QCheckBox(s(caption), parent);
        c->setObjectName(QString::fromLatin1(name));
        return c;
    };
    const auto group = [](QWidget *parent, const char *name, const char *caption) {
        auto *g = new QGroupBox(s(caption), parent);
        g->setObjectName(QString::fromLatin1(name));
        return g;
    };
    const auto readOnlyEdit = [](QWidget *parent, const char *name) {
        auto *e = new QLineEdit(parent);
        e->setObjectName(QString::fromLatin1(name));
        e->setReadOnly(true);
        QPalette p = e->palette();
        p.setColor(QPalette::Text, QColor(0, 0, 128));
        e->setPalette(p);
        return e;
    };
    const auto button = [](QWidget *parent, const char *name, const char *caption) {
        auto *b = new QPushButton(s(caption), parent);
        b->setObjectName(QString::fromLatin1(name));
        // Push buttons in a dialog are auto-default unless told otherwise, and Enter would then
        // press the one that has the focus instead of OK.
        b->setAutoDefault(false);
        return b;
    };
    const auto combo = [](QWidget *parent, const char *name, const QStringList &items) {
        auto *c = new QComboBox(parent);
        c->setObjectName(QString::fromLatin1(name));
        // Each item carries its position as data, and that number is what is stored. Moving or
        // inserting a text therefore changes the meaning of settings that were saved earlier.
        for (int i = 0; i < items.size(); ++i)
            c->addItem(items[i], i);
        return c;
    };
    // The id of each button is its position in items, and the group's ids are what the settings
    // store. The box needs its object name beforehand, as the buttons' names are made from it:
    // ColorBWrgroup gives ColorBWrgroup0 and ColorBWrgroup1.
    const auto radios = [](QGroupBox *box, QButtonGroup *&buttons, const QStringList &items) {
        buttons = new QButtonGroup(box);
        auto *l = new QVBoxLayout(box);
        for (int i = 0; i < items.size(); ++i) {
            auto *r = new QRadioButton(items[i], box);
            r->setObjectName(box->objectName() + QString::number(i));
            buttons->addButton(r, i);
            l->addWidget(r);
        }
        // One button is checked from the start, so checkedId() has an answer before any settings
        // are loaded. The list of items must not be empty.
        buttons->button(0)->setChecked(true);
    };

    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName(s("PageControl1"));

    // 1. Onderhoud
    MaintenanceTabSheet = page("MaintenanceTabSheet", "Onderhoud");
    {
        auto *l = new QVBoxLayout(MaintenanceTabSheet);
        QGroupBox *codes = group(MaintenanceTabSheet, "CodelijstenGroupBox", "Codelijsten");
        auto *f = new QFormLayout(codes);
        // Stored as 0 for "Nooit" up to 3 for "Elke dag"; the default of 1 in Load is "Elke
        // maand".
        CodelistupdateintervalcxImageComboBox =
            combo(codes, "CodelistupdateintervalcxImageComboBox",
                  {s("Nooit"), s("Elke maand"), s("Elke week"), s("Elke dag")});
        f->addRow(s("Update interval"), CodelistupdateintervalcxImageComboBox);
        ClupdconfirmCBox = check(codes, "ClupdconfirmCBox", "Vraag om bevestiging vooraf");
        f->addRow(QString(), ClupdconfirmCBox);
        LastCodeListUpdcxEdit = readOnlyEdit(codes, "LastCodeListUpdcxEdit");
        UpdateCodelistsNowButton = button(codes, "UpdateCodelistsNowButton", "Nu updaten");
        auto *last = new QHBoxLayout;
        last->addWidget(LastCodeListUpdcxEdit, 1);
        last->addWidget(UpdateCodelistsNowButton);
        f->addRow(s("Laatste update"), last);
        UserSpecCodeListRead =
            check(codes, "UserSpecCodeListRead", "Gebruiker instelbare inlees opties nieuwe lijsten");
        f->addRow(QString(), UserSpecCodeListRead);
        AllUsersGroupBox = group(codes, "AllUsersGroupBox", "Alle gebruikers");
        f->addRow(AllUsersGroupBox);
        l->addWidget(codes);

        // The code-list server: host, port, account and password (enciphered, never shown).
        CodelistServerGroupBox =
            group(MaintenanceTabSheet, "CodelistServerGroupBox", "Codelijst server (FTP)");
        auto *sf = new QFormLayout(CodelistServerGroupBox);
        CodelistFtpHostEdit = new QLineEdit(CodelistServerGroupBox);
        CodelistFtpHostEdit->setObjectName(s("CodelistFtpHostEdit"));
        CodelistFtpPortEdit = new QSpinBox(CodelistServerGroupBox);
        CodelistFtpPortEdit->setObjectName(s("CodelistFtpPortEdit"));
        CodelistFtpPortEdit->setRange(1, 65535);
        CodelistFtpUserEdit = new QLineEdit(CodelistServerGroupBox);
        CodelistFtpUserEdit->setObjectName(s("CodelistFtpUserEdit"));
        CodelistFtpPasswordEdit = new QLineEdit(CodelistServerGroupBox);
        CodelistFtpPasswordEdit->setObjectName(s("CodelistFtpPasswordEdit"));
        CodelistFtpPasswordEdit->setEchoMode(QLineEdit::Password);
        sf->addRow(s("Server"), CodelistFtpHostEdit);
        sf->addRow(s("Poort"), CodelistFtpPortEdit);
        sf->addRow(s("Gebruiker"), CodelistFtpUserEdit);
        sf->addRow(s("Wachtwoord"), CodelistFtpPasswordEdit);
        l->addWidget(CodelistServerGroupBox);

        QGroupBox *updates = group(MaintenanceTabSheet, "ProgrammaUpdatesGroupBox", "Programma updates");
        auto *ul = new QVBoxLayout(updates);
        ProgramAutoUpdateCheckBox =
            check(updates, "ProgramAutoUpdateCheckBox",
                  "Automatisch zoeken naar updates bij opstarten (autoupdate actief)");
        ul->addWidget(ProgramAutoUpdateCheckBox);
        l->addWidget(updates);
        l->addStretch(1);
    }

    // 2. Database + backup
    DBtabSheet = page("DBtabSheet", "Database + backup");
    {
        auto *l = new QVBoxLayout(DBtabSheet);
        auto *version = new QHBoxLayout;
        version->addWidget(new QLabel(s("Database versie"), DBtabSheet));
        DBaseVersionLabel = new QLabel(DBtabSheet);
        DBaseVersionLabel->setObjectName(s("DBaseVersionLabel"));
        version->addWidget(DBaseVersionLabel, 1);
        l->addLayout(version);
        StartUpDBCheck =
            check(DBtabSheet, "StartUpDBCheck", "Voer database controle uit bij opstarten programma");
        l->addWidget(StartUpDBCheck);
        QGroupBox *auto_ = group(DBtabSheet, "AutoBackupGroupBox", "Automatische back-up");
        auto *g = new QGridLayout(auto_);
        // Stored as 0 to 6 in this order; the default of 2 in Load is "Elke week".
        BUintervalcxImageComboBox = combo(auto_, "BUintervalcxImageComboBox",
                                          {s("Nooit"), s("Elke maand"), s("Elke week"), s("Elke dag"),
                                           s("Elke 12 uur"), s("Elke 6 uur"), s("Altijd bij opstarten")});
        g->addWidget(new QLabel(s("Maak"), auto_), 0, 0);
        g->addWidget(BUintervalcxImageComboBox, 0, 1);
        g->addWidget(new QLabel(s("een backup"), auto_), 0, 2);
        AutoBUpath = new QLineEdit(auto_);
        AutoBUpath->setObjectName(s("AutoBUpath"));
        FindPathButton = button(auto_, "FindPathButton", "...");
        FindPathButton->setMaximumWidth(32);
        g->addWidget(new QLabel(s("in map:"), auto_), 1, 0);
        g->addWidget(AutoBUpath, 1, 1, 1, 2);
        g->addWidget(FindPathButton, 1, 3);
        BUconfirmCBox = check(auto_, "BUconfirmCBox", "Vraag om bevestiging vooraf");
        g->addWidget(BUconfirmCBox, 2, 1, 1, 2);
        BUemailCBox = check(auto_, "BUemailCBox", "E-mail back-up naar:");
        BUemailaddress = new QLineEdit(auto_);
        BUemailaddress->setObjectName(s("BUemailaddress"));
        g->addWidget(BUemailCBox, 3, 0, 1, 1);
        g->addWidget(BUemailaddress, 3, 1, 1, 2);
        LastBackcxEdit = readOnlyEdit(auto_, "LastBackcxEdit");
        g->addWidget(new QLabel(s("Laatste backup"), auto_), 4, 0);
        g->addWidget(LastBackcxEdit, 4, 1, 1, 2);
        l->addWidget(auto_);

        BUoptionsGroupBox = group(DBtabSheet, "BUoptionsGroupBox", "Back-up elementen");
        auto *o = new QGridLayout(BUoptionsGroupBox);
        BUincludedbaseCheckBox = check(BUoptionsGroupBox, "BUincludedbaseCheckBox", "Database");
        BUincludeimagesCheckBox = check(BUoptionsGroupBox, "BUincludeimagesCheckBox", "Beeldbestanden");
        BUincluderegistryCheckBox =
            check(BUoptionsGroupBox, "BUincluderegistryCheckBox", "Gebruikersinstellingen");
        BUincludeeabmessagesCheckBox = check(BUoptionsGroupBox, "BUincludeeabmessagesCheckBox",
                                             "EAB berichen tekst-bestanden niet ouder dan");
        BUexcludeeabmsgagemonthscxComboBox = new QComboBox(BUoptionsGroupBox);
        BUexcludeeabmsgagemonthscxComboBox->setObjectName(s("BUexcludeeabmsgagemonthscxComboBox"));
        // Editable, so that a number outside the list, such as 18, can be typed as well.
        BUexcludeeabmsgagemonthscxComboBox->setEditable(true);
        BUexcludeeabmsgagemonthscxComboBox->addItems(
            {s("1"), s("2"), s("3"), s("6"), s("12"), s("24"), s("36"), s("60"), s("120")});
        // Allows up to four digits and also an empty field, which MonthsFromText reads as 6 when
        // the settings are saved.
        BUexcludeeabmsgagemonthscxComboBox->setValidator(new QRegularExpressionValidator(
            QRegularExpression(s("[0-9]{0,4}")), BUexcludeeabmsgagemonthscxComboBox));
        BUexcludeeabmsgagemonthsLabel = new QLabel(s("maanden"), BUoptionsGroupBox);
        BUexcludeeabmsgagemonthsLabel->setObjectName(s("BUexcludeeabmsgagemonthsLabel"));
        BUrestoreDBaseConnectionAndPathDataCheckBox =
            check(BUoptionsGroupBox, "BUrestoreDBaseConnectionAndPathDataCheckBox",
                  "Ook database-verbindingsgegevens en beeldenfolders terugzetten");
        o->addWidget(BUincludedbaseCheckBox, 0, 0);
        o->addWidget(BUincludeimagesCheckBox, 1, 0);
        o->addWidget(BUincluderegistryCheckBox, 2, 0);
        o->addWidget(BUincludeeabmessagesCheckBox, 3, 0);
        o->addWidget(BUexcludeeabmsgagemonthscxComboBox, 3, 1);
        o->addWidget(BUexcludeeabmsgagemonthsLabel, 3, 2);
        o->addWidget(BUrestoreDBaseConnectionAndPathDataCheckBox, 4, 0, 1, 3);
        l->addWidget(BUoptionsGroupBox);
        l->addStretch(1);
        // Fires when the box changes, by the user or by setChecked, but not when it is set to the
        // state it already has. That is why setControls calls updateMonthsEnabled itself.
        connect(BUincludeeabmessagesCheckBox, &QCheckBox::toggled, this, [this] { updateMonthsEnabled(); });
    }

    // 3. Printen / Rapporten
    TabSheet1 = page("TabSheet1", "Printen / Rapporten");
    {
        auto *l = new QVBoxLayout(TabSheet1);
        UserReportsGroupBox =
            group(TabSheet1, "UserReportsGroupBox",
                  "Map met gebruiker aangepaste rapporten (maak leeg voor standaard locale map)");
        auto *u = new QHBoxLayout(UserReportsGroupBox);
        UserReportsPathEdit = new QLineEdit(UserReportsGroupBox);
        UserReportsPathEdit->setObjectName(s("UserReportsPathEdit"));
        UserReportsPathBrowseButton = button(UserReportsGroupBox, "UserReportsPathBrowseButton", "...");
        UserReportsPathBrowseButton->setMaximumWidth(32);
        u->addWidget(UserReportsPathEdit, 1);
        u->addWidget(UserReportsPathBrowseButton);
        l->addWidget(UserReportsGroupBox);
        QGroupBox *print = group(TabSheet1, "PrintOptiesGroupBox", "Print opties");
        auto *p = new QVBoxLayout(print);
        ColorBWrgroup = group(print, "ColorBWrgroup", "Afdrukken in");
        // The order counts: setControls and controlValues take id 1, the second button, as black
        // and white.
        radios(ColorBWrgroup, ColorBWButtons,
               {s("Kleur          (of grijstinten volgens printer)"),
                s("Zwart-wit   (omzetten grijstinten in zwart/wit)")});
        p->addWidget(ColorBWrgroup);
        QGroupBox *printers = group(print, "PrinterGroupBox", "Printer");
        auto *pf = new QFormLayout(printers);
        ReportPrinterComboBox = new QComboBox(printers);
        ReportPrinterComboBox->setObjectName(s("ReportPrinterComboBox"));
        LabelPrinterComboBox = new QComboBox(printers);
        LabelPrinterComboBox->setObjectName(s("LabelPrinterComboBox"));
        pf->addRow(s("Rapporten / brieven / nota's"), ReportPrinterComboBox);
        pf->addRow(s("Labels"), LabelPrinterComboBox);
        p->addWidget(printers);
        DoPageFooter = check(print, "DoPageFooter", "Print voettekst in overzichten (pag. nr. etc.)");
        p->addWidget(DoPageFooter);
        l->addWidget(print);
        l->addStretch(1);
    }

    // 4. Prijs- en Valuta eenheden: kept, never shown as a page.
    ValutaTSheet = page("ValutaTSheet", "", false);
    {
        auto *l = new QVBoxLayout(ValutaTSheet);
        StuksPrijsEenheidRGroup =
            group(ValutaTSheet, "StuksPrijsEenheidRGroup", "Prijs weergave-eenheid voor stuks");
        radios(StuksPrijsEenheidRGroup, StuksPrijsEenheidButtons,
               {s("per stuk"), s("100 stuks"), s("1000 stuks")});
        l->addWidget(StuksPrijsEenheidRGroup);
    }

    // 5. Tabel export
    TabSheet4 = page("TabSheet4", "Tabel export");
    {
        auto *l = new QVBoxLayout(TabSheet4);
        ExportColumnHeaderCBox = check(TabSheet4, "ExportColumnHeaderCBox", "Kolom koppen");
        l->addWidget(ExportColumnHeaderCBox);
        ExportFormatRGroup = group(TabSheet4, "ExportFormatRGroup", "Export formaat");
        // The ids are the stored ExportFormat: 0 for the text as shown, 1 for the internal values.
        radios(ExportFormatRGroup, ExportFormatButtons,
               {s("Weergegeven tekst in tabelvelden"), s("Interne waarden van data tabel")});
        l->addWidget(ExportFormatRGroup);
        l->addStretch(1);
    }

    // 6. Geavanceerd
    AdvancedTabSheet = page("AdvancedTabSheet", "Geavanceerd");
    {
        auto *l = new QVBoxLayout(AdvancedTabSheet);
        UpdateUDBlandcodesButton =
            button(AdvancedTabSheet, "UpdateUDBlandcodesButton", "Update UDB landcodes van udb lijst");
        l->addWidget(UpdateUDBlandcodesButton, 0, Qt::AlignLeft);
        cxPropertiesStoredRoamingCheckBox =
            check(AdvancedTabSheet, "cxPropertiesStoredRoamingCheckBox",
                  "Tabellen en rapporten layout opslaan in Roaming profile (aan=aanbevolen)");
        l->addWidget(cxPropertiesStoredRoamingCheckBox);
        InhibitAdminTasksWhenNoAdminCheckBox =
            check(AdvancedTabSheet, "InhibitAdminTasksWhenNoAdminCheckBox",
                  "Foutmelding indien geen Administrator bij Administrator taken");
        l->addWidget(InhibitAdminTasksWhenNoAdminCheckBox);
        NetAccessButton = button(AdvancedTabSheet, "NetAccessButton", "Netwerk-database beheer-rechten...");
        l->addWidget(NetAccessButton, 0, Qt::AlignLeft);
        QVProGroupBox =
            group(AdvancedTabSheet, "QVProGroupBox",
                  "Tormelind Pro data integriteit schema inzetten met cultivar en andere gegevens");
        auto *q = new QVBoxLayout(QVProGroupBox);
        BatchesFKstatusLabel = new QLabel(QVProGroupBox);
        BatchesFKstatusLabel->setObjectName(s("BatchesFKstatusLabel"));
        q->addWidget(BatchesFKstatusLabel);
        // Buttons without an effect.
        QPushButton *on =
            button(QVProGroupBox, "SchemaOnButton", "Schema Data integriteit AAN zetten (aanbevolen)");
        QPushButton *off = button(QVProGroupBox, "SchemaOffButton",
                                  "Schema Data integriteit UIT zetten (import vreemde schema's)");
        on->setEnabled(false);
        off->setEnabled(false);
        q->addWidget(on);
        q->addWidget(off);
        l->addWidget(QVProGroupBox);
        l->addStretch(1);
    }

    // 7. Weergave
    WeergaveTabSheet = page("WeergaveTabSheet", "Weergave");
    {
        auto *l = new QVBoxLayout(WeergaveTabSheet);
        TouchScrollUIModeCheckBox = check(WeergaveTabSheet, "TouchScrollUIModeCheckBox",
                                          "Bediening met aanraakscherm (vegen om te scrollen)");
        ShowOldSizesCheckBox = check(WeergaveTabSheet, "ShowOldSizesCheckBox", "Oude maten weergeven");
        ShowHintsCheckBox = check(WeergaveTabSheet, "ShowHintsCheckBox",
                                  "Hints weergeven (boven tabellen, invulvelden e.d.)");
        RememberQVaflevWindowStateCheckBox =
            check(WeergaveTabSheet, "RememberQVaflevWindowStateCheckBox",
                  "Hoofdwindow window status onthouden (wel of niet gemaximaliseerd)");
        // The casts give the list a single element type, which the compiler needs to deduce it
        // from four check boxes.
        for (QWidget *w :
             {static_cast<QWidget *>(TouchScrollUIModeCheckBox), static_cast<QWidget *>(ShowOldSizesCheckBox),
              static_cast<QWidget *>(ShowHintsCheckBox),
              static_cast<QWidget *>(RememberQVaflevWindowStateCheckBox)})
            l->addWidget(w);
        l->addStretch(1);
    }

    OKBtn = new QPushButton(s("OK"), this);
    OKBtn->setObjectName(s("OKBtn"));
    // Enter presses this button from most fields, as the other buttons on the pages are not
    // auto-default.
    OKBtn->setDefault(true);
    CancelBtn = new QPushButton(s("Cancel"), this);
    CancelBtn->setObjectName(s("CancelBtn"));
    HelpBtn = new QPushButton(s("&Help"), this);
    HelpBtn->setObjectName(s("HelpBtn"));
    HelpBtn->setEnabled(false); // no help viewer here
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(OKBtn);
    buttons->addWidget(CancelBtn);
    buttons->addWidget(HelpBtn);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(PageControl1, 1);
    layout->addLayout(buttons);

    // Wraps a method of this window as a slot that runs through Guarded. Qt does not support
    // exceptions that leave a slot, and these methods reach the store, files and the database,
    // where errors are thrown.
    const auto guarded = [this](void (TQVInstAlgForm::*run)()) {
        return [this, run] { Guarded([this, run] { (this->*run)(); }, this); };
    };
    connect(OKBtn, &QPushButton::clicked, this, guarded(&TQVInstAlgForm::OKBtnClick));
    // Calls done directly, because done runs its own risky steps through Guarded.
    connect(CancelBtn, &QPushButton::clicked, this, [this] { done(mrCancel); });
    connect(UpdateCodelistsNowButton, &QPushButton::clicked, this,
            guarded(&TQVInstAlgForm::UpdateCodelistsNowButtonClick));
    connect(FindPathButton, &QPushButton::clicked, this, guarded(&TQVInstAlgForm::FindPathButtonClick));
    connect(UserReportsPathBrowseButton, &QPushButton::clicked, this,
            guarded(&TQVInstAlgForm::UserReportsPathBrowseButtonClick));
    connect(UpdateUDBlandcodesButton, &QPushButton::clicked, this,
            guarded(&TQVInstAlgForm::UpdateUDBlandcodesButtonClick));
    connect(NetAccessButton, &QPushButton::clicked, this, guarded(&TQVInstAlgForm::NetAccessButtonClick));
    resize(820, 520);
}

// Runs again at each showing, so a printer added meanwhile turns up. The choice is kept by its
// text and not by its position, since the list may have shifted; a printer that has gone gives way
// to the first item.
void TQVInstAlgForm::FillPrinterLists()
{
    const QStringList system =
        TestSeams.printers ? TestSeams.printers() : QPrinterInfo::availablePrinterNames();
    // The default printer's text must stay first: PrinterIndex falls back on index 0, and
    // ReportPrinterName and LabelPrinterName read that index as no particular printer.
    QStringList items{TQVInstAlgRules::DefaultPrinterText()};
    items << system;
    for (QComboBox *box : {ReportPrinterComboBox, LabelPrinterComboBox}) {
        const QString chosen = box->currentText();
        box->clear();
        box->addItems(items);
        box->setCurrentIndex(TQVInstAlgRules::PrinterIndex(items, chosen));
    }
}

// The counterpart of controlValues: a setting added to the window needs a line in both, as well as
// in Load and Save.
void TQVInstAlgForm::setControls(const TQVInstAlgValues &v)
{
    // Looks for the value in the items' data. A number that no item has, such as an interval of 9,
    // selects the first item instead of leaving the box without a choice.
    const auto setItem = [](QComboBox *box, int value) {
        const int i = box->findData(value);
        box->setCurrentIndex(i < 0 ? 0 : i);
    };
    UserSpecCodeListRead->setChecked(v.UserSpecCodeListRead);
    setItem(CodelistupdateintervalcxImageComboBox, v.clupdinterval);
    ClupdconfirmCBox->setChecked(v.clupdconfirm);
    ColorBWButtons->button(v.PrintBlackWhite ? 1 : 0)->setChecked(true);
    DoPageFooter->setChecked(v.DoPageFooter);
    StartUpDBCheck->setChecked(v.StartUpDBCheck);
    setItem(BUintervalcxImageComboBox, v.BUinterval);
    BUconfirmCBox->setChecked(v.BUconfirm);
    BUemailCBox->setChecked(v.BUemail);
    BUemailaddress->setText(v.BUemailaddress);
    AutoBUpath->setText(v.AutoBUpath);
    ExportFormatButtons->button(v.ExportFormat == 1 ? 1 : 0)->setChecked(true);
    ExportColumnHeaderCBox->setChecked(v.ExportColumnHeader);
    ProgramAutoUpdateCheckBox->setChecked(v.ProgramAutoUpdate);
    for (auto [box, name] : {std::pair{ReportPrinterComboBox, v.ReportPrinter},
                             std::pair{LabelPrinterComboBox, v.LabelPrinter}}) {
        QStringList items;
        for (int i = 0; i < box->count(); ++i)
            items << box->itemText(i);
        // The stored name is matched against the items now in the box, so the lists have to be
        // filled before this runs.
        box->setCurrentIndex(TQVInstAlgRules::PrinterIndex(items, name));
    }
    cxPropertiesStoredRoamingCheckBox->setChecked(v.cxPropertiesStoredRoaming);
    InhibitAdminTasksWhenNoAdminCheckBox->setChecked(v.InhibitAdminTasksWhenNoAdmin);
    ShowOldSizesCheckBox->setChecked(v.ShowOldSizes);
    if (TQVInstAlgRules(reg()).ServerDatabase()) UserReportsPathEdit->setText(v.UserReportsPath);
    TouchScrollUIModeCheckBox->setChecked(v.TouchScrollUIMode);
    ShowHintsCheckBox->setChecked(v.ShowHints);
    BUincludedbaseCheckBox->setChecked(v.BUincludedbase);
    BUincludeimagesCheckBox->setChecked(v.ImagesInBU);
    BUincluderegistryCheckBox->setChecked(v.BUincluderegistry);
    BUincludeeabmessagesCheckBox->setChecked(v.BUincludeeabmessages);
    // Sets the text and not an index, so a number that is not in the list is shown as well.
    BUexcludeeabmsgagemonthscxComboBox->setEditText(QString::number(v.BUexcludeeabmsgagemonths));
    BUrestoreDBaseConnectionAndPathDataCheckBox->setChecked(v.BUrestoreDBaseConnectionAndPathData);
    RememberQVaflevWindowStateCheckBox->setChecked(v.RememberQVaflevWindowState);
    CodelistFtpHostEdit->setText(v.CodelistFtpHost);
    // The spin box would clamp a port outside its range, turning 70000 into 65535. Here such a
    // value becomes 21, the usual FTP port.
    CodelistFtpPortEdit->setValue(v.CodelistFtpPort > 0 && v.CodelistFtpPort <= 65535 ? v.CodelistFtpPort
                                                                                      : 21);
    CodelistFtpUserEdit->setText(v.CodelistFtpUser);
    // The stored password stays unseen; typing a new one replaces it.
    m_passwordStored = v.CodelistFtpPasswordStored;
    // Emptied on each load, so a password that was typed and then saved or cancelled is not taken
    // for a new one at the next OK.
    CodelistFtpPasswordEdit->clear();
    CodelistFtpPasswordEdit->setPlaceholderText(m_passwordStored ? s("(opgeslagen; typ om te wijzigen)")
                                                                 : QString());
    // Needed even with the toggled connection, which stays silent when the check box already had
    // the loaded state.
    updateMonthsEnabled();
}

// Takes the state of the controls as it is, saved or not, and changes nothing. The choices come
// back as the same numbers that Load delivers.
TQVInstAlgValues TQVInstAlgForm::controlValues() const
{
    TQVInstAlgValues v;
    v.PrintBlackWhite = ColorBWButtons->checkedId() == 1;
    // checkedId() is -1 when no button is checked; the lower bound makes that the first choice.
    v.StuksPrijsEenheid = qMax(0, StuksPrijsEenheidButtons->checkedId());
    v.UserSpecCodeListRead = UserSpecCodeListRead->isChecked();
    v.clupdinterval = CodelistupdateintervalcxImageComboBox->currentData().toInt();
    v.clupdconfirm = ClupdconfirmCBox->isChecked();
    v.DoPageFooter = DoPageFooter->isChecked();
    v.StartUpDBCheck = StartUpDBCheck->isChecked();
    v.BUinterval = BUintervalcxImageComboBox->currentData().toInt();
    v.BUconfirm = BUconfirmCBox->isChecked();
    v.BUemail = BUemailCBox->isChecked();
    v.BUemailaddress = BUemailaddress->text();
    v.AutoBUpath = AutoBUpath->text();
    v.ExportFormat = qMax(0, ExportFormatButtons->checkedId());
    v.ExportColumnHeader = ExportColumnHeaderCBox->isChecked();
    v.ProgramAutoUpdate = ProgramAutoUpdateCheckBox->isChecked();
    // With the first item chosen, the default printer's text itself is stored, and loading finds
    // it again at index 0.
    v.ReportPrinter = ReportPrinterComboBox->currentText();
    v.LabelPrinter = LabelPrinterComboBox->currentText();
    v.cxPropertiesStoredRoaming = cxPropertiesStoredRoamingCheckBox->isChecked();
    v.TouchScrollUIMode = TouchScrollUIModeCheckBox->isChecked();
    v.ShowHints = ShowHintsCheckBox->isChecked();
    v.InhibitAdminTasksWhenNoAdmin = InhibitAdminTasksWhenNoAdminCheckBox->isChecked();
    v.ShowOldSizes = ShowOldSizesCheckBox->isChecked();
    v.UserReportsPath = UserReportsPathEdit->text();
    v.BUincludedbase = BUincludedbaseCheckBox->isChecked();
    v.ImagesInBU = BUincludeimagesCheckBox->isChecked();
    v.BUincluderegistry = BUincluderegistryCheckBox->isChecked();
    v.BUincludeeabmessages = BUincludeeabmessagesCheckBox->isChecked();
    // The box gives free text, so the number passes through the rule that turns an empty field
    // into 6.
    v.BUexcludeeabmsgagemonths =
        TQVInstAlgRules::MonthsFromText(BUexcludeeabmsgagemonthscxComboBox->currentText());
    v.BUrestoreDBaseConnectionAndPathData = BUrestoreDBaseConnectionAndPathDataCheckBox->isChecked();
    v.RememberQVaflevWindowState = RememberQVaflevWindowStateCheckBox->isChecked();
    v.CodelistFtpHost = CodelistFtpHostEdit->text().trimmed();
    v.CodelistFtpPort = CodelistFtpPortEdit->value();
    v.CodelistFtpUser = CodelistFtpUserEdit->text().trimmed();
    return v;
}

void TQVInstAlgForm::GetInstFromRegistry()
{
    // isHidden() tells about the check box itself. isVisible() would also be false whenever
    // another tab page is in front, and the setting would then be left out.
    setControls(TQVInstAlgRules(reg()).Load(!UserSpecCodeListRead->isHidden()));
}

void TQVInstAlgForm::updateMonthsEnabled()
{
    const bool on = BUincludeeabmessagesCheckBox->isChecked();
    BUexcludeeabmsgagemonthscxComboBox->setEnabled(on);
    BUexcludeeabmsgagemonthsLabel->setEnabled(on);
}

namespace {

QString dateText(double value)
{
    const QDateTime dt = TDateTime(value).toQDateTime();
    // The month's name is Dutch whatever the system's language is, and the quotes in the pattern
    // keep "uur" as plain text.
    return QLocale(QLocale::Dutch).toString(dt, s("dd MMMM yyyy hh:mm 'uur'"));
}

} // namespace

void TQVInstAlgForm::showDates()
{
    LastBackcxEdit->setText(dateText(reg().ReadFloat(s("LastBUdatetime"), 0)));
    // The last download that came in; a failed attempt only moves the automatic update's interval.
    LastCodeListUpdcxEdit->setText(dateText(reg().ReadFloat(s("LastClupdOKdatetime"), 0)));
}

void TQVInstAlgForm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // An exception must not leave an event handler either, hence the same guard as for the
    // buttons.
    Guarded([this] { FormShow(); }, this);
}

// Fills the window afresh at each showing, so changes made to the store elsewhere since the last
// time are seen. The printers come before the settings, for the same reason as in the constructor.
void TQVInstAlgForm::FormShow()
{
    FillPrinterLists();
    GetInstFromRegistry();
    QString version;
    // The version needs an open table with a row in it. In any other case the label is emptied, so
    // it does not keep an older text.
    if (QVglobalDmod && QVglobalDmod->tbSettings && QVglobalDmod->tbSettings->Active() &&
        !QVglobalDmod->tbSettings->IsEmpty())
        version = QVglobalDmod->tbSettings->FieldByName(s("DBASEVERSION"))->AsString();
    DBaseVersionLabel->setText(version);
    showDates();
    // In step with Load and Save, which handle the reports folder only with a server database.
    UserReportsGroupBox->setVisible(TQVInstAlgRules(reg()).ServerDatabase());
    updateMonthsEnabled();
}

// Without a page the tab that was last in front stays there.
int TQVInstAlgForm::ShowModalOnPage(QWidget *page)
{
    if (page) PageControl1->setCurrentWidget(page);
    const int result = ModalWindowRunner()(*this);
    // The runner's answer is stored as well, so result() agrees with what the caller gets.
    setResult(result);
    return result;
}

bool TQVInstAlgForm::ShowBackupSettings()
{
    ShowModalOnPage(DBtabSheet);
    // Says that the window has been shown, not that OK was pressed.
    return true;
}

// The steps depend on their order: the controls are read first because loading overwrites them,
// and the touch mode is applied after Save because it is handed the store. An exception on the way
// skips done, so the window stays open with what the user filled in.
void TQVInstAlgForm::OKBtnClick()
{
    const TQVInstAlgValues v = controlValues();
    const QString password = CodelistFtpPasswordEdit->text();
    TQVInstAlgRules(reg()).Save(v, !UserSpecCodeListRead->isHidden(), password,
                                [](const QString &pw) { TQVglobalDmod::WriteCodelistServerPassword(pw); });
    TQVglobalDmod::ApplyTouchScrollUIMode(reg());
    // Shows what the store now holds, including a backup folder that Load replaced because it did
    // not exist, and empties the password field.
    GetInstFromRegistry();
    done(mrOk);
}

// OK and Cancel both end here, and so does Escape, because QDialog's reject calls done. The work
// for a cancelled window therefore belongs here and not in the Cancel button's slot.
void TQVInstAlgForm::done(int result)
{
    // The shared SETTINGS row: a pending edit is posted with OK, else cancelled.
    if (QVglobalDmod && QVglobalDmod->tbSettings && QVglobalDmod->tbSettings->Active()) {
        TTable *settings = QVglobalDmod->tbSettings;
        const bool editing =
            settings->State() == TDataSetState::dsEdit || settings->State() == TDataSetState::dsInsert;
        // Posting and cancelling reach the database and can throw, so they run guarded.
        if (editing) Guarded([&] { result == mrOk ? settings->Post() : settings->Cancel(); }, this);
    }
    // What other windows read are the stored values again: a cancelled choice takes no effect.
    if (result != mrOk) Guarded([this] { GetInstFromRegistry(); }, this);
    // Comes last, as it hides the window and ends the modal loop; by then the controls hold the
    // stored values again.
    QDialog::done(result);
}

void TQVInstAlgForm::UpdateCodelistsNowButtonClick()
{
    // The server as it stands on screen, saved or not; empty fields keep the stored values.
    TFtpSettings server = TQVglobalDmod::CodelistServer();
    const QString host = CodelistFtpHostEdit->text().trimmed();
    const QString user = CodelistFtpUserEdit->text().trimmed();
    const QString password = CodelistFtpPasswordEdit->text();
    if (!host.isEmpty()) server.host = host;
    // A spin box has no empty state, so the port on screen is always taken, while the other three
    // fields replace the stored value only when filled in.
    server.port = CodelistFtpPortEdit->value();
    if (!user.isEmpty()) server.user = user;
    if (!password.isEmpty()) server.password = password;
    // Changes only the local copy of the server's data, so trying another server here does not
    // store it.
    if (QVglobalDmod) QVglobalDmod->UpdateCodeListsFromFlorecomFTP(true, true, true, &server);
    // The date is read again from the store, so a download that came in shows at once.
    showDates();
}

namespace {

// Gives an empty string when the user cancels the Qt dialog, which the callers take as a sign to
// keep the present folder.
QString chooseFolder(QWidget *parent, const QString &title, const QString &folder)
{
    if (TQVInstAlgForm::TestSeams.chooseFolder)
        return TQVInstAlgForm::TestSeams.chooseFolder(parent, title, folder);
    return QFileDialog::getExistingDirectory(parent, title, folder);
}

} // namespace

void TQVInstAlgForm::FindPathButtonClick()
{
    const QString chosen = chooseFolder(this, s("Kies de back-up map"), AutoBUpath->text());
    // Only the edit field changes; the path reaches the store and BackupFolder when OK is pressed.
    if (!chosen.isEmpty()) AutoBUpath->setText(QDir::fromNativeSeparators(chosen));
}

void TQVInstAlgForm::UserReportsPathBrowseButtonClick()
{
    // An empty field starts the chooser in the folder now used for reports.
    const QString start = UserReportsPathEdit->text().isEmpty() ? ReportsFolder : UserReportsPathEdit->text();
    const QString chosen = chooseFolder(this, s("Kies de map met rapporten"), start);
    if (!chosen.isEmpty()) UserReportsPathEdit->setText(withSlash(QDir::fromNativeSeparators(chosen)));
}

void TQVInstAlgForm::UpdateUDBlandcodesButtonClick()
{
    // Proposes the country file in the code-list folder; an empty answer means that the user
    // cancelled and the table stays as it is.
    const QString file = OpenFileChooser()(this, s("Importeer UDB land codes uit codelijst"),
                                           withSlash(CodelistFolder) + s("ec_land.udb"),
                                           s("EDIbulb codelijst (*.udb);;Alle bestanden (*.*)"));
    if (!file.isEmpty()) UpdateUDBlandCodelijst(file);
}

// Imports the file, refreshes the table where it is open and records the file's date, in that
// order. An import that throws therefore leaves the recorded date alone, so it still belongs to
// the list that is in the table.
void TQVInstAlgForm::UpdateUDBlandCodelijst(const QString &fileName)
{
    if (!QVglobalDmod) return;
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    // Puts the cursor back when the import or the refresh throws; the ordinary way out does so by
    // hand below.
    auto restore = qScopeGuard([] { QGuiApplication::restoreOverrideCursor(); });
    TTable *table = QVglobalDmod->tbUDBlandcodes;
    const int count = ImportUDBlandcodes(QVglobalDmod->QVdatabase, fileName);
    // The rows were replaced by separate statements on the connection, so an open table has to
    // read them again.
    if (table && table->Active()) table->Refresh();
    // The file's date in the packed form of the file system (DOS date and time).
    const QDateTime modified = QFileInfo(fileName).lastModified();
    const QDate d = modified.date();
    const QTime t = modified.time();
    // The date goes in the upper 16 bits and the time in the lower, with seconds in steps of two.
    // For 15 March 2024, 13:45:30 the date is 44 * 512 + 3 * 32 + 15 = 22639 and the time 13 *
    // 2048 + 45 * 32 + 15 = 28079, together 1483697583. The 64-bit type keeps the shift by 16 from
    // overflowing.
    const qint64 packed = (qint64((d.year() - 1980) << 9 | d.month() << 5 | d.day()) << 16) |
                          (t.hour() << 11 | t.minute() << 5 | t.second() / 2);
    reg().WriteInteger(s("UDBlandcodesListDate"), int(packed));
    // The cursor is restored before the message, which would otherwise appear under a wait cursor.
    // Dismissing the guard keeps it from being restored a second time.
    restore.dismiss();
    QGuiApplication::restoreOverrideCursor();
    ShowMessage(s("UDB landcodes codelijst update:\r\n%1 udb-code records in tabel gezet").arg(count), this);
}

void TQVInstAlgForm::NetAccessButtonClick()
{
    // Lives on the stack until the runner returns, and works on the same store as this window.
    TNetAccessForm form(this, m_reg);
    ModalWindowRunner()(form);
}

// Like the other getters below, it reads the widget and not the store. While the window is open it
// can give a choice that is not saved yet; after a cancel, done has put the stored value back.
bool TQVInstAlgForm::DoPageFooterChecked() const
{
    return DoPageFooter->isChecked();
}

int TQVInstAlgForm::ExportFormatIndex() const
{
    return qMax(0, ExportFormatButtons->checkedId());
}

bool TQVInstAlgForm::ExportColumnHeaderChecked() const
{
    return ExportColumnHeaderCBox->isChecked();
}

bool TQVInstAlgForm::ShowOldSizesChecked() const
{
    return ShowOldSizesCheckBox->isChecked();
}

QString TQVInstAlgForm::ReportPrinterName() const
{
    // An empty name stands for the default printer. Index 0 is its text and -1 a list without a
    // choice; neither may be passed on as the name of a printer.
    return ReportPrinterComboBox->currentIndex() <= 0 ? QString() : ReportPrinterComboBox->currentText();
}

QString TQVInstAlgForm::LabelPrinterName() const
{
    return LabelPrinterComboBox->currentIndex() <= 0 ? QString() : LabelPrinterComboBox->currentText();
}

int TQVInstAlgForm::StuksPrijsEenheidItemIndex() const
{
    // Gives 0, 1 or 2 for a price per piece, per 100 or per 1000, in the order of the radio
    // buttons.
    return qMax(0, StuksPrijsEenheidButtons->checkedId());
}

// --- what other windows read ----------------------------------------------------------------

bool GeneralSettingsDoPageFooter()
{
    // Without the window the store is asked, with the same default as in Load, so both ways agree
    // when nothing was ever stored.
    return QVInstAlgForm ? QVInstAlgForm->DoPageFooterChecked()
                         : AppSettings().ReadBool(s("DoPageFooter"), true);
}

int GeneralSettingsExportFormat()
{
    return QVInstAlgForm ? QVInstAlgForm->ExportFormatIndex()
                         : AppSettings().ReadInteger(s("ExportFormat"), 0);
}

bool GeneralSettingsExportColumnHeader()
{
    return QVInstAlgForm ? QVInstAlgForm->ExportColumnHeaderChecked()
                         : AppSettings().ReadBool(s("ExportColumnHeader"), true);
}

bool GeneralSettingsShowOldSizes()
{
    return QVInstAlgForm ? QVInstAlgForm->ShowOldSizesChecked()
                         : AppSettings().ReadBool(s("ShowOldSizes"), false);
}

int GeneralSettingsStuksPrijsEenheidItemIndex()
{
    // Has no fallback on the store: -1 tells the caller that there is no settings window, as
    // against 0 for the first unit.
    return QVInstAlgForm ? QVInstAlgForm->StuksPrijsEenheidItemIndex() : -1;
}

// --- start-up -------------------------------------------------------------------------------

namespace {

// The Instellingen menu's "&Algemeen/Printen/Backup"; a child of the dialog.
class TGeneralSettingsCommand : public QObject, public IQVaflevCommandHandler
{
public:
    // Being a child of the dialog, the handler is deleted along with it and needs no owner of its
    // own. It binds itself to the command here; without a main window it does nothing.
    TGeneralSettingsCommand(TQVInstAlgForm &form, TQuivaneMainForm *main)
        : QObject(&form), m_form(&form), m_main(main)
    {
        if (m_main) m_main->BindCommand(TQVaflevCommand::GeneralSettings, this);
    }
    ~TGeneralSettingsCommand() override
    {
        // Takes the binding back, or the main window would keep a pointer to a handler that no
        // longer exists.
        if (m_main) m_main->BindCommand(TQVaflevCommand::GeneralSettings, nullptr);
    }
    void RunCommand(TQVaflevCommand) override
    {
        if (m_form) m_form->ShowModalOnPage();
    }

private:
    // Both pointers turn null when their window is destroyed, so it does not matter for the checks
    // above which of the two goes first.
    QPointer<TQVInstAlgForm> m_form;
    QPointer<TQuivaneMainForm> m_main;
};

} // namespace

// The caller owns the dialog and has to release it before the main window goes, as that is its
// parent and would delete it too.
std::unique_ptr<QObject> CreateQVInstAlgForm()
{
    auto form = std::make_unique<TQVInstAlgForm>(QuivaneMainForm);
    QVInstAlgForm = form.get();
    // Not a leak: the constructor makes the dialog its parent.
    new TGeneralSettingsCommand(*form, QuivaneMainForm);
    return form;
}
