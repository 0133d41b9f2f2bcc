/*
 * Runs the shared-shelf server on background threads and reports its state to the window thread.
 * start marks the object starting and queues work that reads the settings, picks the listen
 * address, fetches the kept password when that address needs one, and starts the server. The
 * result is posted back and applied only if the state is still starting. stop clears the state at
 * once and queues the server's stop. run gives each piece of work its own thread, the m_order
 * mutex makes them take turns, and the destructor joins them all.
 */
#include "app/shared_shelf.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <QMetaObject>

#include "app/system_error_words.h"
#include "serve/serve_password.h"
#include "serve/shelf_server.h"
#include "settings/settings_file.h"

namespace lumavex {

namespace {

// Used only for the default address, when the settings name none.
constexpr const char* shared_port = "8399";

// Maps each known listen error to its own words; the system kind falls through to the operating
// system's error text.
QString listen_failure_words(const serve::ListenError& error)
{
    const QString address = QString::fromStdString(error.address);
    switch (error.kind) {
    case serve::ListenError::Kind::bad_address:
        return QStringLiteral("无法在 %1 共享：不是本机的 IP 地址").arg(address);
    case serve::ListenError::Kind::in_use:
        return QStringLiteral("无法在 %1 共享：该端口已被其他程序占用").arg(address);
    case serve::ListenError::Kind::not_available:
        return QStringLiteral("无法在 %1 共享：本机没有这个地址").arg(address);
    case serve::ListenError::Kind::not_permitted:
        return QStringLiteral("无法在 %1 共享：没有使用该端口的权限").arg(address);
    case serve::ListenError::Kind::system:
        break;
    }
    return QStringLiteral("无法在 %1 共享：%2").arg(address, QString::fromStdString(system_error_words(error.os_error)));
}

} // namespace

std::string default_shared_listen()
{
    ifaddrs* interfaces = nullptr;
    std::string found;
    if (::getifaddrs(&interfaces) == 0) {
        for (const ifaddrs* at = interfaces; at != nullptr && found.empty(); at = at->ifa_next) {
            // ifa_addr can be null for an interface without an address, so it is tested before its
            // family is read.
            if (at->ifa_addr == nullptr || at->ifa_addr->sa_family != AF_INET || (at->ifa_flags & IFF_UP) == 0
                || (at->ifa_flags & IFF_LOOPBACK) != 0)
                continue;
            char text[INET_ADDRSTRLEN] = {};
            const auto* address = reinterpret_cast<const sockaddr_in*>(at->ifa_addr);
            // A failed conversion leaves found empty, and the loop goes on to the next interface.
            if (::inet_ntop(AF_INET, &address->sin_addr, text, sizeof text) != nullptr)
                found = text;
        }
        ::freeifaddrs(interfaces);
    }
    // When getifaddrs fails or no interface qualifies, it falls back to loopback on the same port.
    return (found.empty() ? std::string("127.0.0.1") : found) + ":" + shared_port;
}

// Repeated calls on one owner return the same object, and library_file is used only by the first
// call. The owner, as parent, deletes it.
SharedShelf& SharedShelf::of(QObject* owner, const std::filesystem::path& library_file)
{
    if (auto* existing = owner->findChild<SharedShelf*>(QString(), Qt::FindDirectChildrenOnly))
        return *existing;
    return *new SharedShelf(owner, library_file);
}

SharedShelf::SharedShelf(QObject* owner, std::filesystem::path library_file)
    : QObject(owner), m_library_file(std::move(library_file))
{
}

// Every worker is joined before the server is stopped, so a start still in progress finishes
// before m_server is touched.
SharedShelf::~SharedShelf()
{
    for (std::thread& worker : m_workers)
        worker.join();
    if (m_server)
        m_server->stop();
}

// Each call starts a new thread, and the lock makes their work run one at a time. Threads are kept
// until destruction, so each start or stop adds one.
void SharedShelf::run(std::function<void()> work)
{
    m_workers.emplace_back([this, work = std::move(work)] {
        std::lock_guard order(m_order);
        work();
    });
}

void SharedShelf::start()
{
    // A second start while starting or on does nothing; from off or failed, it begins again.
    if (m_state == State::starting || m_state == State::on)
        return;
    m_state = State::starting;
    // Emitted now, so the window can show the starting state before the worker has done anything.
    emit changed();
    const std::filesystem::path library_file = m_library_file;
    run([library_file, this] {
        // The settings are read (and the password kept) here, off the window thread.
        const std::filesystem::path settings_file = settings_file_path();
        const SettingsFile settings = read_settings_file(settings_file);
        const auto listen = settings.values.find(SettingKey::serve_listen);
        const std::string listen_text =
            listen != settings.values.end() && !listen->second.empty() ? listen->second : default_shared_listen();
        std::optional<serve::ListenAddress> address = serve::parse_listen_address(listen_text);
        std::optional<std::string> password;
        // The password is fetched only when the address requires one; otherwise it stays unset and
        // no user name is shown.
        if (address && serve::password_required(*address, std::nullopt))
            password = serve::kept_serve_password(settings_file).password;
        std::shared_ptr<serve::ShelfServer> server;
        QString failure;
        if (!address) {
            failure = QStringLiteral("书架共享地址无法使用：%1").arg(QString::fromStdString(listen_text));
        } else {
            server = std::make_shared<serve::ShelfServer>(
                serve::ShelfServerOptions{library_file, *address, password, {}});
            // start reports an error when it cannot listen; the server is then dropped and only
            // the words of the failure are kept.
            if (const std::optional<serve::ListenError> error = server->start()) {
                failure = listen_failure_words(*error);
                server.reset();
            }
        }
        const std::string catalogue = server ? server->catalogue_address() : std::string();
        // Posted to the window thread; dropped by Qt when this object is gone by then (its
        // destructor joins this thread first, so the post happens before it goes).
        QMetaObject::invokeMethod(
            this,
            [this, server, failure, catalogue, password] {
                if (m_state != State::starting) { // unchecked meanwhile
                    if (server)
                        run([server] { server->stop(); });
                    return;
                }
                // Applied on the window thread, which is the only place the state fields are
                // written.
                m_server = server;
                m_state = server ? State::on : State::failed;
                m_failure = failure;
                m_address = catalogue;
                m_user = password ? std::string(serve::serve_user) : std::string();
                m_password = password.value_or(std::string());
                emit changed();
            },
            Qt::QueuedConnection);
    });
}

// Clears everything at once, so the window sees off immediately. A start still in flight finds the
// state no longer starting when its result arrives, and stops its own server.
void SharedShelf::stop()
{
    if (m_state == State::off)
        return;
    m_state = State::off;
    m_address.clear();
    m_user.clear();
    m_password.clear();
    m_failure.clear();
    // Moving leaves m_server empty; the worker's copy keeps the server alive until its stop has
    // run.
    if (std::shared_ptr<serve::ShelfServer> server = std::move(m_server)) {
        // The listener closes at once; the responses being sent end on the worker.
        run([server] { server->stop(); });
    }
    emit changed();
}

} // namespace lumavex
