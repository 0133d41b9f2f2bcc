// Arbitrary bytes unpacked as an archive, twice (the second time over what the first wrote,
// with overwrite), within small limits: nothing lands outside the target folder, no link made
// inside it leads out, every name reported is a plain relative path, and no more is written
// than the limits allow.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <utility>

#include <sys/stat.h>
#include <unistd.h>

#include "archive/archive_extract.h"
#include "fuzz_input.h"

using namespace lumavex;
namespace fs = std::filesystem;

namespace {

// A folder of this run: input/ holds the archive, box/root is where it is unpacked, so a
// name with ".." lands in box/ or above root, where the checks see it. Memory-backed when
// the system has /dev/shm, to keep runs fast.
struct Scratch {
    fs::path top;
    fs::path input;
    fs::path box;
    fs::path root;

    Scratch()
    {
        std::error_code ec;
        const fs::path base = fs::is_directory("/dev/shm", ec) ? fs::path("/dev/shm") : fs::temp_directory_path();
        std::string pattern = (base / "lumavex-archive-fuzz-XXXXXX").string();
        FUZZ_CHECK(::mkdtemp(pattern.data()) != nullptr);
        top = pattern;
        input = top / "input" / "input.zip";
        box = top / "box";
        root = box / "root";
        fs::create_directories(input.parent_path());
        fs::create_directories(box);
    }
    ~Scratch()
    {
        std::error_code ec;
        fs::remove_all(top, ec);
    }
};

// Small enough to keep runs fast, large enough for the seeds to unpack whole.
const ArchiveLimits limits{std::uint64_t{1} << 20, 1000, 100, std::uint64_t{64} << 10};

bool inside(const fs::path& path, const fs::path& folder)
{
    const fs::path relative = path.lexically_relative(folder);
    return !relative.empty() && *relative.begin() != "..";
}

bool plain_relative(const std::string& name)
{
    const fs::path path(name);
    if (name.empty() || path.is_absolute())
        return false;
    for (const fs::path& part : path)
        if (part == "..")
            return false;
    return true;
}

void check_report(const ExtractReport& report)
{
    FUZZ_CHECK(report.written.size() <= limits.max_entries);
    for (const std::string& name : report.written)
        FUZZ_CHECK(plain_relative(name));
    for (const std::string& name : report.skipped)
        FUZZ_CHECK(plain_relative(name));
}

// The bytes the files under the folder hold, each file once however many links it has.
std::uint64_t bytes_under(const fs::path& folder)
{
    std::uint64_t total = 0;
    std::set<std::pair<dev_t, ino_t>> seen;
    for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
        struct stat st {};
        if (::lstat(it->path().c_str(), &st) == 0 && S_ISREG(st.st_mode) && seen.insert({st.st_dev, st.st_ino}).second)
            total += static_cast<std::uint64_t>(st.st_size);
    }
    return total;
}

void check_tree(const Scratch& scratch)
{
    // Only the target folder beside nothing else.
    for (const auto& item : fs::directory_iterator(scratch.box))
        FUZZ_CHECK(item.path() == scratch.root);
    for (const auto& item : fs::directory_iterator(scratch.input.parent_path()))
        FUZZ_CHECK(item.path() == scratch.input);
    if (!fs::exists(fs::symlink_status(scratch.root)))
        return;
    const fs::path root = fs::canonical(scratch.root);
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        if (!it->is_symlink())
            continue;
        // Resolved as far as it exists (a loop inside the folder is harmless: an error here).
        std::error_code ec;
        const fs::path target = fs::weakly_canonical(it->path(), ec);
        if (!ec)
            FUZZ_CHECK(target == root || inside(target, root));
        FUZZ_CHECK(!fs::read_symlink(it->path()).is_absolute());
    }
    // Text converted to UTF-8 takes at most three bytes for each it had (the euro sign).
    FUZZ_CHECK(bytes_under(root) <= 3 * limits.max_bytes);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static Scratch scratch;
    {
        std::ofstream out(scratch.input, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }

    ExtractOptions options;
    options.utf8_text = true;
    const ExtractReport first = extract_archive(scratch.input, scratch.root, options, limits);
    check_report(first);
    check_tree(scratch);

    options.overwrite = true;
    const ExtractReport again = extract_archive(scratch.input, scratch.root, options, limits);
    check_report(again);
    check_tree(scratch);
    // The same archive read twice gives the same verdict.
    FUZZ_CHECK(first.failure.has_value() == again.failure.has_value());

    std::error_code ec;
    fs::remove_all(scratch.root, ec);
    return 0;
}
