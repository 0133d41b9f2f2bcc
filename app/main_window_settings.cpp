// The main window's side of the settings: the settings window, the link to it beside a
// failure, and the addresses applied at once after a save.
#include <QKeySequence>
#include <QLabel>
#include <QShortcut>

#include "app/main_window.h"
#include "app/transfer_hub.h"
#include "app/novel_list.h"
#include "app/settings_session.h"
#include "app/settings_window.h"
#include "app/settings_words.h"

namespace lumavex {

void MainWindow::build_settings_controls()
{
    auto* shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma), this);
    shortcut->setObjectName(QStringLiteral("快捷键_设置"));
    connect(shortcut, &QShortcut::activated, this, [this] { open_settings(); });

    // A page that cannot be read is most often a site that moved: the way to its address
    // is beside the failure.
    m_settings_link = new QLabel(m_failure_line);
    m_settings_link->setObjectName(QStringLiteral("链接_打开设置"));
    m_settings_link->setTextFormat(Qt::RichText);
    m_settings_link->setText(QStringLiteral("<a href=\"settings\">更改站点设置…</a>"));
    m_settings_link->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    m_settings_link->setToolTip(QStringLiteral("设置（Ctrl+,）"));
    m_settings_link->setAccessibleName(QStringLiteral("更改站点设置…"));
    m_settings_link->setAccessibleDescription(QStringLiteral("设置（Ctrl+,）"));
    m_settings_link->hide();
    connect(m_settings_link, &QLabel::linkActivated, this, [this] { open_settings(); });
}

void MainWindow::place_settings_link()
{
    const bool shown = m_settings != nullptr;
    m_settings_link->setVisible(shown);
    const int width = shown ? m_settings_link->sizeHint().width() : 0;
    m_failure_line->setContentsMargins(6, 2, shown ? width + 12 : 6, 2);
    m_settings_link->setGeometry(m_failure_line->width() - width - 6, 0, width, m_failure_line->height());
}

void MainWindow::update_title()
{
    setWindowTitle(site_is_local_demo(m_context) ? QStringLiteral("Lumavex by Tavrel — 演示站点")
                                                 : QStringLiteral("Lumavex by Tavrel"));
}

void MainWindow::attach_settings(SettingsSession* session)
{
    m_settings = session;
    place_failure_line();
    // What the settings file held that cannot be used is said once, at start.
    if (session == nullptr)
        return;
    transfers().set_max_transfers(std::stoi(session->effective().value(SettingKey::max_transfers)));
    restore_transfers(session->effective().value(SettingKey::resume_on_start) == "true");
    if (session->effective().value(SettingKey::check_updates_on_start) == "true")
        schedule_update_check();
    const std::vector<SettingsWarning>& warnings = session->stored().warnings;
    if (!warnings.empty()) {
        std::string line = warning_words(warnings.front());
        if (warnings.size() > 1)
            line += "（另有 " + std::to_string(warnings.size() - 1) + " 处问题，见设置）";
        show_settings_warning(QString::fromStdString(line));
    }
}

SettingsWindow* MainWindow::open_settings()
{
    if (m_settings == nullptr)
        return nullptr;
    if (m_settings_window == nullptr) {
        m_settings_window = new SettingsWindow(
            *m_settings,
            [this] {
                // The number of downloads at once holds from now on; the start settings at the next start.
                transfers().set_max_transfers(std::stoi(m_settings->effective().value(SettingKey::max_transfers)));
                try {
                    apply_context(m_settings->context());
                } catch (const std::exception& e) {
                    // The demo catalogue could not be served: the site stays the one before.
                    show_settings_warning(QStringLiteral("无法启动内置演示站点：") + QString::fromUtf8(e.what()));
                }
            },
            this);
        m_settings_window->setWindowModality(Qt::WindowModal);
    }
    m_settings_window->show();
    m_settings_window->raise();
    m_settings_window->activateWindow();
    return m_settings_window;
}

void MainWindow::apply_context(AppContext context)
{
    m_context = std::move(context);
    m_service->set_site(m_context);
    update_title();
    // What failed was the old site's.
    clear_failure();
}

void MainWindow::show_settings_warning(const QString& text)
{
    m_failure_is_cover = false;
    m_failure_line->setText(text);
    m_failure_line->setToolTip(QString());
    place_failure_line();
    m_failure_line->show();
    m_failure_line->raise();
    announce_failure();
}

} // namespace lumavex
