/*
 * Turns a system error number into a short Chinese phrase with one switch, one case per known
 * errno, plus not_regular_file_error from platform/files.h. Unknown numbers fall to a generic
 * phrase that carries the number.
 */
#include "app/system_error_words.h"

#include <cerrno>

#include "platform/files.h"

namespace lumavex {

std::string system_error_words(int os_error)
{
    switch (os_error) {
    case ENOSPC:
        return "磁盘空间不足";
    case EDQUOT:
        return "超出磁盘配额";
    case EFBIG:
        return "文件过大";
    case EACCES:
        return "没有访问权限";
    case EPERM:
        return "操作不被允许";
    case EROFS:
        return "文件系统是只读的";
    case ENOENT:
        return "文件或文件夹不存在";
    case EEXIST:
        return "同名的文件已存在";
    case EISDIR:
        return "是一个文件夹";
    case ENOTDIR:
        return "路径中有一项不是文件夹";
    case ENOTEMPTY:
        return "文件夹不是空的";
    case ELOOP:
        return "符号链接过多";
    case ENAMETOOLONG:
        return "文件名过长";
    case EMFILE:
        return "本程序打开的文件过多";
    case ENFILE:
        return "系统打开的文件过多";
    case EIO:
        return "读写出错";
    case EBUSY:
        return "文件或设备正忙";
    case ETXTBSY:
        return "文件正在被执行";
    case EXDEV:
        return "不能跨文件系统移动";
    case EMLINK:
        return "链接数过多";
    case ENOMEM:
        return "内存不足";
    case EAGAIN:
        return "资源暂时不可用";
    case EINTR:
        return "操作被中断";
    case EINVAL:
        return "参数无效";
    // ENXIO and ENODEV share one phrase.
    case ENXIO:
    case ENODEV:
        return "没有这个设备";
    case ESTALE:
        return "网络文件系统的文件已失效";
    case EADDRINUSE:
        return "地址已被占用";
    case EADDRNOTAVAIL:
        return "本机没有这个地址";
    case ECONNREFUSED:
        return "连接被拒绝";
    case ECONNRESET:
        return "连接被重置";
    case EPIPE:
        return "连接已断开";
    case ETIMEDOUT:
        return "连接超时";
    case ENETUNREACH:
        return "网络不可达";
    case EHOSTUNREACH:
        return "主机不可达";
    // A code of the program's own; it must differ from every errno listed here, or the duplicate
    // case label fails to compile.
    case not_regular_file_error:
        return "不是普通文件";
    default:
        // For an unlisted number such as 9999 this gives 系统错误 9999.
        return "系统错误 " + std::to_string(os_error);
    }
}

} // namespace lumavex
