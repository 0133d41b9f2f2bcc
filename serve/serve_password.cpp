/*
 * Makes the catalogue's password and keeps it in the settings file. kept_serve_password reuses a
 * non-empty stored value; otherwise it makes one with new_serve_password and writes it back when a
 * settings file is named.
 */
#include "serve/serve_password.h"

#include <openssl/rand.h>

#include <random>

namespace lumavex::serve {

std::string new_serve_password()
{
    static constexpr char alphabet[] = "abcdefghijkmnpqrstuvwxyz23456789"; // 32 letters: 5 bits each
    constexpr int length = 24;
    unsigned char random[length];
    if (RAND_bytes(random, length) != 1) {
        // OpenSSL could not seed itself: the system's source directly.
        std::random_device device;
        for (unsigned char& byte : random)
            byte = static_cast<unsigned char>(device());
    }
    std::string password;
    for (const unsigned char byte : random)
        password += alphabet[byte & 31];
    return password;
}

KeptPassword kept_serve_password(const std::filesystem::path& settings_file)
{
    KeptPassword kept;
    if (!settings_file.empty()) {
        const SettingsFile file = read_settings_file(settings_file);
        const auto found = file.values.find(SettingKey::serve_password);
        if (found != file.values.end() && !found->second.empty()) {
            kept.password = found->second;
            return kept;
        }
    }
    // Reached with no settings file, with nothing stored, or with an empty stored value.
    kept.password = new_serve_password();
    kept.made = true;
    if (!settings_file.empty())
        kept.written = change_settings_file(settings_file, {{SettingKey::serve_password, kept.password}});
    return kept;
}

} // namespace lumavex::serve
