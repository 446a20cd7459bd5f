// The program's command line, run as a user runs it: the real executable, without
// a display, so --help and --version must not need one.
#include "app/AppInfo.h"
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {
struct TRun {
    int ExitCode = -1;
    QString Out;
    QString Err;
};

QProcessEnvironment WithoutDisplay(const QString& home)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(QString::fromLatin1(name));
    environment.insert("HOME", home);
    environment.insert("XDG_CONFIG_HOME", home + "/.config");
    return environment;
}

TRun RunFerrit(const QStringList& arguments, const QProcessEnvironment& environment)
{
    QProcess ferrit;
    ferrit.setProcessEnvironment(environment);
    ferrit.start(QStringLiteral(FERRIT_EXECUTABLE), arguments);
    if (!ferrit.waitForFinished(10000)) {
        ferrit.kill();
        ferrit.waitForFinished();
        ADD_FAILURE() << "still running: " << arguments.join(' ').toStdString();
    }
    return {ferrit.exitStatus() == QProcess::NormalExit ? ferrit.exitCode() : -1,
            QString::fromLocal8Bit(ferrit.readAllStandardOutput()), QString::fromLocal8Bit(ferrit.readAllStandardError())};
}

TEST(CommandLineTest, HelpVersionAndErrorsNeedNoDisplay)
{
    const struct {
        QStringList arguments;
        int exitCode;
        QString out; // contained in standard output
        QString err; // contained in standard error
    } cases[] = {
        {{"--help"}, 0, "ftp://[user[:password]@]host[:port][/folder]", ""},
        {{"-h"}, 0, "[address]", ""},
        {{"--version"}, 0, "Ferrit " + ProgramVersion() + "\n", ""},
        // Qt's own options pass, for the application object to take.
        {{"-platform", "offscreen", "-style", "fusion", "--version"}, 0, "Ferrit " + ProgramVersion(), ""},
        {{"--bogus"}, 1, "", "Ferrit: Unknown option 'bogus'."},
        {{"-x", "ftp://host"}, 1, "", "Ferrit: Unknown option 'x'."},
        {{"ftp://a", "ftp://b"}, 1, "", "Ferrit: Only one address can be opened; 2 were given."},
    };
    QTemporaryDir home;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        const TRun run = RunFerrit(c.arguments, WithoutDisplay(home.path()));
        EXPECT_EQ(run.ExitCode, c.exitCode) << run.Err.toStdString();
        EXPECT_TRUE(run.Out.contains(c.out)) << run.Out.toStdString();
        EXPECT_TRUE(run.Err.contains(c.err)) << run.Err.toStdString();
        if (c.exitCode == 0) {
            EXPECT_EQ(run.Err, "");
        }
    }
}

// The window then says it too, and stays up; here only the first words matter.
TEST(CommandLineTest, AnAddressThatIsNoAddressIsSaidOnStandardErrorWithThePasswordMasked)
{
    QTemporaryDir home;
    QProcessEnvironment environment = WithoutDisplay(home.path());
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    QProcess ferrit;
    ferrit.setProcessEnvironment(environment);
    ferrit.start(QStringLiteral(FERRIT_EXECUTABLE), {"ftp://joe:secret@host:99999/pub"});
    QByteArray err;
    for (int i = 0; i < 100 && !err.contains('\n'); ++i) {
        ferrit.waitForReadyRead(100);
        err += ferrit.readAllStandardError();
    }
    ferrit.kill();
    ferrit.waitForFinished();
    EXPECT_TRUE(err.startsWith("Ferrit: The address \"ftp://joe:****@host:99999/pub\" cannot be opened: The port "
                               "\"99999\" is not a number from 1 to 65535.\n"))
        << err.toStdString();
}
} // namespace
