#include "app/LaunchAddress.h"
#include <gtest/gtest.h>

namespace {
const QString AnonymousPassword = QStringLiteral("192.0.2.7");

std::vector<THostEntry> SavedHosts()
{
    return {
        {"ftp.example.com", "saved", "joe", "secret", "/home/joe/", "saved-folder", 21, false, "ISO-8859-1",
         TSecurity::RequireTls},
        // Written by hand with its port in the name.
        {"FTP.example.com:2121", "other port", "joe", "other", "/l/", "", 21, true, "", TSecurity::PlainFtp},
        {"ftp.example.com", "anonymous", "anonymous", "me@example.org", "/anon/", "", 21, true, "",
         TSecurity::PlainFtp},
        {"secure.example.com", "implicit", "joe", "tls", "/tls/", "", 990, true, "", TSecurity::RequireTls},
    };
}

TEST(LaunchAddressTest, ASavedHostOfTheSameServerAndUserLendsItsSettings)
{
    const struct {
        const char* address;
        std::optional<std::size_t> saved;
        bool ask;
        THostEntry host; // description and remote folder as expected too
    } cases[] = {
        {"ftp://joe@ftp.example.com/pub", 0, false,
         {"ftp.example.com", "saved", "joe", "secret", "/home/joe/", "pub", 21, false, "ISO-8859-1",
          TSecurity::RequireTls}},
        // The address's password wins; no folder is the server's start folder, not the saved one.
        {"ftp://joe:typed@FTP.EXAMPLE.COM", 0, false,
         {"FTP.EXAMPLE.COM", "saved", "joe", "typed", "/home/joe/", "", 21, false, "ISO-8859-1",
          TSecurity::RequireTls}},
        {"ftp://joe:@ftp.example.com", 0, false,
         {"ftp.example.com", "saved", "joe", "", "/home/joe/", "", 21, false, "ISO-8859-1", TSecurity::RequireTls}},
        {"ftp://joe@ftp.example.com:2121", 1, false,
         {"ftp.example.com", "other port", "joe", "other", "/l/", "", 2121, true, "", TSecurity::PlainFtp}},
        {"ftp://ann@ftp.example.com/my%20files", std::nullopt, true,
         {"ftp.example.com", "", "ann", "", "", "my files", 21, true, "", TSecurity::TlsIfAvailable}},
        {"ftp://ftp.example.com", 2, false,
         {"ftp.example.com", "anonymous", "anonymous", "me@example.org", "/anon/", "", 21, true, "",
          TSecurity::PlainFtp}},
        {"ftp://other.example.com", std::nullopt, false,
         {"other.example.com", "", "anonymous", AnonymousPassword, "", "", 21, true, "", TSecurity::TlsIfAvailable}},
        {"ftp://Anonymous@[::1]:2121/", std::nullopt, false,
         {"::1", "", "Anonymous", AnonymousPassword, "", "", 2121, true, "", TSecurity::TlsIfAvailable}},
        // ftps:// is implicit TLS on port 990, whatever the saved host says.
        {"ftps://joe@secure.example.com", 3, false,
         {"secure.example.com", "implicit", "joe", "tls", "/tls/", "", 990, true, "", TSecurity::ImplicitTls}},
        {"ftps://joe@ftp.example.com", std::nullopt, true,
         {"ftp.example.com", "", "joe", "", "", "", 990, true, "", TSecurity::ImplicitTls}},
        {"ftps://ftp.example.com:21/pub", 2, false,
         {"ftp.example.com", "anonymous", "anonymous", "me@example.org", "/anon/", "pub", 21, true, "",
          TSecurity::ImplicitTls}},
    };
    const std::vector<THostEntry> saved = SavedHosts();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        const TFtpAddress address = ParseFtpAddress(QString::fromUtf8(c.address));
        ASSERT_TRUE(address.Valid()) << address.Error.toStdString();
        const TLaunchTarget target = LaunchTarget(address, saved, [] { return AnonymousPassword; });
        EXPECT_EQ(target.SavedHost, c.saved);
        EXPECT_EQ(target.AskPassword, c.ask);
        EXPECT_EQ(target.Host, c.host);
    }
}

TEST(LaunchAddressTest, ThePasswordIsMaskedWhereverTheAddressIsNamed)
{
    const struct {
        const char* text;
        const char* shown;
    } cases[] = {
        {"ftp://joe:secret@host/pub", "ftp://joe:****@host/pub"},
        {"ftp://joe:p@ss@host:99999", "ftp://joe:****@host:99999"},
        {"ftps://joe:x%40y@[::1]:21/", "ftps://joe:****@[::1]:21/"},
        {"ftp://joe@host:21/a:b@c", "ftp://joe@host:21/a:b@c"},
        {"ftp://host:99999/pub", "ftp://host:99999/pub"},
        {"host:21", "host:21"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MaskedAddress(QString::fromUtf8(c.text)), QString::fromUtf8(c.shown)) << c.text;
    EXPECT_EQ(LaunchErrorText(" ftp://joe:secret@host:0 ", "The port \"0\" is not a number from 1 to 65535."),
              "The address \"ftp://joe:****@host:0\" cannot be opened: The port \"0\" is not a number from 1 to "
              "65535.");
}
} // namespace
