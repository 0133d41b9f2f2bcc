#pragma once

#include <QString>

#include "platform/text.h"
#include "platform/ui.h"

namespace lumavex {

// Text to and from Qt's strings.
QString to_qstring(const Text& text);
Text from_qstring(const QString& text);

// The desktop's message boxes, folder browser and browser, through Qt Widgets.
class QtUserInterface final : public UserInterface {
public:
    MessageResult message_box(const Text& text, MessageStyle style, const Text& title) override;
    std::filesystem::path browse_for_folder(const Text& title) override;
    bool open_url(const Text& url) override;
    bool open_path(const std::filesystem::path& path) override;
    bool confirm_with_option(const Text& question, const Text& option_label, bool& option) override;
};


} // namespace lumavex
