#pragma once

#include "platform/text.h"

namespace lumavex {

// Message box styles, numbered as the program's texts name them.
inline constexpr int style_ok = 0;             // OK, no icon
inline constexpr int style_ok_cancel = 1;      // OK and Cancel, no icon
inline constexpr int style_information = 64;   // information icon and OK

// Message box results: the button pressed.
inline constexpr int result_ok = 1;
inline constexpr int result_cancel = 2;

// What the program asks of the user and the desktop. The program installs the Qt
// implementation; tests install a recorder that answers as a user would.
class UserInterface {
public:
    virtual ~UserInterface() = default;

    // A modal box without an owner window, modal for every window of the program.
    virtual int message_box(const Text& text, int style, const Text& title) = 0;
    // The folder browser, owned by the active window; empty Text when the user cancels.
    virtual Text browse_for_folder(const Text& title) = 0;
    // Opens a web address with the desktop's default browser; false when that failed.
    virtual bool open_url(const Text& url) = 0;
};

// Installs the interface the functions below use (not owned); returns the one before.
UserInterface* install_user_interface(UserInterface* ui);

// Without an installed interface these show nothing: message_box answers OK,
// browse_for_folder answers as a cancelled browser, open_url fails.
int message_box(const Text& text, int style = style_ok, const Text& title = {}); // empty title: "信息："
Text browse_for_folder(const Text& title);
bool open_url(const Text& url);

} // namespace lumavex
