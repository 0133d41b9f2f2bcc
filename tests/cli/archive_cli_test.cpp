// lumavex-cli verify and extract against hostile archives, as a script runs them: bombs,
// lying sizes, odd archive names, control characters, FIFOs and devices, mixed text and a
// small file system.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/text_literals.h"
#include "archive/fixtures.h"
#include "archive/zip_builder.h"
#include "demo/site_server.h"
#include "platform/codepage.h"
#include "support/child_process.h"

using namespace lumavex;
using namespace lumavex::test;
using Json = nlohmann::ordered_json;

namespace {

using Strings = std::vector<std::string>;

// The program under a watchdog: a run that hangs ends with 124 instead of stopping the tests.
ProcessResult cli(const Strings& arguments)
{
    // timeout kills the program after 20 seconds and then exits with 124. Every other status is
    // the program's own, so a test expecting 1 sees a hang as a mismatch.
    Strings argv = {"/usr/bin/timeout", "20", LUMAVEX_CLI};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return run_process(argv);
}

Strings lines_of(const std::string& text)
{
    Strings lines;
    // Splits on newlines only. A last line without a newline is still taken, and a trailing
    // newline adds no empty line.
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Nothing a terminal acts on: below 0x20 only the line end (and the tab between fields), no
// DEL, no C1 control (U+0080 to U+009F) and no right-to-left override (U+202E).
bool terminal_safe(const std::string& text)
{
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto b = static_cast<unsigned char>(text[i]);
        // Any byte below 0x20 other than newline and tab fails, and so does 0x7F.
        if ((b < 0x20 && b != '\n' && b != '\t') || b == 0x7F)
            return false;
        // UTF-8 encodes U+0080 to U+009F as 0xC2 followed by 0x80 to 0x9F, so a 0xC2 followed by a
        // byte up to 0x9F marks a C1 control.
        if (b == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) <= 0x9F)
            return false;
        // Checks for the override's three bytes at every position; near the end, the shorter tail
        // never equals them.
        if (text.compare(i, 3, "\xE2\x80\xAE") == 0)
            return false;
    }
    return true;
}

using lumavex::test::gbk;

// 20 MiB of zeros deflated to about 20 KiB, declaring `declared` bytes.
std::string deflate_bomb(std::uint32_t declared)
{
    // These are static, so the 20 MiB buffer and its deflated form are built once and shared by
    // every call; only the declared size differs between bombs.
    static const std::string zeros(std::size_t{20} << 20, '\0');
    static const std::string packed = raw_deflate(zeros);
    // Method 8 is deflate. The CRC is taken over the real 20 MiB, so the entry is consistent apart
    // from the declared size the caller picks.
    ZipEntry entry("zeros.txt", {});
    entry.packed = packed;
    entry.method = 8;
    entry.crc = zip_crc(zeros);
    entry.declared_size = declared;
    return build_zip({entry});
}

// 20 << 20 is 20971520 bytes, shown as 20.0 MiB. The message goes on with the packed size and the
// ratio, which depend on the deflate output and are left out here.
const std::string bomb_figures = "expands to at least 20.0 MiB (20971520 bytes) from ";

} // namespace

TEST(ArchiveCli, VerifyCallsABombSuspiciousWithWhatItExpandsToAndTheRatio)
{
    ScratchFolder scratch;
    // This bomb declares its true size, so only the size and ratio limits can flag it.
    const std::string bomb = deflate_bomb(20u << 20);
    const std::string file = (scratch / "bomb.zip").string();
    write_bytes(file, bomb);
    std::string text;
    // Builds about 2 MiB of numbered text lines, the content of a.txt in two.zip.
    for (int i = 0; text.size() < (std::size_t{2} << 20); ++i)
        text += "第" + std::to_string(i) + "行\n";
    const std::string two_mib = (scratch / "two.zip").string();
    write_bytes(two_mib, build_zip({{"a.txt", text, false, true}}));

    // The default form is tab-separated: file, status, then the reason. A suspicious archive exits
    // 1 and leaves stderr empty.
    const ProcessResult lines = cli({"verify", file});
    EXPECT_EQ(lines.exit_status, 1);
    EXPECT_EQ(lines.err, "");
    const std::string start = file + "\tsuspicious\t" + bomb_figures;
    EXPECT_EQ(lines.out.substr(0, start.size()), start) << lines.out;
    const std::string end = ", over the limit of 100:1 for more than 16.0 MiB\n";
    // min keeps substr in range when the output is shorter than the expected ending.
    EXPECT_EQ(lines.out.substr(lines.out.size() - std::min(end.size(), lines.out.size())), end) << lines.out;

    const ProcessResult table = cli({"--table", "verify", file});
    // The table form puts the status first and the reason in parentheses; rfind at position 0
    // tests for a prefix.
    EXPECT_EQ(table.out.rfind("suspicious  " + file + "  (" + bomb_figures, 0), 0u) << table.out;

    const ProcessResult json = cli({"--json", "verify", file});
    EXPECT_EQ(json.exit_status, 1);
    const Json result = Json::parse(json.out)[0];
    EXPECT_EQ(result["ok"], false);
    EXPECT_EQ(result["status"], "suspicious");
    EXPECT_EQ(result["entries"], 0) << "refused by its header, before any data";
    EXPECT_EQ(result["expands_to"], 20u << 20);
    // The ratio is the expanded bytes over the size of the whole archive file: 20 MiB over a
    // little more than the deflated stream.
    EXPECT_NEAR(result["ratio"].get<double>(), static_cast<double>(20u << 20) / static_cast<double>(bomb.size()), 0.01);

    // The limits are the user's: a total of 1 MiB calls a 2 MiB archive suspicious, no ratio
    // limit lets the bomb through, and either is ok once within them.
    const struct {
        Strings arguments;
        int status;
        std::string out_start;
    } cases[] = {
        {{"verify", two_mib, "--max-size", "1M"}, 1, two_mib + "\tsuspicious\texpands to at least 2.0 MiB ("},
        {{"verify", two_mib, "--max-size", "3MiB"}, 0, two_mib + "\tok\t1\t" + std::to_string(text.size()) + "\n"},
        {{"verify", file, "--max-ratio", "0"}, 0, file + "\tok\t1\t20971520\n"},
        {{"verify", file, "--max-ratio", "0", "--max-size", "10485760"}, 1, file + "\tsuspicious\t" + bomb_figures},
    };
    // Sizes accept suffixes such as M and MiB as well as plain bytes. In the last case 10485760 is
    // 10 MiB, under the bomb's 20 MiB, so the size limit flags it even with the ratio limit off.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.back());
        const ProcessResult r = cli(c.arguments);
        EXPECT_EQ(r.exit_status, c.status);
        EXPECT_EQ(r.out.substr(0, c.out_start.size()), c.out_start) << r.out;
    }
    // A zero, an unknown suffix, a negative, trailing garbage, a value too large to hold and an
    // empty string are all usage errors. Each gives exit 2, the usage text on stderr and nothing
    // on stdout.
    for (const char* size : {"0", "12X", "-1", "4GB2", "99999999999999999999", ""}) {
        SCOPED_TRACE(size);
        const ProcessResult r = cli({"verify", file, "--max-size", size});
        EXPECT_EQ(r.exit_status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find("usage: lumavex-cli"), std::string::npos) << r.err;
    }
}

TEST(ArchiveCli, ExtractRefusesABombOrALyingSizeWithOneLineAndWritesNothing)
{
    ScratchFolder scratch;
    const std::string honest = (scratch / "bomb.zip").string();
    write_bytes(honest, deflate_bomb(20u << 20));
    const std::string lying = (scratch / "liar.zip").string();
    // The same 20 MiB of zeros, but the header declares only 1000 bytes.
    write_bytes(lying, deflate_bomb(1000));
    // With the ratio limit off and a 1 MiB size limit, the honest bomb is still refused on its
    // size. With the ratio off the liar passes the header checks and is caught when its data runs
    // past the 1000 bytes it declares.
    const struct {
        Strings arguments;
        std::string err_start;
    } cases[] = {
        {{"extract", honest}, "lumavex-cli: " + honest + ": suspicious: " + bomb_figures},
        {{"extract", honest, "--max-ratio", "0", "--max-size", "1M"},
         "lumavex-cli: " + honest + ": suspicious: " + bomb_figures},
        {{"extract", lying, "--max-ratio", "0"},
         "lumavex-cli: " + lying + ": suspicious: entry zeros.txt expands past the 1000 bytes it declares\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.back());
        const ProcessResult r = cli(c.arguments);
        EXPECT_EQ(r.exit_status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err.substr(0, c.err_start.size()), c.err_start) << r.err;
        // Exactly one newline: a refusal is a single error line.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
    // tree lists the scratch folder. Finding only the two archives proves that no output folder or
    // partial file was left.
    EXPECT_EQ(tree(scratch.path()), (Strings{"bomb.zip", "liar.zip"}));
}

TEST(ArchiveCli, NamesWithControlCharactersAreEscapedInEveryForm)
{
    ScratchFolder scratch;
    // Each name carries a different control sequence: a colour escape, a newline with a carriage
    // return, and a window-title sequence ended by BEL. The title name is also stored under ../ so
    // that it is refused.
    const std::string red = "a\x1b[31mred.txt";
    const std::string broken_line = "line\nbreak\r.txt";
    const std::string title = "x\x1b]0;owned\x07.txt";
    // U+009B is ESC [ to some terminals; U+202E shows "txt.exe" as "exe.txt".
    const std::string c1 = "csi\xC2\x9B" "2J\xE2\x80\xAEtxt.exe";
    const std::string zip =
        build_zip({{red, "1"}, {broken_line, "2"}, {"../" + title, "3"}, {title, "4"}, {c1, "5", true}});
    // The archive's own name holds an escape too. shown_file is how every output form must print
    // it, with each control byte written as \x and two upper-case hex digits.
    const std::string file = (scratch / "evil\x1b[2J.zip").string();
    const std::string shown_file = (scratch / "evil\\x1B[2J.zip").string();
    write_bytes(file, zip);
    const std::string out = (scratch / "out").string();

    const ProcessResult lines = cli({"extract", file, "--to", out});
    EXPECT_EQ(lines.exit_status, 1); // one entry refused
    // Written paths are escaped byte by byte, the UTF-8 bytes of the C1 control and the override
    // included, while printable text stays as it is.
    EXPECT_EQ(lines_of(lines.out), (Strings{out + "/a\\x1B[31mred.txt", out + "/line\\x0Abreak\\x0D.txt",
                                            out + "/x\\x1B]0;owned\\x07.txt",
                                            out + "/csi\\xC2\\x9B2J\\xE2\\x80\\xAEtxt.exe"}));
    // The refused entry goes to stderr with its escaped name and the reason; the other four are
    // still extracted.
    EXPECT_EQ(lines.err, "lumavex-cli: refused ../x\\x1B]0;owned\\x07.txt: '..' in the path\n");

    // --overwrite lets this run and the next write over the files the first run left in out.
    const ProcessResult table = cli({"--table", "extract", file, "--to", out, "--overwrite"});
    EXPECT_EQ(lines_of(table.out), (Strings{"extracted 4 files into " + out, "  a\\x1B[31mred.txt",
                                            "  line\\x0Abreak\\x0D.txt", "  x\\x1B]0;owned\\x07.txt",
                                            "  csi\\xC2\\x9B2J\\xE2\\x80\\xAEtxt.exe"}));

    // JSON escapes them its own way; parsed, the names are the names.
    const ProcessResult json = cli({"--json", "extract", file, "--to", out, "--overwrite"});
    EXPECT_TRUE(terminal_safe(json.out));
    const Json document = Json::parse(json.out);
    EXPECT_EQ(document["file"], file);
    EXPECT_EQ(document["written"], Json::array({red, broken_line, title, c1}));
    EXPECT_NE(json.out.find("csi\\u009b2J\\u202etxt.exe"), std::string::npos) << json.out;
    EXPECT_EQ(document["refused"][0]["name"], "../" + title);

    const ProcessResult verified = cli({"verify", file});
    // Five one-byte entries, so verify counts 5 entries and 5 bytes, the refused path included.
    EXPECT_EQ(verified.out, shown_file + "\tok\t5\t5\n");
    const ProcessResult verified_table = cli({"--table", "verify", file});
    EXPECT_EQ(verified_table.out, "ok  " + shown_file + "  (5 entries, 5 bytes)\n");
    // The path of a missing file holds control characters. The error repeats the path escaped,
    // then the reason the system gave.
    const ProcessResult missing = cli({"extract", file + "\n\r-missing"});
    EXPECT_EQ(missing.err, "lumavex-cli: " + shown_file
                               + "\\x0A\\x0D-missing: unreadable file: cannot open (No such file or directory)\n");

    // Every stream of every run, stderr included, must pass terminal_safe.
    for (const ProcessResult* r : {&lines, &table, &json, &verified, &verified_table, &missing}) {
        EXPECT_TRUE(terminal_safe(r->out)) << r->out;
        EXPECT_TRUE(terminal_safe(r->err)) << r->err;
    }
}

TEST(ArchiveCli, FifosDevicesAndFoldersAreRefusedAtOnceWithTheirKind)
{
    ScratchFolder scratch;
    // Opening a FIFO for reading waits for a writer. A program that read it without checking the
    // file's kind would hang until timeout exits with 124.
    const std::string fifo = (scratch / "novel.zip").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string folder = (scratch / "folder.zip").string();
    std::filesystem::create_directory(folder);

    // /dev/zero never ends, so reading it would hang as well. All three inputs are reported in one
    // run, each with its kind, and the run exits 1.
    const ProcessResult verified = cli({"verify", fifo, "/dev/zero", folder});
    EXPECT_EQ(verified.exit_status, 1) << "124: it hung";
    EXPECT_EQ(verified.out, fifo + "\tbroken\tunreadable file: a FIFO, not a regular file\n"
                                   "/dev/zero\tbroken\tunreadable file: a character device, not a regular file\n"
                                   + folder + "\tbroken\tunreadable file: a folder, not a regular file\n");
    const std::pair<std::string, std::string> extracts[] = {
        {fifo, "a FIFO"}, {"/dev/zero", "a character device"}, {"/dev/null", "a character device"}};
    for (const auto& [file, kind] : extracts) {
        SCOPED_TRACE(file);
        const ProcessResult r = cli({"extract", file, "--to", (scratch / "out").string()});
        EXPECT_EQ(r.exit_status, 1) << "124: it hung";
        EXPECT_EQ(r.err, "lumavex-cli: " + file + ": unreadable file: " + kind + ", not a regular file\n");
    }
    // No output folder is created for a refused input.
    EXPECT_FALSE(std::filesystem::exists(scratch / "out"));
}

TEST(ArchiveCli, TheDefaultFolderIsANewOneInsideTheArchivesFolderWhateverItsName)
{
    ScratchFolder scratch;
    const std::filesystem::path books = scratch / "books";
    std::filesystem::create_directories(books);
    // The archive holds one six-byte entry, so verify reports 1 entry and 6 bytes for each name.
    const std::string zip = build_zip({{"a.txt", "inside"}});
    // Korean and emoji names go to the file system as they are, never through code page 936.
    const std::pair<std::string, std::string> names[] = {
        {"...zip", "...zip.d"}, {"..zip", "..zip.d"}, {".zip", ".zip.d"},  {"   .zip", "   .zip.d"},
        {"...tar.gz", "...tar.gz.d"}, {"소설.zip", "소설"}, {"📚 책.zip", "📚 책"},
    };
    // Only the two names with an ordinary stem lose .zip. Names whose stem would be empty, dots or
    // spaces, and names not ending in .zip, get .d added to the whole name.
    for (const auto& [name, folder] : names) {
        SCOPED_TRACE(name);
        const std::string file = (books / name).string();
        write_bytes(file, zip);
        const ProcessResult verified = cli({"verify", file});
        EXPECT_EQ(verified.exit_status, 0) << verified.err;
        EXPECT_EQ(verified.out, file + "\tok\t1\t6\n");
        const ProcessResult r = cli({"extract", file});
        EXPECT_EQ(r.exit_status, 0) << r.err;
        EXPECT_EQ(r.out, (books / folder / "a.txt").string() + "\n");
        EXPECT_EQ(read_bytes(books / folder / "a.txt"), "inside");
    }
    // Extraction went only into each archive's folder, never beside it or above it.
    EXPECT_FALSE(std::filesystem::exists(scratch / "a.txt"));
    EXPECT_FALSE(std::filesystem::exists(books / "a.txt"));
}

TEST(ArchiveCli, Utf8NeverGuessesSilently)
{
    ScratchFolder scratch;
    // gbk turns the UTF-8 literal into GBK bytes; the line ends in CRLF.
    const std::string gbk_line = gbk("第一章　夜色渐深，城门已经关了。\r\n");
    // A GBK line, then a UTF-8 line, then GBK again, so no single encoding fits every line.
    const std::string mixed = gbk_line + "他说：“今晚不走了。”\r\n" + gbk_line;
    // Eight bytes with zero bytes among them and no byte order mark.
    const std::string bare_utf16("\x2C\x7B\x00\x4E\x0D\x00\x0A\x00", 8);
    const std::string file = (scratch / "novel.zip").string();
    write_bytes(file, build_zip({{"gbk.txt", gbk_line}, {"mixed.txt", mixed}, {"bare16.txt", bare_utf16},
                                 {"utf16.txt", std::string("\xFF\xFE\x2C\x7B\x0D\x00\x0A\x00", 8)}}));
    const ProcessResult r = cli({"extract", file, "--utf8"});
    // Files left unconverted are reported on stderr but do not fail the run.
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.err, "lumavex-cli: not converted to UTF-8, left as it is: mixed.txt: UTF-8 and GBK lines mixed\n"
                     "lumavex-cli: not converted to UTF-8, left as it is: bare16.txt: zero bytes in it: UTF-16 "
                     "without a byte order mark, or no text\n");
    // novel.zip extracts to a folder named novel beside it. The GBK file is now UTF-8, while the
    // two doubtful files are left byte for byte as they were.
    EXPECT_EQ(read_bytes(scratch / "novel/gbk.txt"), "第一章　夜色渐深，城门已经关了。\r\n");
    EXPECT_EQ(read_bytes(scratch / "novel/mixed.txt"), mixed);
    EXPECT_EQ(read_bytes(scratch / "novel/bare16.txt"), bare_utf16);
    EXPECT_EQ(read_bytes(scratch / "novel/utf16.txt"), "第\r\n");

    const Json json = Json::parse(cli({"--json", "extract", file, "--utf8", "--overwrite"}).out);
    // The JSON form lists the converted names apart from the unconverted ones, which come with
    // their reasons.
    EXPECT_EQ(json["converted"], Json::array({"gbk.txt", "utf16.txt"}));
    EXPECT_EQ(json["unconverted"][0], Json({{"name", "mixed.txt"}, {"reason", "UTF-8 and GBK lines mixed"}}));
}

namespace {

// A tmpfs with the given mount options, mounted for one shell script in a mount namespace of
// its own (so nothing outside ever sees it): the script gets the mount point as $1, then
// `arguments`. nullopt when this system lets no test mount one (no user namespaces and no
// privilege), so the disk seam of the archive tests is all there is.
std::optional<ProcessResult> on_small_file_system(const std::string& options, const std::string& script,
                                                  const Strings& arguments)
{
    ScratchFolder mount_point;
    // Tries an unprivileged user namespace that maps the caller to root first, then a plain mount
    // namespace, which works only with privilege.
    for (const Strings& unshare : {Strings{"/usr/bin/unshare", "--user", "--map-root-user", "--mount"},
                                   Strings{"/usr/bin/unshare", "--mount"}}) {
        Strings probe = unshare;
        // The probe mounts a 64k tmpfs and exits, which ends its namespace; only a command whose
        // probe succeeds is used for the real run.
        probe.insert(probe.end(), {"/bin/sh", "-c", "mount -t tmpfs -o size=64k none \"$1\"", "sh",
                                   mount_point.path().string()});
        if (run_process(probe).exit_status != 0)
            continue;
        Strings run = unshare;
        // Exit 99 marks a failed mount with the requested options, so the caller can tell it from
        // the script's own status. "sh" becomes $0 and the mount point $1, so arguments start at
        // $2.
        run.insert(run.end(), {"/bin/sh", "-c", "mount -t tmpfs -o " + options + " none \"$1\" || exit 99\n" + script,
                               "sh", mount_point.path().string()});
        run.insert(run.end(), arguments.begin(), arguments.end());
        return run_process(run);
    }
    return std::nullopt;
}

// The summary the scripts below print after the program: its exit status and how many
// files the file system holds.
const char* const extract_and_count = R"(
"$2" extract "$3" --to "$1/out" > "$4"
echo "exit $?"
find "$1" -type f | wc -l
)";

} // namespace

TEST(ArchiveCli, ASmallFileSystemIsNeverFilledAndAFullOneEndsTheExtraction)
{
    ScratchFolder scratch;
    // 3000 one-byte entries, more than the 1000 inodes of their file system; the room check
    // refuses them before writing.
    std::vector<ZipEntry> many;
    for (int i = 0; i < 3000; ++i)
        many.push_back({"f" + std::to_string(i) + ".txt", "x"});
    write_bytes(scratch / "many.zip", build_zip(many));
    // 10 MiB in bzip2, under the ratio's 16 MiB floor: only the disk's room stops it.
    static const std::string mib(std::size_t{1} << 20, 'a');
    std::vector<ZipEntry> large;
    for (int i = 0; i < 10; ++i) {
        large.push_back({"f" + std::to_string(i) + ".txt", {}});
        large.back().packed = bzip2(mib);
        // Method 12 is bzip2. Each of the ten entries declares its real 1 MiB, so the size check
        // faces the 4 MiB file system with honest figures.
        large.back().method = 12;
        large.back().crc = zip_crc(mib);
        large.back().declared_size = 1u << 20;
    }
    write_bytes(scratch / "large.zip", build_zip(large));
    // Each entry in a folder of its own: the room check counts entries, the folders only the
    // disk counts, so the disk runs out of inodes while writing.
    std::vector<ZipEntry> nested;
    // 600 folders plus 600 files need about 1200 inodes against 1000, while a count of 600 entries
    // fits.
    for (int i = 0; i < 600; ++i)
        nested.push_back({"d" + std::to_string(i) + "/f.txt", "x"});
    write_bytes(scratch / "nested.zip", build_zip(nested));

    const struct {
        const char* archive;
        const char* options;
        std::string err_start;
        // Whether the failure comes during writing, leaving files behind, or from the room check
        // before any write.
        bool some_written;
    } cases[] = {
        {"many.zip", "size=4m,nr_inodes=1000", ": no room: ", false},
        {"large.zip", "size=4m", ": no room: the entries need at least 4.0 MiB (4194304 bytes), and the target's file "
                                 "system has ", false},
        {"nested.zip", "size=4m,nr_inodes=1000", ": stopped writing at d", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.archive);
        const std::string archive = (scratch / c.archive).string();
        // The script's parameters: $2 is the program, $3 the archive and $4 the file that captures
        // the program's stdout; the output folder lies inside the tmpfs.
        const auto r = on_small_file_system(c.options, extract_and_count,
                                            {LUMAVEX_CLI, archive, (scratch / "stdout").string()});
        // Without a mountable tmpfs the test is skipped rather than failed.
        if (!r)
            GTEST_SKIP() << "no tmpfs can be mounted here; ExtractDiskFull covers the same through the disk seam";
        // 99 means the script could not mount a tmpfs with these options.
        ASSERT_NE(r->exit_status, 99) << r->err;
        const Strings summary = lines_of(r->out);
        // The script prints two lines: the program's exit status and the file count.
        ASSERT_EQ(summary.size(), 2u) << r->out << r->err;
        EXPECT_EQ(summary[0], "exit 1");
        // Nothing reaches stdout on failure, not even the paths of files written before the disk
        // filled.
        EXPECT_EQ(read_bytes(scratch / "stdout"), "");
        const std::string start = "lumavex-cli: " + archive + c.err_start;
        EXPECT_EQ(r->err.substr(0, start.size()), start) << r->err;
        EXPECT_EQ(std::count(r->err.begin(), r->err.end(), '\n'), 1) << "one line, not one per entry left: " << r->err;
        // find counts regular files anywhere on the tmpfs, and only the extraction output lives
        // there.
        const int files = std::stoi(summary[1]);
        if (!c.some_written) {
            EXPECT_EQ(files, 0) << "refused before writing";
            continue;
        }
        // "... No space left on device; the N files written before it are kept": they are.
        EXPECT_NE(r->err.find("/f.txt: No space left on device; the " + std::to_string(files)
                              + " files written before it are kept\n"),
                  std::string::npos)
            << r->err;
        // Some entries fit before the inodes ran out, but not all 600.
        EXPECT_GT(files, 100);
        EXPECT_LT(files, 600);
    }
}
