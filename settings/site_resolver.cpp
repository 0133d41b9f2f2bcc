#include "settings/site_resolver.h"

#include "demo/served_site.h"
#include "platform/codepage.h"

namespace lumavex {

SiteResolver::SiteResolver() = default;
SiteResolver::~SiteResolver() = default;

Text SiteResolver::demo_host()
{
    if (!m_demo) {
        demo::SiteOptions options = demo::site_options_from_environment();
        // The program's requests come one after another, often seconds apart: a new
        // connection each costs nothing on loopback, and the demo stops at once at the end.
        options.one_request_per_connection = true;
        m_demo = std::make_unique<demo::ServedSite>(options);
    }
    return from_utf8(m_demo->host());
}

SiteOptions SiteResolver::resolve(const EffectiveSettings& settings, std::int32_t timeout_seconds, bool version_page)
{
    SiteOptions site;
    site.timeout_seconds = timeout_seconds;
    site.proxy = from_utf8(settings.value(SettingKey::proxy));

    const std::string& root = settings.value(SettingKey::site_root);
    site.site_root = root == demo_value ? ascii("http://") + demo_host() : from_utf8(root);

    const std::string& update = settings.value(SettingKey::update_host);
    if (update != demo_value)
        site.update_host = from_utf8(update);
    else if (m_demo || version_page)
        site.update_host = demo_host();

    if (m_demo)
        site.local_host = from_utf8(m_demo->host());
    if (settings[SettingKey::download_folder].origin != SettingOrigin::built_in) {
        const std::string& folder = settings.value(SettingKey::download_folder);
        site.download_folder = std::filesystem::path(std::u8string(folder.begin(), folder.end()));
    }
    return site;
}

} // namespace lumavex
