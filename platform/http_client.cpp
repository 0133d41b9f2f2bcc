#include "platform/http_client.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include <curl/curl.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

namespace lumavex {

namespace {

constexpr const char* allowed_protocols = "http,https";

// One wait for the network lasts at most this long, so the phase clock and the idle routine
// are looked at this often whether or not anything arrives.
constexpr std::chrono::milliseconds wait_slice{50};

// The connections the process's pool keeps, open and idle together. libcurl's own bound is
// four for each transfer of the multi handle that returns one, and each exchange runs on a
// multi handle of its own: a fifth connection, as a search with more jobs or a search beside
// a download opens, would close the oldest idle one on its return, to be opened anew (with
// its handshakes) by the next request.
constexpr long pool_connections = 32;

void global_init_once()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The process's one pool of connections, resolved names and TLS sessions, which every
// exchange draws on. Cookies are not shared: each exchange keeps its own store. It lives to
// the end of the process, so no exchange can outlive it.
class ConnectionPool final {
public:
    static CURLSH* share()
    {
        static ConnectionPool* pool = new ConnectionPool; // never destroyed: see above
        return pool->m_share;
    }

private:
    ConnectionPool()
    {
        global_init_once();
        m_share = curl_share_init();
        if (m_share == nullptr)
            return;
        curl_share_setopt(m_share, CURLSHOPT_LOCKFUNC, lock);
        curl_share_setopt(m_share, CURLSHOPT_UNLOCKFUNC, unlock);
        curl_share_setopt(m_share, CURLSHOPT_USERDATA, this);
        curl_share_setopt(m_share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
        curl_share_setopt(m_share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
        curl_share_setopt(m_share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    }

    static void lock(CURL*, curl_lock_data data, curl_lock_access, void* user)
    {
        static_cast<ConnectionPool*>(user)->m_locks[index(data)].lock();
    }
    static void unlock(CURL*, curl_lock_data data, void* user)
    {
        static_cast<ConnectionPool*>(user)->m_locks[index(data)].unlock();
    }
    static std::size_t index(curl_lock_data data)
    {
        const auto i = static_cast<std::size_t>(data);
        return i < lock_count ? i : 0;
    }

    static constexpr std::size_t lock_count = CURL_LOCK_DATA_LAST;
    CURLSH* m_share = nullptr;
    std::mutex m_locks[lock_count];
};

// The certificates that TLS connections are verified against, read once per process for
// each bundle (and folder) instead of once per connection. Left to itself, libcurl reads the
// whole bundle into the context of every new connection: the system's bundle holds some
// hundred and fifty certificates, and the connections that several threads open at once
// each parse it at the same moment, competing for the cores, before their handshakes can
// start. A store is shared by the connections' contexts and never changed once read, so
// they may verify with it on any thread; it lives to the end of the process, as the pool does.
class TrustStores final {
public:
    // The store for the certificates of `bundle` and those found in `folder` when asked
    // for (either may be empty); nullptr when the bundle cannot be read. The first caller
    // reads it; callers at the same time wait for that instead of reading it again.
    static X509_STORE* get(const std::string& bundle, const std::string& folder)
    {
        static std::mutex mutex;
        static auto* stores = new std::map<std::pair<std::string, std::string>, X509_STORE*>; // never destroyed
        std::lock_guard lock(mutex);
        const auto key = std::make_pair(bundle, folder);
        if (const auto it = stores->find(key); it != stores->end())
            return it->second;
        X509_STORE* store = X509_STORE_new();
        if (store == nullptr)
            return nullptr;
        if (!bundle.empty() && X509_STORE_load_file(store, bundle.c_str()) != 1) {
            X509_STORE_free(store);
            return nullptr; // not kept: the file may be there by the next connection
        }
        // The folder's certificates are looked up by name while a chain is checked; a folder
        // that is not there only adds none, as with libcurl.
        if (!folder.empty())
            X509_STORE_load_path(store, folder.c_str());
        stores->emplace(key, store);
        return store;
    }
};

// Whether libcurl speaks TLS through the OpenSSL this program is linked with, so that the
// context it hands to its callback is an SSL_CTX.
bool tls_through_openssl()
{
    const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
    return info != nullptr && info->ssl_version != nullptr && std::string_view(info->ssl_version).starts_with("OpenSSL/");
}

std::string_view header_name(std::string_view line)
{
    return line.substr(0, line.find(':'));
}

std::string_view trim_http_space(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return s;
}

// How a libcurl result maps onto the stages of an exchange. A code names the kind of failure;
// the stage it is reported in also depends on how far the exchange had got (see perform):
// `progress` is told by that alone.
enum class Stage { none, url, send, response, progress };

Stage stage_of(CURLcode code)
{
    switch (code) {
    case CURLE_OK:
        return Stage::none;

    // The address, or a redirect's target, is not one the client will use.
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
        return Stage::url;

    // Name resolution, connection, TLS handshake and sending.
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SEND_ERROR:
    case CURLE_SEND_FAIL_REWIND:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CLIENTCERT:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_USE_SSL_FAILED:
    case CURLE_INTERFACE_FAILED:
    case CURLE_PROXY:
    case CURLE_NO_CONNECTION_AVAILABLE:
    case CURLE_QUIC_CONNECT_ERROR:
    case CURLE_UPLOAD_FAILED:
    case CURLE_READ_ERROR:
    case CURLE_LOGIN_DENIED:
    case CURLE_AUTH_ERROR:
        return Stage::send;

    // The request went out; what came back was no usable response.
    case CURLE_GOT_NOTHING:
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_TOO_MANY_REDIRECTS:
    case CURLE_HTTP_RETURNED_ERROR:
    case CURLE_RANGE_ERROR:
    case CURLE_BAD_DOWNLOAD_RESUME:
        return Stage::response;

    // Failures that can strike at any point of the exchange.
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_ABORTED_BY_CALLBACK:
    case CURLE_RECV_ERROR:
    case CURLE_PARTIAL_FILE:
    case CURLE_WRITE_ERROR:
    case CURLE_OUT_OF_MEMORY:
    case CURLE_BAD_CONTENT_ENCODING:
    case CURLE_FILESIZE_EXCEEDED:
    case CURLE_CHUNK_FAILED:
    case CURLE_AGAIN:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
    case CURLE_HTTP3:
    case CURLE_UNRECOVERABLE_POLL:
        return Stage::progress;

    // Set-up errors of the library itself, and codes of protocols this client never speaks:
    // the request could not be sent.
    case CURLE_FAILED_INIT:
    case CURLE_NOT_BUILT_IN:
    case CURLE_FUNCTION_NOT_FOUND:
    case CURLE_BAD_FUNCTION_ARGUMENT:
    case CURLE_UNKNOWN_OPTION:
    case CURLE_SETOPT_OPTION_SYNTAX:
    case CURLE_RECURSIVE_API_CALL:
    case CURLE_REMOTE_ACCESS_DENIED:
    case CURLE_FTP_ACCEPT_FAILED:
    case CURLE_FTP_WEIRD_PASS_REPLY:
    case CURLE_FTP_ACCEPT_TIMEOUT:
    case CURLE_FTP_WEIRD_PASV_REPLY:
    case CURLE_FTP_WEIRD_227_FORMAT:
    case CURLE_FTP_CANT_GET_HOST:
    case CURLE_FTP_COULDNT_SET_TYPE:
    case CURLE_FTP_COULDNT_RETR_FILE:
    case CURLE_QUOTE_ERROR:
    case CURLE_FTP_PORT_FAILED:
    case CURLE_FTP_COULDNT_USE_REST:
    case CURLE_HTTP_POST_ERROR:
    case CURLE_FILE_COULDNT_READ_FILE:
    case CURLE_LDAP_CANNOT_BIND:
    case CURLE_LDAP_SEARCH_FAILED:
    case CURLE_TFTP_NOTFOUND:
    case CURLE_TFTP_PERM:
    case CURLE_REMOTE_DISK_FULL:
    case CURLE_TFTP_ILLEGAL:
    case CURLE_TFTP_UNKNOWNID:
    case CURLE_REMOTE_FILE_EXISTS:
    case CURLE_TFTP_NOSUCHUSER:
    case CURLE_REMOTE_FILE_NOT_FOUND:
    case CURLE_SSH:
    case CURLE_FTP_PRET_FAILED:
    case CURLE_RTSP_CSEQ_ERROR:
    case CURLE_RTSP_SESSION_ERROR:
    case CURLE_FTP_BAD_FILE_LIST:
    case CURLE_OBSOLETE20:
    case CURLE_OBSOLETE24:
    case CURLE_OBSOLETE29:
    case CURLE_OBSOLETE32:
    case CURLE_OBSOLETE40:
    case CURLE_OBSOLETE44:
    case CURLE_OBSOLETE46:
    case CURLE_OBSOLETE50:
    case CURLE_OBSOLETE51:
    case CURLE_OBSOLETE57:
    case CURLE_OBSOLETE62:
    case CURLE_OBSOLETE75:
    case CURLE_OBSOLETE76:
    case CURL_LAST:
        return Stage::send;
    }
    return Stage::send;
}

} // namespace

std::string_view response_header_field(std::string_view block, std::string_view name)
{
    std::size_t pos = block.find("\r\n"); // past the status line
    while (pos != std::string_view::npos && pos + 2 < block.size()) {
        pos += 2;
        const std::size_t end = std::min(block.find("\r\n", pos), block.size());
        const std::string_view line = block.substr(pos, end - pos);
        if (line.find(':') != std::string_view::npos && equal_ignoring_ascii_case(header_name(line), name))
            return trim_http_space(line.substr(line.find(':') + 1));
        pos = end;
    }
    return {};
}

struct HttpExchange::State {
    CURL* curl = nullptr;
    std::string proxy; // host:port, or empty for a direct connection
    bool system_proxy = false;
    std::chrono::milliseconds phase_timeout{30'000};
    std::function<bool(const std::string&)> on_headers;
    std::function<bool(const char*, std::size_t)> on_chunk;
    std::string verb = "GET";
    std::string url;
    bool follow_redirects = true;
    curl_slist* headers = nullptr;
    // The trusted certificates of the process's TLS connections (see TrustStores).
    std::string trust_bundle;
    std::string trust_folder;

    std::chrono::milliseconds idle_interval{0};
    std::function<bool()> on_idle;
    const std::atomic<bool>* cancel = nullptr;

    // While perform() runs.
    HttpResult result;
    std::string block;          // header block being received, with CR LF line ends
    bool block_complete = false;
    bool final_headers = false; // the block of the response whose body is read arrived
    bool any_response = false;  // a status line arrived (of a redirect or a challenge too)
    std::chrono::steady_clock::time_point last_activity; // the phase clock's start
    std::chrono::steady_clock::time_point last_idle;

    ~State()
    {
        curl_slist_free_all(headers);
        if (curl != nullptr)
            curl_easy_cleanup(curl);
    }
};

namespace {

using State = HttpExchange::State;

// Called by libcurl for each new TLS connection, before its handshake: the connection
// verifies the server with the process's store of trusted certificates.
CURLcode use_trust_store(CURL*, void* ssl_context, void* user)
{
    const auto* state = static_cast<const State*>(user);
    X509_STORE* store = TrustStores::get(state->trust_bundle, state->trust_folder);
    if (store == nullptr)
        return CURLE_SSL_CACERT_BADFILE;
    SSL_CTX_set1_cert_store(static_cast<SSL_CTX*>(ssl_context), store);
    return CURLE_OK;
}

size_t on_body(char* data, size_t size, size_t count, void* user)
{
    auto* state = static_cast<State*>(user);
    const size_t length = size * count;
    state->last_activity = std::chrono::steady_clock::now();
    if (state->on_chunk) {
        const bool go_on = state->on_chunk(data, length);
        // The time the caller spent with the chunk is no wait for the server.
        state->last_activity = std::chrono::steady_clock::now();
        // Returning less than the length makes libcurl end the exchange.
        return go_on ? length : 0;
    }
    state->result.body.insert(state->result.body.end(), data, data + length);
    return length;
}

bool is_followed_redirect(const State& state, std::string_view block)
{
    return state.follow_redirects && block.size() >= 12 && block[9] == '3'
        && !response_header_field(block, "Location").empty();
}

// Every response of the exchange passes through here: interim 1xx answers, redirects that
// are followed, the final response and trailers. Only the final response's block is kept.
size_t on_header(char* data, size_t size, size_t count, void* user)
{
    auto* state = static_cast<State*>(user);
    const size_t length = size * count;
    state->last_activity = std::chrono::steady_clock::now();
    // The line without its end: servers end lines with CR LF or with a bare LF.
    std::string_view line(data, length);
    if (line.ends_with('\n'))
        line.remove_suffix(1);
    if (line.ends_with('\r'))
        line.remove_suffix(1);
    if (line.starts_with("HTTP/")) {
        state->block.clear();
        state->block_complete = false;
        state->final_headers = false;
        state->any_response = true;
        if (!state->on_chunk)
            state->result.body.clear(); // a body belongs to the response that follows it
    } else if (state->block_complete) {
        return length; // a trailer after a chunked body
    }
    state->block.append(line);
    state->block.append("\r\n");
    if (line.empty()) {
        state->block_complete = true;
        const bool interim = state->block.size() > 9 && state->block[9] == '1';
        if (!interim && !is_followed_redirect(*state, state->block)) {
            state->final_headers = true;
            state->result.header_block = state->block;
            if (state->on_headers && !state->on_headers(state->block))
                return 0; // libcurl ends the exchange
        }
    }
    return length;
}

// The points of an exchange that end a phase besides the arrival of response bytes: the
// connection made, a request going out, body bytes sent (the last of them ends the sending).
struct Milestones {
    curl_off_t connected_at = 0;
    curl_off_t request_started_at = 0;
    long request_bytes = 0;
    curl_off_t body_bytes_sent = 0;

    static Milestones of(CURL* curl)
    {
        Milestones m;
        curl_easy_getinfo(curl, CURLINFO_CONNECT_TIME_T, &m.connected_at);
        curl_easy_getinfo(curl, CURLINFO_PRETRANSFER_TIME_T, &m.request_started_at);
        curl_easy_getinfo(curl, CURLINFO_REQUEST_SIZE, &m.request_bytes);
        curl_easy_getinfo(curl, CURLINFO_SIZE_UPLOAD_T, &m.body_bytes_sent);
        return m;
    }
    bool operator==(const Milestones&) const = default;
};

// Runs the transfer to its end on a multi handle of its own, so that the exchange, not the
// library, decides how long it waits: the phase clock and the idle routine are looked at
// after every wait of at most `wait_slice`.
CURLcode run_transfer(State& s)
{
    std::unique_ptr<CURLM, decltype(&curl_multi_cleanup)> multi(curl_multi_init(), &curl_multi_cleanup);
    if (!multi || curl_multi_setopt(multi.get(), CURLMOPT_MAXCONNECTS, pool_connections) != CURLM_OK
        || curl_multi_add_handle(multi.get(), s.curl) != CURLM_OK)
        return CURLE_OUT_OF_MEMORY;

    CURLcode code = CURLE_OK;
    Milestones seen;
    while (true) {
        int running = 0;
        if (curl_multi_perform(multi.get(), &running) != CURLM_OK) {
            code = CURLE_OUT_OF_MEMORY;
            break;
        }
        if (running == 0) {
            int queued = 0;
            const CURLMsg* message = curl_multi_info_read(multi.get(), &queued);
            code = message != nullptr && message->msg == CURLMSG_DONE ? message->data.result : CURLE_OK;
            break;
        }
        if (s.cancel != nullptr && s.cancel->load()) {
            code = CURLE_ABORTED_BY_CALLBACK;
            break;
        }
        auto now = std::chrono::steady_clock::now();
        if (const Milestones m = Milestones::of(s.curl); m != seen) {
            seen = m;
            s.last_activity = now;
        }
        if (now - s.last_activity > s.phase_timeout) {
            code = CURLE_OPERATION_TIMEDOUT;
            break;
        }
        if (s.on_idle && now - s.last_idle >= s.idle_interval) {
            s.last_idle = now;
            if (!s.on_idle()) {
                code = CURLE_ABORTED_BY_CALLBACK;
                break;
            }
            now = std::chrono::steady_clock::now();
        }
        auto wait = wait_slice;
        if (s.on_idle) {
            const auto until_idle =
                std::chrono::duration_cast<std::chrono::milliseconds>(s.idle_interval - (now - s.last_idle));
            wait = std::clamp(until_idle, std::chrono::milliseconds(1), wait_slice);
        }
        curl_multi_poll(multi.get(), nullptr, 0, static_cast<int>(wait.count()), nullptr);
    }
    curl_multi_remove_handle(multi.get(), s.curl);
    return code;
}


// The kind of a failure, for the words a front end finds for it. Codes that name the kind
// themselves come first; the rest are told by the stage the exchange had reached.
HttpError error_of(CURLcode code, HttpFailure stage, bool cancelled)
{
    if (stage == HttpFailure::none)
        return HttpError::none;
    if (cancelled)
        return HttpError::cancelled;
    switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        return HttpError::resolve;
    case CURLE_COULDNT_CONNECT:
    case CURLE_INTERFACE_FAILED:
    case CURLE_NO_CONNECTION_AVAILABLE:
        return HttpError::connect;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_USE_SSL_FAILED:
        return HttpError::tls;
    case CURLE_OPERATION_TIMEDOUT:
        return HttpError::timeout;
    case CURLE_TOO_MANY_REDIRECTS:
        return HttpError::redirects;
    default:
        break;
    }
    switch (stage) {
    case HttpFailure::none:
        return HttpError::none;
    case HttpFailure::bad_url:
        return HttpError::bad_url;
    case HttpFailure::send:
        return HttpError::send;
    case HttpFailure::response:
        return HttpError::no_response;
    case HttpFailure::read:
        return HttpError::read;
    }
    return HttpError::send;
}

} // namespace

bool HttpExchange::client_available()
{
    global_init_once();
    const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
    if (info == nullptr || info->protocols == nullptr)
        return false;
    for (const char* const* p = info->protocols; *p != nullptr; ++p)
        if (std::string_view(*p) == "http")
            return true;
    return false;
}

HttpExchange::HttpExchange(std::string proxy)
{
    global_init_once();
    CURL* curl = curl_easy_init();
    if (curl == nullptr)
        return;
    m_state = std::make_unique<State>();
    m_state->curl = curl;
    m_state->proxy = std::move(proxy);
    const bool ok = curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L) == CURLE_OK
        && curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1)) == CURLE_OK
        && curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, allowed_protocols) == CURLE_OK
        && curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, allowed_protocols) == CURLE_OK
        && curl_easy_setopt(curl, CURLOPT_MAXREDIRS, max_redirects) == CURLE_OK
        // The body is used as the server sent it.
        && curl_easy_setopt(curl, CURLOPT_HTTP_CONTENT_DECODING, 0L) == CURLE_OK
        && curl_easy_setopt(curl, CURLOPT_PATH_AS_IS, 1L) == CURLE_OK
        && curl_easy_setopt(curl, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L) == CURLE_OK;
    // As with the curl tool, a bundle of trusted certificates named by CURL_CA_BUNDLE (or
    // SSL_CERT_FILE) takes the place of the system's: a site with a certificate of its own
    // is trusted by one run without being trusted by the whole system. The folder of
    // certificates libcurl was built to look in stays, as it does for the curl tool.
    const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
    std::string bundle = info != nullptr && info->cainfo != nullptr ? info->cainfo : "";
    const std::string folder = info != nullptr && info->capath != nullptr ? info->capath : "";
    for (const char* variable : {"CURL_CA_BUNDLE", "SSL_CERT_FILE"}) {
        const char* named = std::getenv(variable);
        if (named != nullptr && *named != '\0') {
            bundle = named;
            break;
        }
    }
    if (ok && tls_through_openssl() && (!bundle.empty() || !folder.empty())) {
        // The certificates are read once for the process, not by libcurl for each connection.
        // The variables are meant to be set for a whole run: a connection or TLS session kept
        // from before they changed is used without being verified against the new bundle.
        m_state->trust_bundle = std::move(bundle);
        m_state->trust_folder = folder;
        curl_easy_setopt(curl, CURLOPT_CAINFO, nullptr);
        curl_easy_setopt(curl, CURLOPT_CAPATH, nullptr);
        curl_easy_setopt(curl, CURLOPT_SSL_CTX_FUNCTION, use_trust_store);
        curl_easy_setopt(curl, CURLOPT_SSL_CTX_DATA, m_state.get());
    } else if (ok && !bundle.empty()) {
        curl_easy_setopt(curl, CURLOPT_CAINFO, bundle.c_str());
    }
    // Connections, names and TLS sessions come from the process's pool when it could be made.
    if (ok && ConnectionPool::share() != nullptr)
        curl_easy_setopt(curl, CURLOPT_SHARE, ConnectionPool::share());
    if (!ok)
        m_state.reset();
}

HttpExchange::~HttpExchange() = default;
HttpExchange::HttpExchange(HttpExchange&&) noexcept = default;
HttpExchange& HttpExchange::operator=(HttpExchange&&) noexcept = default;

HttpExchange HttpExchange::with_system_proxy()
{
    HttpExchange exchange{std::string()};
    if (exchange.m_state)
        exchange.m_state->system_proxy = true;
    return exchange;
}

HttpExchange open_exchange(const ProxyRoute& route)
{
    if (route.proxy.empty() && route.environment)
        return HttpExchange::with_system_proxy();
    return HttpExchange(route.proxy);
}

bool HttpExchange::set_connect_timeout(std::chrono::milliseconds timeout)
{
    return curl_easy_setopt(m_state->curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeout.count())) == CURLE_OK;
}

bool HttpExchange::set_agent_name(const std::string& agent)
{
    return curl_easy_setopt(m_state->curl, CURLOPT_USERAGENT, agent.c_str()) == CURLE_OK;
}

bool HttpExchange::set_streaming(std::size_t max_chunk, std::function<bool(const std::string&)> on_headers,
                                 std::function<bool(const char*, std::size_t)> on_chunk)
{
    m_state->on_headers = std::move(on_headers);
    m_state->on_chunk = std::move(on_chunk);
    return curl_easy_setopt(m_state->curl, CURLOPT_BUFFERSIZE, static_cast<long>(max_chunk)) == CURLE_OK;
}

bool HttpExchange::set_idle_routine(std::chrono::milliseconds interval, std::function<bool()> on_idle)
{
    m_state->idle_interval = interval;
    m_state->on_idle = std::move(on_idle);
    return true;
}

bool HttpExchange::set_phase_timeout(std::chrono::milliseconds timeout)
{
    m_state->phase_timeout = timeout;
    return curl_easy_setopt(m_state->curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeout.count())) == CURLE_OK;
}

bool HttpExchange::set_cancel_flag(const std::atomic<bool>* flag)
{
    m_state->cancel = flag;
    return true;
}

bool HttpExchange::set_url(const std::string& url)
{
    if (url.empty())
        return false;
    m_state->url = url;
    return curl_easy_setopt(m_state->curl, CURLOPT_URL, m_state->url.c_str()) == CURLE_OK;
}

bool HttpExchange::set_verb(const std::string& verb)
{
    if (verb.empty())
        return false;
    m_state->verb = verb;
    return true;
}

bool HttpExchange::set_server_credentials(const std::string& user, const std::string& password)
{
    CURL* curl = m_state->curl;
    // Basic only, and only once the server asks for it (401): the first request goes without.
    return curl_easy_setopt(curl, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC | CURLAUTH_ONLY)) == CURLE_OK
        && curl_easy_setopt(curl, CURLOPT_USERNAME, user.c_str()) == CURLE_OK
        && curl_easy_setopt(curl, CURLOPT_PASSWORD, password.c_str()) == CURLE_OK;
}

bool HttpExchange::set_proxy_credentials(const std::string& user, const std::string& password)
{
    CURL* curl = m_state->curl;
    // Basic only, and only once the proxy asks for it (407).
    return curl_easy_setopt(curl, CURLOPT_PROXYAUTH, static_cast<long>(CURLAUTH_BASIC | CURLAUTH_ONLY)) == CURLE_OK
        && curl_easy_setopt(curl, CURLOPT_PROXYUSERNAME, user.c_str()) == CURLE_OK
        && curl_easy_setopt(curl, CURLOPT_PROXYPASSWORD, password.c_str()) == CURLE_OK;
}

bool HttpExchange::set_cookie_store(bool enabled)
{
    // An empty file name switches the cookie engine on without reading any file.
    return !enabled || curl_easy_setopt(m_state->curl, CURLOPT_COOKIEFILE, "") == CURLE_OK;
}

bool HttpExchange::set_follow_redirects(bool follow)
{
    m_state->follow_redirects = follow;
    return curl_easy_setopt(m_state->curl, CURLOPT_FOLLOWLOCATION, follow ? 1L : 0L) == CURLE_OK;
}

bool HttpExchange::set_header_lines(const std::vector<std::string>& lines)
{
    curl_slist* list = nullptr;
    auto append = [&list](const std::string& line) {
        curl_slist* grown = curl_slist_append(list, line.c_str());
        if (grown == nullptr)
            return false;
        list = grown;
        return true;
    };
    auto has_line_named = [&lines](std::string_view name) {
        return std::any_of(lines.begin(), lines.end(),
                           [name](const std::string& line) { return equal_ignoring_ascii_case(trim_http_space(header_name(line)), name); });
    };
    bool ok = true;
    for (const std::string& line : lines) {
        if (line.find(':') == std::string::npos || line.find_first_of("\r\n") != std::string::npos
            || line.find('\0') != std::string::npos) {
            ok = false;
            break;
        }
        // libcurl drops "Name:" with nothing after the colon; "Name;" sends it empty.
        if (trim_http_space(line.substr(line.find(':') + 1)).empty())
            ok = append(std::string(header_name(line)) + ";");
        else
            ok = append(line);
        if (!ok)
            break;
    }
    // Headers libcurl would add of its own accord; a name with a bare colon removes them.
    for (const char* own : {"Accept", "Content-Type", "Expect", "Proxy-Connection"})
        if (ok && !has_line_named(own))
            ok = append(std::string(own) + ":");
    if (!ok || curl_easy_setopt(m_state->curl, CURLOPT_HTTPHEADER, list) != CURLE_OK) {
        curl_slist_free_all(list);
        return false;
    }
    curl_slist_free_all(m_state->headers);
    m_state->headers = list;
    return true;
}

HttpResult HttpExchange::perform(const std::string& body)
{
    State& s = *m_state;
    CURL* curl = s.curl;

    if (!s.system_proxy) {
        // An empty proxy string also overrides the proxy variables of the environment; a
        // proxy given as host:port is an HTTP proxy (https goes through it as a tunnel).
        curl_easy_setopt(curl, CURLOPT_PROXY, s.proxy.c_str());
        curl_easy_setopt(curl, CURLOPT_PROXYTYPE, static_cast<long>(CURLPROXY_HTTP));
    }

    if (s.verb == "HEAD") {
        curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
    } else if (s.verb == "POST") {
        curl_easy_setopt(curl, CURLOPT_POST, 1L);
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    } else {
        if (s.verb == "GET")
            curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
        if (!body.empty()) {
            curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
            curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
        }
        if (s.verb != "GET" || !body.empty())
            curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, s.verb.c_str());
    }

    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &s);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &s);

    s.result = {};
    s.block.clear();
    s.block_complete = false;
    s.final_headers = false;
    s.any_response = false;
    s.last_activity = std::chrono::steady_clock::now();
    s.last_idle = s.last_activity;

    const CURLcode code = run_transfer(s);
    HttpResult result = std::move(s.result);
    result.timed_out = code == CURLE_OPERATION_TIMEDOUT;
    // The request went out once the connection (through a proxy's tunnel, with TLS) stood.
    curl_off_t request_started_at = 0;
    curl_easy_getinfo(curl, CURLINFO_PRETRANSFER_TIME_T, &request_started_at);
    const bool request_sent = request_started_at > 0 || s.any_response;
    // The stage is the one the exchange had reached: once a request went out, what went
    // wrong was its answer, also a reply that is no HTTP (which libcurl reports as an
    // unsupported protocol) or a redirect the client cannot follow.
    switch (stage_of(code)) {
    case Stage::none:
        result.failure = HttpFailure::none;
        break;
    case Stage::url:
        result.failure = request_sent ? HttpFailure::response : HttpFailure::bad_url;
        break;
    case Stage::send:
        result.failure = s.any_response ? HttpFailure::response : HttpFailure::send;
        break;
    case Stage::response:
        result.failure = HttpFailure::response;
        break;
    case Stage::progress:
        if (s.final_headers)
            result.failure = HttpFailure::read;
        else if (request_sent)
            result.failure = HttpFailure::response;
        else
            result.failure = HttpFailure::send;
        break;
    }
    result.error = error_of(code, result.failure, s.cancel != nullptr && s.cancel->load());
    if (!s.final_headers)
        result.header_block.clear();
    return result;
}

} // namespace lumavex
