/*
 * Tests check_archive and problem_from_reader_message on archives built in memory: zips come from
 * build_zip and other formats from write_with_libarchive, and each is written to a scratch file
 * before it is checked. expect_check runs one table row and compares the problem kind with the
 * words archive_problem_words gives for it, matching only the start of the words when the expected
 * reason ends in "*". The cases cover entry and byte counts of good archives, cut files, wrong
 * checksums, files that are not archives, encrypted entries, paths that are not regular files, and
 * how reader messages are made into one line.
 */
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "support/text_literals.h"
#include "archive/archive_check.h"
#include "archive/read_errors.h"
#include "cli/archive_words.h"
#include "fixtures.h"
#include "platform/codepage.h"
#include "zip_builder.h"

using namespace lumavex;
using namespace lumavex::test;

namespace {

using lumavex::test::gbk;

std::string chapter(int number)
{
    // Forty lines, each carrying the chapter number, so every chapter differs and is long; the
    // text is returned GBK-encoded.
    std::string text;
    for (int i = 0; i < 40; ++i)
        text += "第" + std::to_string(number) + "章 line " + std::to_string(i) + "　夜色渐深。\r\n";
    return gbk(text);
}

// A zip of a GBK-named stored file, a deflated one, and a folder.
std::vector<ZipEntry> novel_entries()
{
    // The folder entry has no data and the folder kind; by the comment above, the two text entries
    // differ only in being stored or deflated.
    return {
        {gbk("第一章.txt"), chapter(1), false, false},
        {gbk("第二章.txt"), chapter(2), false, true},
        {"extra/", "", false, false, ZipEntry::Kind::folder},
    };
}

struct Expected {
    const char* what;
    std::string bytes;
    std::optional<ProblemKind> kind; // nullopt: ok
    std::string reason;              // the whole reason, or its start when it ends in "*"
};

// Every row writes to the same novel.zip, replacing the previous row's bytes.
void expect_check(const Expected& row, const ScratchFolder& scratch)
{
    SCOPED_TRACE(row.what);
    const auto file = scratch / "novel.zip";
    write_bytes(file, row.bytes);
    const CheckResult result = check_archive(file);
    // Presence is compared first, and on a mismatch the message shows the problem's words or "ok";
    // ASSERT ends the row there, before result.problem would be dereferenced.
    ASSERT_EQ(result.problem.has_value(), row.kind.has_value())
        << (result.problem ? archive_problem_words(*result.problem) : std::string("ok"));
    if (!row.kind)
        return;
    EXPECT_EQ(result.problem->kind, *row.kind);
    // A reason of "truncated*", for example, gives start "truncated", and only the first 9
    // characters of the words are compared.
    if (!row.reason.empty() && row.reason.back() == '*') {
        const std::string start = row.reason.substr(0, row.reason.size() - 1);
        EXPECT_EQ(archive_problem_words(*result.problem).substr(0, start.size()), start) << archive_problem_words(*result.problem);
    } else {
        EXPECT_EQ(archive_problem_words(*result.problem), row.reason);
    }
}

} // namespace

TEST(CheckArchive, GoodArchivesCountEntriesAndUncompressedBytes)
{
    ScratchFolder scratch;
    const auto file = scratch / "novel.zip";
    write_bytes(file, build_zip(novel_entries()));
    const CheckResult zip = check_archive(file);
    ASSERT_TRUE(zip.ok()) << archive_problem_words(*zip.problem);
    EXPECT_EQ(zip.entries, 3u);
    // bytes counts uncompressed data only: the folder adds one to the 3 entries but no bytes.
    EXPECT_EQ(zip.bytes, chapter(1).size() + chapter(2).size());

    const std::vector<ArchiveItem> items = {{"第一章.txt", chapter(1)}, {"卷二", "", ArchiveItem::Kind::folder},
                                            {"卷二/第二章.txt", chapter(2)}};
    // Each pair is a libarchive format name and a compression filter, where an empty filter means
    // none.
    for (const auto& [format, filter] : {std::pair<std::string, std::string>{"7zip", ""}, {"pax", "gzip"},
                                         {"cpio", "xz"}}) {
        SCOPED_TRACE(format + " " + filter);
        write_bytes(file, write_with_libarchive(format, items, filter));
        const CheckResult other = check_archive(file);
        ASSERT_TRUE(other.ok()) << archive_problem_words(*other.problem);
        EXPECT_EQ(other.entries, 3u);
        EXPECT_EQ(other.bytes, chapter(1).size() + chapter(2).size());
    }
}

TEST(CheckArchive, CutFilesAreTruncated)
{
    ScratchFolder scratch;
    const std::string zip = build_zip(novel_entries());
    // The second entry's GBK name marks where that entry begins, and the first "PK\x01\x02", the
    // zip central directory signature, marks where the directory begins; the cut points below are
    // counted from these.
    const std::size_t second_entry = zip.find(gbk("第二章.txt"));
    const std::size_t directory = zip.find("PK\x01\x02");
    const std::string seven = write_with_libarchive("7zip", {{"第一章.txt", chapter(1)}, {"第二章.txt", chapter(2)}});
    const std::string tgz = write_with_libarchive("pax", {{"第一章.txt", chapter(1)}}, "gzip");
    // The first entry's text is far longer than 100 bytes, so the first cut lands in its data.
    // Only the tar.gz row expects the exact words "truncated" rather than words that start with
    // them.
    const std::vector<Expected> rows = {
        {"zip cut in the first entry's data", zip.substr(0, 100), ProblemKind::truncated, "truncated*"},
        {"zip cut in the deflated entry", zip.substr(0, second_entry + 40), ProblemKind::truncated, "truncated*"},
        // Every entry is whole; only the directory at the end is missing. The streaming reader
        // alone would read this without complaint.
        {"zip cut before its directory", zip.substr(0, directory), ProblemKind::truncated, "truncated*"},
        {"zip cut in its directory", zip.substr(0, directory + 30), ProblemKind::truncated, "truncated*"},
        {"zip without its last byte", zip.substr(0, zip.size() - 1), ProblemKind::truncated, "truncated*"},
        {"7-Zip cut in half", seven.substr(0, seven.size() / 2), ProblemKind::truncated, "truncated*"},
        {"7-Zip without its last byte", seven.substr(0, seven.size() - 1), ProblemKind::truncated, "truncated*"},
        {"7-Zip cut in its signature header", seven.substr(0, 20), ProblemKind::truncated, "truncated*"},
        {"tar.gz cut in half", tgz.substr(0, tgz.size() / 2), ProblemKind::truncated, "truncated"},
    };
    for (const Expected& row : rows)
        expect_check(row, scratch);
}

TEST(CheckArchive, AWrongChecksumNamesTheEntry)
{
    ScratchFolder scratch;
    auto stored = novel_entries();
    // An entry's crc field is set to a value that does not match its data, in the stored entry for
    // one zip and in the deflated entry for the other.
    stored[0].crc = 0x12345678;
    auto deflated = novel_entries();
    deflated[1].crc = 0x12345678;
    // The data changed after the checksum was taken: one byte flipped in the stored text.
    std::string flipped = build_zip(novel_entries());
    flipped[flipped.find("line 7")] = 'L';
    const std::vector<Expected> rows = {
        {"stored entry", build_zip(stored), ProblemKind::bad_checksum, "bad checksum in entry 第一章.txt"},
        {"deflated entry", build_zip(deflated), ProblemKind::bad_checksum, "bad checksum in entry 第二章.txt"},
        {"flipped byte", flipped, ProblemKind::bad_checksum, "bad checksum in entry 第一章.txt"},
    };
    for (const Expected& row : rows)
        expect_check(row, scratch);

    // The entries before the bad one were read whole and count.
    write_bytes(scratch / "novel.zip", build_zip(deflated));
    const CheckResult result = check_archive(scratch / "novel.zip");
    // Only the first entry counts, yet bytes still equals both chapters' sizes: the data of the
    // entry whose checksum fails is counted though that entry is not.
    EXPECT_EQ(result.entries, 1u);
    EXPECT_EQ(result.bytes, chapter(1).size() + chapter(2).size());
}

TEST(CheckArchive, FilesThatAreNoArchive)
{
    ScratchFolder scratch;
    // An HTML page is recognised even behind a byte order mark, white space and capitals; a
    // leading "PK" alone does not make an archive; empty and all-zero files each get their own
    // reason.
    const std::vector<Expected> rows = {
        {"an HTML error page",
         "<!DOCTYPE html>\n<html><head><title>404 Not Found</title></head><body>gone</body></html>\n",
         ProblemKind::not_an_archive, "not an archive: an HTML page"},
        {"an HTML page with a byte order mark, white space and capitals",
         "\xEF\xBB\xBF\r\n  <HTML>\r\n<HEAD><META charset=gbk></HEAD><BODY>" + gbk("文件不存在") + "</BODY></HTML>",
         ProblemKind::not_an_archive, "not an archive: an HTML page"},
        {"plain text", "PK is not enough\r\n", ProblemKind::not_an_archive, "not an archive"},
        {"an XML document", "<?xml version=\"1.0\"?><error/>", ProblemKind::not_an_archive, "not an archive"},
        // A file list whose data would come from this computer's own files.
        {"an mtree list", "#mtree\n./passwd type=file contents=/etc/passwd\n", ProblemKind::not_an_archive,
         "not an archive"},
        {"an empty file", "", ProblemKind::not_an_archive, "not an archive: an empty file"},
        {"zero bytes", std::string(3000, '\0'), ProblemKind::not_an_archive, "not an archive: only zero bytes"},
    };
    for (const Expected& row : rows)
        expect_check(row, scratch);
}

TEST(CheckArchive, EncryptedEntriesNeedAPassword)
{
    ScratchFolder scratch;
    // The arguments are the format, the items, no filter, a libarchive option that selects
    // traditional zip encryption, and the password.
    const std::string zip = write_with_libarchive("zip", {{"a.txt", "secret text"}}, {}, "zip:encryption=zipcrypt",
                                                  "password");
    expect_check({"zip with traditional encryption", zip, ProblemKind::encrypted, "encrypted: entry a.txt needs a password"},
                 scratch);
}

TEST(CheckArchive, OnlyRegularFilesAreOpenedAndOthersRefusedAtOnceWithTheirKind)
{
    ScratchFolder scratch;
    ASSERT_EQ(::mkfifo((scratch / "pipe.zip").c_str(), 0600), 0);
    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socket_path = (scratch / "socket.zip").string();
    // sun_path has a fixed size; the path must be shorter so that the zeroed address keeps a
    // terminating null after copy().
    ASSERT_LT(socket_path.size(), sizeof(address.sun_path));
    socket_path.copy(address.sun_path, socket_path.size());
    ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
    // A link to a good archive is followed: the file it names is regular.
    write_bytes(scratch / "good.zip", build_zip(novel_entries()));
    std::filesystem::create_symlink(scratch / "good.zip", scratch / "link.zip");

    // Each row pairs a path with the full expected words; for a missing file the words include the
    // system's error text.
    const std::pair<std::filesystem::path, std::string> rows[] = {
        {scratch / "missing.zip", "unreadable file: cannot open (No such file or directory)"},
        {scratch.path(), "unreadable file: a folder, not a regular file"},
        // Opening a FIFO would wait for a writer forever; reading /dev/zero never ends.
        {scratch / "pipe.zip", "unreadable file: a FIFO, not a regular file"},
        {"/dev/zero", "unreadable file: a character device, not a regular file"},
        {scratch / "socket.zip", "unreadable file: a socket, not a regular file"},
    };
    for (const auto& [file, reason] : rows) {
        SCOPED_TRACE(file.string());
        const CheckResult result = check_archive(file);
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.problem->kind, ProblemKind::unreadable_file);
        EXPECT_EQ(archive_problem_words(*result.problem), reason);
    }
    ::close(listener);
    // The link is checked after the other rows and must report the three entries of the archive it
    // names.
    const CheckResult linked = check_archive(scratch / "link.zip");
    EXPECT_TRUE(linked.ok()) << archive_problem_words(*linked.problem);
    EXPECT_EQ(linked.entries, 3u);
}

TEST(ReaderMessages, OneLineWhateverTheReaderSays)
{
    // Trailing line breaks are dropped, control bytes and inner line breaks are written as \xHH
    // (the escape byte becomes \x1B), and a message of only a line break leaves just the entry
    // part.
    const std::pair<const char*, std::string> rows[] = {
        // The reader ends some messages with a line break of its own.
        {"Invalid central directory signature\n", "damaged in entry a.txt: Invalid central directory signature"},
        {"Bad header\r\n\n", "damaged in entry a.txt: Bad header"},
        {"quoted \x1b[2J bytes\nand a second line",
         "damaged in entry a.txt: quoted \\x1B[2J bytes\\x0Aand a second line"},
        {"\n", "damaged in entry a.txt"},
    };
    for (const auto& [message, reason] : rows) {
        SCOPED_TRACE(message);
        const ArchiveProblem problem = problem_from_reader_message(message, "a.txt");
        EXPECT_EQ(problem.kind, ProblemKind::damaged);
        EXPECT_EQ(archive_problem_words(problem), reason);
    }
}
