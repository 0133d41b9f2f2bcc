/*
 * Builds the SiteOptions the catalogue service takes from the settings in use, replacing each
 * value equal to demo_value with the demo's loopback host.
 */
#include "settings/site_resolver.h"

#include "platform/codepage.h"

namespace lumavex {

SiteOptions site_options_for(const EffectiveSettings& settings, const DemoCatalogue& demo, std::int32_t timeout_seconds,
                             bool version_page)
{
    std::string demo_host;
    // Calls demo.host only once a value names the demo, and keeps its answer for the rest of the
    // call.
    const auto demo_text = [&] {
        if (demo_host.empty())
            demo_host = demo.host();
        return from_utf8(demo_host);
    };
    SiteOptions site;
    site.timeout_seconds = timeout_seconds;
    site.proxy = from_utf8(settings.value(SettingKey::proxy));

    const std::string& root = settings.value(SettingKey::site_root);
    site.site_root = root == demo_value ? ascii("http://") + demo_text() : from_utf8(root);

    const std::string& update = settings.value(SettingKey::update_host);
    // demo_host is filled only when site_root was demo, so the update host follows the demo site;
    // otherwise the demo is started only for a version page or when it is served already.
    if (update != demo_value)
        site.update_host = from_utf8(update);
    else if (demo.served || !demo_host.empty() || version_page)
        site.update_host = demo_text();

    if (demo.served || !demo_host.empty())
        site.local_host = demo_text();
    // A folder is passed only when the file or the command line set one; with the built-in value
    // the field stays at its default.
    if (settings[SettingKey::download_folder].origin != SettingOrigin::built_in) {
        const std::string& folder = settings.value(SettingKey::download_folder);
        // The bytes are copied as UTF-8, so the path keeps the name as the setting holds it.
        site.download_folder = std::filesystem::path(std::u8string(folder.begin(), folder.end()));
    }
    return site;
}

} // namespace lumavex
