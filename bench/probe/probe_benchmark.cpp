// How the probe client compares with curl against the same local nginx:
//  1. CPU time (user + sys) of 1,000 sequential GETs of a 64 KiB file over
//     one kept-alive connection, against one curl process fetching the same
//     1,000 URLs (goal: ours at most curl's);
//  2. throughput of one 1 GiB body written to a file, against curl -o
//     (goal: at least 0.9 of curl's);
//  3. the same 1,000 GETs over one kept-alive TLS connection (goal: at most
//     curl's CPU);
//  4. CPU time of 200 GETs over TLS that each need a new connection (nginx
//     answers "Connection: close"), ours resuming sessions, against one curl
//     process doing the same (goal: at most curl's).
// Sizes can be made smaller for a quick look: PROBE_BENCH_GETS,
// PROBE_BENCH_BIG_MIB, PROBE_BENCH_NEW_CONNECTIONS. Each figure is the best
// of PROBE_BENCH_ROUNDS (3).
#include "check/body_sink.h"
#include "check/http_probe_client.h"
#include "local_nginx.h"
#include "net/network_thread.h"
#include "tests/support/tls_test_ca.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

using Clock = std::chrono::steady_clock;

double seconds(const timeval &t)
{
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

double cpuSeconds(const rusage &u)
{
    return seconds(u.ru_utime) + seconds(u.ru_stime);
}

double selfCpu()
{
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return cpuSeconds(u);
}

int envInt(const char *name, int fallback)
{
    const QByteArray value = qgetenv(name);
    bool ok = false;
    const int n = value.toInt(&ok);
    return ok && n > 0 ? n : fallback;
}

struct ChildRun
{
    double cpu = 0;
    double wall = 0;
};

// Runs curl with `args`; returns its own CPU time and the wall time.
ChildRun runCurl(const std::vector<std::string> &args)
{
    std::vector<char *> argv;
    argv.push_back(const_cast<char *>("curl"));
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    const auto start = Clock::now();
    pid_t pid = -1;
    if (::posix_spawnp(&pid, "curl", nullptr, nullptr, argv.data(), environ) != 0)
        throw std::runtime_error("cannot start curl");
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    ChildRun run;
    run.wall = std::chrono::duration<double>(Clock::now() - start).count();
    run.cpu = cpuSeconds(usage);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("curl failed");
    return run;
}

// Runs `count` downloads of `address` one after another, each into a fresh
// sink from `makeSink`, while the event loop turns as it does in the window.
void runProbes(HttpProbeClient &client, const QString &address, int count,
               const std::function<std::shared_ptr<BodySink>()> &makeSink)
{
    QEventLoop loop;
    QObject context;
    int left = count;
    QString failure;
    std::function<void()> next = [&] {
        client.get(address, makeSink(), &context, [&](ProbeResult result) {
            if (!result.ok) {
                failure = result.message;
                loop.quit();
            } else if (--left == 0) {
                loop.quit();
            } else {
                next();
            }
        });
    };
    next();
    loop.exec();
    if (!failure.isEmpty())
        throw std::runtime_error("probe failed: " + failure.toStdString());
}

void makeFile(const QString &path, qint64 size, bool random)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw std::runtime_error("cannot create " + path.toStdString());
    if (random) {
        QByteArray bytes(static_cast<qsizetype>(size), Qt::Uninitialized);
        for (qsizetype i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<char>((i * 2654435761u) >> 13);
        file.write(bytes);
    } else {
        // A sparse file: nginx sends zeros from the page cache, and the disk
        // is not filled by the source as well as by the copies.
        file.resize(size);
    }
    file.setPermissions(file.permissions() | QFileDevice::ReadOther | QFileDevice::ReadGroup);
}

// The CPU time of `count` probes of `address` against one curl process that
// fetches the same URL `count` times (its own connection and session reuse).
struct CpuFigures
{
    double ours = 1e9;
    double curl = 1e9;
};

CpuFigures compareCpu(HttpProbeClient &client, const QString &address, int count, int rounds, const QString &curlConfig,
                      const std::vector<std::string> &curlExtra,
                      const std::function<std::shared_ptr<BodySink>()> &makeSink)
{
    {
        QFile cfg(curlConfig);
        cfg.open(QIODevice::WriteOnly);
        for (int i = 0; i < count; ++i)
            cfg.write("url = \"" + address.toUtf8() + "\"\noutput = \"/dev/null\"\n");
    }
    runProbes(client, address, 10, makeSink); // warm up
    std::vector<std::string> curlArgs{"-s", "-S", "--fail", "-K", curlConfig.toStdString()};
    curlArgs.insert(curlArgs.end(), curlExtra.begin(), curlExtra.end());
    CpuFigures figures;
    for (int r = 0; r < rounds; ++r) {
        const double before = selfCpu();
        runProbes(client, address, count, makeSink);
        figures.ours = std::min(figures.ours, selfCpu() - before);
        figures.curl = std::min(figures.curl, runCurl(curlArgs).cpu);
    }
    return figures;
}

void printCpu(const char *title, int count, int rounds, const CpuFigures &figures)
{
    std::printf("%s (%d GETs, best of %d):\n", title, count, rounds);
    std::printf("  corvane  %8.1f ms  (%6.1f us per GET)\n", figures.ours * 1e3, figures.ours * 1e6 / count);
    std::printf("  curl     %8.1f ms  (%6.1f us per GET)\n", figures.curl * 1e3, figures.curl * 1e6 / count);
    std::printf("  CPU ratio corvane/curl: %.2f (goal: at most 1.00)\n", figures.ours / figures.curl);
}

void writeFile(const QString &path, const std::string &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes.data(), qint64(bytes.size())) != qint64(bytes.size()))
        throw std::runtime_error("cannot write " + path.toStdString());
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int gets = envInt("PROBE_BENCH_GETS", 1000);
    const int bigMiB = envInt("PROBE_BENCH_BIG_MIB", 1024);
    const int rounds = envInt("PROBE_BENCH_ROUNDS", 3);
    const int newConnections = envInt("PROBE_BENCH_NEW_CONNECTIONS", 200);
    try {
        QTemporaryDir work;
        if (!work.isValid())
            throw std::runtime_error("no temporary folder");
        const QDir dir(work.path());
        ::chmod(work.path().toLocal8Bit().constData(), 0755);
        dir.mkpath(QStringLiteral("www"));
        const QString www = dir.filePath(QStringLiteral("www"));
        makeFile(www + QStringLiteral("/small.bin"), 64 * 1024, true);
        makeFile(www + QStringLiteral("/big.bin"), qint64(bigMiB) * 1024 * 1024, false);
        dir.mkpath(QStringLiteral("www/close"));
        makeFile(www + QStringLiteral("/close/small.bin"), 64 * 1024, true);

        // A CA of our own that both clients trust, and nginx's certificate from it.
        TlsTestCa ca;
        const TlsTestCertificate certificate = ca.issue();
        const QString caFile = dir.filePath(QStringLiteral("ca.pem"));
        const QString chainFile = dir.filePath(QStringLiteral("server.pem"));
        const QString keyFile = dir.filePath(QStringLiteral("server.key"));
        writeFile(caFile, ca.caPem());
        writeFile(chainFile, certificate.chainPem);
        writeFile(keyFile, certificate.keyPem);
        ScopedTrustStore trust(caFile);

        LocalNginx nginx(www, work.path(), chainFile, keyFile);
        const QString host = QStringLiteral("127.0.0.1:%1").arg(nginx.port());
        const std::string smallUrl = "http://" + host.toStdString() + "/small.bin";
        const std::string bigUrl = "http://" + host.toStdString() + "/big.bin";

        NetworkThread network;
        // The big body is far past what a check may write to its scratch
        // file; the cap is raised so the figure is the client's throughput.
        ProbeLimits limits;
        limits.maxBody = std::uint64_t(bigMiB) * 1024 * 1024;
        HttpProbeClient client(network, limits);
        const int devNull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        const auto toDevNull = [devNull] { return std::make_shared<FileDescriptorSink>(devNull, "/dev/null"); };

        // 1. CPU per GET over one kept-alive connection.
        const QString curlConfig = dir.filePath(QStringLiteral("curl.cfg"));
        {
            QFile cfg(curlConfig);
            cfg.open(QIODevice::WriteOnly);
            for (int i = 0; i < gets; ++i)
                cfg.write(QByteArray("url = \"") + smallUrl.c_str() + "\"\noutput = \"/dev/null\"\n");
        }
        runProbes(client, QStringLiteral("http://") + host + QStringLiteral("/small.bin"), 10, toDevNull); // warm up
        double oursCpu = 1e9;
        double curlCpu = 1e9;
        for (int r = 0; r < rounds; ++r) {
            const double before = selfCpu();
            runProbes(client, QStringLiteral("http://") + host + QStringLiteral("/small.bin"), gets, toDevNull);
            oursCpu = std::min(oursCpu, selfCpu() - before);
            curlCpu = std::min(curlCpu, runCurl({"-s", "-S", "--fail", "-K", curlConfig.toStdString()}).cpu);
        }

        // 2. One big body into a file.
        const QString oursOut = dir.filePath(QStringLiteral("ours.bin"));
        const QString curlOut = dir.filePath(QStringLiteral("curl.bin"));
        const double bytes = double(bigMiB) * 1024 * 1024;
        double oursWall = 1e9;
        double curlWall = 1e9;
        for (int r = 0; r < rounds; ++r) {
            const int fd = ::open(oursOut.toLocal8Bit().constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            const auto start = Clock::now();
            runProbes(client, QStringLiteral("http://") + host + QStringLiteral("/big.bin"), 1,
                      [&] { return std::make_shared<FileDescriptorSink>(fd, oursOut); });
            oursWall = std::min(oursWall, std::chrono::duration<double>(Clock::now() - start).count());
            ::close(fd);
            if (QFileInfo(oursOut).size() != qint64(bytes))
                throw std::runtime_error("the probe's copy has the wrong size");
            QFile::remove(oursOut);

            curlWall = std::min(curlWall, runCurl({"-s", "-S", "--fail", "-o", curlOut.toStdString(), bigUrl}).wall);
            QFile::remove(curlOut);
        }

        // 3 and 4. The same over TLS, with curl trusting the same CA.
        const QString tlsHost = QStringLiteral("localhost:%1").arg(nginx.tlsPort());
        const std::vector<std::string> curlTrust{"--cacert", caFile.toStdString()};
        const CpuFigures keptTls = compareCpu(client, "https://" + tlsHost + "/small.bin", gets, rounds,
                                              dir.filePath(QStringLiteral("curl_tls.cfg")), curlTrust, toDevNull);
        const CpuFigures newTls = compareCpu(client, "https://" + tlsHost + "/close/small.bin", newConnections, rounds,
                                             dir.filePath(QStringLiteral("curl_close.cfg")), curlTrust, toDevNull);
        ::close(devNull);

        const double mib = 1024.0 * 1024.0;
        std::printf("CPU time of %d sequential GETs of 64 KiB over one connection (best of %d):\n", gets, rounds);
        std::printf("  corvane  %8.1f ms  (%6.1f us per GET)\n", oursCpu * 1e3, oursCpu * 1e6 / gets);
        std::printf("  curl     %8.1f ms  (%6.1f us per GET)\n", curlCpu * 1e3, curlCpu * 1e6 / gets);
        std::printf("  CPU ratio corvane/curl: %.2f (goal: at most 1.00)\n", oursCpu / curlCpu);
        std::printf("Throughput of one %d MiB body written to a file (best of %d):\n", bigMiB, rounds);
        std::printf("  corvane  %8.0f MiB/s\n", bytes / mib / oursWall);
        std::printf("  curl     %8.0f MiB/s\n", bytes / mib / curlWall);
        std::printf("  throughput ratio corvane/curl: %.2f (goal: at least 0.90)\n", curlWall / oursWall);
        printCpu("CPU time of sequential GETs of 64 KiB over one kept-alive TLS connection", gets, rounds, keptTls);
        printCpu("CPU time of GETs of 64 KiB over TLS, a new connection each (sessions resumed)", newConnections,
                 rounds, newTls);
        network.shutdown();
    } catch (const std::exception &e) {
        std::fprintf(stderr, "probe_benchmark: %s\n", e.what());
        return 1;
    }
    return 0;
}
