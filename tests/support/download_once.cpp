// Downloads one link into one file with the resumable downloader, as the program's download
// button does, and exits: 0 when the file is complete, 1 when the transfer failed, 2 when the
// file could not be prepared. The kill-and-resume test runs it as a child and kills it.
#include <cstdio>
#include <filesystem>

#include "download/resumable_downloader.h"
#include "platform/codepage.h"

int main(int argc, char* argv[])
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: download_once URL FILE\n");
        return 2;
    }
    lumavex::ResumableDownloader downloader;
    std::filesystem::path path = argv[2];
    if (!downloader.prepare(lumavex::from_utf8(argv[1]), path, true).ok())
        return 2;
    return downloader.run([] {}, [] {}).ok() ? 0 : 1;
}
