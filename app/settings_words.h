#pragma once

#include <string>

#include "settings/setting_keys.h"
#include "settings/settings_file.h"

namespace lumavex {

// The settings in the window's words (UTF-8), one short line each.

// Why a value cannot be used: "站点地址应为 demo（内置演示站点）或 http(s)://主机[:端口]".
std::string problem_words(SettingKey key, ValueProblem problem);

// A warning about the settings file that names the file, the line and the key:
// "设置文件 /home/u/.config/lumavex/config.toml 第 3 行 site_root：……，已改用内置值".
std::string warning_words(const SettingsWarning& warning);

// Why the settings window's values could not be saved, naming what could not be written:
// "无法保存设置文件 /home/u/.config/lumavex/config.toml：文件是只读的，未改动".
std::string save_failure_words(const SettingsWriteFailure& failure);

} // namespace lumavex
