/*
 * Turns the settings' refusal reasons, file warnings and save failures into the one-line UTF-8
 * text the settings window shows. problem_words says what shape a value should have. warning_words
 * builds a location from the file path, line and key, then picks a message by the warning's kind,
 * reusing problem_words for a bad value whose key is known. save_failure_words joins the file path
 * with a reason. System error numbers that have no words of their own fall back to
 * system_error_words.
 */
#include "app/settings_words.h"

#include <cerrno>
#include <string>

#include "app/system_error_words.h"
#include "platform/printable_text.h"

namespace lumavex {

namespace {

// Why the settings file cannot be read, from the system's error.
std::string read_failure_words(int os_error)
{
    // Only permission and I/O errors get their own words here; any other number goes to the shared
    // system error text.
    switch (os_error) {
    case EACCES:
    case EPERM:
        return "没有读取权限";
    case EIO:
        return "读取出错";
    default:
        return system_error_words(os_error);
    }
}

// The caption each key has in the window. The window shows no field for search_jobs, so that key
// keeps its own name.
std::string field_name(SettingKey key)
{
    switch (key) {
    case SettingKey::site_root:
        return "站点地址";
    case SettingKey::update_host:
        return "更新地址";
    case SettingKey::proxy:
        return "代理";
    case SettingKey::download_folder:
        return "下载目录";
    case SettingKey::search_jobs:
        return "search_jobs";
    case SettingKey::max_transfers:
        return "同时下载数";
    case SettingKey::resume_on_start:
        return "启动时继续下载";
    case SettingKey::check_updates_on_start:
        return "启动时检查更新";
    case SettingKey::serve_listen:
        return "书架共享地址";
    case SettingKey::serve_password:
        return "书架共享密码";
    }
    // Reached only for a value outside the enum's named keys, and gives an empty name.
    return {};
}

} // namespace

std::string problem_words(SettingKey key, ValueProblem problem)
{
    switch (problem) {
    case ValueProblem::none:
        return {};
    case ValueProblem::site_root:
        return "站点地址应为 demo（内置演示站点）或 http(s)://主机[:端口]，不带路径";
    case ValueProblem::update_host:
        return "更新地址应为 demo 或 主机[:端口]";
    case ValueProblem::proxy:
        return "代理应为 主机:端口，例如 127.0.0.1:8080";
    case ValueProblem::proxy_credentials:
        return "代理不支持用户名和密码，请只填写 主机:端口";
    case ValueProblem::folder_not_absolute:
        return "下载目录应为完整路径（以 / 开头）";
    case ValueProblem::folder_not_utf8:
        return "下载目录的名称不是 UTF-8，设置文件无法保存";
    case ValueProblem::search_jobs:
        // The limit is built from the same constant the check names, so with max_search_jobs at 8
        // the text reads "1 到 8".
        return "search_jobs 应为 1 到 " + std::to_string(max_search_jobs) + " 的整数";
    case ValueProblem::max_transfers:
        return "同时下载数应为 1 到 " + std::to_string(max_transfers_setting) + " 的整数";
    case ValueProblem::listen_address:
        return "书架共享地址应为 主机:端口，例如 0.0.0.0:8399，或留空";
    case ValueProblem::serve_password:
        return "书架共享密码应为 16 到 128 个不含空格的 ASCII 字符";
    // Only these shape problems depend on the key: the field's caption is put in front of the
    // true/false rule.
    case ValueProblem::flag:
    case ValueProblem::not_flag:
        return field_name(key) + "应为 true 或 false";
    case ValueProblem::not_text:
        return field_name(key) + "应为带引号的文字";
    case ValueProblem::not_number:
        return field_name(key) + "应为不带引号的整数";
    }
    return {};
}

std::string warning_words(const SettingsWarning& warning)
{
    // The path and key go through printable_text because they come from the file system and from
    // the file's contents.
    std::string where = "设置文件 " + printable_text(warning.path.native());
    // A line of 0 or less is left out, as is an empty key, so a whole-file warning names just the
    // path.
    if (warning.line > 0)
        where += " 第 " + std::to_string(warning.line) + " 行";
    if (!warning.key.empty())
        where += " " + printable_text(warning.key);
    switch (warning.kind) {
    case SettingsWarningKind::unreadable:
        return where + " 无法读取（" + read_failure_words(warning.os_error) + "），已改用内置值";
    case SettingsWarningKind::not_regular:
        return where + "：不是普通文件，未读取，已改用内置值";
    case SettingsWarningKind::too_large:
        return where + "：超过 1 MiB，未读取，已改用全部内置值（保存设置后恢复正常）";
    case SettingsWarningKind::not_toml:
        return where + "：不是有效的 TOML，已改用全部内置值（保存设置后恢复正常）";
    case SettingsWarningKind::bad_value: {
        // The key text is looked up again. An unknown name falls back to a general "invalid value"
        // phrase instead of field-specific words.
        const std::optional<SettingKey> key = key_named(warning.key);
        return where + "：" + (key ? problem_words(*key, warning.problem) : std::string("值无效")) + "，已改用内置值";
    }
    case SettingsWarningKind::unknown_key:
        return where + "：不是可用的设置项，已忽略";
    }
    // Reached only for a kind outside the enum, and gives just the location.
    return where;
}

std::string save_failure_words(const SettingsWriteFailure& failure)
{
    std::string reason;
    switch (failure.kind) {
    case SettingsWriteKind::no_settings_file:
        reason = "未设置 HOME，找不到设置文件夹";
        break;
    case SettingsWriteKind::read_only:
        reason = "文件是只读的，未改动";
        break;
    case SettingsWriteKind::not_regular:
        reason = "不是普通文件";
        break;
    case SettingsWriteKind::system:
        // Only the system kind uses the error number; the other kinds have fixed words.
        reason = system_error_words(failure.os_error);
        break;
    }
    return "无法保存设置文件 " + failure.path.native() + "：" + reason;
}

} // namespace lumavex
