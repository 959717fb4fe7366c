#pragma once
// The exchange window on the trade database of the trade tests, with agent
// parties that have accounts and a third outbox note, the zone of Amsterdam
// and a fixed clock.
#include "tests/trade/TradeDb.h"

#include "bindings/edibulb/EDIbulbPorts.h"
#include "edibulb/EDIbulbUnit.h"
#include "edibulb/ExchangeUser.h"

#include <QPlainTextEdit>

// The one who runs a fetch or a send without a window: keeps what it is told, gives the
// answer it holds and stops from the given step on (-1: never).
struct TRecordingUser : IExchangeUser
{
    QStringList errors, messages, questions;
    TRegisterAgain answer = TRegisterAgain::Register;
    int stopFrom = -1;
    int steps = 0;
    void ShowError(const QString &text) override { errors << text; }
    void ShowMessage(const QString &text) override { messages << text; }
    TRegisterAgain AskRegisterAgain(const QString &text) override
    {
        questions << text;
        return answer;
    }
    bool ProcessMessagesAborted() override { return stopFrom >= 0 && ++steps >= stopFrom; }
    bool StoppedByUser(const std::exception &) const override { return false; }
    net::TWaitMode WaitMode() const override { return net::TWaitMode::EventLoopWithoutInput; }
};

// Outbox: N1 (" 1", Veiling X), N4 ("03", Alleen IVB), N7 (" 7", Veiling X); not N2 (sent), N3
// (direct delivery), N5 (no lots), N6 (purchase).
class EDIbulbFormTest : public TradeDbTest
{
protected:
    void SetUp() override
    {
        TradeDbTest::SetUp();
        if (HasFatalFailure()) return;
        RegisterEDIbulbBindings();
        m_zone = EDIbulbTimeZone();
        EDIbulbTimeZone() = QTimeZone(QByteArrayLiteral("Europe/Amsterdam"));
        for (const char *sql : {
                 "UPDATE IVBS SET SOAPURL = 'http://127.0.0.1:1/none', UN = 'vx', PW = 'geheim',"
                 " MUTATIONDATETIME = '2024-01-15 10:00:00', MUTATIONDATETIME_DELCONFIRM = '2024-01-15 "
                 "10:00:00',"
                 " MUTDATETIMETOLMILISECS = 1500 WHERE ID = 9",
                 "INSERT INTO LEVNOTAS (ID, ID_QVMASTER, NOTANR, STATUS, AGENT, SELLER) "
                 "VALUES (7, 100, 'N7', ' 7', 8710000000009, 8710000000002)",
                 "INSERT INTO LEVPARTIJEN (ID, ID_KBPARTIJEN, ID_LEVNOTAS, PARTIJNR) VALUES (107, 11, 7, 1)",
             })
            exec(QString::fromUtf8(sql));
        settings.WriteString(QStringLiteral("GLN"), QStringLiteral("8712345678901"));
        settings.DeleteValue(QStringLiteral("EDIbulbRolIndex"));
        settings.DeleteValue(QStringLiteral("FindKBlistMethod"));
    }

    void TearDown() override
    {
        form.reset();
        EDIbulbTimeZone() = m_zone;
        TradeDbTest::TearDown();
    }

    TEDIbulbForm &window()
    {
        if (!form) {
            TEDIbulbFormLinks links;
            links.Trade = &module();
            links.Reg = &settings;
            links.IVBselectValue = [this] { return selector; };
            links.CurrentListID = [] { return 100; };
            links.Now = [] {
                return TDateTime::fromQDateTime(QDateTime(QDate(2024, 2, 1), QTime(9, 30, 0)));
            };
            form = std::make_unique<TEDIbulbForm>(links);
            made(*form);
        }
        return *form;
    }
    // What a test sets on the window when it is made.
    virtual void made(TEDIbulbForm &) {}

    // The window as its show prepares it, for the agent party of the selector.
    TEDIbulbForm &shown(qint64 value)
    {
        selector = value;
        window().FormShow();
        return *form;
    }

    QStringList memo() const { return form->MemoInfo->toPlainText().split(QLatin1Char('\n')); }

    qint64 selector = -1;
    std::unique_ptr<TEDIbulbForm> form;

private:
    QTimeZone m_zone;
};
