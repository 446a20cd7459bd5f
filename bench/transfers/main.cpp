// 1 GiB through the main window's download and upload loops from vsftpd on loopback,
// against curl in active mode on the same file and server in the same run (best of
// several rounds: the machine is shared). Also the window's responsiveness and its
// memory above the start while the transfers run.
#include "app/Application.h"
#include "bench/MainWindowBench.h"

#include "app/RemoteListModel.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QItemSelectionModel>
#include <QRandomGenerator>
#include <QTest>
#include <QTreeView>

namespace {

constexpr qint64 FileSize = qint64(1) << 30;

void SelectRemote(TMainForm& form, const QString& caption)
{
    TRemoteListModel* model = form.RemoteFiles();
    model->Flush();
    form.lvRemoteFiles->selectionModel()->clearSelection();
    for (int row = 0; row < model->Count(); ++row)
        if (model->Entry(row).Caption == caption)
            form.lvRemoteFiles->selectionModel()->select(model->index(row, 0),
                                                        QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

void SelectLocal(TMainForm& form, const QString& caption)
{
    form.SystemListView->Repopulate();
    for (int row = 0; row < form.SystemListView->ItemCount(); ++row)
        form.SystemListView->SetItemSelected(row, form.SystemListView->ItemCaption(row) == caption);
}

} // namespace

int main(int argc, char** argv)
{
    TApplication app(argc, argv);
    // The server's folder is on tmpfs unless BENCH_SERVER_PARENT names another:
    // on ext4 vsftpd's close of a 1 GiB upload (it truncates the new file first)
    // holds its next reply 0.2 to 0.4 s, and with the server's write-back that
    // measures the server's disk more than either client.
    const QString serverParent = qEnvironmentVariableIsSet("BENCH_SERVER_PARENT")
                                     ? qEnvironmentVariable("BENCH_SERVER_PARENT")
                                     : QStringLiteral("/dev/shm");
    const auto server = StartVsftpd(serverParent);
    if (!server)
        return 1;
    const QString source = server->LocalPath("big.bin");
    WriteRandomFile(source, FileSize);
    const QString url = QStringLiteral("ftp://anonymous:bench@127.0.0.1:%1/pub/").arg(server->Port());

    QTemporaryDir dir, local;
    TAnswerYes* dialogs = nullptr;
    auto form = MainWindowFor(*server, dir, server->RemoteDir().mid(1), local.path(), dialogs);
    UserClick(*form, form->sbtnConnect);
    UserClick(*form, form->sbtnBinary);
    if (!QTest::qWaitFor([&] { return form->SystemTreeView->Directory() == local.path(); }, 5000)) {
        std::fprintf(stderr, "the folder tree did not reach %s\n", qPrintable(local.path()));
        return 1;
    }
    const QString fetched = QDir(local.path()).filePath("big.bin");
    const QString upload = QDir(local.path()).filePath("up.bin");
    const qint64 rssAtStart = ProcStatusKiB("VmRSS:");

    double ferritDown = 1e9, curlDown = 1e9, ferritUp = 1e9, curlUp = 1e9, gapDown = 0, gapUp = 0;
    qint64 peakRss = 0;
    const int rounds = qEnvironmentVariableIsSet("BENCH_ROUNDS") ? qEnvironmentVariableIntValue("BENCH_ROUNDS") : 4;
    // Which side goes first alternates: the first one meets the other's leftovers
    // (dirty pages of the file just written, the server's last connection).
    for (int round = 0; round < rounds; ++round) {
        const bool ferritFirst = round % 2 == 0;
        const auto inTurn = [&](const auto& ferrit, const auto& curl) {
            if (ferritFirst) {
                ferrit();
                curl();
            } else {
                curl();
                ferrit();
            }
        };
        const auto ferritDownload = [&] {
            QFile::remove(fetched);
            SelectRemote(*form, "big.bin");
            TResponsiveness monitor;
            ferritDown = std::min(ferritDown, Timed([&] { UserClick(*form, form->sbtnDownload); }));
            gapDown = std::max(gapDown, monitor.LongestGapMs());
            peakRss = std::max(peakRss, monitor.PeakRssKiB());
        };
        const auto curlDownload = [&] {
            curlDown = std::min(curlDown, TimedCurl({"-P", "127.0.0.1", url + "big.bin", "-o", fetched + ".curl"}));
            QFile::remove(fetched + ".curl");
        };
        inTurn(ferritDownload, curlDownload);

        QFile::remove(upload);
        QFile::rename(fetched, upload);
        const auto ferritUpload = [&] {
            QFile::remove(server->LocalPath("up.bin"));
            SelectLocal(*form, "up.bin");
            TResponsiveness monitor;
            ferritUp = std::min(ferritUp, Timed([&] { UserClick(*form, form->sbtnUpload); }));
            gapUp = std::max(gapUp, monitor.LongestGapMs());
            peakRss = std::max(peakRss, monitor.PeakRssKiB());
        };
        const auto curlUpload = [&] {
            QFile::remove(server->LocalPath("up-curl.bin"));
            curlUp = std::min(curlUp, TimedCurl({"-P", "127.0.0.1", "-T", upload, url + "up-curl.bin"}));
        };
        inTurn(ferritUpload, curlUpload);
        QFile::rename(upload, fetched);
    }
    const bool identical = Sha256Of(fetched) == Sha256Of(source) && Sha256Of(server->LocalPath("up.bin")) == Sha256Of(source);

    const double mib = FileSize / double(1 << 20);
    std::printf("server_folder: %s\n", qPrintable(server->LocalDir()));
    Figure("download_ferrit_window_MiB_per_s", mib / ferritDown);
    Figure("download_curl_MiB_per_s", mib / curlDown);
    Figure("download_ratio_ferrit_to_curl", curlDown / ferritDown, "%.2f");
    Figure("upload_ferrit_window_MiB_per_s", mib / ferritUp);
    Figure("upload_curl_MiB_per_s", mib / curlUp);
    Figure("upload_ratio_ferrit_to_curl", curlUp / ferritUp, "%.2f");
    Figure("longest_timer_gap_ms", std::max(gapDown, gapUp));
    Figure("longest_timer_gap_download_ms", gapDown);
    Figure("longest_timer_gap_upload_ms", gapUp);
    Figure("peak_rss_above_start_MiB", (peakRss - rssAtStart) / 1024.0);
    Figure("files_identical", identical ? 1 : 0, "%.0f");
    Figure("errors", dialogs->Errors.size(), "%.0f");
    for (const QString& error : dialogs->Errors)
        std::fprintf(stderr, "error: %s\n", qPrintable(error));
    QFile::remove(fetched);
    return identical && dialogs->Errors.isEmpty() ? 0 : 1;
}
