// Opening an address given on the command line, in the window against a real
// server: the folder listed, the password asked for when missing and never saved,
// a cancelled question and an address that is no address leaving the window
// disconnected, and ftps:// as implicit TLS.
#include "RealFtpServer.h"
#include "RealServerForm.h"
#include "RemoteFormFixture.h"
#include "TestCertificates.h"

#include "app/StatusBar.h"
#include "ftp/FTPClient.h"

#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTreeWidget>

namespace {

class LaunchTest : public RemoteFormTest {
protected:
    void SetUp() override
    {
        server = std::make_unique<RealFtpServer>(RealFtpServer::Pyftpdlib);
        if (!server->IsRunning())
            GTEST_SKIP() << server->ErrorText().toStdString();
        ASSERT_TRUE(QDir().mkpath(server->LocalPath("pub/my files")));
        WriteFile(server->LocalPath("pub/readme.txt"), "hello\n");
        WriteFile(server->LocalPath("pub/data.bin"), QByteArray(1000, 'x'));
        WriteFile(server->LocalPath("pub/my files/inner.txt"), "inner\n");
    }
    // A window whose host list holds `saved`, shown, its hosts file as written.
    void Open(const std::vector<THostEntry>& saved)
    {
        MakeForm(saved, server->Port());
        form->show();
        hostsBefore = ReadFile(form->HostsFile());
    }
    QString Address(const QString& userInfo, const QString& folder) const
    {
        return "ftp://" + userInfo + "127.0.0.1:" + QString::number(server->Port()) + '/' + folder;
    }
    bool ListingShown() const { return form->pgctlFTP->currentWidget() == form->tbshtListing; }
    // Closes the window as the user does; the hosts file is then as it was.
    void CloseAndExpectHostsUnchanged()
    {
        const QString hostsFile = form->HostsFile();
        ASSERT_TRUE(form->close());
        EXPECT_EQ(ReadFile(hostsFile), hostsBefore) << "nothing of the address is saved";
    }

    std::unique_ptr<RealFtpServer> server;
    QByteArray hostsBefore;
};

TEST_F(LaunchTest, AnAddressWithAFolderConnectsAndListsThatFolder)
{
    const struct {
        QString folder;
        QStringList entries;
    } cases[] = {
        {"pub", {"..", "data.bin", "my files", "readme.txt"}},
        {"pub/my%20files", {"..", "inner.txt"}},
        {"", {"pub"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder.toStdString());
        Open({});
        form->OpenAddress(Address("tester:s3cret@", c.folder));
        ASSERT_TRUE(form->FTPClient1->Connected) << Errors().join('\n').toStdString();
        EXPECT_TRUE(ListingShown());
        QStringList captions = RemoteCaptions();
        captions.sort();
        EXPECT_EQ(captions, c.entries);
        EXPECT_EQ(form->windowTitle(), "Ferrit - 127.0.0.1");
        EXPECT_TRUE(dialogs->Shown.empty()) << "no question, no error";
        EXPECT_FALSE(form->mmoStatus->toPlainText().contains("s3cret")) << "the password is shown nowhere";
        CloseAndExpectHostsUnchanged();
    }
}

TEST_F(LaunchTest, AMissingPasswordIsAskedForUsedAndNotSaved)
{
    Open({Host("someone", "else", "", "ftp.example.invalid")});
    dialogs->Passwords = {"s3cret"};
    form->OpenAddress(Address("tester@", "pub"));
    ASSERT_TRUE(form->FTPClient1->Connected) << Errors().join('\n').toStdString();
    EXPECT_EQ(dialogs->Texts("password"), QStringList{"Password for tester on 127.0.0.1:"});
    EXPECT_TRUE(ListingShown());
    EXPECT_TRUE(RemoteCaptions().contains("readme.txt"));
    EXPECT_EQ(form->lvSites->topLevelItemCount(), 1);
    CloseAndExpectHostsUnchanged();
}

TEST_F(LaunchTest, ACancelledPasswordConnectsNothingAndSaysSo)
{
    Open({});
    dialogs->Passwords = {std::nullopt};
    form->OpenAddress(Address("tester@", "pub"));
    EXPECT_FALSE(form->FTPClient1->Connected);
    const QString said = "Not connected: no password was given for tester on 127.0.0.1.";
    EXPECT_EQ(LogLines(), QStringList{said}) << "no \"Connecting...\"";
    EXPECT_EQ(form->StatusBar1->PanelText(1), said);
    EXPECT_EQ(form->windowTitle(), "Ferrit");
    EXPECT_TRUE(Errors().isEmpty());
}

TEST_F(LaunchTest, ASavedHostOfTheSameServerAndUserLendsItsPasswordAndSettings)
{
    QTemporaryDir local;
    THostEntry saved = Host("tester", "s3cret", "", "127.0.0.1");
    saved.Port = server->Port();
    saved.LocalDir = local.path();
    saved.Passive = false;
    saved.Security = TSecurity::PlainFtp;
    Open({saved, Host("tester", "wrong", "", "other.invalid")}); // in the list's order, as saved
    form->OpenAddress(Address("tester@", "pub")); // no password question: the script has none
    ASSERT_TRUE(form->FTPClient1->Connected) << Errors().join('\n').toStdString();
    EXPECT_TRUE(RemoteCaptions().contains("data.bin"));
    EXPECT_FALSE(form->FTPClient1->Passive);
    EXPECT_EQ(form->FTPClient1->Security, TSecurity::PlainFtp);
    ASSERT_EQ(form->lvSites->selectedItems().size(), 1);
    EXPECT_EQ(form->lvSites->selectedItems().first()->text(0), "127.0.0.1") << "the host it took is shown";
    EXPECT_EQ(form->SystemTreeView->Directory(), local.path());
    CloseAndExpectHostsUnchanged();
}

TEST_F(LaunchTest, AnAddressThatIsNoAddressIsShownAndTheWindowStaysDisconnected)
{
    const struct {
        QString address;
        QString says;
    } cases[] = {
        {"ftp://tester:s3cret@127.0.0.1:99999/pub",
         "The address \"ftp://tester:****@127.0.0.1:99999/pub\" cannot be opened: The port \"99999\" is not a "
         "number from 1 to 65535."},
        {"ftp://", "The address \"ftp://\" cannot be opened: The host name is missing."},
        {"sftp://host/", "The address \"sftp://host/\" cannot be opened: Only ftp:// and ftps:// addresses can be "
                         "used here, not sftp://."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address.toStdString());
        Open({});
        form->OpenAddress(c.address);
        EXPECT_FALSE(form->FTPClient1->Connected);
        ASSERT_EQ(dialogs->Shown.size(), 1u);
        EXPECT_EQ(dialogs->Shown[0].Kind, "error");
        EXPECT_EQ(dialogs->Shown[0].Title, "Error");
        EXPECT_EQ(dialogs->Shown[0].Text, c.says);
        EXPECT_EQ(sounds->Played, std::vector<TSound>{TSound::Error});
        EXPECT_EQ(LogLines(), QStringList{c.says});
        EXPECT_EQ(form->windowTitle(), "Ferrit");
        EXPECT_TRUE(form->pgctlFTP->currentWidget() == form->tbshtStatus);
        CloseAndExpectHostsUnchanged();
    }
}

class LaunchTlsTest : public RemoteFormTest {};

TEST_F(LaunchTlsTest, FtpsIsImplicitTls)
{
    TestCertificates certs;
    ASSERT_TRUE(certs.IsValid()) << certs.ErrorText().toStdString();
    RealFtpServer server(RealFtpServer::Vsftpd, {RealFtpServer::ImplicitTls, certs.CertFile(TestCertificates::Good),
                                                 certs.KeyFile(TestCertificates::Good)});
    if (!server.IsRunning())
        GTEST_SKIP() << server.ErrorText().toStdString();
    WriteFile(server.LocalPath("secret.txt"), "over TLS\n");
    MakeForm({}, server.Port());
    form->FTPClient1->TrustedCAFile = certs.CAFile();
    // No user: vsftpd's anonymous login.
    form->OpenAddress(QStringLiteral("ftps://127.0.0.1:%1/pub").arg(server.Port()));
    ASSERT_TRUE(form->FTPClient1->Connected) << Errors().join('\n').toStdString();
    EXPECT_EQ(form->FTPClient1->Security, TSecurity::ImplicitTls);
    EXPECT_EQ(form->windowTitle(), "Ferrit - 127.0.0.1 (TLS)");
    EXPECT_TRUE(RemoteCaptions().contains("secret.txt"));
    EXPECT_TRUE(LogLines().filter(QRegularExpression("^AUTH")).isEmpty()) << "TLS from the first byte";
}
} // namespace
