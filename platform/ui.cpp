/*
 * Forwards each user-interface request to the interface set by install_user_interface, and answers
 * as the header documents when none is installed.
 */
#include "platform/ui.h"

#include <utility>

#include "platform/codepage.h"

namespace lumavex {

namespace {

// Not owned here; null until the first install.
UserInterface* installed = nullptr;

} // namespace

UserInterface* install_user_interface(UserInterface* ui)
{
    return std::exchange(installed, ui);
}

MessageResult message_box(const Text& text, MessageStyle style, const Text& title)
{
    if (installed == nullptr)
        return result_ok;
    // An empty title is replaced by a fixed default before the interface sees it, so an
    // implementation always receives a title.
    return installed->message_box(text, style, title.empty() ? from_utf8("信息：") : title);
}

std::filesystem::path browse_for_folder(const Text& title)
{
    return installed == nullptr ? std::filesystem::path() : installed->browse_for_folder(title);
}

bool open_path(const std::filesystem::path& path)
{
    return installed != nullptr && installed->open_path(path);
}

bool confirm_with_option(const Text& question, const Text& option_label, bool& option)
{
    return installed == nullptr || installed->confirm_with_option(question, option_label, option);
}

bool open_url(const Text& url)
{
    return installed != nullptr && installed->open_url(url);
}

} // namespace lumavex
