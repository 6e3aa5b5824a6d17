#pragma once
// ReferenceHosts: the hosts whose silence tells that this computer, not the
// server, is cut off. The setting is up to five `host:port` entries,
// separated by commas ("1.1.1.1:53, 9.9.9.9:53"); an IPv6 address goes in
// brackets ("[2606:4700:4700::1111]:53"). Empty means the rule is off.
//
// Reading it does no I/O: names are looked up when they are probed.
#include <QList>
#include <QString>
#include <QStringList>

namespace corvane {

// More would make a failing check wait on more connections for nothing:
// two or three independent hosts already tell a cut-off computer.
inline constexpr int kMaxReferenceHosts = 5;

struct ReferenceHost
{
    // An IPv4 address, an IPv6 address (without its brackets) or a name.
    QString host;
    quint16 port = 0;

    bool operator==(const ReferenceHost &) const = default;
};

struct ReferenceHostList
{
    // The usable entries, in the order written, at most kMaxReferenceHosts.
    QList<ReferenceHost> hosts;
    // One message per entry left out, for the user.
    QStringList problems;
};

ReferenceHostList parseReferenceHosts(const QString &setting);

} // namespace corvane
