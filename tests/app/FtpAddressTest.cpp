#include "app/FtpAddress.h"
#include <gtest/gtest.h>
#include <optional>

namespace {
using std::nullopt;

struct Case {
    const char* text;
    QString host;
    std::optional<int> port = nullopt;
    std::optional<QString> user = nullopt;
    std::optional<QString> password = nullopt;
    std::optional<QString> folder = nullopt;
    bool implicitTls = false;
};

TEST(FtpAddressTest, GivesEachPartThatWasWritten)
{
    const Case cases[] = {
        {"ftp.example.com", "ftp.example.com"},
        {"  ftp.example.com  ", "ftp.example.com"},
        {"ftp.example.com:2121", "ftp.example.com", 2121},
        {"127.0.0.1:021", "127.0.0.1", 21},
        {"::1", "::1"},
        {"2001:db8::7", "2001:db8::7"},
        {"[::1]", "::1"},
        {"[::1]:2121", "::1", 2121},
        {"[fe80::1%eth0]:21", "fe80::1%eth0", 21},
        {"ftp://host", "host"},
        {"FTP://host:65535", "host", 65535},
        {"ftp://joe@host", "host", nullopt, "joe"},
        {"ftp://joe:secret@host:2121/pub", "host", 2121, "joe", "secret", "pub"},
        {"ftp://joe:p%40ss%3Aword@host", "host", nullopt, "joe", "p@ss:word"},
        // An "@" left unencoded in the password: the host has none, so the last one counts.
        {"ftp://joe:p@ss@host", "host", nullopt, "joe", "p@ss"},
        {"ftp://j%C3%B6rg:@host", "host", nullopt, QString::fromUtf8("jörg"), ""},
        {"ftp://joe@[::1]:2121/my%20files/sub%20dir", "::1", 2121, "joe", nullopt, "my files/sub dir"},
        {"ftp://[fe80::1%25eth0]/", "fe80::1%eth0", nullopt, nullopt, nullopt, ""},
        {"ftp://host/pub/", "host", nullopt, nullopt, nullopt, "pub"},
        {"ftp://host/%2Fetc", "host", nullopt, nullopt, nullopt, "/etc"},
        {"ftps://joe:p%40ss@host:2990/pub", "host", 2990, "joe", "p@ss", "pub", true},
        {"FTPS://[::1]", "::1", nullopt, nullopt, nullopt, nullopt, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const TFtpAddress address = ParseFtpAddress(QString::fromUtf8(c.text));
        EXPECT_TRUE(address.Valid()) << address.Error.toStdString();
        EXPECT_EQ(address.Host, c.host);
        EXPECT_EQ(address.Port, c.port);
        EXPECT_EQ(address.User, c.user);
        EXPECT_EQ(address.Password, c.password);
        EXPECT_EQ(address.Folder, c.folder);
        EXPECT_EQ(address.ImplicitTls, c.implicitTls);
    }
}

TEST(FtpAddressTest, RefusesWhatIsNoAddressAndSaysWhy)
{
    const struct {
        const char* text;
        const char* says;
    } cases[] = {
        {"", "host name is missing"},
        {"   ", "host name is missing"},
        {"ftp://", "host name is missing"},
        {"ftp://joe:pw@", "host name is missing"},
        {"ftp://:2121/pub", "host name is missing"},
        {":21", "host name is missing"},
        {"host:", "port after \":\" is missing"},
        {"host:0", "\"0\" is not a number from 1 to 65535"},
        {"host:65536", "\"65536\" is not a number from 1 to 65535"},
        {"host:-21", "not a number from 1 to 65535"},
        {"host:21x", "not a number from 1 to 65535"},
        {"ftp://host:ftp/", "\"ftp\" is not a number"},
        {"[::1]:99999", "not a number from 1 to 65535"},
        {"[::1", "no \"]\""},
        {"[ftp.example.com]:21", "is not an IPv6 address"},
        {"[::1]x", "Only \":\" and a port"},
        {"a:b:c", "put the address in brackets"},
        {"my host", "blanks"},
        {"ftp://@host", "user name before \"@\" is missing"},
        {"ftp://joe@host/pub%0D%0ADELE%20x", "line break"},
        {"ftp://joe:pw%0A@host", "line break"},
        {"ftps://", "host name is missing"},
        {"ftps://host:990x/", "not a number from 1 to 65535"},
        {"sftp://host", "Only ftp:// and ftps:// addresses"},
        {"http://host/", "Only ftp:// and ftps:// addresses"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const TFtpAddress address = ParseFtpAddress(QString::fromUtf8(c.text));
        EXPECT_FALSE(address.Valid());
        EXPECT_TRUE(address.Error.contains(QString::fromUtf8(c.says))) << address.Error.toStdString();
        EXPECT_TRUE(address.Error.endsWith('.')) << "a sentence for the user";
    }
}
} // namespace
