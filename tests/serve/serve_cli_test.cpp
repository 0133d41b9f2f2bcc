// lumavex-cli serve as a user runs it: who is asked for the password, the password kept in
// the settings and shown once, and Ctrl-C while a download runs.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>

#include "http_probe.h"
#include "settings/settings_file.h"
#include "shelf_fixture.h"
#include "support/child_process.h"

namespace lumavex::serve {
namespace {

using test::free_port;
using test::probe;
using test::ProbeConnection;
using test::ProbeResponse;
using test::ShelfFixture;

// The first answer of a server that is starting, within ten seconds.
std::optional<ProbeResponse> first_answer(std::uint16_t port, const std::string& target)
{
    // Two hundred tries 50 ms apart give the ten seconds; each empty probe result is taken to mean
    // the server is not listening yet.
    for (int i = 0; i < 200; ++i) {
        if (std::optional<ProbeResponse> response = probe(port, target))
            return response;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return std::nullopt;
}

// Each test gets a fresh temporary folder as XDG_CONFIG_HOME, so the password the server writes to
// its settings never comes from, or reaches, another run; TearDown removes the folder with
// everything written there.
class ServeCliTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "lumavex-config-XXXXXX").string();
        // mkdtemp replaces the trailing XXXXXX in place, which is why the string's own buffer is
        // passed and then kept as the folder's path.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        config = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(config); }

    // Where the settings file lands under the temporary config home; the second test reads the
    // saved password from it.
    std::filesystem::path settings_file() const { return config / "lumavex" / "config.toml"; }
    // Passed to each child process so that it reads and writes settings under the temporary folder
    // only.
    test::EnvironmentChanges environment() const { return {"XDG_CONFIG_HOME=" + config.string()}; }

    ShelfFixture shelf;
    std::filesystem::path config;
};

TEST_F(ServeCliTest, WhoIsAskedForThePassword)
{
    const ShelfFixture::Novel novel = shelf.add("1001", "书", "作者");
    struct Row {
        const char* host;
        const char* flag;
        int status;
    };
    // Loopback with no flag serves without a password, --auth forces one on loopback, and
    // --no-auth drops it on the all-addresses listen that would otherwise ask; the status on a
    // book file shows which case the CLI chose.
    const Row rows[] = {{"127.0.0.1", nullptr, 200}, {"127.0.0.1", "--auth", 401}, {"0.0.0.0", "--no-auth", 200}};
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.host) + " " + (row.flag ? row.flag : ""));
        const std::uint16_t port = free_port();
        std::vector<std::string> argv = {LUMAVEX_CLI, "serve", "--listen", std::string(row.host) + ":" + std::to_string(port)};
        if (row.flag != nullptr)
            argv.push_back(row.flag);
        test::RunningProcess cli(argv, environment());
        // The archive path is asked for rather than the feed, so the password check is seen on a
        // file too.
        const std::optional<ProbeResponse> answer = first_answer(port, "/opds/books/" + novel.key + "/archive");
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, row.status);
        ::kill(cli.pid(), SIGINT);
        const test::ProcessResult result = cli.wait(std::chrono::seconds(10));
        // 130 is 128 plus SIGINT's number 2, the usual exit status after Ctrl-C, so the CLI must
        // end by reporting the signal.
        EXPECT_EQ(result.exit_status, 130) << result.err;
        // Standard output must show the feed address built from the host and port as given.
        EXPECT_NE(result.out.find("http://" + std::string(row.host) + ":" + std::to_string(port) + "/opds"),
                  std::string::npos)
            << result.out;
        // The word password shows in the output exactly when the server asked for one, so an open
        // server prints no password line.
        EXPECT_EQ(result.out.find("password") != std::string::npos, row.status == 401) << result.out;
    }
}

TEST_F(ServeCliTest, PasswordKeptInTheSettingsAndCtrlCLetsTheDownloadEnd)
{
    // 24 << 20 is 24 MiB, large enough that the send is still going when SIGINT arrives.
    const ShelfFixture::Novel novel = shelf.add("1001", "大书", "作者", 24 << 20);
    const std::uint16_t port = free_port();
    test::RunningProcess cli({LUMAVEX_CLI, "serve", "--listen", "0.0.0.0:" + std::to_string(port)}, environment());
    const std::optional<ProbeResponse> refused = first_answer(port, "/opds");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 401);

    const SettingsFile settings = read_settings_file(settings_file());
    // The password is read back from the settings file, not from the output, so the later checks
    // prove that what was stored is what the server uses.
    ASSERT_EQ(settings.values.count(SettingKey::serve_password), 1U);
    const std::string password = settings.values.at(SettingKey::serve_password);
    // Twenty letters at five bits each carry 100 bits.
    EXPECT_GE(password.size(), 20U); // at least 96 bits of a 32-letter alphabet
    struct stat status {};
    ASSERT_EQ(::stat(settings_file().c_str(), &status), 0);
    // Only the owner may read or write the file holding the password: mode 0600 once the file-type
    // bits are masked off.
    EXPECT_EQ(status.st_mode & 0777, 0600U);

    const std::string right = "Authorization: " + test::basic_authorization("lumavex", password) + "\r\n";
    EXPECT_EQ(probe(port, "/opds", right)->status, 200);
    // Appending one letter to the right password must be refused, so the whole value is compared,
    // not a prefix.
    EXPECT_EQ(probe(port, "/opds", "Authorization: " + test::basic_authorization("lumavex", password + "x") + "\r\n")->status, 401);

    // A download that is still being sent when Ctrl-C comes ends whole.
    ProbeConnection download(port);
    // A raw request instead of probe, so the test can read the start of the body, interrupt the
    // CLI and go on reading the same connection.
    download.send("GET /opds/books/" + novel.key + "/archive HTTP/1.1\r\nHost: x\r\n" + right + "\r\n");
    char first[4096];
    // Waiting for the first bytes makes sure the download has begun before the signal is sent.
    ASSERT_GT(::recv(download.socket(), first, sizeof first, 0), 0);
    ::kill(cli.pid(), SIGINT);
    // The pause lets the CLI handle SIGINT while most of the archive is still unsent.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::string received(first, sizeof first);
    char piece[65536];
    // Reading until recv returns 0 or an error collects whatever the server sends before it
    // closes.
    for (ssize_t got; (got = ::recv(download.socket(), piece, sizeof piece, 0)) > 0;)
        received.append(piece, static_cast<std::size_t>(got));
    const std::size_t body = received.find("\r\n\r\n");
    ASSERT_NE(body, std::string::npos);
    // Everything after the blank line that ends the head must be the archive, byte for byte and no
    // shorter.
    EXPECT_EQ(received.size() - body - 4, novel.archive_bytes.size());
    EXPECT_TRUE(received.compare(body + 4, std::string::npos, novel.archive_bytes) == 0);

    const test::ProcessResult result = cli.wait(std::chrono::seconds(10));
    EXPECT_EQ(result.exit_status, 130) << result.err;
    // The password is shown on standard output next to the user name lumavex, two spaces apart.
    EXPECT_NE(result.out.find("user lumavex  password " + password), std::string::npos) << result.out;
    EXPECT_EQ(result.err.find(password), std::string::npos) << "the password was logged: " << result.err;

    // The next run uses the same password.
    const std::uint16_t again = free_port();
    // A second run on the same config folder, given no password, must load the stored one, so the
    // old Authorization header still works.
    test::RunningProcess second({LUMAVEX_CLI, "serve", "--listen", "0.0.0.0:" + std::to_string(again)}, environment());
    ASSERT_TRUE(first_answer(again, "/opds"));
    EXPECT_EQ(probe(again, "/opds", right)->status, 200);
    ::kill(second.pid(), SIGINT);
    EXPECT_EQ(second.wait(std::chrono::seconds(10)).exit_status, 130);
}

} // namespace
} // namespace lumavex::serve
