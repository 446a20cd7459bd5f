// Downloads and uploads 1 GiB through TFTPClient from vsftpd on loopback, in
// passive and in active mode, and the same file with curl in the same modes
// in the same run: curl's default (passive, no -P) and "-P 127.0.0.1". Best of
// several rounds (the machine is shared, so single runs vary), the order of
// the four contenders turning with each round so that none always meets the
// leftovers of the same one.
#include "RealFtpServer.h"
#include "bench/ftp/BenchUtil.h"
#include "ftp/FTPClient.h"

#include <QCoreApplication>
#include <algorithm>
#include <functional>

namespace {

constexpr qint64 FileSize = qint64(1) << 30;

struct Contender {
    const char* name; // "ferrit" or "curl"
    bool passive;
    std::function<double()> download, upload; // wall seconds, negative on failure
    Best down, up;
};

void Report(const char* direction, const char* mode, const Best& ferrit, const Best& curl)
{
    const double mib = FileSize / double(1 << 20);
    const auto name = [&](const char* what) { return QStringLiteral("%1_%2_%3").arg(direction, mode, what).toUtf8(); };
    Figure(name("ferrit_MiB_per_s").constData(), mib / ferrit.wall);
    Figure(name("curl_MiB_per_s").constData(), mib / curl.wall);
    Figure(name("ratio_ferrit_to_curl").constData(), curl.wall / ferrit.wall, "%.2f");
    Figure(name("ferrit_cpu_s").constData(), ferrit.cpu, "%.2f");
    Figure(name("curl_cpu_s").constData(), curl.cpu, "%.2f");
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const qint64 rssAtStart = ProcStatusKiB("VmRSS:");
    const auto server = StartVsftpd();
    if (!server)
        return 1;
    const QString source = server->LocalPath("big.bin");
    WriteRandomFile(source, FileSize);
    const QString url = QStringLiteral("ftp://anonymous:bench@127.0.0.1:%1/pub/").arg(server->Port());
    const QString local = server->LocalPath("../../fetched.bin"); // outside the server's tree

    TFTPClient client;
    AimAt(client, *server);
    client.Connect();
    client.DoCommand("CWD /pub");

    const auto ferrit = [&](bool passive) {
        const QString uploaded = passive ? "up-ferrit-passive.bin" : "up-ferrit-active.bin";
        return Contender{"ferrit", passive,
                         [&, passive] {
                             client.Passive = passive;
                             return Timed([&] { client.Download("big.bin", local); });
                         },
                         [&, passive, uploaded] {
                             client.Passive = passive;
                             return Timed([&] { client.Upload(local, uploaded); });
                         },
                         {}, {}};
    };
    const auto curl = [&](bool passive) {
        const QStringList mode = passive ? QStringList() : QStringList{"-P", "127.0.0.1"};
        return Contender{"curl", passive, [=] { return TimedCurl(mode + QStringList{url + "big.bin", "-o", local + ".curl"}); },
                         [=] { return TimedCurl(mode + QStringList{"-T", local, url + "up-curl.bin"}); }, {}, {}};
    };
    Contender contenders[] = {ferrit(true), curl(true), ferrit(false), curl(false)};
    constexpr int count = std::size(contenders);

    const int rounds = qEnvironmentVariableIsSet("BENCH_ROUNDS") ? qEnvironmentVariableIntValue("BENCH_ROUNDS") : 4;
    for (int round = 0; round < rounds; ++round)
        for (int i = 0; i < count; ++i) {
            Contender& c = contenders[(i + round) % count];
            const int who = qstrcmp(c.name, "curl") == 0 ? RUSAGE_CHILDREN : RUSAGE_SELF;
            Measure(c.down, c.download, who);
            // Every upload sends Ferrit's last download: the check below covers both directions.
            Measure(c.up, c.upload, who);
        }
    const QByteArray expected = Sha256Of(source);
    const bool identical = Sha256Of(local) == expected
                           && Sha256Of(server->LocalPath("up-ferrit-passive.bin")) == expected
                           && Sha256Of(server->LocalPath("up-ferrit-active.bin")) == expected;
    client.Disconnect();
    QFile::remove(local);
    QFile::remove(local + ".curl");

    const Contender &ferritPassive = contenders[0], &curlPassive = contenders[1];
    const Contender &ferritActive = contenders[2], &curlActive = contenders[3];
    Report("download", "passive", ferritPassive.down, curlPassive.down);
    Report("upload", "passive", ferritPassive.up, curlPassive.up);
    Report("download", "active", ferritActive.down, curlActive.down);
    Report("upload", "active", ferritActive.up, curlActive.up);
    Figure("peak_rss_above_start_MiB", (ProcStatusKiB("VmHWM:") - rssAtStart) / 1024.0);
    Figure("files_identical", identical ? 1 : 0, "%.0f");
    bool failed = false;
    for (const Contender& c : contenders)
        failed = failed || c.down.failed || c.up.failed;
    Figure("failed_transfers", failed ? 1 : 0, "%.0f");
    return identical && !failed ? 0 : 1;
}
