#pragma once
#include <QString>
#include <QStringList>

// A message handed to the desktop's mail client for the user to finish and send.
struct TMailMessage
{
    QStringList to;
    QString subject;
    QString body;
    QStringList attachments;
};

// Opens a new message in the user's mail client through xdg-email (found on
// PATH, started with an argument list, no shell). Throws EQuivaneError
// ("Error MAIL 1" no client could be started, "Error MAIL 2" the client
// reported a failure, "Error MAIL 3" an attachment is missing or an address is
// not one). A client still running after the wait is left to run.
void SendThroughMailClient(const TMailMessage &message);

// The arguments SendThroughMailClient gives xdg-email.
QStringList MailClientArguments(const TMailMessage &message);
