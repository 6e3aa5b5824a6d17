// The History window offscreen, on a filled record: the percentages, the
// bar, the outages and the export, as the user sees them.
#include "history/history_messages.h"
#include "history/history_palette.h"
#include "history/history_window.h"
#include "history/outcome_bar.h"
#include "history/response_time_chart.h"
#include "history_test_support.h"
#include "tests/support/event_wait.h"
#include "tests/support/temp_dir.h"

#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <gtest/gtest.h>

namespace {

constexpr qint64 minute = 60'000;
constexpr qint64 hour = 60 * minute;
constexpr qint64 day = 24 * hour;
constexpr qint64 nowMs = 1'800'000'000'000;

class HistoryWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const QString path = dir.file(QStringLiteral("corvane.history.sqlite"));
        {
            History writer(path);
            // The last 24 hours: a check every 10 minutes (144), two failed
            // in a row two hours ago.
            for (qint64 ago = 0; ago < day; ago += 10 * minute)
                writer.append(checkAt(nowMs - ago, ago != 2 * hour && ago != 2 * hour + 10 * minute,
                                      QStringLiteral("Socket Error # 10061\r\nConnection refused."),
                                      100 + ago / minute % 50));
            // Five days ago: 6 checks, all failed.
            for (qint64 i = 0; i < 6; ++i)
                writer.append(checkAt(nowMs - 5 * day + i * minute, false, QStringLiteral("HTTP/1.1 503")));
            // Twenty days ago: 10 fine.
            for (qint64 i = 0; i < 10; ++i)
                writer.append(checkAt(nowMs - 20 * day + i * minute, true));
            // Sixty days ago: 40 fine (only in the whole record).
            for (qint64 i = 0; i < 40; ++i)
                writer.append(checkAt(nowMs - 60 * day + i * minute, true));
            writer.waitForIdle();
        }
        history = std::make_unique<History>(path, [] { return QDateTime::fromMSecsSinceEpoch(nowMs, Qt::UTC); });
        history->waitForIdle();
        window = std::make_unique<HistoryWindow>(*history);
        window->show();
        // The monitor's rows are read in the background.
        history->waitForIdle();
    }

    QString text(const char *name) const
    {
        const auto *label = window->findChild<QLabel *>(QString::fromLatin1(name));
        return label ? label->text() : QStringLiteral("(no label %1)").arg(QString::fromLatin1(name));
    }

    TestDir dir;
    std::unique_ptr<History> history;
    std::unique_ptr<HistoryWindow> window;
};

TEST_F(HistoryWindowTest, OpensOnTheRecordWithItsPercentages)
{
    EXPECT_EQ(text("uptimeDay"), QStringLiteral("98.61 %"));   // 142 of 144
    EXPECT_EQ(text("uptimeWeek"), QStringLiteral("94.66 %"));  // 142 of 150
    EXPECT_EQ(text("uptimeMonth"), QStringLiteral("95.00 %")); // 152 of 160
    EXPECT_EQ(text("uptimeWhole"), QStringLiteral("96.00 %")); // 192 of 200
    EXPECT_EQ(text("uptimeDayDetail"), QStringLiteral("144 checks"));
    EXPECT_TRUE(text("uptimeWholeDetail").startsWith(QStringLiteral("since ")));
    EXPECT_FALSE(window->findChild<QLabel *>(QStringLiteral("historyProblem"))->isVisible());
}

TEST_F(HistoryWindowTest, PeriodsChangeTheBarAndTheOutages)
{
    const auto &slots24 = window->outcomeBar()->parts();
    ASSERT_EQ(slots24.size(), 96u);
    const int failedSlots = static_cast<int>(std::count_if(slots24.begin(), slots24.end(), [](const Slot &s) {
        return s.state() == SlotState::SomeFailed || s.state() == SlotState::AllFailed;
    }));
    EXPECT_GE(failedSlots, 1);
    EXPECT_EQ(window->outageList()->topLevelItemCount(), 1);
    EXPECT_EQ(window->outageList()->topLevelItem(0)->text(2), QStringLiteral("20 min 0 s"));
    EXPECT_EQ(window->outageList()->topLevelItem(0)->text(3),
              QStringLiteral("Socket Error # 10061 Connection refused."));

    window->findChildren<QPushButton *>().at(1)->click(); // "7 days"
    EXPECT_EQ(window->period(), History::Period::Week);
    EXPECT_EQ(window->outcomeBar()->parts().size(), 84u);
    ASSERT_EQ(window->outageList()->topLevelItemCount(), 2);
    EXPECT_EQ(window->outageList()->topLevelItem(1)->text(3), QStringLiteral("HTTP/1.1 503"));
    // The record stops after it (the next check is days later).
    EXPECT_EQ(window->outageList()->topLevelItem(1)->text(2), QStringLiteral("at least 5 min 0 s"));

    window->setPeriod(History::Period::Month);
    EXPECT_EQ(window->outcomeBar()->parts().size(), 90u);
    EXPECT_EQ(window->outageList()->topLevelItemCount(), 2);
}

TEST_F(HistoryWindowTest, HoveringASlotTellsItsTimesAndCounts)
{
    const auto &parts = window->outcomeBar()->parts();
    const auto failed = std::find_if(parts.begin(), parts.end(), [](const Slot &s) { return s.failed > 0; });
    ASSERT_NE(failed, parts.end());
    const QString said = window->outcomeBar()->describe(static_cast<int>(failed - parts.begin()));
    EXPECT_TRUE(said.contains(QStringLiteral(" – "))) << said.toStdString();
    EXPECT_TRUE(said.endsWith(QStringLiteral("failed"))) << said.toStdString();
    const QString empty = window->outcomeBar()->describe(0);
    EXPECT_TRUE(empty.endsWith(QStringLiteral("all fine")) || empty.endsWith(QStringLiteral("No checks")));
}

TEST_F(HistoryWindowTest, ChartReducesChecksToColumnsWithAScale)
{
    window->grab(); // paints
    EXPECT_GT(window->responseTimeChart()->columnCount(), 100);
    EXPECT_EQ(window->responseTimeChart()->scaleMaxMs(), 200); // slowest is 149 ms
}

TEST_F(HistoryWindowTest, NewChecksShowWhileTheWindowIsOpen)
{
    history->append(checkAt(nowMs, false, QStringLiteral("refused")));
    // The figures follow at once; the rows are read again in the background.
    EXPECT_TRUE(waitUntil([&] { return text("uptimeDayDetail") == QStringLiteral("145 checks"); }));
    EXPECT_TRUE(
        waitUntil([&] { return window->outageList()->topLevelItem(0)->text(1) == QStringLiteral("going on"); }));
}

TEST_F(HistoryWindowTest, ExportWritesTheChosenPeriod)
{
    const QString csv = dir.file(QStringLiteral("week.csv"));
    window->setPeriod(History::Period::Week);
    window->setFileChooser([&](const QString &suggested) {
        EXPECT_TRUE(suggested.endsWith(QStringLiteral(".csv")));
        return csv;
    });
    window->findChild<QPushButton *>(QStringLiteral("exportCsv"))->click();
    history->waitForIdle();
    EXPECT_TRUE(text("exportStatus").startsWith(QStringLiteral("Exported to "))) << text("exportStatus").toStdString();
    // The header and the 150 checks of the week.
    EXPECT_EQ(fileBytes(csv).count("\r\n") - fileBytes(csv).count("\r\nConnection"), 151);
}

} // namespace

namespace {

// The record's problem shows above the bar, in the user's words.
// Slow checks are drawn amber and counted in the slot's tooltip; a failure
// in the same slot outweighs them.
TEST(OutcomeBarSlow, SlowSlotIsAmberAndSaysHowMany)
{
    Slot slow;
    slow.fromMs = nowMs;
    slow.toMs = nowMs + minute;
    slow.checks = 3;
    slow.slow = 2;
    Slot failed = slow;
    failed.failed = 1;
    OutcomeBar bar;
    bar.resize(200, 20);
    bar.setSlots({slow, failed});
    const QImage drawn = bar.grab().toImage();
    EXPECT_EQ(drawn.pixelColor(50, 10), slotColor(SlotState::Slow, bar.palette()));
    EXPECT_EQ(drawn.pixelColor(150, 10), slotColor(SlotState::SomeFailed, bar.palette()));
    EXPECT_TRUE(bar.describe(0).endsWith(QStringLiteral("3 checks, 2 slow"))) << bar.describe(0).toStdString();
}

TEST(HistoryWindowProblem, ANewerFileIsSaidInTheWindow)
{
    TestDir dir;
    const QString path = dir.file(QStringLiteral("corvane.history.sqlite"));
    {
        // A later Corvane marks its files as this one does.
        OtherConnection newer(path);
        ASSERT_TRUE(newer.exec("PRAGMA user_version=9; PRAGMA application_id="
                               + std::to_string(corvane::historyApplicationId)));
    }
    History history(path);
    HistoryWindow window(history);
    window.show();
    history.waitForIdle();
    QCoreApplication::processEvents();
    const auto *problem = window.findChild<QLabel *>(QStringLiteral("historyProblem"));
    ASSERT_NE(problem, nullptr);
    EXPECT_TRUE(problem->isVisible());
    EXPECT_TRUE(problem->text().contains(QStringLiteral("newer version of Corvane"))) << problem->text().toStdString();
    EXPECT_EQ(window.findChild<QLabel *>(QStringLiteral("uptimeDay"))->text(), QStringLiteral("–"));
}

} // namespace

namespace {

// Three monitors: the window chooses one at its top (the one selected in the
// main window), draws its record with a mark where its address changed, and
// lists every monitor's uptime for the period below.
class HistoryWindowMonitors : public ::testing::Test
{
protected:
    void SetUp() override
    {
        history = std::make_unique<History>(dir.file(QStringLiteral("corvane.history.sqlite")),
                                            [] { return QDateTime::fromMSecsSinceEpoch(nowMs, Qt::UTC); });
        history->setMonitors(monitors);
        history->waitForIdle();
        // Every 10 minutes over the last day: the shop fine, the API failing
        // for its last hour, the blog moved to a new address 3 hours ago.
        for (qint64 ago = day - 10 * minute; ago >= 0; ago -= 10 * minute) {
            history->append(QString(), withUrl(checkAt(nowMs - ago, true), monitors[0].address));
            history->append(
                QStringLiteral("api"),
                withUrl(checkAt(nowMs - ago, ago >= hour, QStringLiteral("HTTP/1.1 503")), monitors[1].address));
            if (ago >= 3 * hour)
                history->append(QStringLiteral("blog"),
                                withUrl(checkAt(nowMs - ago, ago % (2 * hour) != 0, QStringLiteral("refused")),
                                        QStringLiteral("old-blog.example.com/")));
        }
        history->setMonitors(monitors);
        for (qint64 ago = 3 * hour - 10 * minute; ago >= 0; ago -= 10 * minute)
            history->append(QStringLiteral("blog"), withUrl(checkAt(nowMs - ago, true), monitors[2].address));
        history->waitForIdle();
        window = std::make_unique<HistoryWindow>(*history);
    }

    static CheckResult withUrl(CheckResult result, const QString &url)
    {
        result.url = url;
        return result;
    }

    void showOn(const QString &id)
    {
        window->selectMonitor(id);
        window->show();
        history->waitForIdle();
        ASSERT_TRUE(waitUntil([&] { return window->isRecordRead(); }));
    }

    QString text(const char *name) const { return window->findChild<QLabel *>(QString::fromLatin1(name))->text(); }

    // The overview's row of the monitor, by its name.
    QTreeWidgetItem *overviewRow(const QString &name) const
    {
        const auto found = window->overview()->findItems(name, Qt::MatchExactly, 0);
        return found.isEmpty() ? nullptr : found.front();
    }

    TestDir dir;
    const std::vector<History::MonitorInfo> monitors{
        {QString(), QStringLiteral("Shop"), QStringLiteral("shop.example.com/")},
        {QStringLiteral("api"), QString(), QStringLiteral("api.example.com/health")},
        {QStringLiteral("blog"), QStringLiteral("Blog"), QStringLiteral("blog.example.com/")},
    };
    std::unique_ptr<History> history;
    std::unique_ptr<HistoryWindow> window;
};

TEST_F(HistoryWindowMonitors, OpensOnTheMonitorSelectedInTheMainWindow)
{
    showOn(QStringLiteral("api"));
    QComboBox *selector = window->monitorSelector();
    ASSERT_TRUE(selector->isVisible());
    ASSERT_EQ(selector->count(), 3);
    // A monitor without a name goes by its host.
    EXPECT_EQ(selector->itemText(0), QStringLiteral("Shop"));
    EXPECT_EQ(selector->itemText(1), QStringLiteral("api.example.com"));
    EXPECT_EQ(selector->currentText(), QStringLiteral("api.example.com"));
    EXPECT_EQ(text("uptimeDay"), QStringLiteral("95.83 %")); // 138 of 144
    ASSERT_GE(window->outageList()->topLevelItemCount(), 1);
    EXPECT_EQ(window->outageList()->topLevelItem(0)->text(1), QStringLiteral("going on"));
    EXPECT_EQ(window->outageList()->topLevelItem(0)->text(3), QStringLiteral("HTTP/1.1 503"));

    // Choosing another monitor reads its record and draws it.
    selector->setCurrentIndex(0);
    Q_EMIT selector->activated(0);
    EXPECT_EQ(window->selectedMonitor(), QString());
    history->waitForIdle();
    ASSERT_TRUE(waitUntil([&] { return window->isRecordRead(); }));
    EXPECT_EQ(text("uptimeDay"), QStringLiteral("100.00 %"));
    EXPECT_EQ(window->outageList()->topLevelItem(0)->text(0), QStringLiteral("No outages in this period"));
}

TEST_F(HistoryWindowMonitors, MarksWhereTheAddressChanged)
{
    showOn(QStringLiteral("blog"));
    // Uptime of the current address only: 18 fine checks since the move.
    EXPECT_EQ(text("uptimeDay"), QStringLiteral("100.00 %"));
    EXPECT_EQ(text("uptimeDayDetail"), QStringLiteral("18 checks"));
    EXPECT_EQ(window->responseTimeChart()->addressChanges(), std::vector<qint64>{nowMs - 3 * hour + 10 * minute});
    QTreeWidget *list = window->outageList();
    const auto changed = list->findItems(HistoryText::addressChanged(), Qt::MatchExactly, 1);
    ASSERT_EQ(changed.size(), 1);
    EXPECT_EQ(changed.front()->text(3), QStringLiteral("blog.example.com/"));
    // Newest first: the change sits above the outages of the old address.
    EXPECT_EQ(list->indexOfTopLevelItem(changed.front()), 0);
    EXPECT_GE(list->topLevelItemCount(), 2);
    window->grab(); // the mark is drawn without trouble
}

TEST_F(HistoryWindowMonitors, OverviewListsEveryMonitorForThePeriod)
{
    showOn(QString());
    QTreeWidget *overview = window->overview();
    ASSERT_TRUE(overview->isVisible());
    ASSERT_EQ(overview->topLevelItemCount(), 3);
    QTreeWidgetItem *api = overviewRow(QStringLiteral("api.example.com"));
    ASSERT_NE(api, nullptr);
    EXPECT_EQ(api->text(1), QStringLiteral("api.example.com/health"));
    EXPECT_EQ(api->text(2), QStringLiteral("95.83 %"));
    EXPECT_EQ(api->text(3), QStringLiteral("144"));
    EXPECT_EQ(api->text(4), QStringLiteral("6"));
    QTreeWidgetItem *blog = overviewRow(QStringLiteral("Blog"));
    ASSERT_NE(blog, nullptr);
    EXPECT_EQ(blog->text(3), QStringLiteral("18"));

    // Sorted by uptime, the worst comes first.
    overview->sortByColumn(2, Qt::AscendingOrder);
    EXPECT_EQ(overview->topLevelItem(0)->text(0), QStringLiteral("api.example.com"));

    // A click on a row shows that monitor.
    overview->itemClicked(blog, 0);
    EXPECT_EQ(window->selectedMonitor(), QStringLiteral("blog"));
    EXPECT_EQ(window->monitorSelector()->currentText(), QStringLiteral("Blog"));
}

TEST_F(HistoryWindowMonitors, ExportIsTheSelectedMonitors)
{
    showOn(QStringLiteral("api"));
    const QString csv = dir.file(QStringLiteral("api.csv"));
    QString offered;
    window->setFileChooser([&](const QString &suggested) {
        offered = suggested;
        return csv;
    });
    window->findChild<QPushButton *>(QStringLiteral("exportCsv"))->click();
    history->waitForIdle();
    EXPECT_TRUE(offered.contains(QStringLiteral("api.example.com"))) << offered.toStdString();
    const QByteArray bytes = fileBytes(csv);
    EXPECT_EQ(bytes.count("\r\n"), 1 + 144);
    EXPECT_EQ(bytes.count("api.example.com/health"), 144);
}

// One monitor: the window looks as before, without a choice or an overview.
TEST(HistoryWindowOneMonitor, ShowsNoSelectorAndNoOverview)
{
    TestDir dir;
    History history(dir.file(QStringLiteral("corvane.history.sqlite")));
    history.setMonitors({{QString(), QString(), QStringLiteral("www.example.com/")}});
    HistoryWindow window(history);
    window.show();
    history.waitForIdle();
    EXPECT_FALSE(window.monitorSelector()->isVisible());
    EXPECT_FALSE(window.overview()->isVisible());
}

} // namespace
