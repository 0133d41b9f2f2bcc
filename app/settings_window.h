#pragma once

#include <functional>
#include <vector>

#include <QDialog>
#include <QString>

#include "app/job_owner.h"
#include "app/settings_session.h"
#include "settings/setting_keys.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace lumavex {

// 设置: the site address, the update address, the proxy and the default download folder
// (with 浏览…); how many downloads run at once, whether unfinished downloads go on and the
// shelf is checked for updates at start; 恢复默认, 确定 and 取消. 确定 checks every field
// first: a value that cannot be used is refused next to its field, with the reason, and
// nothing is saved; else the values go to the settings file, written off the window thread,
// and once it is written `on_saved` applies them and the window closes. Its controls are
// found by their objectName, as the other windows' are.
class SettingsWindow final : public QDialog {
    Q_OBJECT

public:
    // `session` outlives the window.
    SettingsWindow(SettingsSession& session, std::function<void()> on_saved, QWidget* parent = nullptr);

    void on_restore_defaults();
    void on_ok();
    // Whether the values of 确定 are being written.
    bool saving() const { return m_saving.busy(); }
    void on_browse();

    // The reason shown next to a key's field; empty while none is.
    QString problem_text(SettingKey key) const;

private:
    struct Field {
        SettingKey key;
        QLabel* caption;
        QLineEdit* edit;
        QLabel* problem; // the reason a value is refused
        QLabel* note;    // the command line's value for this run; null when it gives none
    };
    void add_field(SettingKey key, const char* caption, const char* name, const char* placeholder);
    QCheckBox* add_flag(SettingKey key, const char* text, const char* name);
    // The file was written, or could not be.
    void on_saved(SettingsSession::WrittenSave saved);

    SettingsSession& m_session;
    std::function<void()> m_on_saved;
    std::vector<Field> m_fields;
    QSpinBox* m_max_transfers;
    std::vector<std::pair<SettingKey, QCheckBox*>> m_flags;
    QLabel* m_save_failure;
    QPushButton* m_ok_button;
    JobRunner m_writer;
    JobOwner m_saving; // destroyed before the runner: it waits for the write
};

} // namespace lumavex
