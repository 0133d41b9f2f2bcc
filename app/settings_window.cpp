/*
 * Builds the settings dialog from a SettingsSession and saves what it holds back through that
 * session. The constructor lays out four text fields, then a spin box and two check boxes, filling
 * each from the session's saved values. m_fields and m_flags record which key each control edits,
 * so on_ok and on_restore_defaults can walk them. on_ok checks every field and shows the reasons
 * for refused ones. Only when none is refused does it ask the session for a save plan, write it in
 * a job on m_writer, and hand the result to on_saved, which either shows the failure or calls the
 * caller's callback and accepts the dialog.
 */
#include "app/settings_window.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "app/settings_session.h"
#include "app/settings_words.h"
#include "platform/codepage.h"
#include "platform/ui.h"

namespace lumavex {

namespace {

// Passes the length explicitly, so a std::string with embedded nulls is converted whole rather
// than up to its first null.
QString utf8(const std::string& text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Every refusal or failure line starts hidden and is shown only once it has text; a hidden widget
// takes no room in its layout.
QLabel* red_line(QWidget* parent, const QString& name)
{
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    label->setWordWrap(true);
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, QColor(160, 0, 0));
    label->setPalette(p);
    label->hide();
    return label;
}

QPushButton* button(QWidget* parent, const char* name, const char* text)
{
    auto* b = new QPushButton(QString::fromUtf8(text), parent);
    b->setObjectName(QString::fromUtf8(name));
    return b;
}

} // namespace

SettingsWindow::SettingsWindow(SettingsSession& session, std::function<void()> on_saved, QWidget* parent)
    : QDialog(parent), m_session(session), m_on_saved(std::move(on_saved))
{
    setObjectName(QStringLiteral("设置"));
    setWindowTitle(QStringLiteral("设置"));
    // With this attribute, accept and reject also delete the window, so the caller must not use or
    // delete the pointer once it has closed.
    setAttribute(Qt::WA_DeleteOnClose);
    setMinimumWidth(560);

    auto* layout = new QVBoxLayout(this);
    // What the settings file held that could not be used, until the window saves it.
    for (const SettingsWarning& warning : m_session.stored().warnings) {
        // Each warning gets its own label, all sharing one object name; show() is needed because
        // red_line returns the label hidden.
        QLabel* line = red_line(this, QStringLiteral("标签_设置文件警告"));
        line->setText(utf8(warning_words(warning)));
        line->show();
        layout->addWidget(line);
    }

    auto* grid = new QGridLayout;
    // Column 1 holds the edits and takes all spare width; column 0 holds captions, and column 2
    // holds only the browse button.
    grid->setColumnStretch(1, 1);
    layout->addLayout(grid);
    // Made before the fields are laid out, so the loop below can put it on the download folder's
    // row.
    auto* browse = button(this, "按钮_浏览下载目录", "浏览…");
    add_field(SettingKey::site_root, "站点地址：", "编辑框_站点地址", "demo（内置演示站点）或 https://主机[:端口]");
    add_field(SettingKey::update_host, "更新地址：", "编辑框_更新地址", "demo 或 主机[:端口]");
    add_field(SettingKey::proxy, "代理：", "编辑框_代理", "主机:端口；留空则按 http_proxy 等环境变量");
    add_field(SettingKey::download_folder, "下载目录：", "编辑框_下载目录", "默认下载目录的完整路径");
    for (std::size_t i = 0; i < m_fields.size(); ++i) {
        const Field& field = m_fields[i];
        // Each field takes three grid rows: caption, edit and browse, then the reason, then the
        // command-line note. The download folder, added fourth, sits on row 9 with its reason on
        // 10 and its note on 11. The note row stays reserved even when a field has no note.
        const int row = static_cast<int>(i) * 3;
        grid->addWidget(field.caption, row, 0);
        grid->addWidget(field.edit, row, 1);
        if (field.key == SettingKey::download_folder)
            grid->addWidget(browse, row, 2);
        grid->addWidget(field.problem, row + 1, 1, 1, 2);
        if (field.note != nullptr)
            grid->addWidget(field.note, row + 2, 1, 1, 2);
    }

    // How the downloads run, and what happens at start.
    const int transfers_row = static_cast<int>(m_fields.size()) * 3;
    // The spin box and flags follow the last field's three rows; with four fields they start at
    // row 12.
    auto* transfers_caption = new QLabel(QStringLiteral("同时下载数："), this);
    m_max_transfers = new QSpinBox(this);
    m_max_transfers->setObjectName(QStringLiteral("数值框_同时下载数"));
    m_max_transfers->setAccessibleName(QStringLiteral("同时下载数"));
    m_max_transfers->setRange(1, max_transfers_setting);
    // The saved value is text and is parsed as an integer; the spin box clamps anything outside 1
    // to max_transfers_setting.
    m_max_transfers->setValue(std::stoi(m_session.saved_value(SettingKey::max_transfers)));
    transfers_caption->setBuddy(m_max_transfers);
    grid->addWidget(transfers_caption, transfers_row, 0);
    grid->addWidget(m_max_transfers, transfers_row, 1, Qt::AlignLeft);
    // add_flag records the key with its box, so saving and restoring defaults reach both flags.
    QCheckBox* resume = add_flag(SettingKey::resume_on_start, "启动时继续未完成的下载", "复选框_启动时继续下载");
    QCheckBox* check_updates = add_flag(SettingKey::check_updates_on_start, "启动时检查书架更新", "复选框_启动时检查更新");
    grid->addWidget(resume, transfers_row + 1, 1, 1, 2);
    grid->addWidget(check_updates, transfers_row + 2, 1, 1, 2);
    // The keyboard goes down the window as it is drawn.
    QWidget* previous = nullptr;
    // Chains the edits in the order they were added and slots browse right after the download
    // folder edit, so Tab reaches it before moving on.
    for (const Field& field : m_fields) {
        if (previous != nullptr)
            setTabOrder(previous, field.edit);
        previous = field.edit;
        if (field.key == SettingKey::download_folder) {
            setTabOrder(previous, browse);
            previous = browse;
        }
    }
    // The chain then runs on to the spin box and the two flags in the order they are drawn.
    setTabOrder(previous, m_max_transfers);
    setTabOrder(m_max_transfers, resume);
    setTabOrder(resume, check_updates);

    auto* site_hint = new QLabel(QStringLiteral("demo 是程序自带的演示目录站点；网站换了域名时，在站点地址中填写新地址。"), this);
    site_hint->setObjectName(QStringLiteral("标签_站点说明"));
    site_hint->setWordWrap(true);
    site_hint->setEnabled(false); // drawn in the dimmer colour of a hint
    layout->addWidget(site_hint);

    // One failure line serves the whole save; on_saved shows it when the write fails and hides it
    // when the write succeeds.
    m_save_failure = red_line(this, QStringLiteral("标签_保存失败"));
    layout->addWidget(m_save_failure);

    auto* buttons = new QHBoxLayout;
    auto* restore = button(this, "按钮_恢复默认", "恢复默认");
    auto* ok = button(this, "按钮_确定", "确定");
    // Kept so on_ok can disable it while a save is being written and on_saved can enable it again.
    m_ok_button = ok;
    auto* cancel = button(this, "按钮_取消", "取消");
    // Enter in any edit presses OK.
    ok->setDefault(true);
    buttons->addWidget(restore);
    buttons->addStretch(1);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);

    connect(restore, &QPushButton::clicked, this, &SettingsWindow::on_restore_defaults);
    connect(ok, &QPushButton::clicked, this, &SettingsWindow::on_ok);
    // Cancel saves nothing and closes the window, which deletes it because of WA_DeleteOnClose.
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(browse, &QPushButton::clicked, this, &SettingsWindow::on_browse);
}

// Appends one text field to m_fields. The constructor lays fields out in the order they were
// added, so the order of calls decides grid rows and tab order.
void SettingsWindow::add_field(SettingKey key, const char* label, const char* name, const char* placeholder)
{
    auto* caption = new QLabel(QString::fromUtf8(label), this);
    auto* edit = new QLineEdit(this);
    edit->setObjectName(QString::fromUtf8(name));
    edit->setPlaceholderText(QString::fromUtf8(placeholder));
    // The edit starts from the saved file value, not from any command-line option.
    edit->setText(utf8(m_session.saved_value(key)));
    caption->setBuddy(edit);
    // A command-line option gives this run another value; saving a changed field replaces it.
    QLabel* note = nullptr;
    // The note exists only when the session reports an option for this key; otherwise it stays
    // null and the constructor skips its row.
    if (const std::string* option = m_session.option(key)) {
        note = new QLabel(this);
        note->setObjectName(QString::fromUtf8(name) + QStringLiteral("_命令行"));
        note->setWordWrap(true);
        note->setText(QStringLiteral("本次启动使用命令行指定的 ") + utf8(*option) + QStringLiteral("；改动此项并保存后改用新值"));
    }
    // The reason label is named after the edit plus a suffix, so each field's reason can be found
    // by objectName.
    QLabel* problem = red_line(this, QString::fromUtf8(name) + QStringLiteral("_原因"));
    m_fields.push_back({key, caption, edit, problem, note});
}

// The box is checked only when the saved text is exactly "true"; any other text, including empty,
// leaves it unchecked.
QCheckBox* SettingsWindow::add_flag(SettingKey key, const char* text, const char* name)
{
    auto* box = new QCheckBox(QString::fromUtf8(text), this);
    box->setObjectName(QString::fromUtf8(name));
    box->setAccessibleName(QString::fromUtf8(text));
    box->setChecked(m_session.saved_value(key) == "true");
    m_flags.emplace_back(key, box);
    return box;
}

// Searches only the text fields. It returns empty for the spin box, for a flag key, and while the
// field's reason is hidden.
QString SettingsWindow::problem_text(SettingKey key) const
{
    for (const Field& field : m_fields)
        if (field.key == key)
            return field.problem->isHidden() ? QString() : field.problem->text();
    return {};
}

// Only puts the built-in values into the controls; nothing reaches the file until OK. Any reasons
// still shown describe the old text, so they are hidden.
void SettingsWindow::on_restore_defaults()
{
    for (const Field& field : m_fields) {
        field.edit->setText(utf8(built_in_value(field.key)));
        field.problem->hide();
    }
    m_max_transfers->setValue(std::stoi(built_in_value(SettingKey::max_transfers)));
    for (const auto& [key, box] : m_flags)
        box->setChecked(built_in_value(key) == "true");
}

void SettingsWindow::on_browse()
{
    const std::filesystem::path folder = browse_for_folder(from_utf8("选择默认下载目录"));
    // An empty path is taken to mean no folder was chosen, and the field keeps its text.
    if (folder.empty())
        return;
    for (const Field& field : m_fields) {
        if (field.key == SettingKey::download_folder) {
            // u8string yields char8_t, so it is reinterpreted as char for fromUtf8, with an
            // explicit length.
            const std::u8string name = folder.u8string();
            field.edit->setText(QString::fromUtf8(reinterpret_cast<const char*>(name.data()), static_cast<qsizetype>(name.size())));
        }
    }
}

void SettingsWindow::on_ok()
{
    if (saving())
        return; // the values of the click before are being written
    // Holds the checked value of each accepted field, plus the spin box and flags. A refused key
    // is left out, and the early return below then saves nothing.
    std::map<SettingKey, std::string> values;
    QLineEdit* first_refused = nullptr;
    for (const Field& field : m_fields) {
        // Spaces at either end are dropped before checking, so "  demo " is checked as "demo".
        std::string text = field.edit->text().trimmed().toStdString();
        // An empty folder is the default one.
        if (field.key == SettingKey::download_folder && text.empty())
            text = built_in_value(field.key);
        // What goes to the file is checked.value as check_setting returns it, not the text as
        // typed.
        const CheckedValue checked = check_setting(field.key, text);
        if (checked.ok()) {
            field.problem->hide();
            values[field.key] = checked.value;
            continue;
        }
        // Every refused field shows its own reason, not just the first one found.
        field.problem->setText(utf8(problem_words(field.key, checked.problem)));
        field.problem->show();
        // Focus goes to the first refused field in layout order, with its text selected for
        // retyping.
        if (first_refused == nullptr)
            first_refused = field.edit;
    }
    // The number box and the check boxes hold nothing that could be refused.
    values[SettingKey::max_transfers] = std::to_string(m_max_transfers->value());
    for (const auto& [key, box] : m_flags)
        values[key] = box->isChecked() ? "true" : "false";
    if (first_refused != nullptr) {
        first_refused->setFocus();
        first_refused->selectAll();
        return;
    }
    // Stays disabled until on_saved runs, so the button cannot start a second save; saving()
    // guards direct calls as well.
    m_ok_button->setEnabled(false);
    // plan_save runs here, on the window thread. Only write_save runs inside the job, and deliver
    // passes its result to on_saved.
    m_saving.start([&](JobOwner::Delivery deliver) {
        return m_writer.start([this, plan = m_session.plan_save(values), deliver](Job&) {
            SettingsSession::WrittenSave saved = SettingsSession::write_save(plan);
            // The lambda is mutable so the result can be moved again into on_saved.
            deliver([this, saved = std::move(saved)]() mutable { on_saved(std::move(saved)); });
        });
    });
}

void SettingsWindow::on_saved(SettingsSession::WrittenSave saved)
{
    // OK is enabled again whatever the outcome, so after a failure the user can retry while the
    // window stays open.
    m_ok_button->setEnabled(true);
    // The session takes the written result before anything is shown; on failure, the reason
    // appears under the fields and the window stays.
    const SettingsWrite written = m_session.take_save(std::move(saved));
    if (!written.ok()) {
        m_save_failure->setText(utf8(save_failure_words(written.error())));
        m_save_failure->show();
        return;
    }
    m_save_failure->hide();
    // The callback runs before accept, while the window still exists; after accept it is deleted,
    // so nothing may use it.
    if (m_on_saved)
        m_on_saved();
    accept();
}

} // namespace lumavex
