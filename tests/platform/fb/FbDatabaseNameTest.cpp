/*
 * Each row gives a connection string and the host, port and path expected from it, which are then
 * compared with what TFbDatabaseName::parse returns and with its derived service manager name.
 */
#include "platform/fb/FbConnection.h"

#include <gtest/gtest.h>

TEST(FbDatabaseName, TellsLocalFilesFromServerDatabases)
{
    struct Case
    {
        const char *in;
        const char *host;
        int port;
        const char *path;
        const char *service;
    };
    // A port of 0 means the string named none. The colon after a drive letter does not make C a
    // host, yet server/3051:C:\\Data\\Q.FDB splits at its first colon.
    const Case cases[] = {
        {"/var/db/QUIVANE.FDB", "", 0, "/var/db/QUIVANE.FDB", "service_mgr"},
        {"QUIVANE.FDB", "", 0, "QUIVANE.FDB", "service_mgr"},
        {"C:\\Data\\QUIVANE.FDB", "", 0, "C:\\Data\\QUIVANE.FDB", "service_mgr"},
        {"server:/db/QUIVANE.FDB", "server", 0, "/db/QUIVANE.FDB", "server:service_mgr"},
        {"server/3051:C:\\Data\\Q.FDB", "server", 3051, "C:\\Data\\Q.FDB", "server/3051:service_mgr"},
        {"127.0.0.1/3050:quivane", "127.0.0.1", 3050, "quivane", "127.0.0.1/3050:service_mgr"},
    };
    for (const Case &c : cases) {
        const TFbDatabaseName n = TFbDatabaseName::parse(QString::fromUtf8(c.in));
        EXPECT_EQ(n.host, QString::fromUtf8(c.host)) << c.in;
        EXPECT_EQ(n.port, c.port) << c.in;
        EXPECT_EQ(n.path, QString::fromUtf8(c.path)) << c.in;
        EXPECT_EQ(n.isServer(), *c.host != 0) << c.in;
        EXPECT_EQ(n.serviceManager(), QString::fromUtf8(c.service)) << c.in;
        // The parsed parts must give back the input unchanged.
        EXPECT_EQ(n.toString(), QString::fromUtf8(c.in)) << c.in;
    }
}
