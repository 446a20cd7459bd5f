// Downloads and uploads 1 GiB over explicit TLS ("AUTH TLS", every data
// connection in TLS, passive mode) through TFTPClient from vsftpd on loopback,
// and the same file with "curl --ssl-reqd" from the same server in the same
// run. Best of several rounds (the machine is shared, so single runs vary),
// the first client alternating. The server refuses active mode, so both
// clients are sure to connect passively.
#include "RealFtpServer.h"
#include "TestCertificates.h"
#include "bench/ftp/BenchUtil.h"
#include "ftp/FTPClient.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <array>
#include <functional>

namespace {

constexpr qint64 FileSize = qint64(1) << 30;

struct Contender {
    const char* name;
    int who; // whose CPU time the transfer spends: RUSAGE_SELF or RUSAGE_CHILDREN (curl)
    std::function<double()> download, upload; // wall seconds, negative on failure
    Best down, up;
};

// A transfer's wall time, or -1 when it did not leave a whole file at path:
// a short file must not pass for a fast one.
double Checked(double wall, const QString& path)
{
    if (wall >= 0 && QFileInfo(path).size() == FileSize)
        return wall;
    std::fprintf(stderr, "transfer failed or incomplete: %s\n", qPrintable(path));
    return -1;
}

void Report(const char* direction, const Best& ferrit, const Best& curl)
{
    const double mib = FileSize / double(1 << 20);
    const double gib = FileSize / double(1 << 30);
    const auto name = [&](const char* what) { return QStringLiteral("%1_%2").arg(direction, what).toUtf8(); };
    Figure(name("ferrit_MiB_per_s").constData(), mib / ferrit.wall);
    Figure(name("curl_MiB_per_s").constData(), mib / curl.wall);
    Figure(name("ratio_ferrit_to_curl").constData(), curl.wall / ferrit.wall, "%.2f");
    Figure(name("ferrit_cpu_s_per_GiB").constData(), ferrit.cpu / gib, "%.2f");
    Figure(name("curl_cpu_s_per_GiB").constData(), curl.cpu / gib, "%.2f");
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const qint64 rssAtStart = ProcStatusKiB("VmRSS:");
    const TestCertificates certs;
    if (!certs.IsValid()) {
        std::fprintf(stderr, "certificates: %s\n", qPrintable(certs.ErrorText()));
        return 1;
    }
    // On tmpfs unless BENCH_SERVER_PARENT names another folder: on ext4 the
    // server's close of a 1 GiB upload and its write-back weigh more than
    // either client (see bench/transfers).
    const QString serverParent = BenchServerParent();
    const auto server = StartVsftpd(serverParent,
                                    {RealFtpServer::ExplicitTls, certs.CertFile(TestCertificates::Good),
                                     certs.KeyFile(TestCertificates::Good)},
                                    RealFtpServer::PassiveOnly);
    if (!server)
        return 1;
    const QString source = server->LocalPath("big.bin");
    WriteRandomFile(source, FileSize);
    const QString url = QStringLiteral("ftp://anonymous:bench@127.0.0.1:%1/pub/").arg(server->Port());
    const QString local = server->LocalPath("../../fetched.bin"); // outside the server's tree
    const QString localCurl = local + ".curl";
    const QStringList curlTls{"--ssl-reqd", "--cacert", certs.CAFile()};

    TFTPClient client;
    AimAt(client, *server);
    client.Security = TSecurity::RequireTls;
    client.TrustedCAFile = certs.CAFile();
    client.Passive = true;
    try {
        client.Connect();
        client.DoCommand("CWD /pub");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "connect: %s\n", e.what());
        return 1;
    }
    std::printf("ferrit_tls: %s\n", qPrintable(client.TlsDescription()));

    // A failed transfer counts as failed and the rounds go on, so that the
    // report still says which one it was.
    const auto ferritTransfer = [&](const std::function<void()>& transfer, const QString& result) {
        try {
            return Checked(Timed(transfer), result);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "ferrit: %s\n", e.what());
            return -1.0;
        }
    };
    Contender ferrit{"ferrit", RUSAGE_SELF,
                     [&] { return ferritTransfer([&] { client.Download("big.bin", local); }, local); },
                     [&] {
                         return ferritTransfer([&] { client.Upload(local, "up-ferrit.bin"); },
                                               server->LocalPath("up-ferrit.bin"));
                     },
                     {}, {}};
    Contender curl{"curl", RUSAGE_CHILDREN,
                   [&] { return Checked(TimedCurl(curlTls + QStringList{url + "big.bin", "-o", localCurl}), localCurl); },
                   // Every upload sends Ferrit's last download: the check below covers both directions.
                   [&] {
                       return Checked(TimedCurl(curlTls + QStringList{"-T", local, url + "up-curl.bin"}),
                                      server->LocalPath("up-curl.bin"));
                   },
                   {}, {}};

    const int rounds = qEnvironmentVariableIsSet("BENCH_ROUNDS") ? qEnvironmentVariableIntValue("BENCH_ROUNDS") : 4;
    const bool peakReset = ResetPeakRss();
    const qint64 rssBeforeTransfers = ProcStatusKiB("VmRSS:");
    qint64 rssAfterFirstRound = 0;
    for (int round = 0; round < rounds; ++round) {
        for (Contender* c : round % 2 == 0 ? std::array{&ferrit, &curl} : std::array{&curl, &ferrit}) {
            Measure(c->down, c->download, c->who);
            Measure(c->up, c->upload, c->who);
            // Each transfer on stderr: the best alone hides a run whose every round was slow.
            std::fprintf(stderr, "round %d %s: download %.2f s (CPU %.2f s), upload %.2f s (CPU %.2f s)\n", round + 1,
                         c->name, c->down.last, c->down.lastCpu, c->up.last, c->up.lastCpu);
        }
        if (round == 0)
            rssAfterFirstRound = ProcStatusKiB("VmRSS:");
    }
    const qint64 rssAtEnd = ProcStatusKiB("VmRSS:");
    const qint64 peakOfTransfers = ProcStatusKiB("VmHWM:");
    const QByteArray expected = Sha256Of(source);
    const bool identical = Sha256Of(local) == expected && Sha256Of(server->LocalPath("up-ferrit.bin")) == expected
                           && Sha256Of(localCurl) == expected && Sha256Of(server->LocalPath("up-curl.bin")) == expected;
    client.Disconnect();
    QFile::remove(local);
    QFile::remove(localCurl);

    Report("download", ferrit.down, curl.down);
    Report("upload", ferrit.up, curl.up);
    if (peakReset)
        Figure("peak_rss_above_transfers_start_MiB", (peakOfTransfers - rssBeforeTransfers) / 1024.0);
    Figure("rss_above_start_MiB", (rssAtEnd - rssAtStart) / 1024.0);
    Figure("rss_growth_after_first_round_MiB", (rssAtEnd - rssAfterFirstRound) / 1024.0);
    Figure("files_identical", identical ? 1 : 0, "%.0f");
    const bool failed = ferrit.down.failed || ferrit.up.failed || curl.down.failed || curl.up.failed;
    Figure("failed_transfers", failed ? 1 : 0, "%.0f");
    return identical && !failed ? 0 : 1;
}
