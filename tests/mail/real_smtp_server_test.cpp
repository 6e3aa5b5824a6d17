// A real notice through a real SMTP server (Debian's aiosmtpd), read back
// from the Maildir it was stored in.
#include "real_smtp_server.h"
#include "smtp_test_support.h"

#include <gtest/gtest.h>

namespace {

TEST(RealSmtpServerTest, StoresTheNoticeAsSent)
{
    RealSmtpServer server;
    QString why;
    ASSERT_TRUE(server.start(&why)) << why.toStdString();

    MailNotice notice = standardNotice();
    notice.message.setRecipients(QStringLiteral("\"Ops, first line\" <ops@x.org>; admin@x.org"));
    notice.message.setSubject(QStringLiteral("Grüße aus Köln"));
    notice.message.setBodyLines({QStringLiteral("09-12-2026 08:05:01"), QStringLiteral(".hidden dot"),
                                 QStringLiteral("Test Message"), QString(32, u'-')});
    const std::exception_ptr error = runExchange(notice, server.port());
    ASSERT_EQ(error, nullptr) << errorText(error);

    ASSERT_TRUE(server.waitForMessages(1));
    const QByteArray stored = server.messages().front();
    for (const char *expected :
         {"X-MailFrom: monitor@x.org", "X-RcptTo: ops@x.org, admin@x.org", "From: monitor@x.org",
          "Subject: =?ISO-8859-1?Q?Gr=FC=DFe?= aus =?ISO-8859-1?Q?K=F6ln?=",
          "To: \"Ops, first line\" <ops@x.org>, admin@x.org", "Date: Wed, 9 Dec 2026 08:05:03 +0100", "X-Priority: 3",
          "X-Library: Indy 9.00.10",
          // The doubled dot is undone by the server: the reader sees one.
          "\n\n09-12-2026 08:05:01\n.hidden dot\nTest Message\n--------------------------------\n"}) {
        EXPECT_TRUE(stored.contains(expected)) << expected << "\nin:\n" << stored.toStdString();
    }
}

// aiosmtpd refuses a line over 998 octets ("500 Line too long"), as servers
// do: a failure text quoting a long status line must still arrive whole.
TEST(RealSmtpServerTest, SixteenThousandOctetLineArrivesWhole)
{
    RealSmtpServer server;
    QString why;
    ASSERT_TRUE(server.start(&why)) << why.toStdString();
    MailNotice notice = standardNotice();
    QString longLine;
    for (int i = 0; longLine.size() < 16000; ++i)
        longLine += QStringLiteral("%1 ").arg(i, 5, 10, QChar(u'0'));
    longLine.truncate(16000);
    notice.message.setBodyLines({QStringLiteral("09-12-2026 08:05:01"), longLine, QString(32, u'-')});
    const std::exception_ptr error = runExchange(notice, server.port());
    ASSERT_EQ(error, nullptr) << errorText(error);
    ASSERT_TRUE(server.waitForMessages(1));
    QByteArray stored = server.messages().front();
    stored = stored.mid(stored.indexOf("\n\n") + 2);
    const QList<QByteArray> lines = stored.split('\n');
    QByteArray joined;
    for (qsizetype i = 1; i < lines.size() && !lines[i].startsWith("---"); ++i) {
        EXPECT_LE(lines[i].size(), 998);
        joined += lines[i];
    }
    EXPECT_EQ(joined, longLine.toUtf8());
}

} // namespace
