// What an archive may expand to: the counting (ExpansionGuard, RoomCheck) as tables, then
// bombs made in memory, checked and unpacked.
#include <gtest/gtest.h>

#include <limits>

#include "archive/archive_check.h"
#include "archive/archive_extract.h"
#include "cli/byte_figures.h"
#include "archive/disk_room.h"
#include "archive/expansion_guard.h"
#include "cli/archive_words.h"
#include "fixtures.h"
#include "zip_builder.h"

using namespace lumavex;
using namespace lumavex::test;

namespace {

// One step of reading an archive: a header (with the size it declares) or a piece of data;
// for RoomCheck also an entry's end with what it takes once written.
struct Step {
    enum Kind { header, folder, data, end } kind;
    std::optional<std::uint64_t> value;
};

constexpr std::uint64_t huge = std::numeric_limits<std::uint64_t>::max();

} // namespace

TEST(ByteFigures, ForPeopleInEveryLocale)
{
    const std::pair<std::uint64_t, const char*> sizes[] = {
        {0, "0 bytes"},          {1, "1 byte"},           {1023, "1023 bytes"},
        {1024, "1.0 KiB"},       {1535, "1.4 KiB"},       {1536, "1.5 KiB"},
        {1048575, "1023.9 KiB"}, {5368709120, "5.0 GiB"}, {huge, "15.9 EiB"},
    };
    for (const auto& [bytes, text] : sizes)
        EXPECT_EQ(byte_figure(bytes), text) << bytes;
    EXPECT_EQ(exact_figure(1000), "1000 bytes");
    EXPECT_EQ(exact_figure(5368709120), "5.0 GiB (5368709120 bytes)");
    EXPECT_EQ(ratio_figure(5368709120, 3994), "1344194:1");
    EXPECT_EQ(ratio_figure(3, 2), "2:1"); // halves round up
    EXPECT_EQ(ratio_figure(1, 3), "0:1");
}

TEST(ExpansionGuard, EachLimitFromDeclaredSizesAndFromTheBytesThatComeOut)
{
    const ArchiveLimits total_only{1000, 3, 0, 0};
    const ArchiveLimits ratio_10{huge, 100, 10, 100}; // 10:1 for more than 100 bytes
    const struct Row {
        const char* what;
        ArchiveLimits limits;
        std::uint64_t archive_bytes;
        std::vector<Step> steps;
        std::optional<std::size_t> failing_step; // nullopt: no problem
        std::string reason;
        std::uint64_t expands_to; // after the last step taken
    } rows[] = {
        {"within every limit", total_only, 50,
         {{Step::header, 400}, {Step::data, 400}, {Step::header, {}}, {Step::data, 600}}, {}, "", 1000},
        {"a declared size larger than the data counts whole", total_only, 50,
         {{Step::header, 900}, {Step::data, 10}, {Step::header, 50}}, {}, "", 950},
        {"a header declaring past the total, before any data", total_only, 50, {{Step::header, 1001}}, 0,
         "suspicious: expands to at least 1001 bytes from 50 bytes, 20:1, over the limit of 1000 bytes", 1001},
        {"declared sizes that add up past it", total_only, 50,
         {{Step::header, 600}, {Step::data, 600}, {Step::header, 401}}, 2,
         "suspicious: expands to at least 1001 bytes from 50 bytes, 20:1, over the limit of 1000 bytes", 1001},
        {"no declared size: the bytes that come out count", total_only, 50,
         {{Step::header, {}}, {Step::data, 600}, {Step::data, 401}}, 2,
         "suspicious: expands to at least 1001 bytes from 50 bytes, 20:1, over the limit of 1000 bytes", 1001},
        {"one byte past what the entry declared", total_only, 50,
         {{Step::header, 10}, {Step::data, 10}, {Step::data, 1}}, 2,
         "suspicious: entry a.txt expands past the 10 bytes it declares", 11},
        {"an entry past the entry limit", total_only, 50,
         {{Step::header, 0}, {Step::header, 0}, {Step::header, 0}, {Step::header, 0}}, 3,
         "suspicious: more than 3 entries, the limit", 0},
        {"the ratio holds only past its floor", ratio_10, 1, {{Step::header, {}}, {Step::data, 100}}, {}, "", 100},
        {"past the floor and the ratio", ratio_10, 1, {{Step::header, {}}, {Step::data, 100}, {Step::data, 1}}, 2,
         "suspicious: expands to at least 101 bytes from 1 byte, 101:1, over the limit of 10:1 for more than 100 bytes",
         101},
        {"the ratio from a declared size", ratio_10, 20, {{Step::header, 250}}, 0,
         "suspicious: expands to at least 250 bytes from 20 bytes, 13:1, over the limit of 10:1 for more than 100 bytes",
         250},
        {"no ratio limit", {huge, 100, 0, 0}, 1, {{Step::header, {}}, {Step::data, 1 << 20}}, {}, "", 1 << 20},
        {"sizes near the top of the range do not wrap round", {huge, 100, 0, 0}, 50,
         {{Step::header, huge - 1}, {Step::header, 10}}, {}, "", huge},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ExpansionGuard guard(row.limits, row.archive_bytes);
        std::optional<ArchiveProblem> problem;
        std::size_t step = 0;
        for (; step < row.steps.size() && !problem; ++step) {
            const Step& s = row.steps[step];
            problem = s.kind == Step::header ? guard.entry(s.value, "a.txt") : guard.data(*s.value);
        }
        EXPECT_EQ(guard.expands_to(), row.expands_to);
        if (!row.failing_step) {
            EXPECT_FALSE(problem) << archive_problem_words(*problem);
            continue;
        }
        ASSERT_TRUE(problem);
        EXPECT_EQ(step - 1, *row.failing_step);
        EXPECT_EQ(problem->kind, ProblemKind::suspicious);
        if (!row.reason.empty()) {
            EXPECT_EQ(archive_problem_words(*problem), row.reason);
        }
    }
}

TEST(RoomCheck, WholeBlocksAndFilesAgainstTheFreeRoomLessItsMargin)
{
    // Ten blocks of 4 KiB free, one of them the margin; five files, one the margin.
    const DiskRoom room{40960, 4096, 4096, 5, 1};
    const DiskRoom no_file_count{40960, 4096, 4096, std::nullopt, 0};
    const std::string bytes_reason = "no room: the entries need at least 40.0 KiB (40960 bytes), and the target's "
                                     "file system has 40.0 KiB free, 4.0 KiB of which stay free";
    const struct Row {
        const char* what;
        DiskRoom room;
        std::vector<Step> steps;
        std::optional<std::size_t> failing_step;
        std::string reason;
    } rows[] = {
        {"nine blocks fit", room, {{Step::header, 9 * 4096}, {Step::data, 9 * 4096}, {Step::end, 9 * 4096}}, {}, ""},
        {"a declared size counts at its header", room, {{Step::header, 9 * 4096 + 1}}, 0, bytes_reason},
        {"every file takes whole blocks", room,
         {{Step::header, 1}, {Step::end, 1}, {Step::header, 1}, {Step::end, 1}, {Step::header, 8 * 4096}}, 4,
         bytes_reason},
        {"a folder takes a block", room, {{Step::folder, {}}, {Step::header, 8 * 4096 + 1}}, 1, bytes_reason},
        {"bytes past an undeclared size", room, {{Step::header, {}}, {Step::data, 9 * 4096}, {Step::data, 1}}, 2,
         bytes_reason},
        {"a converted text takes what it will be written as", room,
         {{Step::header, 6 * 4096}, {Step::data, 6 * 4096}, {Step::end, 9 * 4096 + 1}}, 2, bytes_reason},
        {"files past the free ones less the margin", room,
         {{Step::header, 0}, {Step::header, 0}, {Step::header, 0}, {Step::header, 0}, {Step::header, 0}}, 4,
         "no room: 5 entries or more, and the target's file system has room for 5 more files, 1 of which stay free"},
        {"a file system that counts no files", no_file_count,
         {{Step::header, 0}, {Step::header, 0}, {Step::header, 0}, {Step::header, 0}, {Step::header, 0}}, {}, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        RoomCheck check(row.room);
        std::optional<ArchiveProblem> problem;
        std::size_t step = 0;
        for (; step < row.steps.size() && !problem; ++step) {
            const Step& s = row.steps[step];
            switch (s.kind) {
            case Step::header:
                problem = check.entry(false, s.value);
                break;
            case Step::folder:
                problem = check.entry(true, s.value);
                break;
            case Step::data:
                problem = check.data(*s.value);
                break;
            case Step::end:
                problem = check.entry_end(*s.value);
                break;
            }
        }
        if (!row.failing_step) {
            EXPECT_FALSE(problem) << archive_problem_words(*problem);
            continue;
        }
        ASSERT_TRUE(problem);
        EXPECT_EQ(step - 1, *row.failing_step);
        EXPECT_EQ(problem->kind, ProblemKind::no_room);
        EXPECT_EQ(archive_problem_words(*problem), row.reason);
    }
}

TEST(DiskRoom, MeasuresTheFileSystemOfTheNearestFolderThatExists)
{
    ScratchFolder scratch;
    const std::optional<DiskRoom> here = disk_room(scratch.path());
    const std::optional<DiskRoom> below = disk_room(scratch / "not/made/yet");
    ASSERT_TRUE(here);
    ASSERT_TRUE(below);
    EXPECT_GT(here->block_bytes, 0u);
    EXPECT_EQ(below->block_bytes, here->block_bytes);
    EXPECT_LE(here->byte_margin, std::uint64_t{256} << 20);
    EXPECT_LE(here->file_margin, 1000u);
}

namespace {

struct Bomb {
    const char* what;
    std::string bytes;
    ArchiveLimits limits;
    std::string reason_start;
    std::uint64_t most_bytes_read; // the check stops before decompressing more
};

// 20 MiB of zeros, deflated: about 20 KiB, so 1,000 times smaller (deflate's most); and
// 24 MiB of one letter in bzip2: 49 bytes. Each compressed once and repeated where needed;
// `declared` is the uncompressed size the headers state.
constexpr std::uint32_t zeros_size = 20u << 20;
constexpr std::uint32_t letters_size = 24u << 20;

ZipEntry deflated_zeros(const std::string& name, std::uint32_t declared)
{
    static const std::string zeros(zeros_size, '\0');
    static const std::string packed = raw_deflate(zeros);
    static const std::uint32_t crc = zip_crc(zeros);
    ZipEntry entry(name, {});
    entry.packed = packed;
    entry.method = 8;
    entry.crc = crc;
    entry.declared_size = declared;
    return entry;
}

ZipEntry bzip2_letters(const std::string& name, std::uint32_t declared)
{
    static const std::string letters(letters_size, 'a');
    static const std::string packed = bzip2(letters);
    static const std::uint32_t crc = zip_crc(letters);
    ZipEntry entry(name, {});
    entry.packed = packed;
    entry.method = 12;
    entry.crc = crc;
    entry.declared_size = declared;
    return entry;
}

} // namespace

TEST(ArchiveBombs, RefusedAsSoonAsTheirFiguresShowItAndNothingIsWritten)
{
    std::vector<ZipEntry> twenty;
    for (int i = 0; i < 20; ++i)
        twenty.push_back(bzip2_letters("f" + std::to_string(i) + ".txt", letters_size));
    std::vector<ZipEntry> eleven;
    for (int i = 0; i < 11; ++i)
        eleven.push_back({"f" + std::to_string(i) + ".txt", "x"});

    const Bomb rows[] = {
        // Declared honestly: refused by the header, before a byte is decompressed.
        {"deflate, 1,000 to 1", build_zip({deflated_zeros("zeros.txt", zeros_size)}), {},
         "suspicious: expands to at least 20.0 MiB (20971520 bytes) from ", 0},
        {"bzip2, 20 entries of 24 MiB", build_zip(twenty), {},
         "suspicious: expands to at least 24.0 MiB (25165824 bytes) from ", 0},
        {"bzip2 under a total of 1 MiB", build_zip(twenty), {.max_bytes = std::uint64_t{1} << 20},
         "suspicious: expands to at least 24.0 MiB (25165824 bytes) from ", 0},
        {"a tar's sizes, gzip around it",
         write_with_libarchive("pax", {{"zeros.bin", std::string(zeros_size, '\0')}}, "gzip"), {},
         "suspicious: expands to at least 20.0 MiB (20971520 bytes) from ", 0},
        // Sizes that lie: stopped by the first piece of data past them.
        {"deflate that declares 1,000 bytes", build_zip({deflated_zeros("zeros.txt", 1000)}), {},
         "suspicious: entry zeros.txt expands past the 1000 bytes it declares", 1000},
        {"bzip2 that declares 10 bytes", build_zip({{"ok.txt", "fine"}, bzip2_letters("a.txt", 10)}), {},
         "suspicious: entry a.txt expands past the 10 bytes it declares", 14},
        {"one entry past the entry limit", build_zip(eleven), {huge, 10, 0, 0},
         "suspicious: more than 10 entries, the limit", 10},
    };
    ScratchFolder scratch;
    for (const Bomb& row : rows) {
        SCOPED_TRACE(row.what);
        const auto file = scratch / "bomb.zip";
        write_bytes(file, row.bytes);
        EXPECT_LT(row.bytes.size(), std::size_t{64} << 10) << "the bomb itself is small";
        const CheckResult checked = check_archive(file, row.limits);
        ASSERT_FALSE(checked.ok());
        EXPECT_EQ(checked.problem->kind, ProblemKind::suspicious);
        EXPECT_EQ(archive_problem_words(*checked.problem).substr(0, row.reason_start.size()), row.reason_start)
            << archive_problem_words(*checked.problem);
        EXPECT_LE(checked.bytes, row.most_bytes_read);
        EXPECT_EQ(checked.archive_bytes, row.bytes.size());
        EXPECT_GE(checked.expands_to, checked.bytes);

        const ExtractReport report = extract_archive(file, scratch / "out", {}, row.limits);
        ASSERT_TRUE(report.failure);
        EXPECT_EQ(archive_problem_words(*report.failure), archive_problem_words(*checked.problem));
        EXPECT_TRUE(report.written.empty());
        EXPECT_FALSE(std::filesystem::exists(scratch / "out"));
    }

    // The same sizes within raised limits are unpacked whole: the limits, not the format,
    // refused them.
    write_bytes(scratch / "bomb.zip", build_zip({deflated_zeros("zeros.txt", zeros_size)}));
    const ExtractReport allowed = extract_archive(scratch / "bomb.zip", scratch / "out", {}, {huge, 10, 0, 0});
    EXPECT_FALSE(allowed.failure) << archive_problem_words(*allowed.failure);
    EXPECT_EQ(std::filesystem::file_size(scratch / "out/zeros.txt"), zeros_size);
}

TEST(ArchiveBombs, ExactlyAtTheLimitsIsNoBomb)
{
    ScratchFolder scratch;
    std::vector<ZipEntry> ten;
    for (int i = 0; i < 10; ++i)
        ten.push_back({"f" + std::to_string(i) + ".txt", std::string(100, 'x'), false, true});
    write_bytes(scratch / "ten.zip", build_zip(ten));
    const CheckResult checked = check_archive(scratch / "ten.zip", {1000, 10, 0, 0});
    EXPECT_TRUE(checked.ok()) << archive_problem_words(*checked.problem);
    EXPECT_EQ(checked.entries, 10u);
    EXPECT_EQ(checked.expands_to, 1000u);
}
