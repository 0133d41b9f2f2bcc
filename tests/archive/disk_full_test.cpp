// A disk that fills up, runs out of inodes, is over quota or read-only while an archive is
// unpacked, through the writer's disk seam; and an archive swapped while it is unpacked.
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>

#include "archive/archive_extract.h"
#include "archive/folder_writer.h"
#include "cli/archive_words.h"
#include "fixtures.h"
#include "zip_builder.h"

using namespace lumavex;
using namespace lumavex::test;

namespace {

using Strings = std::vector<std::string>;

// Fails every call of one kind from the n-th on (counting from 0) with an error number, as a
// disk that has just filled up does; or runs an action on the first call of any kind.
class ScriptedDisk final : public DiskFaults {
public:
    ScriptedDisk(DiskCall call, int from, int error) : m_call(call), m_from(from), m_error(error)
    {
        m_previous = install_disk_faults(this);
    }
    explicit ScriptedDisk(std::function<void()> first_call) : m_first_call(std::move(first_call))
    {
        m_previous = install_disk_faults(this);
    }
    ~ScriptedDisk() override { install_disk_faults(m_previous); }
    ScriptedDisk(const ScriptedDisk&) = delete;
    ScriptedDisk& operator=(const ScriptedDisk&) = delete;

    int before(DiskCall call) override
    {
        if (m_first_call) {
            std::exchange(m_first_call, nullptr)();
            return 0;
        }
        if (call != m_call)
            return 0;
        return m_seen++ >= m_from ? m_error : 0;
    }

private:
    DiskFaults* m_previous = nullptr;
    DiskCall m_call = DiskCall::make_file;
    int m_from = 0;
    int m_error = 0;
    int m_seen = 0;
    std::function<void()> m_first_call;
};

// More than one piece of data (the zip reader hands out up to 256 KiB at a time), so a file is
// written in several calls.
std::string long_text()
{
    std::string text;
    for (int i = 0; text.size() < 1'000'000; ++i)
        text += "line " + std::to_string(i * 7919 % 100'003) + "\n";
    return text;
}

} // namespace

TEST(ExtractDiskFull, TheFirstFullDiskErrorEndsItKeepingTheFinishedFilesAndRemovingTheCutOne)
{
    const std::string text = long_text();
    const std::string zip = build_zip({
        {"a.txt", "first"},
        {"b.txt", "second"},
        {"big.txt", text, false, true},
        {"sub/c.txt", "third"},
        {"link", "a.txt", false, false, ZipEntry::Kind::symlink},
        {"d.txt", "fourth"},
    });
    const struct Row {
        const char* what;
        DiskCall call;
        int from;
        int error;
        Strings tree;
        std::string reason;
    } rows[] = {
        {"no inode left for the third file", DiskCall::make_file, 2, ENOSPC, {"a.txt", "b.txt"},
         "stopped writing at big.txt: No space left on device; the 2 files written before it are kept"},
        // big.txt's first piece is written (call 2), its second fails: the part is removed.
        {"the disk full inside a file", DiskCall::write_bytes, 3, ENOSPC, {"a.txt", "b.txt"},
         "stopped writing at big.txt: No space left on device; the 2 files written before it are kept"},
        {"over quota making a folder", DiskCall::make_folder, 0, EDQUOT, {"a.txt", "b.txt", "big.txt"},
         "stopped writing at sub/c.txt: Disk quota exceeded; the 3 files written before it are kept"},
        {"no inode left for a link", DiskCall::make_link, 0, ENOSPC, {"a.txt", "b.txt", "big.txt", "sub/", "sub/c.txt"},
         "stopped writing at link: No space left on device; the 4 files written before it are kept"},
        {"a read-only file system", DiskCall::make_file, 0, EROFS, {},
         "stopped writing at a.txt: Read-only file system; nothing was written before it"},
        {"the file before it", DiskCall::make_file, 1, ENOSPC, {"a.txt"},
         "stopped writing at b.txt: No space left on device; the file written before it is kept"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ScratchFolder scratch;
        write_bytes(scratch / "novel.zip", zip);
        const ScriptedDisk disk(row.call, row.from, row.error);
        const ExtractReport report = extract_archive(scratch / "novel.zip", scratch / "out");
        ASSERT_TRUE(report.failure);
        EXPECT_EQ(report.failure->kind, ProblemKind::write_stopped);
        EXPECT_EQ(archive_problem_words(*report.failure), row.reason);
        EXPECT_TRUE(report.refused.empty()) << "one line, not one per entry left";
        EXPECT_EQ(tree(scratch / "out"), row.tree);
        for (const std::string& name : row.tree)
            if (name.back() != '/') {
                EXPECT_NE(std::find(report.written.begin(), report.written.end(), name), report.written.end()) << name;
            }
        if (std::find(row.tree.begin(), row.tree.end(), "big.txt") != row.tree.end()) {
            EXPECT_EQ(read_bytes(scratch / "out/big.txt"), text);
        }
    }
}

TEST(ExtractDiskFull, OtherWriteErrorsRefuseOnlyTheirEntry)
{
    ScratchFolder scratch;
    write_bytes(scratch / "novel.zip", build_zip({{"a.txt", "first"}, {"b.txt", "second"}, {"c.txt", "third"}}));
    // Permission denied for the second file only: the one after it is still written.
    class DenyOnce final : public DiskFaults {
    public:
        int before(DiskCall call) override { return call == DiskCall::make_file && m_files++ == 1 ? EACCES : 0; }

    private:
        int m_files = 0;
    } deny;
    DiskFaults* previous = install_disk_faults(&deny);
    const ExtractReport report = extract_archive(scratch / "novel.zip", scratch / "out");
    install_disk_faults(previous);
    EXPECT_FALSE(report.failure) << archive_problem_words(*report.failure);
    EXPECT_EQ(report.written, (Strings{"a.txt", "c.txt"}));
    ASSERT_EQ(report.refused.size(), 1u);
    EXPECT_EQ(refused_entry_words(report.refused[0]), "refused b.txt: cannot write: Permission denied");
    EXPECT_EQ(report.refused[0].reason.kind, RefusalKind::cannot_write);
    EXPECT_EQ(report.refused[0].reason.os_error, EACCES);
}

TEST(ExtractArchiveFile, SwappingTheArchiveAfterItWasOpenedChangesNothing)
{
    ScratchFolder scratch;
    write_bytes(scratch / "novel.zip", build_zip({{"a.txt", "the archive that was checked"}}));
    write_bytes(scratch / "other.zip", build_zip({{"../evil.txt", "swapped in"}, {"b.txt", "swapped in"}}));
    // When the first file is about to be made, the check is over and the writing begins: the
    // name now leads to another archive.
    const ScriptedDisk disk([&] { std::filesystem::rename(scratch / "other.zip", scratch / "novel.zip"); });
    const ExtractReport report = extract_archive(scratch / "novel.zip", scratch / "out");
    EXPECT_FALSE(report.failure) << archive_problem_words(*report.failure);
    EXPECT_EQ(report.written, (Strings{"a.txt"}));
    EXPECT_EQ(read_bytes(scratch / "out/a.txt"), "the archive that was checked");
    EXPECT_EQ(tree(scratch / "out"), (Strings{"a.txt"}));
}
