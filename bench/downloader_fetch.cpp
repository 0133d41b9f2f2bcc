// One download by the resumable downloader, as the program's download button makes it, for
// downloader_bench to measure as a process of its own, like the tools it is compared with.
// Exit status: 0 when the file is complete, 1 when the transfer failed, 2 when the file could
// not be prepared, 3 when a chunk was empty or longer than the downloader promises.
//
//   downloader_fetch URL FILE
#include <cstdint>
#include <cstdio>
#include <filesystem>

#include "download/resumable_downloader.h"
#include "platform/codepage.h"

int main(int argc, char* argv[])
{
    using lumavex::ResumableDownloader;
    if (argc != 3) {
        std::fprintf(stderr, "usage: downloader_fetch URL FILE\n");
        return 2;
    }
    ResumableDownloader downloader;
    std::filesystem::path path = argv[2];
    if (!downloader.prepare(lumavex::from_utf8(argv[1]), path, true).ok())
        return 2;
    std::int64_t last = downloader.downloaded_bytes();
    bool chunks_in_bounds = true;
    const bool complete = downloader.run(
        [&] {
            const std::int64_t now = downloader.downloaded_bytes();
            chunks_in_bounds = chunks_in_bounds && now > last
                && now - last <= static_cast<std::int64_t>(ResumableDownloader::chunk_bytes);
            last = now;
        },
        [] {}).ok();
    if (!complete)
        return 1;
    return chunks_in_bounds ? 0 : 3;
}
