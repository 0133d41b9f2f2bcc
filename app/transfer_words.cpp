/*
 * Turns a transfer's status into the text the transfer window shows. transfer_state_words picks a
 * phrase by state and folds in the retry count, a failed EPUB, an already complete file or the
 * failure's reason; byte_words scales a byte count to B, KB, MB or GB; transfer_title falls back
 * to the post id when the title is empty.
 */
#include "app/transfer_words.h"

#include "app/failure_words.h"
#include "app/path_text.h"
#include "app/qt_ui.h"

namespace lumavex {

namespace {

QString failure_words(const TransferStatus& status)
{
    // Precondition: status.failure is set; transfer_state_words calls this only when it is.
    const TransferFailure& failure = *status.failure;
    switch (failure.kind) {
    case TransferFailureKind::site:
        return to_qstring(failure_reason(failure.service));
    case TransferFailureKind::broken_archive:
        // A set path means the broken archive was renamed; only its new file name is shown, not
        // the folder.
        return failure.path.empty() ? QStringLiteral("压缩包已损坏")
                                    : QStringLiteral("压缩包已损坏，已改名为 %1").arg(path_text(failure.path.filename()));
    case TransferFailureKind::unpack:
        return failure.archive ? QStringLiteral("无法解压：%1").arg(to_qstring(archive_failure_reason(*failure.archive)))
                               : QStringLiteral("无法解压");
    }
    // Reached only when kind holds a value outside the listed cases.
    return QStringLiteral("未知错误");
}

} // namespace

QString transfer_state_words(const TransferStatus& status)
{
    switch (status.state) {
    case TransferState::queued:
        return QStringLiteral("等待中");
    case TransferState::running:
        // For example, retries 2 shows the retry number 2 in parentheses; 0 gives the plain
        // phrase.
        return status.retries > 0 ? QStringLiteral("下载中（第 %1 次重试）").arg(status.retries) : QStringLiteral("下载中");
    case TransferState::paused:
        return QStringLiteral("已暂停");
    case TransferState::done:
        // A failed EPUB is reported ahead of already_had, so a done transfer shows only one of the
        // two.
        if (status.book_error)
            return QStringLiteral("已完成，但未能生成 EPUB：%1").arg(to_qstring(book_failure_reason(*status.book_error)));
        return status.already_had ? QStringLiteral("已完成（已有完整文件）") : QStringLiteral("已完成");
    case TransferState::cancelled:
        return QStringLiteral("已取消");
    case TransferState::failed:
        return status.failure ? QStringLiteral("失败：%1").arg(failure_words(status)) : QStringLiteral("失败");
    }
    // Empty for a state outside the listed ones.
    return {};
}

QString byte_words(double bytes)
{
    // Thresholds are binary: below 1024 the count is cut to whole bytes; 1536 gives "1.5 KB",
    // 1572864 gives "1.5 MB", and gigabytes get two decimals.
    if (bytes < 1024)
        return QStringLiteral("%1 B").arg(static_cast<qint64>(bytes));
    if (bytes < 1024 * 1024)
        return QStringLiteral("%1 KB").arg(bytes / 1024, 0, 'f', 1);
    if (bytes < 1024.0 * 1024 * 1024)
        return QStringLiteral("%1 MB").arg(bytes / 1024 / 1024, 0, 'f', 1);
    return QStringLiteral("%1 GB").arg(bytes / 1024 / 1024 / 1024, 0, 'f', 2);
}

QString transfer_title(const TransferStatus& status)
{
    const TransferOrder& order = status.order;
    // Example: an empty title shows post_id as it is.
    return to_qstring(order.novel.title.empty() ? order.novel.post_id : order.novel.title);
}

} // namespace lumavex
