// The window serves the metrics endpoint when its settings ask for it, and
// says below the list why it did not open.
#include "app/tform1.h"
#include "tests/metrics/metrics_test_support.h"
#include "tests/support/temp_dir.h"

#include <QFile>
#include <QLabel>
#include <gtest/gtest.h>

namespace {

// Binding an acceptor to port 0 lets the system pick a free port on that address. The acceptor is
// closed when it goes out of scope on return, so the window can bind the same port afterwards.
unsigned short freePort(const char *address)
{
    asio::io_context io;
    asio::ip::tcp::acceptor acceptor(io, {asio::ip::make_address(address), 0});
    return acceptor.local_endpoint().port();
}

void writeSettings(const QString &path, const QByteArray &metricsAddress)
{
    QFile ini(path);
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    // The settings file gets a single [Corvane] section. Name and URL are what the exported metric
    // line is expected to carry back.
    ini.write("[Corvane]\r\nName=Shop\r\nURL=shop.example\r\nMetricsAddress=" + metricsAddress + "\r\n");
}

TEST(WindowMetrics, ServesTheEndpointWhenTheSettingsSayWhere)
{
    TestDir dir;
    const unsigned short port = freePort("127.0.0.1");
    writeSettings(dir.file(QStringLiteral("corvane.ini")), "127.0.0.1:" + QByteArray::number(port));
    // The window reads its settings while it is being constructed, so the endpoint is already
    // open, or already refused, when the next line runs.
    TForm1 form(dir.file(QStringLiteral("corvane.ini")));
    ASSERT_EQ(form.metricsPort(), port);
    EXPECT_FALSE(form.metricsText->isVisibleTo(&form));
    const std::string answer = getMetrics(port);
    EXPECT_EQ(statusLine(answer), "HTTP/1.1 200 OK");
    // The label set is the monitor's Name, an empty id for the first monitor, and its URL.
    EXPECT_NE(answer.find("corvane_monitor_state{monitor=\"Shop\",id=\"\",url=\"shop.example\"} 5"), std::string::npos)
        << answer;
}

TEST(WindowMetrics, AnOpenAddressWithoutLoginIsRefusedAndSaidSo)
{
    TestDir dir;
    // The port is free, so the refusal comes from the open address with no MetricsUser in the
    // file, not from a bind failure.
    writeSettings(dir.file(QStringLiteral("corvane.ini")), "0.0.0.0:" + QByteArray::number(freePort("0.0.0.0")));
    TForm1 form(dir.file(QStringLiteral("corvane.ini")));
    // A port of 0 means no endpoint is serving.
    EXPECT_EQ(form.metricsPort(), 0);
    EXPECT_TRUE(form.metricsText->isVisibleTo(&form));
    EXPECT_TRUE(form.metricsText->text().contains(QStringLiteral("needs MetricsUser")));
}

} // namespace
