/*
 * Runs the serve command: it settles the listen address and the password, starts the shelf server,
 * prints its address once, and then sleeps in 50 ms steps until Ctrl-C sets interrupted.
 * describe_listen_error turns the server's listen failure into the one-line message of the thrown
 * CommandError.
 */
#include "cli/serve_command.h"

#include <cstring>
#include <thread>

#include "cli/service_calls.h"
#include "library/library.h"
#include "platform/printable_text.h"
#include "serve/serve_password.h"
#include "serve/shelf_server.h"

namespace lumavex::cli {

namespace {

// How often the command looks whether Ctrl-C was pressed.
constexpr std::chrono::milliseconds interrupt_poll{50};

std::string describe_listen_error(const serve::ListenError& error)
{
    const std::string address = printable_text(error.address);
    switch (error.kind) {
    case serve::ListenError::Kind::bad_address:
        return "cannot listen on " + address + ": not a numeric IPv4 or IPv6 address";
    case serve::ListenError::Kind::in_use:
        return "cannot listen on " + address + ": another program listens there";
    case serve::ListenError::Kind::not_available:
        return "cannot listen on " + address + ": no network interface of this machine has that address";
    case serve::ListenError::Kind::not_permitted:
        return "cannot listen on " + address + ": not permitted (ports below 1024 need privileges)";
    case serve::ListenError::Kind::system:
        // A system failure falls through to the operating system's text for os_error.
        break;
    }
    return "cannot listen on " + address + ": " + std::strerror(error.os_error);
}

} // namespace

int serve_catalogue(const CommandContext& context, const ServeRequest& request, const EffectiveSettings& settings,
                    const std::filesystem::path& settings_file)
{
    std::string listen_text = request.listen.value_or(settings.value(SettingKey::serve_listen));
    if (listen_text.empty())
        listen_text = default_serve_listen;
    const std::optional<serve::ListenAddress> address = serve::parse_listen_address(listen_text);
    if (!address)
        throw CommandError(exit_usage, "--listen needs HOST:PORT or [IPv6]:PORT, not \"" + printable_text(listen_text) + "\"");
    const std::filesystem::path library_file = default_library_file();
    if (library_file.empty())
        throw CommandError(exit_failed, "there is no library: neither XDG_DATA_HOME nor HOME names a folder");

    serve::ShelfServerOptions options{library_file, *address, std::nullopt, {}};
    if (serve::password_required(*address, request.auth)) {
        const serve::KeptPassword kept = serve::kept_serve_password(settings_file);
        // A warning is given only when a password was made in this run and then could not be
        // written; that password still protects this run.
        if (kept.made && kept.written && !kept.written->ok()) {
            const SettingsWriteFailure& failure = kept.written->error();
            context.err << "lumavex-cli: the new password could not be kept in the settings file ("
                        << printable_text(failure.path.native()) << ": "
                        << (failure.kind == SettingsWriteKind::not_regular ? "not a regular file" : std::strerror(failure.os_error))
                        << "); it holds for this run only\n";
        }
        options.password = kept.password;
    }
    // Copied before options is moved into the server, because the line printed after start needs
    // them.
    const bool with_password = options.password.has_value();
    const std::string password = options.password.value_or(std::string());
    serve::ShelfServer server(std::move(options));
    // Installed before start; its constructor also clears interrupted, so a Ctrl-C from before
    // this command does not end the serve loop at once.
    InterruptGuard interrupt_guard;
    if (const std::optional<serve::ListenError> error = server.start())
        throw CommandError(exit_failed, describe_listen_error(*error));

    // The one line the user asked for: the password is shown here and nowhere else.
    context.out << "serving the shelf at " << server.catalogue_address();
    if (with_password)
        context.out << "  user " << serve::serve_user << "  password " << password;
    context.out << "  (Ctrl-C stops)" << std::endl;

    while (interrupted == 0)
        std::this_thread::sleep_for(interrupt_poll);
    server.stop(); // returns once the responses being sent have ended
    context.err << "lumavex-cli: interrupted: the catalogue is closed\n";
    return exit_interrupted;
}

} // namespace lumavex::cli
