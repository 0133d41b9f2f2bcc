#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <QObject>

namespace lumavex {

namespace serve {
class ShelfServer;
}

// The shelf shared on the local network: the OPDS catalogue server that the 书架 window's
// check box starts. One per main window, made on first use as its child, so that it goes on
// serving while the shelf window is closed and stops when the program ends. Starting (the
// settings are read, a password made and kept on first use) and stopping (the responses being
// sent end first) run off the window thread; `changed` says when either is done.
class SharedShelf final : public QObject {
    Q_OBJECT
public:
    enum class State { off, starting, on, failed };

    // The one of the window `owner` (made now when it has none).
    static SharedShelf& of(QObject* owner, const std::filesystem::path& library_file);
    ~SharedShelf() override; // stops the server, waiting for the responses being sent

    void start();
    void stop();

    State state() const { return m_state; }
    // While on: the catalogue's address, the user name and the password ("" when none is asked).
    const std::string& address() const { return m_address; }
    const std::string& user() const { return m_user; }
    const std::string& password() const { return m_password; }
    // When failed: why, in words for the window.
    const QString& failure() const { return m_failure; }

signals:
    void changed();

private:
    SharedShelf(QObject* owner, std::filesystem::path library_file);
    void run(std::function<void()> work);

    std::filesystem::path m_library_file;
    State m_state = State::off;
    std::string m_address;
    std::string m_user;
    std::string m_password;
    QString m_failure;
    std::shared_ptr<serve::ShelfServer> m_server;
    std::mutex m_order; // the workers' steps, one after another in the order asked
    std::vector<std::thread> m_workers;
};

// The address the window listens on when the settings name none: the first IPv4 address of a
// network interface that is up and not loopback, port 8399; 127.0.0.1:8399 when there is none.
std::string default_shared_listen();

} // namespace lumavex
