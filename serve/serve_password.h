#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "settings/settings_file.h"

namespace lumavex::serve {

// A new password for the catalogue: 24 characters of a 32-letter alphabet without look-alikes
// (120 bits from the system's random source), easy to type on a phone.
std::string new_serve_password();

// The password kept in the settings (serve_password), made and kept there on first use.
struct KeptPassword {
    std::string password;
    bool made = false;     // made now
    // When made and there is a settings file: whether it could be kept there (else it holds for
    // this run only).
    std::optional<SettingsWrite> written;
};
KeptPassword kept_serve_password(const std::filesystem::path& settings_file);

} // namespace lumavex::serve
