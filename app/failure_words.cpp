/*
 * Turns the failure records of the catalogue service, the book maker, the archive unpacker and the
 * download library into one short line of window text each. Each function is a switch on the
 * record's kind that returns a fixed phrase, sometimes with the host, an HTTP status or an SQLite
 * code appended. The kinds that stand for an operating-system error hand their errno value to one
 * shared helper, so a full disk or a missing folder reads the same whatever the operation was.
 */
#include "app/failure_words.h"

#include <cerrno>
#include <string>

#include "app/system_error_words.h"
#include "library/library.h"
#include "platform/codepage.h"
#include "platform/files.h"
#include "transfers/transfer.h" // ArchiveProblem, as a transfer's failure holds it

namespace lumavex {

namespace {

// Maps an errno value, or the platform's not_regular_file_error code, to a cause. Several codes
// share a line: EACCES, EPERM and EROFS all read as no write permission, and any code not listed
// keeps its system wording inside the parentheses.
Text file_reason(int os_error)
{
    switch (os_error) {
    case ENOSPC:
        return from_utf8("磁盘空间不足");
    case EDQUOT:
        return from_utf8("超出磁盘配额");
    case EFBIG:
        return from_utf8("文件过大");
    case EACCES:
    case EPERM:
    case EROFS:
        return from_utf8("没有写入权限");
    case ENOENT:
    case ENOTDIR:
        return from_utf8("存放目录不存在");
    case EISDIR:
        return from_utf8("同名的文件夹已存在");
    case not_regular_file_error:
        return from_utf8("同名的管道或设备已存在，只写入普通文件");
    default:
        return from_utf8("无法写入文件（" + system_error_words(os_error) + "）");
    }
}

} // namespace

Text failure_reason(const ServiceError& error)
{
    // The host is turned into text once, before the switch, though only the resolve, connect, TLS
    // and no-response cases use it.
    const Text host = from_utf8(error.host());
    switch (error.kind) {
    case ServiceErrorKind::bad_address:
        return from_utf8("地址无效");
    case ServiceErrorKind::resolve:
        return from_utf8("无法解析主机名 ") + host;
    case ServiceErrorKind::connect:
        return from_utf8("无法连接到 ") + host;
    case ServiceErrorKind::timeout:
        switch (error.phase) {
        case TimeoutPhase::connect:
            return from_utf8("连接超时");
        case TimeoutPhase::response:
            return from_utf8("等待响应超时");
        case TimeoutPhase::read:
            return from_utf8("读取超时");
        }
        // A phase outside the three listed ones leaves the inner switch and ends on the generic
        // unknown-error line below.
        break;
    case ServiceErrorKind::tls:
        return from_utf8("与 ") + host + from_utf8(" 的安全连接（TLS）失败");
    case ServiceErrorKind::no_response:
        return host + from_utf8(" 没有给出有效的响应");
    case ServiceErrorKind::redirects:
        return from_utf8("重定向过多");
    case ServiceErrorKind::read:
        return from_utf8("数据读取中断");
    case ServiceErrorKind::http_status:
        // The status number is written in decimal, so a 404 reads 站点返回 HTTP 404.
        return from_utf8("站点返回 HTTP ") + from_utf8(std::to_string(error.http_status));
    case ServiceErrorKind::not_catalogue:
        return from_utf8("不是目录站点的页面");
    case ServiceErrorKind::page_too_large:
        return from_utf8("页面太大，无法读取");
    case ServiceErrorKind::cancelled:
        return from_utf8("已取消");
    case ServiceErrorKind::file:
        return file_reason(error.os_error);
    case ServiceErrorKind::busy:
        return from_utf8("另一个 lumavex 进程正在下载这个文件");
    }
    // Reached only for a kind value outside the listed ones, or for a timeout whose phase matched
    // none of the three.
    return from_utf8("未知错误");
}

Text book_failure_reason(const book::BookError& error)
{
    using book::BookErrorKind;
    switch (error.kind) {
    case BookErrorKind::unreadable_input:
        return from_utf8("无法读取下载的文件");
    case BookErrorKind::broken_archive:
        return from_utf8("压缩包已损坏");
    case BookErrorKind::no_text_in_archive:
        return from_utf8("压缩包中没有文本文件");
    case BookErrorKind::text_too_large:
        return from_utf8("文本过大");
    case BookErrorKind::empty_text:
        return from_utf8("文本是空的");
    case BookErrorKind::not_regular_input:
        return from_utf8("下载的文件不是普通文件");
    case BookErrorKind::not_a_picture:
        return from_utf8("封面不是图片");
    case BookErrorKind::broken_picture:
        return from_utf8("封面图片已损坏");
    case BookErrorKind::picture_too_large:
        return from_utf8("封面图片过大");
    case BookErrorKind::output_is_input:
        return from_utf8("EPUB 文件与源文件同名");
    case BookErrorKind::output_exists:
        return from_utf8("同名的 EPUB 文件已存在");
    case BookErrorKind::unwritable_output:
        // A book that cannot be written reports the operating-system cause through the same helper
        // as a download's file error.
        return file_reason(error.os_error);
    case BookErrorKind::packing_failed:
        return from_utf8("打包失败");
    case BookErrorKind::cancelled:
        return from_utf8("已取消");
    }
    return from_utf8("未知错误");
}

Text archive_failure_reason(const ArchiveProblem& problem)
{
    switch (problem.kind) {
    case ProblemKind::not_an_archive:
        return from_utf8("不是压缩包");
    case ProblemKind::truncated:
        return from_utf8("压缩包不完整");
    case ProblemKind::bad_checksum:
        return from_utf8("压缩包校验出错");
    case ProblemKind::encrypted:
        return from_utf8("压缩包需要密码");
    case ProblemKind::damaged:
        return from_utf8("压缩包已损坏");
    case ProblemKind::unreadable_file:
        return from_utf8("无法读取压缩包");
    case ProblemKind::suspicious:
        return from_utf8("压缩包解压后过大，可能是恶意文件");
    case ProblemKind::unwritable_folder:
        // The folder cause goes after a colon, so ENOSPC gives 无法创建解压目录：磁盘空间不足.
        return from_utf8("无法创建解压目录：") + file_reason(problem.os_error);
    case ProblemKind::no_room:
        return from_utf8("磁盘空间不足");
    case ProblemKind::write_stopped:
        return from_utf8("写入中止：") + file_reason(problem.os_error);
    }
    return from_utf8("未知错误");
}

Text library_failure_reason(const LibraryProblem& problem)
{
    switch (problem.cause) {
    case LibraryCause::system:
        return file_reason(problem.os_error);
    case LibraryCause::cannot_open:
        return from_utf8("无法打开文件");
    case LibraryCause::locked:
        return from_utf8("文件被另一个程序锁定");
    case LibraryCause::read_only:
        return from_utf8("没有写入权限");
    case LibraryCause::no_room:
        return from_utf8("磁盘空间不足");
    case LibraryCause::io_error:
        return from_utf8("读写文件出错");
    case LibraryCause::damaged:
        return from_utf8("文件已损坏");
    case LibraryCause::other:
        // Any cause without its own phrase falls to the SQLite result code below; a code of 14
        // would read SQLite 错误 14.
        break;
    }
    return from_utf8("SQLite 错误 ") + from_utf8(std::to_string(problem.sqlite_code));
}

} // namespace lumavex
