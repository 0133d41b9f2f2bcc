// url_encode and the save path a preparation builds from an arbitrary link and caption: the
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

// Whether a separator byte starts a character of the text.
bool has_separator(const Text& text)
{
    for (std::size_t i = 0; i < text.size(); i += (text.at(i) >= 0x80 && i + 1 < text.size()) ? 2 : 1)
        if (text.at(i) == '/' || text.at(i) == '\\')
            return true;
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto in = fuzz::pieces(data, size, 2);
    const Text encoded = ResumableDownloader::url_encode(in[0]);
    FUZZ_CHECK(encoded.size() % 3 == 0);

    // A folder that does not exist: the path is built and written back, no file is made.
    Source source;
    source.folder = "/nonexistent-lumavex-fuzz-folder";
    source.title = in[1];
    ResumableDownloader downloader;
    downloader.set_save_path_source(&source);
    std::filesystem::path path;
    const Text link = ascii("http://h/") + in[0];
    FUZZ_CHECK(!downloader.prepare(link, path, false));
    // One name inside the folder: no separator and never "..". (An empty title with a link
    // that ends in a dot makes "." of both parts: the folder itself, which no file opens.)
    FUZZ_CHECK(path.parent_path() == source.folder);
    FUZZ_CHECK(path.filename() != "..");
    FUZZ_CHECK(!has_separator(safe_file_name_part(in[1])));
    return 0;
}
