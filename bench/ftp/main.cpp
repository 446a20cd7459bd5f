// Downloads and uploads 1 GiB through TFTPClient from vsftpd on loopback, and
// the same file with curl in active mode in the same run, best of four rounds
// (the machine is shared, so single runs vary).
#include "RealFtpServer.h"
#include "bench/ftp/BenchUtil.h"
#include "ftp/FTPClient.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QRandomGenerator>
#include <algorithm>

namespace {

constexpr qint64 FileSize = qint64(1) << 30;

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
    client.Host = "127.0.0.1";
    client.Port = server->Port();
    client.UserID = server->User();
    client.Password = server->Password();
    client.Connect();
    client.DoCommand("CWD /pub");
    client.DoCommand("TYPE I");

    // Wall time depends on what else the machine runs; CPU time per transfer does not.
    struct Best {
        double wall = 1e9, cpu = 1e9;
        bool failed = false;
        void Take(double w, double c)
        {
            failed = failed || w < 0;
            wall = std::min(wall, w), cpu = std::min(cpu, c);
        }
    } ferritDown, curlDown, ferritUp, curlUp;
    const auto ferrit = [](Best& best, auto transfer) {
        const double cpu = CpuSeconds();
        const double wall = Timed(transfer);
        best.Take(wall, CpuSeconds() - cpu);
    };
    const auto curl = [](Best& best, const QStringList& args) {
        const double cpu = CpuSeconds(RUSAGE_CHILDREN);
        const double wall = TimedCurl(args);
        best.Take(wall, CpuSeconds(RUSAGE_CHILDREN) - cpu);
    };
    for (int round = 0; round < 4; ++round) {
        ferrit(ferritDown, [&] { client.Download("big.bin", local); });
        curl(curlDown, {"-P", "127.0.0.1", url + "big.bin", "-o", local + ".curl"});
        ferrit(ferritUp, [&] { client.Upload(local, "up-ferrit.bin"); });
        curl(curlUp, {"-P", "127.0.0.1", "-T", local, url + "up-curl.bin"});
    }
    const bool identical = Sha256Of(local) == Sha256Of(source)
                           && Sha256Of(server->LocalPath("up-ferrit.bin")) == Sha256Of(source);
    client.Disconnect();
    QFile::remove(local);
    QFile::remove(local + ".curl");

    const double mib = FileSize / double(1 << 20);
    Figure("download_ferrit_MiB_per_s", mib / ferritDown.wall);
    Figure("download_curl_MiB_per_s", mib / curlDown.wall);
    Figure("download_ratio_ferrit_to_curl", curlDown.wall / ferritDown.wall, "%.2f");
    Figure("download_ferrit_cpu_s", ferritDown.cpu, "%.2f");
    Figure("download_curl_cpu_s", curlDown.cpu, "%.2f");
    Figure("upload_ferrit_MiB_per_s", mib / ferritUp.wall);
    Figure("upload_curl_MiB_per_s", mib / curlUp.wall);
    Figure("upload_ratio_ferrit_to_curl", curlUp.wall / ferritUp.wall, "%.2f");
    Figure("upload_ferrit_cpu_s", ferritUp.cpu, "%.2f");
    Figure("upload_curl_cpu_s", curlUp.cpu, "%.2f");
    Figure("peak_rss_above_start_MiB", (ProcStatusKiB("VmHWM:") - rssAtStart) / 1024.0);
    Figure("files_identical", identical ? 1 : 0, "%.0f");
    return identical && !curlDown.failed && !curlUp.failed ? 0 : 1;
}
