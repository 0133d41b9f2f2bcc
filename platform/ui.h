#pragma once

#include <filesystem>

#include "platform/text.h"

namespace lumavex {

// Message box styles, with the numbers boxes of this kind carry on the desktops that
// number them.
enum class MessageStyle {
    ok = 0,           // OK, no icon
    ok_cancel = 1,    // OK and Cancel, no icon
    information = 64, // information icon and OK
};
inline constexpr MessageStyle style_ok = MessageStyle::ok;
inline constexpr MessageStyle style_ok_cancel = MessageStyle::ok_cancel;
inline constexpr MessageStyle style_information = MessageStyle::information;

// Message box results: the button pressed (closing the box counts as Cancel).
enum class MessageResult { ok = 1, cancel = 2 };
inline constexpr MessageResult result_ok = MessageResult::ok;
inline constexpr MessageResult result_cancel = MessageResult::cancel;

// What the program asks of the user and the desktop. The program installs the Qt
// implementation; tests install a recorder that answers as a user would.
class UserInterface {
public:
    virtual ~UserInterface() = default;

    // A modal box without an owner window, modal for every window of the program.
    virtual MessageResult message_box(const Text& text, MessageStyle style, const Text& title) = 0;
    // The folder browser, owned by the active window: the folder as the system names it
    // (any name it holds); an empty path when the user cancels.
    virtual std::filesystem::path browse_for_folder(const Text& title) = 0;
    // Opens a web address with the desktop's default browser; false when that failed.
    virtual bool open_url(const Text& url) = 0;
    // Opens a file or a folder with the desktop's program for it; false when that failed.
    virtual bool open_path(const std::filesystem::path&) { return false; }
    // A modal question with a check box under it, which starts as `option` says; true when
    // the user agreed, and then `option` holds the box as the user left it.
    virtual bool confirm_with_option(const Text& /*question*/, const Text& /*option_label*/, bool& /*option*/)
    {
        return true;
    }
};

// Installs the interface the functions below use (not owned); returns the one before.
UserInterface* install_user_interface(UserInterface* ui);

// Without an installed interface these show nothing: message_box answers OK,
// browse_for_folder answers as a cancelled browser, open_url fails.
MessageResult message_box(const Text& text, MessageStyle style = style_ok, const Text& title = {}); // empty title: "信息："
std::filesystem::path browse_for_folder(const Text& title);
bool open_url(const Text& url);
// Without an installed interface open_path fails and confirm_with_option agrees, leaving the
// option as it was.
bool open_path(const std::filesystem::path& path);
bool confirm_with_option(const Text& question, const Text& option_label, bool& option);

} // namespace lumavex
