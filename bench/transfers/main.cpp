// 1 GiB through the main window's download and upload loops from vsftpd on loopback,
// for a host in passive mode and one in active mode, each against curl in the same
// mode on the same file and server in the same run (curl's default passive mode, and
// "-P 127.0.0.1"); best of several rounds: the machine is shared. Also the window's
// responsiveness and its memory above the start while the transfers run.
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
#include <optional>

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

// The best figures of one mode.
struct ModeFigures {
    double ferritDown = 1e9, curlDown = 1e9, ferritUp = 1e9, curlUp = 1e9, gapDown = 0, gapUp = 0;
    double rssAboveStartMiB = 0;
    bool identical = false, curlFailed = false;
    QStringList errors;
};

// A window on a host of the server in that mode, `rounds` rounds of download and
// upload against curl in the same mode. Which side goes first alternates: the first
// one meets the other's leftovers (dirty pages of the file just written, the
// server's last connection).
std::optional<ModeFigures> Measure(const RealFtpServer& server, const QString& source, bool passive, int rounds)
{
    const QString url = QStringLiteral("ftp://anonymous:bench@127.0.0.1:%1/pub/").arg(server.Port());
    const QStringList curlMode = passive ? QStringList() : QStringList{"-P", "127.0.0.1"};
    QTemporaryDir dir, local;
    TAnswerYes* dialogs = nullptr;
    auto form = MainWindowFor(server, dir, server.RemoteDir().mid(1), local.path(), dialogs, passive);
    UserClick(*form, form->sbtnConnect);
    if (!QTest::qWaitFor([&] { return form->SystemTreeView->Directory() == local.path(); }, 5000)) {
        std::fprintf(stderr, "the folder tree did not reach %s; %s\n", qPrintable(local.path()),
                     qPrintable(dialogs->Errors.join('\n')));
        return std::nullopt;
    }
    const QString fetched = QDir(local.path()).filePath("big.bin");
    const QString upload = QDir(local.path()).filePath("up.bin");
    const qint64 rssAtStart = ProcStatusKiB("VmRSS:");

    ModeFigures f;
    qint64 peakRss = 0;
    const auto curl = [&](const QStringList& args) {
        const double wall = TimedCurl(curlMode + args);
        f.curlFailed = f.curlFailed || wall < 0;
        return wall < 0 ? 1e9 : wall;
    };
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
            f.ferritDown = std::min(f.ferritDown, Timed([&] { UserTransfer(*form, form->sbtnDownload); }));
            f.gapDown = std::max(f.gapDown, monitor.LongestGapMs());
            peakRss = std::max(peakRss, monitor.PeakRssKiB());
        };
        const auto curlDownload = [&] {
            f.curlDown = std::min(f.curlDown, curl({url + "big.bin", "-o", fetched + ".curl"}));
            QFile::remove(fetched + ".curl");
        };
        inTurn(ferritDownload, curlDownload);

        QFile::remove(upload);
        QFile::rename(fetched, upload);
        const auto ferritUpload = [&] {
            QFile::remove(server.LocalPath("up.bin"));
            SelectLocal(*form, "up.bin");
            TResponsiveness monitor;
            f.ferritUp = std::min(f.ferritUp, Timed([&] { UserTransfer(*form, form->sbtnUpload); }));
            f.gapUp = std::max(f.gapUp, monitor.LongestGapMs());
            peakRss = std::max(peakRss, monitor.PeakRssKiB());
        };
        const auto curlUpload = [&] {
            QFile::remove(server.LocalPath("up-curl.bin"));
            f.curlUp = std::min(f.curlUp, curl({"-T", upload, url + "up-curl.bin"}));
        };
        inTurn(ferritUpload, curlUpload);
        QFile::rename(upload, fetched);
    }
    f.identical = Sha256Of(fetched) == Sha256Of(source) && Sha256Of(server.LocalPath("up.bin")) == Sha256Of(source);
    f.rssAboveStartMiB = (peakRss - rssAtStart) / 1024.0;
    f.errors = dialogs->Errors;
    QFile::remove(fetched);
    return f;
}

void Report(const char* mode, const ModeFigures& f)
{
    const double mib = FileSize / double(1 << 20);
    const auto name = [&](const char* what) { return QStringLiteral("%1_%2").arg(mode, what).toUtf8(); };
    Figure(name("download_ferrit_window_MiB_per_s").constData(), mib / f.ferritDown);
    Figure(name("download_curl_MiB_per_s").constData(), mib / f.curlDown);
    Figure(name("download_ratio_ferrit_to_curl").constData(), f.curlDown / f.ferritDown, "%.2f");
    Figure(name("upload_ferrit_window_MiB_per_s").constData(), mib / f.ferritUp);
    Figure(name("upload_curl_MiB_per_s").constData(), mib / f.curlUp);
    Figure(name("upload_ratio_ferrit_to_curl").constData(), f.curlUp / f.ferritUp, "%.2f");
    Figure(name("longest_timer_gap_download_ms").constData(), f.gapDown);
    Figure(name("longest_timer_gap_upload_ms").constData(), f.gapUp);
    Figure(name("peak_rss_above_start_MiB").constData(), f.rssAboveStartMiB);
    Figure(name("files_identical").constData(), f.identical ? 1 : 0, "%.0f");
    Figure(name("errors").constData(), f.errors.size() + (f.curlFailed ? 1 : 0), "%.0f");
    for (const QString& error : f.errors)
        std::fprintf(stderr, "%s: error: %s\n", mode, qPrintable(error));
    if (f.curlFailed)
        std::fprintf(stderr, "%s: curl failed\n", mode);
}

} // namespace

int main(int argc, char** argv)
{
    TApplication app(argc, argv);
    // The server's folder is on tmpfs unless BENCH_SERVER_PARENT names another:
    // on ext4 vsftpd's close of a 1 GiB upload (it truncates the new file first)
    // holds its next reply 0.2 to 0.4 s, and with the server's write-back that
    // measures the server's disk more than either client.
    const QString serverParent = BenchServerParent();
    const auto server = StartVsftpd(serverParent);
    if (!server)
        return 1;
    const QString source = server->LocalPath("big.bin");
    WriteRandomFile(source, FileSize);
    const int rounds = qEnvironmentVariableIsSet("BENCH_ROUNDS") ? qEnvironmentVariableIntValue("BENCH_ROUNDS") : 4;

    std::printf("server_folder: %s\n", qPrintable(server->LocalDir()));
    bool ok = true;
    for (const bool passive : {true, false}) {
        const char* mode = passive ? "passive" : "active";
        const std::optional<ModeFigures> figures = Measure(*server, source, passive, rounds);
        if (!figures) {
            ok = false;
            continue;
        }
        Report(mode, *figures);
        ok = ok && figures->identical && figures->errors.isEmpty() && !figures->curlFailed;
    }
    return ok ? 0 : 1;
}
