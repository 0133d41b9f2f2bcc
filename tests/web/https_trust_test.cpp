// Which certificates an HTTPS exchange trusts: the bundle named by CURL_CA_BUNDLE (else the
// system's), read once for the process and shared by every connection, however many open at
// once and on whichever threads.
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <httplib.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include "platform/http_client.h"
#include "support/scratch_folder.h"

using namespace lumavex;
using lumavex::test::ScratchFolder;

namespace {

// A key and a self-signed certificate for 127.0.0.1, made in memory.
struct SiteIdentity {
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key{EVP_EC_gen("P-256"), &EVP_PKEY_free};
    std::unique_ptr<X509, decltype(&X509_free)> certificate{X509_new(), &X509_free};

    SiteIdentity()
    {
        static std::atomic<long> serial{1};
        X509* c = certificate.get();
        X509_set_version(c, 2);
        ASN1_INTEGER_set(X509_get_serialNumber(c), serial++);
        X509_gmtime_adj(X509_getm_notBefore(c), -60);
        X509_gmtime_adj(X509_getm_notAfter(c), 3600);
        X509_set_pubkey(c, key.get());
        X509_NAME* name = X509_get_subject_name(c);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
        X509_set_issuer_name(c, name);
        X509V3_CTX context;
        X509V3_set_ctx_nodb(&context);
        X509V3_set_ctx(&context, c, c, nullptr, nullptr, 0);
        for (const auto& [nid, value] : {std::pair{NID_subject_alt_name, "IP:127.0.0.1"},
                                         std::pair{NID_basic_constraints, "critical,CA:TRUE"}}) {
            X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
            X509_add_ext(c, extension, -1);
            X509_EXTENSION_free(extension);
        }
        X509_sign(c, key.get(), EVP_sha256());
    }

    std::string certificate_pem() const
    {
        std::unique_ptr<BIO, decltype(&BIO_free)> out(BIO_new(BIO_s_mem()), &BIO_free);
        PEM_write_bio_X509(out.get(), certificate.get());
        char* data = nullptr;
        const long size = BIO_get_mem_data(out.get(), &data);
        return std::string(data, static_cast<std::size_t>(size));
    }
};

// An HTTPS site on loopback with a certificate of its own: /page answers "over TLS".
class TlsSite final {
public:
    TlsSite() : m_server(m_identity.certificate.get(), m_identity.key.get())
    {
        // Each connection closes after its answer, so that stopping the site waits for none.
        m_server.set_keep_alive_max_count(1);
        m_server.Get("/page", [](const httplib::Request&, httplib::Response& response) {
            response.set_content("over TLS", "text/plain");
        });
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        while (!m_server.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~TlsSite()
    {
        m_server.stop();
        m_thread.join();
    }
    TlsSite(const TlsSite&) = delete;
    TlsSite& operator=(const TlsSite&) = delete;

    std::string url() const { return "https://127.0.0.1:" + std::to_string(m_port) + "/page"; }
    std::string certificate_pem() const { return m_identity.certificate_pem(); }

private:
    SiteIdentity m_identity;
    httplib::SSLServer m_server;
    int m_port = 0;
    std::thread m_thread;
};

// CURL_CA_BUNDLE names `bundle` while this lives; the value before comes back after.
class TrustedBundle final {
public:
    explicit TrustedBundle(const std::filesystem::path& bundle)
    {
        if (const char* before = ::getenv(name))
            m_before = before;
        ::setenv(name, bundle.c_str(), 1);
    }
    ~TrustedBundle()
    {
        if (m_before)
            ::setenv(name, m_before->c_str(), 1);
        else
            ::unsetenv(name);
    }
    TrustedBundle(const TrustedBundle&) = delete;
    TrustedBundle& operator=(const TrustedBundle&) = delete;

private:
    static constexpr const char* name = "CURL_CA_BUNDLE";
    std::optional<std::string> m_before;
};

void write_file(const std::filesystem::path& file, const std::string& text)
{
    std::ofstream(file, std::ios::binary) << text;
}

std::string system_bundle_text()
{
    std::ifstream in("/etc/ssl/certs/ca-certificates.crt", std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

HttpResult get(const std::string& url)
{
    HttpExchange exchange{std::string()};
    EXPECT_TRUE(exchange.is_open());
    exchange.set_phase_timeout(std::chrono::seconds(10));
    exchange.set_url(url);
    return exchange.perform("");
}

} // namespace

// Each case has a site of its own: a connection or TLS session kept from another case would
// not be verified again.
TEST(HttpsTrust, ASiteIsTrustedOnlyThroughTheNamedBundle)
{
    ScratchFolder folder("lumavex-trust");
    const std::string other_site_certificate = SiteIdentity().certificate_pem();
    struct Case {
        const char* what;
        bool trusted;
        std::function<std::optional<std::string>(const std::string& site_certificate)> bundle; // nullopt: no file
    };
    const std::vector<Case> cases = {
        {"the site's own certificate", true, [](const std::string& own) { return own; }},
        {"the site's certificate among the system's authorities", true,
         [](const std::string& own) { return system_bundle_text() + "\n" + own; }},
        {"another site's certificate", false, [&](const std::string&) { return other_site_certificate; }},
        {"the system's authorities alone", false, [](const std::string&) { return system_bundle_text(); }},
        {"no file under the name", false, [](const std::string&) { return std::nullopt; }},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TlsSite site;
        const std::filesystem::path bundle = folder / ("bundle-" + std::to_string(n++) + ".pem");
        if (const auto text = c.bundle(site.certificate_pem()))
            write_file(bundle, *text);
        TrustedBundle trusted(bundle);
        const HttpResult result = get(site.url());
        if (c.trusted) {
            EXPECT_EQ(result.error, HttpError::none);
            EXPECT_EQ(std::string(result.body.begin(), result.body.end()), "over TLS");
        } else {
            EXPECT_EQ(result.error, HttpError::tls);
            EXPECT_TRUE(result.body.empty());
        }
    }
}

// Connections opened at once on several threads, as a search's readers open theirs, all
// verify against the one store, read while they wait for it: those to the trusted site get
// their page, those to a site of another certificate none.
TEST(HttpsTrust, ConnectionsOpenedAtOnceOnSeveralThreadsAllVerify)
{
    ScratchFolder folder("lumavex-trust");
    TlsSite trusted_site;
    TlsSite other_site;
    const std::filesystem::path bundle = folder / "bundle.pem";
    write_file(bundle, system_bundle_text() + "\n" + trusted_site.certificate_pem());
    TrustedBundle trusted(bundle);

    constexpr int per_site = 4;
    std::vector<HttpResult> results(2 * per_site);
    std::vector<std::thread> threads;
    for (int i = 0; i < 2 * per_site; ++i)
        threads.emplace_back([&, i] { results[i] = get(i < per_site ? trusted_site.url() : other_site.url()); });
    for (std::thread& t : threads)
        t.join();
    for (int i = 0; i < 2 * per_site; ++i) {
        SCOPED_TRACE(i < per_site ? "trusted site" : "other site");
        EXPECT_EQ(results[i].error, i < per_site ? HttpError::none : HttpError::tls);
    }
}

// A bundle that could not be read is read again by the next connection: it may have been
// written since.
TEST(HttpsTrust, ABundleMissingAtFirstIsReadOnceItIsThere)
{
    ScratchFolder folder("lumavex-trust");
    TlsSite site;
    const std::filesystem::path bundle = folder / "bundle.pem";
    TrustedBundle trusted(bundle);
    EXPECT_EQ(get(site.url()).error, HttpError::tls);
    write_file(bundle, site.certificate_pem());
    EXPECT_EQ(get(site.url()).error, HttpError::none);
}
