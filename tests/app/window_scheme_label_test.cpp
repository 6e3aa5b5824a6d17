// The label in front of the URL box, in the real window offscreen: it shows
// "http://" while that is what a check puts in front of the text, and steps
// aside as soon as the text carries a scheme of its own, loaded or typed.
#include "app/tform1.h"
#include "tests/support/temp_dir.h"

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

namespace {

TEST(WindowSchemeLabel, NeverContradictsTheTypedScheme)
{
    TestDir dir;
    {
        QFile ini(dir.file(QStringLiteral("corvane.ini")));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write("[Corvane]\r\nURL=https://www.example.com/logo.png\r\n");
    }
    TForm1 form(dir.file(QStringLiteral("corvane.ini")));
    form.show();
    EXPECT_EQ(form.Label2->text(), QString()) << "loaded with its own scheme";

    form.Edit1->clear();
    QTest::keyClicks(form.Edit1, QStringLiteral("www.example.com/logo.png"));
    EXPECT_EQ(form.Label2->text(), QStringLiteral("http://"));

    form.Edit1->home(false);
    QTest::keyClicks(form.Edit1, QStringLiteral("HTTPS://"));
    EXPECT_EQ(form.Edit1->text(), QStringLiteral("HTTPS://www.example.com/logo.png"));
    EXPECT_EQ(form.Label2->text(), QString());

    form.Edit1->setText(QStringLiteral("http://host/x"));
    EXPECT_EQ(form.Label2->text(), QString());

    form.Edit1->clear();
    QTest::keyClicks(form.Edit1, QStringLiteral("tls://mail.example.org:465"));
    EXPECT_EQ(form.Label2->text(), QString()) << "a port check is no download over http://";
    form.Edit1->setText(QStringLiteral("TCP://db.example.org:5432"));
    EXPECT_EQ(form.Label2->text(), QString());
}

} // namespace
