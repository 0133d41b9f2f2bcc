/*
 * Checks that system_error_words gives a Chinese phrase for each common errno and "系统错误 N" for any
 * other number. It also checks that three sentence builders embed that phrase for an errno they
 * have no words of their own for: the file-failure reason, the settings save failure and the
 * unreadable-settings warning.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "app/failure_words.h"
#include "app/settings_words.h"
#include "app/system_error_words.h"
#include "platform/codepage.h"
#include "platform/files.h"

using namespace lumavex;

namespace {

// Bytes of multibyte UTF-8 text all lie outside the ASCII letter ranges, whether char is signed or
// not, so only an ASCII letter makes this true.
bool has_latin_letter(const std::string& text)
{
    for (const char c : text)
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))
            return true;
    return false;
}

} // namespace

TEST(SystemErrorWords, TheCommonErrnosHaveWordsAndTheRestTheirNumber)
{
    const struct {
        int os_error;
        std::string words;
    } cases[] = {
        {ENOSPC, "磁盘空间不足"},
        {EDQUOT, "超出磁盘配额"},
        {EACCES, "没有访问权限"},
        {EPERM, "操作不被允许"},
        {ENOENT, "文件或文件夹不存在"},
        {EROFS, "文件系统是只读的"},
        {EEXIST, "同名的文件已存在"},
        {EISDIR, "是一个文件夹"},
        {ENOTDIR, "路径中有一项不是文件夹"},
        {EMFILE, "本程序打开的文件过多"},
        {EIO, "读写出错"},
        {ENAMETOOLONG, "文件名过长"},
        {EBUSY, "文件或设备正忙"},
        {ETXTBSY, "文件正在被执行"},
        {EADDRINUSE, "地址已被占用"},
        {not_regular_file_error, "不是普通文件"},
        {EHWPOISON, "系统错误 " + std::to_string(EHWPOISON)},
        {9999, "系统错误 9999"},
    };
    // The errno goes into the trace so that a failed comparison names the case.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.os_error);
        EXPECT_EQ(system_error_words(c.os_error), c.words);
    }
    // No number falls back to the system's English words.
    for (int os_error = 0; os_error < 200; ++os_error)
        EXPECT_FALSE(has_latin_letter(system_error_words(os_error))) << os_error << ": " << system_error_words(os_error);
}

// The window's sentences about files, the settings and the shelf take these words for an errno
// that has none of their own.
TEST(SystemErrorWords, TheWindowsSentencesUseThem)
{
    // A file-kind ServiceError with EMFILE: the phrase is set in parentheses after the
    // write-failure sentence, and to_utf8 turns failure_reason's result into the compared string.
    ServiceError file_error;
    file_error.kind = ServiceErrorKind::file;
    file_error.os_error = EMFILE;
    EXPECT_EQ(to_utf8(failure_reason(file_error)), "无法写入文件（本程序打开的文件过多）");

    // The path is echoed exactly as given, including the ".new-7" suffix, and is followed by a
    // colon and the phrase.
    SettingsWriteFailure save;
    save.kind = SettingsWriteKind::system;
    save.path = "/home/读者/.config/lumavex/config.toml.new-7";
    save.os_error = EROFS;
    EXPECT_EQ(save_failure_words(save), "无法保存设置文件 /home/读者/.config/lumavex/config.toml.new-7：文件系统是只读的");

    // An unreadable warning puts the phrase in parentheses between the path and the note about
    // built-in values.
    SettingsWarning unreadable;
    unreadable.kind = SettingsWarningKind::unreadable;
    unreadable.path = "/home/读者/.config/lumavex/config.toml";
    unreadable.os_error = ENAMETOOLONG;
    EXPECT_EQ(warning_words(unreadable), "设置文件 /home/读者/.config/lumavex/config.toml 无法读取（文件名过长），已改用内置值");
}
