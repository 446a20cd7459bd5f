// Lists a folder of 100,000 files through TFTPClient (OnListItem, ParseList on)
// from vsftpd on loopback, and the same listing with curl in the same run.
#include "RealFtpServer.h"
#include "bench/ftp/BenchUtil.h"
#include "ftp/FTPClient.h"

#include <QCoreApplication>
#include <QDir>
#include <algorithm>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int Entries = 100000;

void CreateFiles(const QString& folder)
{
    QDir().mkpath(folder);
    for (int i = 0; i < Entries; ++i) {
        const QByteArray name = QFile::encodeName(folder + QStringLiteral("/file-%1.dat").arg(i, 6, 10, QChar(u'0')));
        ::close(::open(name.constData(), O_CREAT | O_WRONLY, 0644));
    }
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const auto server = StartVsftpd();
    if (!server)
        return 1;
    CreateFiles(server->LocalPath("many"));
    const QString url = QStringLiteral("ftp://anonymous:bench@127.0.0.1:%1/pub/many/").arg(server->Port());

    TFTPClient client;
    client.Host = "127.0.0.1";
    client.Port = server->Port();
    client.UserID = server->User();
    client.Password = server->Password();
    client.ParseList = true;
    qint64 lines = 0;
    client.OnListItem = [&lines](const QString&) { ++lines; };
    client.Connect();
    client.DoCommand("CWD /pub/many");

    double ferrit = 1e9, curl = 1e9;
    qint64 parsed = 0;
    for (int round = 0; round < 3; ++round) {
        lines = 0;
        ferrit = std::min(ferrit, Timed([&] { client.List(); }));
        parsed = client.FTPDirectoryList()->Names.size();
        curl = std::min(curl, TimedCurl({"-P", "127.0.0.1", url, "-o", "/dev/null"}));
    }
    client.Disconnect();

    Figure("listing_lines", double(lines), "%.0f");
    Figure("listing_entries_parsed", double(parsed), "%.0f");
    Figure("listing_ferrit_lines_per_s", lines / ferrit, "%.0f");
    Figure("listing_curl_lines_per_s", lines / curl, "%.0f");
    Figure("listing_ratio_ferrit_to_curl", curl / ferrit, "%.2f");
    return parsed == Entries && curl > 0 ? 0 : 1;
}
