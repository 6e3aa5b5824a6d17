// Several monitors in the window: the list beside the controls, its
// buttons, the controls bound to the selected monitor, what the settings
// file keeps of them, and how their notices and the tray name them.
#include "app/address_list.h"
#include "app/autostart.h"
#include "app/monitor_list_model.h"
#include "app/monitor_summaries.h"
#include "app/notice_router.h"
#include "app/paste_addresses_dialog.h"
#include "app/spin_edit.h"
#include "app/start_at_login_box.h"
#include "app/tform1.h"
#include "app/window_placement.h"
#include "check/monitor_set.h"
#include "history/history.h"
#include "history/history_palette.h"
#include "net/failure_messages.h"
#include "tests/app/window_monitors.h"
#include "tests/support/event_wait.h"
#include "tests/support/scripted_server.h"
#include "tests/support/temp_dir.h"
#include "tests/tray/fake_tray_shell.h"
#include "tray/tray_icon.h"

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTableView>
#include <QTest>
#include <gtest/gtest.h>

using namespace std::chrono_literals;
using Server = ScriptedServer;
using windowtest::checking;

namespace {

// A check that gets this four-byte answer succeeds, and one that gets notFound fails. The scripted
// servers replay them in order.
const std::string ok200 = "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nGIF8";
const std::string notFound = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n";

// A file that cannot be opened reads as empty, so a later contains() assertion fails instead of
// the test crashing.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Returns null when no visible top-level window has that object name, and also when one does but
// is not a Box, since qobject_cast yields null on a type mismatch.
template <typename Box = QMessageBox> Box *openWindow(const char *name)
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String(name) && w->isVisible())
            return qobject_cast<Box *>(w);
    return nullptr;
}

// The text of one section of the file, up to the next section.
QByteArray section(const QByteArray &file, const QByteArray &name)
{
    // The head includes its newline, so only a whole "[name]" line matches. For
    // "[Corvane]\nA=1\n[Monitor api]\n" and name "Corvane", start is 0 and the head is 10 long.
    // The "\n[" is found at 13, so mid(10, 13+1-0-10) gives "A=1\n" with its final newline. The
    // section's text never begins with a newline, so "\nKey=" matches only keys after its first
    // line.
    const QByteArray head = '[' + name + "]\n";
    const qsizetype start = file.indexOf(head);
    if (start < 0)
        return {};
    // With no following section, end is -1 and mid takes the rest of the file.
    const qsizetype end = file.indexOf("\n[", start + head.size());
    return file.mid(start + head.size(), end < 0 ? -1 : end + 1 - start - head.size());
}

// Three monitors: the first in [Corvane], "api" and "mail" in their own.
const QByteArray threeMonitors = "[Corvane]\nURL=shop.example\nInterval=60\nName=Shop\nEnable=0\nChecking=1\n"
                                 "Monitors=api,mail\n"
                                 "[Monitor api]\nURL=api.example/health\nInterval=120\nStop=0\nChecking=0\n"
                                 "[Monitor mail]\nURL=mail.example\nInterval=300\nName=Web mail\nChecking=1\n";

class WindowMonitors : public ::testing::Test
{
protected:
    // Every test's settings and the window's own writes go to this one file inside the fixture's
    // temporary directory.
    QString iniPath() const { return dir.file(QStringLiteral("corvane.ini")); }

    void writeSettings(const QByteArray &contents)
    {
        QFile file(iniPath());
        // Truncate drops any earlier contents, so the file holds exactly what the test wrote.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(contents);
    }

    void open()
    {
        // The window loads the settings file here, so writeSettings must come before open.
        form = std::make_unique<TForm1>(iniPath());
        // The fake shell shares the fixture's tray log. Balloons and tooltips the window sends
        // after this point are recorded where the tests can read them.
        auto shell = std::make_unique<FakeTrayShell>(tray);
        form->TrayIcon->setShell(std::move(shell));
        form->show();
    }

    bool closeAndWait()
    {
        QSignalSpy closed(form.get(), &TForm1::closed);
        form->close();
        // The closed signal may already have been emitted inside close(). The count catches that
        // case, and otherwise the spy waits up to five seconds.
        return closed.count() > 0 || closed.wait(5000);
    }

    QStringList names() const
    {
        QStringList list;
        for (int row = 0; row < form->monitorListModel()->rowCount(); ++row)
            list << form->monitorListModel()->index(row, MonitorListModel::NameColumn).data().toString();
        return list;
    }

    // Rows follow the monitor set's order, which is also the list's order.
    bool runnerChecking(int row) const { return form->monitors().at(row)->checking(); }

    // Answers a message box that is open now with the button of this role.
    static void answer(QMessageBox *box, QMessageBox::ButtonRole role)
    {
        for (QAbstractButton *button : box->buttons()) {
            if (box->buttonRole(button) == role) {
                button->click();
                return;
            }
        }
        // A box with no button of that role would otherwise leave the test hanging on an
        // unanswered dialog.
        ADD_FAILURE() << "no button of that role";
    }

    void TearDown() override
    {
        // Boxes or dialogs left open are deleted, so a later openWindow in another test cannot
        // find a stale one.
        for (QWidget *w : QApplication::topLevelWidgets())
            if (qobject_cast<QMessageBox *>(w) || qobject_cast<PasteAddressesDialog *>(w))
                w->deleteLater();
        if (form) {
            // The form is destroyed after TearDown along with the fixture. Waiting here means no
            // check is running when that happens.
            EXPECT_TRUE(waitUntil([&] { return !form->checkUnderWay(); }));
        }
    }

    // Members are destroyed in reverse order, so the form goes first and the temporary directory
    // last.
    TestDir dir;
    std::shared_ptr<FakeTrayLog> tray = std::make_shared<FakeTrayLog>();
    std::unique_ptr<TForm1> form;
};

TEST_F(WindowMonitors, ThreeMonitorFileResumesTheCheckingOnesStaggered)
{
    writeSettings(threeMonitors);
    open();
    // "api" has no Name, so its row shows the host of its URL. "mail" shows its Name.
    EXPECT_EQ(names(), QStringList({"Shop", "api.example", "Web mail"}));
    EXPECT_TRUE(runnerChecking(0));
    // Its section says Checking=0, while the other two say Checking=1.
    EXPECT_FALSE(runnerChecking(1));
    EXPECT_TRUE(runnerChecking(2));
    // With several monitors the first checks spread over the interval.
    for (int row : {0, 2}) {
        const MonitorRunner *runner = form->monitors().at(row);
        EXPECT_EQ(runner->firstCheck(), MonitorRunner::FirstCheck::Staggered);
        // Staggered means the first check falls somewhere within one period from now, not a full
        // interval ahead.
        EXPECT_LE(*runner->nextCheckDue() - form->monitors().scheduler().now(), runner->period());
    }
    // The button names the action for the selected row. Row 0 is checking, so it offers Stop.
    EXPECT_EQ(form->btnStart->text(), QStringLiteral("Stop")) << "the first row is selected and checking";
    EXPECT_EQ(form->Edit1->text(), QStringLiteral("shop.example"));
    EXPECT_EQ(form->SpinEdit1->value(), 60);
}

TEST_F(WindowMonitors, OneMonitorFileResumesWithItsFirstCheckOneIntervalAhead)
{
    // With only one monitor there is nothing to spread out, so its first check waits the full
    // interval.
    writeSettings("[Corvane]\nURL=shop.example\nInterval=60\nChecking=1\n");
    open();
    ASSERT_EQ(form->monitors().size(), 1);
    EXPECT_TRUE(checking(*form));
    EXPECT_EQ(windowtest::runner(*form).firstCheck(), MonitorRunner::FirstCheck::AtInterval);
    // Interval=60 puts the check at 60 s. Anything over 59 s allows for the time the window took
    // to open.
    EXPECT_GT(windowtest::untilNextCheck(*form), 59s);
    EXPECT_EQ(form->btnStart->text(), QStringLiteral("Stop"));
}

TEST_F(WindowMonitors, CheckingIsSavedAsEachMonitorStandsAtTheClose)
{
    writeSettings(threeMonitors);
    open();
    form->selectRows({0});
    // Row 0 was checking, so the click stops it. In the next two steps, api was stopped, so its
    // click starts it.
    form->btnStart->click(); // the first stops
    form->selectRows({1});
    form->btnStart->click(); // "api" starts
    ASSERT_TRUE(closeAndWait());
    const QByteArray file = readAll(iniPath());
    EXPECT_TRUE(section(file, "Corvane").contains("\nChecking=0\n")) << file.toStdString();
    EXPECT_TRUE(section(file, "Monitor api").contains("Checking=1\n")) << file.toStdString();
    // "mail" was never touched and is saved as it was loaded.
    EXPECT_TRUE(section(file, "Monitor mail").contains("Checking=1\n")) << file.toStdString();
    // Start and stop change only Checking, never the list of sections.
    EXPECT_TRUE(section(file, "Corvane").contains("\nMonitors=api,mail\n"));
}

TEST_F(WindowMonitors, SelectingARowBindsTheControlsAndEditsLandInThatMonitor)
{
    writeSettings(threeMonitors);
    open();
    form->selectRows({1});
    EXPECT_EQ(form->Edit1->text(), QStringLiteral("api.example/health"));
    EXPECT_EQ(form->SpinEdit1->value(), 120);
    // The api section sets Stop=0. The shop's section leaves Stop unset.
    EXPECT_FALSE(form->cbStop->isChecked());
    // A monitor without a Name shows an empty name box, even though its row shows the host.
    EXPECT_EQ(form->nameBox->text(), QString());
    EXPECT_EQ(form->btnStart->text(), QStringLiteral("Start"));

    form->Edit1->setText(QStringLiteral("api.example/v2/health"));
    form->SpinEdit1->setValue(90);
    form->failuresBeforeNoticeBox->setValue(3);
    form->nameBox->setText(QStringLiteral("API"));
    // Typing in the name box renames row 1 at once.
    EXPECT_EQ(names().value(1), QStringLiteral("API"));

    // The other monitors kept theirs, and show them again when selected.
    form->selectRows({0});
    EXPECT_EQ(form->Edit1->text(), QStringLiteral("shop.example"));
    EXPECT_EQ(form->SpinEdit1->value(), 60);
    // The shop's file sets no FailuresBeforeNotice, so it shows 1. The 3 typed while api was
    // selected stayed with api.
    EXPECT_EQ(form->failuresBeforeNoticeBox->value(), 1);
    form->selectRows({1});
    EXPECT_EQ(form->Edit1->text(), QStringLiteral("api.example/v2/health"));

    ASSERT_TRUE(closeAndWait());
    const QByteArray file = readAll(iniPath());
    const QByteArray api = section(file, "Monitor api");
    EXPECT_TRUE(api.contains("URL=api.example/v2/health\n")) << file.toStdString();
    EXPECT_TRUE(api.contains("Interval=90\n"));
    EXPECT_TRUE(api.contains("FailuresBeforeNotice=3\n"));
    EXPECT_TRUE(api.contains("Name=API\n"));
    // The first monitor's section is untouched by edits to api.
    EXPECT_TRUE(section(file, "Corvane").contains("URL=shop.example\n"));
    EXPECT_TRUE(section(file, "Corvane").contains("Interval=60\n"));
}

TEST_F(WindowMonitors, AddMakesAMonitorWithTheSelectedSettingsAndAnEmptyAddress)
{
    writeSettings(threeMonitors);
    open();
    form->selectRows({1});
    form->addButton->click();
    ASSERT_EQ(form->monitors().size(), 4);
    // Row 1 was selected, so the copy goes in at row 2.
    EXPECT_EQ(form->monitors().indexOf(form->selectedRunner()->id()), 2) << "below the one it copies";
    EXPECT_EQ(form->Edit1->text(), QString());
    // The interval 120 and Stop unchecked are copied from api. Only the address starts empty.
    EXPECT_EQ(form->SpinEdit1->value(), 120);
    EXPECT_FALSE(form->cbStop->isChecked());
    // Focus goes to the empty address box, ready for the new monitor's URL.
    EXPECT_EQ(form->focusWidget(), form->Edit1);
    EXPECT_EQ(form->btnStart->text(), QStringLiteral("Start"));
    const QString id = form->selectedRunner()->id();
    // New ids are compared without regard to case, so a new monitor can never share a section name
    // with api or mail in any case.
    EXPECT_NE(id.compare(QStringLiteral("api"), Qt::CaseInsensitive), 0);
    EXPECT_NE(id.compare(QStringLiteral("mail"), Qt::CaseInsensitive), 0);

    form->Edit1->setText(QStringLiteral("shop.example/cart"));
    ASSERT_TRUE(closeAndWait());
    const QByteArray file = readAll(iniPath());
    // The new id sits between api and mail in the list, matching its row.
    EXPECT_TRUE(section(file, "Corvane").contains(("\nMonitors=api," + id + ",mail\n").toUtf8())) << file.toStdString();
    EXPECT_TRUE(section(file, ("Monitor " + id).toUtf8()).contains("URL=shop.example/cart\n"));
}

TEST_F(WindowMonitors, AddNeverTakesTheNameOfASectionTheListDoesNotName)
{
    // An older program's or a hand-written section stays its own.
    writeSettings("[Corvane]\nURL=shop.example\n[Monitor 1]\nURL=kept.example\n[Monitor 2]\nURL=kept2.example\n");
    open();
    // Two adds, so two new ids are needed. Neither may be "1" or "2", which name sections already
    // in the file.
    form->addButton->click();
    form->addButton->click();
    for (int row = 0; row < form->monitors().size(); ++row) {
        EXPECT_NE(form->monitors().at(row)->id(), QStringLiteral("1"));
        EXPECT_NE(form->monitors().at(row)->id(), QStringLiteral("2"));
    }
    ASSERT_TRUE(closeAndWait());
    const QByteArray file = readAll(iniPath());
    // The unlisted section is written back exactly as it was read.
    EXPECT_EQ(section(file, "Monitor 1"), "URL=kept.example\n") << file.toStdString();
}

TEST_F(WindowMonitors, RemoveAsksNamingWhatItRemoves)
{
    writeSettings(threeMonitors);
    open();
    form->selectRows({1, 2});
    form->removeButton->click();
    QMessageBox *box = openWindow("RemoveMonitorsBox");
    ASSERT_NE(box, nullptr);
    // The box names how many monitors go and lists each as its shown name with its URL in
    // brackets.
    EXPECT_TRUE(box->text().contains(QStringLiteral("2 monitors"))) << box->text().toStdString();
    EXPECT_TRUE(box->text().contains(QStringLiteral("api.example (api.example/health)")));
    EXPECT_TRUE(box->text().contains(QStringLiteral("Web mail (mail.example)")));
    answer(box, QMessageBox::RejectRole);
    // Rejecting the box leaves all three monitors in place.
    EXPECT_EQ(form->monitors().size(), 3) << "cancelled";

    form->selectRows({1, 2});
    form->removeButton->click();
    box = openWindow("RemoveMonitorsBox");
    ASSERT_NE(box, nullptr);
    answer(box, QMessageBox::AcceptRole);
    EXPECT_EQ(names(), QStringList({"Shop"}));
    // Only one monitor is left, and it cannot be removed.
    EXPECT_FALSE(form->removeButton->isEnabled()) << "the last monitor stays";

    ASSERT_TRUE(closeAndWait());
    const QByteArray file = readAll(iniPath());
    // The list key stays, now empty, and the removed monitors' sections leave the file.
    EXPECT_TRUE(section(file, "Corvane").contains("\nMonitors=\n")) << file.toStdString();
    EXPECT_FALSE(file.contains("[Monitor api]"));
    EXPECT_FALSE(file.contains("[Monitor mail]"));
}

TEST_F(WindowMonitors, RemovingEveryMonitorIsRefused)
{
    writeSettings(threeMonitors);
    open();
    form->selectRows({0, 1, 2});
    form->removeButton->click();
    // Selecting every row gets a different box, and the remove question never opens.
    QMessageBox *box = openWindow("KeepOneMonitorBox");
    ASSERT_NE(box, nullptr);
    box->close();
    EXPECT_EQ(openWindow("RemoveMonitorsBox"), nullptr);
    EXPECT_EQ(form->monitors().size(), 3);
}

TEST_F(WindowMonitors, UpAndDownMoveTheSelectedMonitorAndTheFirstGoesIntoCorvane)
{
    writeSettings(threeMonitors);
    open();
    form->selectRows({1});
    form->upButton->click();
    // api moves up into first place and takes [Corvane]'s role.
    EXPECT_EQ(names(), QStringList({"api.example", "Shop", "Web mail"}));
    EXPECT_EQ(form->Edit1->text(), QStringLiteral("api.example/health")) << "the moved one stays selected";
    // The moved monitor is now row 0, so it cannot move higher.
    EXPECT_FALSE(form->upButton->isEnabled());
    form->selectRows({1});
    // Row 1 is now the shop. Moving it down makes it last, so Down disables.
    form->downButton->click();
    EXPECT_EQ(names(), QStringList({"api.example", "Web mail", "Shop"}));
    EXPECT_FALSE(form->downButton->isEnabled());

    ASSERT_TRUE(closeAndWait());
    const QByteArray file = readAll(iniPath());
    EXPECT_TRUE(section(file, "Corvane").contains("URL=api.example/health\n")) << file.toStdString();
    EXPECT_TRUE(section(file, "Monitor mail").contains("URL=mail.example\n"));
    // The old first monitor now has a section of its own, last in the list.
    const QString shopId = form->monitors().at(2)->id();
    EXPECT_TRUE(section(file, ("Monitor " + shopId).toUtf8()).contains("URL=shop.example\n")) << file.toStdString();
    EXPECT_TRUE(section(file, "Corvane").contains(("\nMonitors=mail," + shopId + "\n").toUtf8()));
    // api's old section goes, since its settings now live in [Corvane].
    EXPECT_FALSE(file.contains("[Monitor api]"));
}

// Moving a monitor into the first place takes its record with it: the
// record keeps the first place's checks under an id of its own, and the
// old first monitor's checks follow it into its new section.
TEST_F(WindowMonitors, TheRecordFollowsAMonitorIntoTheFirstPlace)
{
    const QString recordPath = History::pathForSettings(iniPath());
    // Builds a check result minutesAgo minutes in the past with a fixed latency.
    const auto checkOf = [](const char *url, bool ok, int minutesAgo) {
        CheckResult result;
        result.time = QDateTime::currentDateTimeUtc().addSecs(-60 * minutesAgo);
        result.url = QString::fromLatin1(url);
        result.ok = ok;
        result.latencyMs = 5;
        return result;
    };
    {
        // The record is filled before the window opens. An empty id is the first monitor's record.
        History record(recordPath, QString());
        record.waitForIdle();
        for (int i = 0; i < 3; ++i)
            record.append(QString(), checkOf("shop.example", true, 10 - i));
        for (int i = 0; i < 2; ++i)
            record.append(QStringLiteral("api"), checkOf("api.example/health", false, 10 - i));
        record.waitForIdle();
    }
    writeSettings(threeMonitors);
    open();
    const auto uptimeOf = [&](int row) {
        return form->monitorListModel()->index(row, MonitorListModel::UptimeColumn).data().toString();
    };
    // Uptime figures arrive after the record is read, so the test waits until both rows show a
    // percentage.
    ASSERT_TRUE(waitUntil([&] { return uptimeOf(0).contains(u'%') && uptimeOf(1).contains(u'%'); }));
    EXPECT_TRUE(uptimeOf(0).startsWith(QStringLiteral("100"))) << uptimeOf(0).toStdString();
    EXPECT_TRUE(uptimeOf(1).startsWith(QStringLiteral("0"))) << uptimeOf(1).toStdString();

    form->selectRows({1});
    form->upButton->click();
    // The figures moved with their monitors.
    EXPECT_TRUE(waitUntil([&] { return uptimeOf(0).startsWith(QStringLiteral("0")); })) << uptimeOf(0).toStdString();
    EXPECT_TRUE(uptimeOf(1).startsWith(QStringLiteral("100"))) << uptimeOf(1).toStdString();
    const QString shopId = form->monitors().at(1)->id();
    ASSERT_TRUE(closeAndWait());
    // The window is destroyed before the record is opened again to be checked.
    form.reset();

    History record(recordPath, QString());
    record.waitForIdle();
    // The record under the empty id now holds api's two failed checks.
    EXPECT_EQ(record.summary(QString()).whole().checks, 2) << "the first place's record is the API's now";
    EXPECT_EQ(record.summary(QString()).whole().ok, 0);
    // The shop's three good checks now sit under its new id.
    EXPECT_EQ(record.summary(shopId).whole().checks, 3) << "the shop's record went with it";
    EXPECT_EQ(record.summary(shopId).whole().ok, 3);
}

TEST_F(WindowMonitors, PasteAddsEachGoodLineAndListsTheBadOnes)
{
    writeSettings(threeMonitors);
    open();
    // Row 2 is "mail", whose interval of 300 s the pasted monitors copy.
    form->selectRows({2});
    form->pasteButton->click();
    auto *dialog = openWindow<PasteAddressesDialog>("PasteAddressesDialog");
    ASSERT_NE(dialog, nullptr);
    dialog->addressBox()->setPlainText(QStringLiteral("one.example\n\n  https://two.example/health  \n"
                                                      "not an address\nhttp://\nthree.example:8080/x\n"));
    dialog->findChild<QPushButton *>(QStringLiteral("PasteAddButton"))->click();
    // Each good line becomes a row after the selected one. Rows show the host, so the scheme, port
    // and path are not in the names.
    EXPECT_EQ(names(), QStringList({"Shop", "api.example", "Web mail", "one.example", "two.example", "three.example"}));
    // The stored URL keeps its scheme and path, only trimmed.
    EXPECT_EQ(form->monitors().at(4)->settings().url, QStringLiteral("https://two.example/health"));
    EXPECT_EQ(form->monitors().at(4)->settings().interval, 300s) << "the selected monitor's settings";
    QMessageBox *box = openWindow("PasteProblemsBox");
    ASSERT_NE(box, nullptr);
    // Only bad lines are listed in the box, each with its line number and reason.
    EXPECT_EQ(box->text(),
              QStringLiteral("These lines were not added:\nLine 4: an address has no spaces\n"
                             "Line 5: names no server"));
}

// The list a paste makes: the window passes the room left under its
// 5,000 monitors; every check happens here, so it is tested here.
struct PasteRow
{
    // The row's test name, used by PrintTo and the suite's name generator.
    const char *name;
    QString text;
    // How many more monitors may be added. Good lines past this number are counted in overLimit,
    // not taken.
    int room;
    QStringList addresses;
    QStringList badLines;
    // All bad lines, including any past the ones listed in badLines.
    int badLineCount;
    // Good lines dropped for lack of room. For example, three good lines with room 2 take two and
    // leave overLimit at 1.
    int overLimit;
};

// Gives gtest the row's name in failure messages, instead of a byte dump of the struct.
void PrintTo(const PasteRow &row, std::ostream *os)
{
    *os << row.name;
}

class PastedList : public ::testing::TestWithParam<PasteRow>
{
};

TEST_P(PastedList, TakesEachGoodLineUpToTheRoomAndNamesTheOthers)
{
    const PasteRow &row = GetParam();
    // readPastedAddresses is called directly, without a window. The window only supplies the room.
    const PastedAddresses pasted = readPastedAddresses(row.text, row.room);
    EXPECT_EQ(pasted.addresses, row.addresses);
    EXPECT_EQ(pasted.badLines, row.badLines);
    EXPECT_EQ(pasted.badLineCount, row.badLineCount);
    EXPECT_EQ(pasted.overLimit, row.overLimit);
}

QString manyBadLines()
{
    QString text;
    // Makes seven more bad lines than the list shows, so the bound is crossed.
    for (int i = 0; i < badLinesListed + 7; ++i)
        text += QStringLiteral("bad line\n");
    return text;
}

QStringList firstBadLines()
{
    QStringList lines;
    for (int i = 1; i <= badLinesListed; ++i)
        lines << QStringLiteral("Line %1: an address has no spaces").arg(i);
    return lines;
}

INSTANTIATE_TEST_SUITE_P(
    Lines, PastedList,
    ::testing::Values(
        PasteRow{"BlankLinesAndSpacesAround",
                 "\r\n  a.example \r\n\n\thttps://b.example/x\t\n",
                 10,
                 {"a.example", "https://b.example/x"},
                 {},
                 0,
                 0},
        PasteRow{
            "FullLeavesTheRestCounted", "a.example\nb.example\nc.example\n", 2, {"a.example", "b.example"}, {}, 0, 1},
        PasteRow{"NoRoomAtAll", "a.example\n", 0, {}, {}, 0, 1},
        PasteRow{"NoServer",
                 "http://\nhttps:///path\n",
                 5,
                 {},
                 {"Line 1: names no server", "Line 2: names no server"},
                 2,
                 0},
        PasteRow{"PortChecks",
                 "tcp://db.example:5432\ntls://mail.example\nTLS://[::1]:993/\n",
                 5,
                 {"tcp://db.example:5432", "TLS://[::1]:993/"},
                 {"Line 2: " + corvane::FailureMessages::portCheckNeedsPort()},
                 1,
                 0},
        PasteRow{"ControlCharacter",
                 QStringLiteral("a.example\u0007/x\n"),
                 5,
                 {},
                 {"Line 1: holds a control character"},
                 1,
                 0},
        PasteRow{"TooLong",
                 QString(longestPastedAddress + 1, u'a'),
                 5,
                 {},
                 {QStringLiteral("Line 1: longer than %1 characters").arg(longestPastedAddress)},
                 1,
                 0},
        PasteRow{"BadLinesListedUpToABound", manyBadLines(), 5, {}, firstBadLines(), badLinesListed + 7, 0}),
    [](const ::testing::TestParamInfo<PasteRow> &row) { return std::string(row.param.name); });

TEST_F(WindowMonitors, SeveralSelectedRowsStartAndStopTogether)
{
    writeSettings("[Corvane]\nURL=a.example\nMonitors=b,c\n[Monitor b]\nURL=b.example\n[Monitor c]\nURL=c.example\n");
    open();
    // Row 1 is not selected, so the button leaves it alone.
    form->selectRows({0, 2});
    form->btnStart->click();
    EXPECT_TRUE(runnerChecking(0));
    EXPECT_FALSE(runnerChecking(1));
    EXPECT_TRUE(runnerChecking(2));
    // Both selected rows are checking now, so the button offers Stop.
    EXPECT_EQ(form->btnStart->text(), QStringLiteral("Stop"));
    form->btnStart->click();
    EXPECT_FALSE(runnerChecking(0));
    EXPECT_FALSE(runnerChecking(2));
    EXPECT_EQ(form->btnStart->text(), QStringLiteral("Start"));

    // The tray's items act on every monitor.
    form->StartAll1->trigger();
    EXPECT_TRUE(runnerChecking(0) && runnerChecking(1) && runnerChecking(2));
    form->StopAll1->trigger();
    EXPECT_FALSE(runnerChecking(0) || runnerChecking(1) || runnerChecking(2));
}

TEST_F(WindowMonitors, MonitorsPastTheLimitAreSaidAndKept)
{
    QByteArray list;
    // Lists maxMonitors+1 ids, "1" up to maxMonitors+1. With the [Corvane] monitor that is two
    // more than the limit.
    for (int i = 0; i < SettingsFileContents::maxMonitors + 1; ++i)
        list += (i ? "," : "") + QByteArray::number(i + 1);
    writeSettings("[Corvane]\nURL=a.example\nMonitors=" + list + "\n");
    open();
    // The notice says how many listed monitors were not read.
    EXPECT_TRUE(form->unreadMonitorsText->isVisible());
    EXPECT_TRUE(form->unreadMonitorsText->text().startsWith(QStringLiteral("The settings file lists 2 more monitors")))
        << form->unreadMonitorsText->text().toStdString();
    ASSERT_TRUE(closeAndWait());
    // The last two ids, maxMonitors and maxMonitors+1, were never loaded, and they are written
    // back to the list.
    EXPECT_TRUE(readAll(iniPath()).contains("\nMonitors=5000,5001\n")) << "the unread part stays listed";
}

TEST_F(WindowMonitors, WithSeveralMonitorsTheBalloonNamesItsMonitorAndEachHasItsOwn)
{
    // Both checks get a 404, so each monitor fails once.
    Server web({{Server::readRequest(), Server::send(notFound)}, {Server::readRequest(), Server::send(notFound)}});
    writeSettings("[Corvane]\nURL=" + web.urlText(QStringLiteral("/a")).toUtf8()
                  + "\nName=Shop\nEnable=0\nStop=0\nMonitors=api\n[Monitor api]\nURL="
                  + web.urlText(QStringLiteral("/b")).toUtf8() + "\nStop=0\n");
    open();
    // With the icon up, the failure balloons are accepted rather than refused.
    form->TrayIcon->setIconVisible(true);
    for (int row : {0, 1}) {
        QSignalSpy finished(form.get(), &TForm1::checkFinished);
        form->monitors().at(row)->checkNow();
        // Each check is awaited before the next starts, so the balloons arrive in row order.
        ASSERT_TRUE(finished.wait(5000));
    }
    ASSERT_EQ(tray->balloons.size(), 2u);
    EXPECT_EQ(tray->balloons[0].title, QStringLiteral("Corvane Error"));
    EXPECT_TRUE(tray->balloons[0].text.startsWith(QStringLiteral("Shop\nCorvane has been unable")))
        << tray->balloons[0].text.toStdString();
    // api has no Name, so its balloon starts with the host of its URL.
    EXPECT_TRUE(tray->balloons[1].text.startsWith(QStringLiteral("127.0.0.1\nCorvane has been unable")))
        << tray->balloons[1].text.toStdString();
    EXPECT_EQ(tray->balloons[0].source, form->monitors().at(0)->id());
    // Each balloon carries its monitor's id. The first monitor's id is read from its runner.
    EXPECT_EQ(tray->balloons[1].source, QStringLiteral("api"));
}

TEST_F(WindowMonitors, TheFlagIsTheProgramsWhileAnyRefusedFailureStands)
{
    // Only the first scripted answer, a 404, is used, and it goes to monitor b's check.
    Server web({{Server::readRequest(), Server::send(notFound)},
                {Server::readRequest(), Server::send(ok200)},
                {Server::readRequest(), Server::send(notFound)}});
    writeSettings("[Corvane]\nURL=" + web.urlText(QStringLiteral("/a")).toUtf8()
                  + "\nEnable=0\nStop=0\nNoticeOnRecovery=1\nMonitors=b\n[Monitor b]\nURL="
                  + web.urlText(QStringLiteral("/b")).toUtf8() + "\nStop=0\nNoticeOnRecovery=1\n");
    open();
    // No tray icon up: a failure's balloon is refused, so the flag goes up.
    QSignalSpy finished(form.get(), &TForm1::checkFinished);
    form->monitors().at(1)->checkNow();
    ASSERT_TRUE(finished.wait(5000));
    // Panel2 shows even though the selected first monitor did not fail.
    EXPECT_TRUE(form->Panel2->isVisible()) << "the second monitor failed, the first is selected";
    EXPECT_TRUE(form->noticeRouter()->flagUp());
}

TEST_F(WindowMonitors, TrayTooltipCountsWhatIsUpAndNamesAtMostFiveFailing)
{
    Server good({{Server::readRequest(), Server::send(ok200)}, {Server::readRequest(), Server::send(ok200)}});
    // Seven 404 answers, one for each failing monitor's single check.
    std::vector<Server::Script> failures(7, Server::Script{Server::readRequest(), Server::send(notFound)});
    Server bad(failures);
    QByteArray file = "[Corvane]\nURL=" + good.urlText(QStringLiteral("/1")).toUtf8()
        + "\nName=good1\nEnable=0\nMonitors=g2,f1,f2,f3,f4,f5,f6,f7\n[Monitor g2]\nURL="
        + good.urlText(QStringLiteral("/2")).toUtf8() + "\nName=good2\n";
    for (int i = 1; i <= 7; ++i)
        file += "[Monitor f" + QByteArray::number(i) + "]\nURL=" + bad.urlText(QStringLiteral("/x")).toUtf8()
            + "\nName=failing" + QByteArray::number(i) + "\n";
    writeSettings(file);
    open();
    ASSERT_EQ(form->monitors().size(), 9);
    // All nine checks start at once, and the wait below covers every one of them.
    for (int row = 0; row < 9; ++row)
        form->monitors().at(row)->checkNow();
    ASSERT_TRUE(waitUntil([&] { return !form->checkUnderWay(); }));
    // Two of nine monitors are up. Of the seven failing, the first five are named in row order and
    // the other two are counted.
    EXPECT_EQ(form->TrayIcon->Hint(),
              QStringLiteral("Corvane: 2 of 9 up\nFailing: failing1, failing2, failing3, "
                             "failing4, failing5 and 2 more"));
    // The fake shell received the same tooltip that the icon reports.
    EXPECT_EQ(tray->toolTip, form->TrayIcon->Hint());
    // Row 2 is failing1, and row 0 is the good first monitor.
    EXPECT_EQ(form->monitorListModel()->index(2, 0).data(MonitorListModel::FailedRole).toBool(), true);
    EXPECT_EQ(form->monitorListModel()->index(0, 0).data(MonitorListModel::FailedRole).toBool(), false);
    const QList<StripMark> strip = form->monitorListModel()
                                       ->index(2, MonitorListModel::StripColumn)
                                       .data(MonitorListModel::StripRole)
                                       .value<QList<StripMark>>();
    // One check so far, so the strip holds one mark.
    EXPECT_EQ(strip, QList<StripMark>({StripMark::Failed}));
}

// A check on which a slow condition held is up, but its row and its strip
// mark are amber.
TEST_F(WindowMonitors, SlowCheckTintsTheRowAndTheStripAmber)
{
    Server web({{Server::readRequest(), Server::send(ok200)}});
    // Degraded1 holds on a 200 answer, so the successful check counts as slow.
    writeSettings("[Corvane]\nURL=" + web.urlText(QStringLiteral("/1")).toUtf8()
                  + "\nName=shop\nEnable=0\nDegraded1=[STATUS] == 200\n");
    open();
    form->monitors().at(0)->checkNow();
    ASSERT_TRUE(waitUntil([&] { return !form->checkUnderWay(); }));
    const QModelIndex row = form->monitorListModel()->index(0, 0);
    EXPECT_FALSE(row.data(MonitorListModel::FailedRole).toBool());
    // The expected amber is the palette colour for a slow slot, compared as RGB.
    const QColor amber = slotColor(SlotState::Slow, QApplication::palette());
    EXPECT_EQ(row.data(Qt::BackgroundRole).value<QColor>().rgb(), amber.rgb());
    const QList<StripMark> strip = form->monitorListModel()
                                       ->index(0, MonitorListModel::StripColumn)
                                       .data(MonitorListModel::StripRole)
                                       .value<QList<StripMark>>();
    EXPECT_EQ(strip, QList<StripMark>({StripMark::Slow}));
}

// The original controls: the list and its controls come after them.
TEST_F(WindowMonitors, TheOriginalControlsKeepTheirPlaces)
{
    open();
    // No settings file is written here. These geometries come from the window's own layout.
    EXPECT_EQ(form->GroupBox1->geometry(), QRect(8, 8, 453, 69));
    EXPECT_EQ(form->GroupBox2->geometry(), QRect(8, 84, 305, 281));
    EXPECT_EQ(form->GroupBox3->geometry(), QRect(324, 84, 137, 181));
    EXPECT_EQ(form->Button1->geometry(), QRect(358, 284, 75, 25));
    EXPECT_EQ(form->btnStart->geometry(), QRect(358, 328, 75, 25));
    // The start button sits in the controls pane, which is at the scroll contents' origin.
    EXPECT_EQ(form->btnStart->parentWidget(), form->controlsPane());
    EXPECT_EQ(form->controlsPane()->pos(), QPoint(0, 0));
    EXPECT_GE(form->monitorList->mapTo(form->scrollArea()->widget(), QPoint(0, 0)).x(), form->controlsPane()->width())
        << "the list stands to the right of the controls";
}

// Every control can be reached on a screen smaller than the window (the
// offscreen screen is 800x600, and half that at 200 %).
TEST_F(WindowMonitors, TheWindowFitsTheScreenAndEveryControlCanBeReached)
{
    open();
    // The offscreen platform's available area must hold the whole frame, title bar included.
    const QRect available = form->screen()->availableGeometry();
    EXPECT_TRUE(available.contains(form->frameGeometry()))
        << "window " << form->frameGeometry().width() << "x" << form->frameGeometry().height();
    QScrollArea *area = form->scrollArea();
    const QList<QWidget *> controls = {form->Edit1,         form->MailTo,
                                       form->Password,      form->cbEnable,
                                       form->SpinEdit1,     form->cbStop,
                                       form->Button1,       form->btnStart,
                                       form->historyButton, form->notifyEveryCheckBox,
                                       form->monitorList,   form->nameBox,
                                       form->addButton,     form->removeButton,
                                       form->pasteButton,   form->certificateWarningDaysBox};
    for (QWidget *control : controls) {
        // Zero margins scroll the control just into view. The check below then needs no slack.
        area->ensureWidgetVisible(control, 0, 0);
        const QRect shown(control->mapTo(area->viewport(), QPoint(0, 0)), control->size());
        const QRect viewport = area->viewport()->rect();
        // A control larger than the view (the list) shows at least its corner.
        EXPECT_TRUE(viewport.contains(shown) || viewport.contains(shown.topLeft()))
            << control->metaObject()->className() << " at " << shown.x() << "," << shown.y();
    }
}

struct PlacementRow
{
    const char *name;
    QSize client;
    QRect available;
    QPoint expectedTopLeft;
    QSize expectedClient;
};

void PrintTo(const PlacementRow &row, std::ostream *os)
{
    *os << row.name;
}

class Placement : public ::testing::TestWithParam<PlacementRow>
{
};

TEST_P(Placement, OpensAtItsPlaceOrMovesUpAndLeftAsLittleAsNeeded)
{
    const PlacementRow &row = GetParam();
    // Eight pixels of frame in width and 32 in height are added to the client size.
    const QSize frameExtra(8, 32);
    // The window prefers (280, 130) and is never smaller than 200x150.
    const WindowPlacement place = placeWindow(row.client, frameExtra, row.available, QPoint(280, 130), QSize(200, 150));
    EXPECT_EQ(place.frameTopLeft, row.expectedTopLeft);
    EXPECT_EQ(place.clientSize, row.expectedClient);
    // Whatever the row expects, the whole frame must lie inside the available area.
    EXPECT_TRUE(row.available.contains(QRect(place.frameTopLeft, place.clientSize + frameExtra)));
}

INSTANTIATE_TEST_SUITE_P(
    Screens, Placement,
    ::testing::Values(PlacementRow{"FullHd", {989, 615}, {0, 0, 1920, 1050}, {280, 130}, {989, 615}},
                      // A laptop with a panel of 28 pixels at the bottom.
                      PlacementRow{"Laptop1366x768", {989, 615}, {0, 0, 1366, 740}, {280, 93}, {989, 615}},
                      PlacementRow{"PanelOnTheLeft", {989, 615}, {48, 0, 1318, 768}, {280, 121}, {989, 615}},
                      // 200 % on 2560x1440: 1280x720 logical, with a panel.
                      PlacementRow{"Scaled2560x1440", {989, 615}, {0, 0, 1280, 704}, {280, 57}, {989, 615}},
                      // 200 % on 1366x768: smaller than the window, which scrolls.
                      PlacementRow{"Scaled1366x768", {989, 615}, {0, 0, 683, 370}, {0, 0}, {675, 338}}),
    [](const ::testing::TestParamInfo<PlacementRow> &row) { return std::string(row.param.name); });

} // namespace
namespace {

// With the program's own row below the controls, and on a screen too small
// for the window, the list still stands beside the controls, never on them.
TEST_F(WindowMonitors, TheListNeverCoversTheControls)
{
    // No tray shell is installed and no settings file is written. The start-at-login box is added
    // before the window is shown.
    form = std::make_unique<TForm1>(iniPath());
    addStartAtLoginBox(form.get(), Autostart(QStringLiteral("/usr/bin/corvane"), iniPath(), dir.file("config")));
    form->show();
    // Layout is settled only once the window is exposed.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    EXPECT_GE(form->monitorList->mapTo(form->scrollArea()->widget(), QPoint(0, 0)).x(), form->controlsPane()->width());
    // The scroll contents are wide enough for the pane and the list side by side, so neither
    // overlaps the other.
    EXPECT_GE(form->scrollArea()->widget()->width(), form->controlsPane()->width() + form->monitorList->width());
}

} // namespace

namespace {

// A condition the program cannot read never crashes the load nor passes
// silently: its monitor stays stopped and its row says which key and why;
// the other monitors run as ever, and the condition is saved as it stood.
TEST_F(WindowMonitors, UnreadableConditionLoadsItsMonitorStoppedWithTheReasonInItsRow)
{
    // Condition2 uses a single "=", which the reader rejects. api's "==" condition reads fine.
    writeSettings("[Corvane]\nURL=shop.example\nInterval=60\nChecking=1\nCondition2=[STATUS] = 200\n"
                  "Monitors=api\n[Monitor api]\nURL=api.example\nChecking=1\nCondition1=[BODY].status == UP\n");
    open();
    ASSERT_EQ(form->monitors().size(), 2);
    // Checking=1 is set for both, but the monitor with the unreadable condition stays stopped.
    EXPECT_FALSE(runnerChecking(0));
    EXPECT_TRUE(runnerChecking(1));
    const QString reason = form->monitorListModel()->index(0, MonitorListModel::ResultColumn).data().toString();
    // The reason names the key and the reader's message with its column.
    EXPECT_TRUE(reason.startsWith(QStringLiteral("Condition2 cannot be read: Column 10: expected an operator")))
        << reason.toStdString();
    // The tooltip repeats the full reason, which a narrow column could cut short.
    EXPECT_EQ(form->monitorListModel()->index(0, MonitorListModel::ResultColumn).data(Qt::ToolTipRole).toString(),
              reason);
    // Row 0 is selected and stopped, so the button offers Start.
    EXPECT_EQ(form->btnStart->text(), QStringLiteral("Start"));
    ASSERT_TRUE(closeAndWait());
    QFile file(iniPath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray saved = file.readAll();
    // The unreadable condition is saved back as written, not dropped.
    EXPECT_TRUE(saved.contains("Condition2=[STATUS] = 200\n"));
    EXPECT_TRUE(saved.contains("Condition1=[BODY].status == UP\n"));
}

} // namespace
