// The request address and the save path a preparation builds from an arbitrary link and caption: the
// path never leaves the storage folder.
#include <filesystem>

#include "download/resumable_downloader.h"
#include "fuzz_input.h"
#include "platform/files.h"

using namespace lumavex;

namespace {

class Source final : public SavePathSource {
public:
    std::filesystem::path folder;
    Text title;
    std::filesystem::path storage_folder() const override { return folder; }
    Text caption() const override { return title; }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto in = fuzz::pieces(data, size, 2);
    // A folder that does not exist: the path is built and written back, no file is made.
    Source source;
    source.folder = "/nonexistent-lumavex-fuzz-folder";
    source.title = in[1];
    ResumableDownloader downloader;
    downloader.set_save_path_source(&source);
    std::filesystem::path path;
    const Text link = ascii("http://h/") + in[0];
    FUZZ_CHECK(!downloader.prepare(link, path, false).ok());
    // The link's path goes percent-encoded, every byte as "%XX".
    FUZZ_CHECK(downloader.request_url().size() >= 9 && (downloader.request_url().size() - 9) % 3 == 0);
    // One name inside the folder: no separator and never "..". (An empty title with a link
    // that ends in a dot makes "." of both parts: the folder itself, which no file opens.)
    FUZZ_CHECK(path.parent_path() == source.folder);
    FUZZ_CHECK(path.filename() != "..");
    // The name as the file system gets it (UTF-8) holds no separator.
    const std::filesystem::path name = to_path(safe_file_name_part(in[1]));
    FUZZ_CHECK(name.string().find('/') == std::string::npos && name.string().find('\\') == std::string::npos);
    return 0;
}
