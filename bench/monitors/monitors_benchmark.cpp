// Many monitors against one local nginx, and side by side the peers a user
// would pick instead, from Debian's packages: Monit (one `check host`
// per address) and blackbox_exporter with Prometheus (one target per
// address). For each it prints the CPU time per check (utime + stime of
// /proc/<pid>/stat over the measured time, divided by the checks nginx saw
// from it) and the resident memory (VmRSS; Prometheus and the exporter
// summed). For Corvane (a MonitorSet in this process, no window) it also
// prints the longest stall of the main thread, seen by a 1 ms timer.
//
// Usage: monitors_benchmark [<monitors> <interval s>]...   (default: 1000 10)
// Monit runs its cycle every 10 s at most, so that the measured time holds
// whole cycles.
// A run is scaled: after a warm-up of one interval (at most
// MONITORS_WARMUP s, default 20), it measures for MONITORS_SECONDS (default
// 30) of wall time and reports per check, so 5,000 monitors at 300 s need
// not take 300 s. MONITORS_PEERS=none leaves the peers out.
//
// nginx logs each request's path; each program asks for paths of its own
// ("/c…", "/m…", "/b…"), so the log tells who did how many checks. The
// scratch files go to $XDG_RUNTIME_DIR as in a desktop session; without one
// the benchmark makes a private folder on /dev/shm (a RAM disk, like
// /run/user) and says so.
#include "check/monitor_set.h"
#include "net/network_thread.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

struct Case
{
    int monitors = 1000;
    int intervalSeconds = 10;
};

struct Figures
{
    double cpuSeconds = 0;
    long checks = 0;
    long rssKiB = 0;
};

int fromEnvironment(const char *name, int fallback)
{
    bool ok = false;
    const int n = qEnvironmentVariableIntValue(name, &ok);
    return ok && n > 0 ? n : fallback;
}

// utime + stime of a process, in seconds.
double cpuSecondsOf(qint64 pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The command name may hold blanks; the fields after it are counted from its ')'.
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos)
        return 0;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    double ticks = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14 || i == 15)
            ticks += std::stod(field);
    }
    return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

long residentKiBOf(qint64 pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atol(line.c_str() + 6);
    }
    return 0;
}

int freePort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
        || ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) != 0)
        throw std::runtime_error("no free port on 127.0.0.1");
    ::close(fd);
    return ntohs(address.sin_port);
}

void writeFile(const QString &path, const QString &text, QFile::Permissions permissions = {})
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0)
        throw std::runtime_error("cannot write " + path.toStdString());
    file.close();
    if (permissions)
        file.setPermissions(permissions);
}

// Runs the event loop for `duration` of wall time, sleeping while idle.
void runFor(std::chrono::milliseconds duration)
{
    QEventLoop loop;
    QTimer::singleShot(duration, &loop, &QEventLoop::quit);
    loop.exec();
}

// A program of the peers', in the background, with its output in a file.
class Peer
{
public:
    Peer(const QString &program, const QStringList &arguments, const QString &logFile)
    {
        process_.setProgram(program);
        process_.setArguments(arguments);
        process_.setStandardOutputFile(logFile);
        process_.setStandardErrorFile(logFile);
        process_.start();
        if (!process_.waitForStarted(5000))
            throw std::runtime_error("cannot start " + program.toStdString());
    }
    ~Peer()
    {
        process_.terminate();
        if (!process_.waitForFinished(5000)) {
            process_.kill();
            process_.waitForFinished(2000);
        }
    }
    Peer(const Peer &) = delete;
    Peer &operator=(const Peer &) = delete;

    qint64 pid() const { return process_.processId(); }
    bool running() const { return process_.state() == QProcess::Running; }

private:
    QProcess process_;
};

// One nginx for every program, each request's path in its access log.
class Nginx
{
public:
    explicit Nginx(const QString &dir)
        : port_(freePort())
        , log_(QDir(dir).filePath(QStringLiteral("access.log")))
    {
        const QString root = QDir(dir).filePath(QStringLiteral("root"));
        QDir().mkpath(root);
        QFile gif(QDir(root).filePath(QStringLiteral("probe.gif")));
        if (!gif.open(QIODevice::WriteOnly))
            throw std::runtime_error("cannot write the probe file");
        gif.write(QByteArray::fromBase64("R0lGODlhAQABAIAAAP///wAAACH5BAEAAAAALAAAAAABAAEAAAICRAEAOw=="));
        gif.close();
        // Many connections: Corvane keeps one alive per monitor.
        writeFile(QDir(dir).filePath(QStringLiteral("nginx.conf")),
                  QStringLiteral("worker_processes 1;\n"
                                 "master_process off;\n"
                                 "daemon off;\n"
                                 "worker_rlimit_nofile 30000;\n"
                                 "pid %1/nginx.pid;\n"
                                 "error_log %1/error.log;\n"
                                 "events { worker_connections 12000; }\n"
                                 "http {\n"
                                 "  log_format path '$request_uri';\n"
                                 "  access_log %2 path buffer=64k flush=1s;\n"
                                 "  client_body_temp_path %1/body;\n"
                                 "  proxy_temp_path %1/proxy;\n"
                                 "  fastcgi_temp_path %1/fastcgi;\n"
                                 "  uwsgi_temp_path %1/uwsgi;\n"
                                 "  scgi_temp_path %1/scgi;\n"
                                 "  keepalive_requests 1000000;\n"
                                 "  keepalive_timeout 600s;\n"
                                 "  server { listen 127.0.0.1:%3 backlog=4096; root %4;\n"
                                 "           location / { try_files /probe.gif =404; } }\n"
                                 "}\n")
                      .arg(dir, log_)
                      .arg(port_)
                      .arg(root));
        process_ = std::make_unique<Peer>(
            QStringLiteral("nginx"),
            QStringList{QStringLiteral("-e"), QDir(dir).filePath(QStringLiteral("error.log")), QStringLiteral("-p"),
                        dir, QStringLiteral("-c"), QDir(dir).filePath(QStringLiteral("nginx.conf"))},
            QDir(dir).filePath(QStringLiteral("nginx.out")));
        QThread::msleep(300);
        if (!process_->running())
            throw std::runtime_error("nginx did not start; see " + dir.toStdString() + "/error.log");
    }

    int port() const { return port_; }

    // Requests so far whose path starts with `prefix`.
    long requests(char prefix) const
    {
        // The log is flushed every second.
        QThread::msleep(1200);
        std::ifstream in(log_.toStdString());
        std::string line;
        long count = 0;
        while (std::getline(in, line)) {
            if (line.size() > 1 && line[1] == prefix)
                ++count;
        }
        return count;
    }

private:
    int port_;
    QString log_;
    std::unique_ptr<Peer> process_;
};

struct Timing
{
    std::chrono::milliseconds warmUp;
    std::chrono::milliseconds measured;
};

Timing timingFor(const Case &c)
{
    const auto interval = std::chrono::milliseconds(std::chrono::seconds(c.intervalSeconds));
    const auto warmUpLimit = std::chrono::milliseconds(std::chrono::seconds(fromEnvironment("MONITORS_WARMUP", 20)));
    return {std::min(interval + 2s, warmUpLimit), std::chrono::seconds(fromEnvironment("MONITORS_SECONDS", 30))};
}

void printFigures(const char *name, const Figures &f, const QString &note = QString())
{
    if (f.checks <= 0) {
        std::printf("  %-28s no checks seen%s\n", name,
                    note.isEmpty() ? "" : qPrintable(QStringLiteral(" (") + note + ')'));
        return;
    }
    std::printf("  %-28s %8.1f µs CPU per check, %6.1f MiB RSS, %ld checks%s\n", name,
                f.cpuSeconds * 1e6 / static_cast<double>(f.checks), static_cast<double>(f.rssKiB) / 1024, f.checks,
                note.isEmpty() ? "" : qPrintable(QStringLiteral(" (") + note + ')'));
}

Figures runCorvane(const Case &c, const Nginx &nginx, const QString &dir, qint64 &longestStallUs)
{
    NetworkThread network;
    auto set = std::make_unique<MonitorSet>(network, QDir(dir).filePath(QStringLiteral("corvane.ini")),
                                            QCoreApplication::applicationFilePath());
    long finished = 0;
    long failed = 0;
    QString firstFailure;
    QObject::connect(set.get(), &MonitorSet::checkFinished, set.get(), [&](const QString &, const CheckResult &result) {
        ++finished;
        if (!result.ok && failed++ == 0)
            firstFailure = result.message;
    });
    for (int i = 0; i < c.monitors; ++i) {
        MonitorSettings settings;
        settings.id = set->freshId();
        settings.url = QStringLiteral("127.0.0.1:%1/c%2.gif").arg(nginx.port()).arg(i);
        settings.interval = std::chrono::seconds(c.intervalSeconds);
        settings.stopOnError = false;
        set->add(settings);
    }
    set->startAll();

    // The main thread's stalls: how late a 1 ms timer fires.
    QElapsedTimer sinceTick;
    bool measuring = false;
    qint64 longestNs = 0;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(1);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        if (measuring)
            longestNs = std::max(longestNs, sinceTick.nsecsElapsed() - 1'000'000);
        sinceTick.restart();
    });
    sinceTick.start();
    tick.start();

    // The stalls are watched during the warm-up, which holds the first
    // check of every monitor and its new connection; the timer's own cost
    // stays out of the CPU measured after it.
    const Timing timing = timingFor(c);
    measuring = true;
    runFor(timing.warmUp);
    measuring = false;
    tick.stop();
    longestStallUs = longestNs / 1000;
    const long checksBefore = finished;
    const double cpuBefore = cpuSecondsOf(::getpid());
    runFor(timing.measured);
    Figures figures{cpuSecondsOf(::getpid()) - cpuBefore, finished - checksBefore, residentKiBOf(::getpid())};
    if (failed > 0)
        std::printf("  (Corvane: %ld checks failed, the first with: %s)\n", failed,
                    qPrintable(firstFailure.simplified()));

    network.shutdown();
    set->abandonChecks();
    return figures;
}

Figures runMonit(const Case &c, const Nginx &nginx, const QString &dir)
{
    const QString monitDir = QDir(dir).filePath(QStringLiteral("monit"));
    QDir().mkpath(monitDir);
    // Monit checks every address in one cycle; cycles of at most 10 s put
    // several into the measured time, whatever the interval.
    QString rc = QStringLiteral("set daemon %1\n"
                                "set logfile %2/monit.log\n"
                                "set pidfile %2/monit.pid\n"
                                "set idfile %2/monit.id\n"
                                "set statefile %2/monit.state\n")
                     .arg(std::min(c.intervalSeconds, 10))
                     .arg(monitDir);
    for (int i = 0; i < c.monitors; ++i)
        rc += QStringLiteral("check host m%1 with address 127.0.0.1\n"
                             "  if failed port %2 protocol http request \"/m%1.gif\" then alert\n")
                  .arg(i)
                  .arg(nginx.port());
    const QString control = QDir(monitDir).filePath(QStringLiteral("monitrc"));
    writeFile(control, rc, QFile::ReadOwner | QFile::WriteOwner);
    Peer monit(QStringLiteral("monit"), {QStringLiteral("-I"), QStringLiteral("-c"), control},
               QDir(monitDir).filePath(QStringLiteral("monit.out")));
    const Timing timing = timingFor(c);
    runFor(timing.warmUp);
    if (!monit.running())
        throw std::runtime_error("monit stopped; see " + monitDir.toStdString() + "/monit.out");
    const long checksBefore = nginx.requests('m');
    const double cpuBefore = cpuSecondsOf(monit.pid());
    runFor(timing.measured);
    const double cpu = cpuSecondsOf(monit.pid()) - cpuBefore;
    const long rss = residentKiBOf(monit.pid());
    return {cpu, nginx.requests('m') - checksBefore, rss};
}

Figures runBlackbox(const Case &c, const Nginx &nginx, const QString &dir, const QString &exporterProgram,
                    const QString &prometheusProgram)
{
    const QString promDir = QDir(dir).filePath(QStringLiteral("prometheus"));
    QDir().mkpath(promDir);
    const int exporterPort = freePort();
    const int prometheusPort = freePort();
    writeFile(QDir(promDir).filePath(QStringLiteral("blackbox.yml")),
              QStringLiteral("modules:\n  http_2xx:\n    prober: http\n    timeout: 5s\n"));
    QString targets;
    for (int i = 0; i < c.monitors; ++i)
        targets += QStringLiteral("          - http://127.0.0.1:%1/b%2.gif\n").arg(nginx.port()).arg(i);
    writeFile(QDir(promDir).filePath(QStringLiteral("prometheus.yml")),
              QStringLiteral("global:\n"
                             "  scrape_interval: %1s\n"
                             "  scrape_timeout: %2s\n"
                             "scrape_configs:\n"
                             "  - job_name: blackbox\n"
                             "    metrics_path: /probe\n"
                             "    params:\n"
                             "      module: [http_2xx]\n"
                             "    static_configs:\n"
                             "      - targets:\n"
                             "%3"
                             "    relabel_configs:\n"
                             "      - source_labels: [__address__]\n"
                             "        target_label: __param_target\n"
                             "      - source_labels: [__param_target]\n"
                             "        target_label: instance\n"
                             "      - target_label: __address__\n"
                             "        replacement: 127.0.0.1:%4\n")
                  .arg(c.intervalSeconds)
                  .arg(std::min(c.intervalSeconds, 10))
                  .arg(targets)
                  .arg(exporterPort));
    Peer exporter(exporterProgram,
                  {QStringLiteral("--config.file=%1/blackbox.yml").arg(promDir),
                   QStringLiteral("--web.listen-address=127.0.0.1:%1").arg(exporterPort)},
                  QDir(promDir).filePath(QStringLiteral("exporter.out")));
    Peer prometheus(prometheusProgram,
                    {QStringLiteral("--config.file=%1/prometheus.yml").arg(promDir),
                     QStringLiteral("--storage.tsdb.path=%1/data").arg(promDir),
                     QStringLiteral("--web.listen-address=127.0.0.1:%1").arg(prometheusPort)},
                    QDir(promDir).filePath(QStringLiteral("prometheus.out")));
    const Timing timing = timingFor(c);
    runFor(timing.warmUp);
    if (!exporter.running() || !prometheus.running())
        throw std::runtime_error("the exporter or Prometheus stopped; see " + promDir.toStdString());
    const long checksBefore = nginx.requests('b');
    const double cpuBefore = cpuSecondsOf(exporter.pid()) + cpuSecondsOf(prometheus.pid());
    runFor(timing.measured);
    const double cpu = cpuSecondsOf(exporter.pid()) + cpuSecondsOf(prometheus.pid()) - cpuBefore;
    const long rss = residentKiBOf(exporter.pid()) + residentKiBOf(prometheus.pid());
    return {cpu, nginx.requests('b') - checksBefore, rss};
}

// The time the window takes to open with this many rows. The window is
// built apart from this engine; its figure is added here once it is.
void printWindowOpenTime(int rows)
{
    std::printf("  %-28s not measured yet (%d rows; goal: under 300 ms)\n", "window open time:", rows);
}

QString programOf(const char *name)
{
    return QStandardPaths::findExecutable(QString::fromLatin1(name),
                                          {QStringLiteral("/usr/bin"), QStringLiteral("/usr/sbin")});
}

} // namespace

int main(int argc, char **argv)
{
    try {
        QCoreApplication app(argc, argv);
        std::vector<Case> cases;
        for (int i = 1; i + 1 < argc; i += 2)
            cases.push_back({std::atoi(argv[i]), std::atoi(argv[i + 1])});
        if (cases.empty())
            cases.push_back({});
        const bool peers = qEnvironmentVariable("MONITORS_PEERS") != QLatin1String("none");

        // For nginx, which inherits it and keeps one connection per monitor
        // open (Corvane's network thread raises its own).
        rlimit files{};
        if (::getrlimit(RLIMIT_NOFILE, &files) == 0) {
            files.rlim_cur = files.rlim_max;
            ::setrlimit(RLIMIT_NOFILE, &files);
        }
        QTemporaryDir runtime(QStringLiteral("/dev/shm/corvane-bench-XXXXXX"));
        if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR") && runtime.isValid()) {
            QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
            std::printf("No XDG_RUNTIME_DIR: scratch files go to %s (a RAM disk, as /run/user is).\n",
                        qPrintable(runtime.path()));
        }

        const QString monit = programOf("monit");
        const QString exporter = programOf("prometheus-blackbox-exporter");
        const QString prometheus = programOf("prometheus");
        for (const Case &c : cases) {
            QTemporaryDir dir;
            if (!dir.isValid())
                throw std::runtime_error("no temporary folder");
            const Nginx nginx(dir.path());
            const Timing timing = timingFor(c);
            std::printf("\n%d addresses at %d s on a local nginx; warm-up %lld s, then %lld s measured\n", c.monitors,
                        c.intervalSeconds, static_cast<long long>(timing.warmUp.count() / 1000),
                        static_cast<long long>(timing.measured.count() / 1000));
            std::fflush(stdout);

            qint64 stallUs = 0;
            const Figures corvane = runCorvane(c, nginx, dir.path(), stallUs);
            printFigures("Corvane (MonitorSet):", corvane);
            std::printf("  %-28s %.1f ms in the warm-up (goal: at most 16 ms)\n",
                        "longest main-thread stall:", static_cast<double>(stallUs) / 1000);
            printWindowOpenTime(c.monitors);
            std::fflush(stdout);
            if (!peers)
                continue;

            if (monit.isEmpty()) {
                std::printf("  %-28s not installed (apt-get install monit)\n", "Monit:");
            } else {
                try {
                    printFigures("Monit:", runMonit(c, nginx, dir.path()));
                } catch (const std::exception &e) {
                    std::printf("  %-28s %s\n", "Monit:", e.what());
                }
            }
            std::fflush(stdout);
            if (exporter.isEmpty() || prometheus.isEmpty()) {
                std::printf("  %-28s not installed (apt-get install prometheus prometheus-blackbox-exporter)\n",
                            "blackbox_exporter+Prometheus:");
            } else {
                try {
                    printFigures("blackbox_exporter+Prometheus:",
                                 runBlackbox(c, nginx, dir.path(), exporter, prometheus));
                } catch (const std::exception &e) {
                    std::printf("  %-28s %s\n", "blackbox_exporter+Prometheus:", e.what());
                }
            }
            std::fflush(stdout);
        }
        return 0;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "monitors_benchmark: %s\n", e.what());
        return 1;
    }
}
