// Making a book against compressing the same text: lumavex-cli epub on a generated 10 MB GBK
// novel of 3,000 chapters against gzip -6 on the same file (making the book is reading the
// text once and deflating it once, so gzip is the limit to measure against), and, when
// calibre's ebook-convert is installed, against ebook-convert on a 2 MB novel of 600
// chapters. Every conversion is a child process of its own, as a user runs it, in interleaved
// rounds (epub, gzip, [epub 2 MB, ebook-convert], epub, ...); each writes its output to a file.
//
//   epub_bench [--rounds N (default 5)]
//
// Prints on stdout
//   median seconds 10 MB novel: X.XX
//   median ratio epub / gzip -6, 10 MB novel: X.XX
//   median ratio epub / ebook-convert, 2 MB novel: X.XXX      (only with ebook-convert)
// and on stderr each round's times and the book's peak memory against the text's size.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "platform/codepage.h"

namespace {

namespace fs = std::filesystem;
using lumavex::from_utf8;

struct Measurement {
    bool ok = false;
    double wall = 0;        // seconds
    long peak_kib = 0;      // the child's peak resident memory
};

// Runs the command as a child, its stdout to `out` (or /dev/null), its stderr to /dev/null.
Measurement measure(const std::vector<std::string>& command, const std::optional<fs::path>& out = std::nullopt)
{
    std::vector<char*> argv;
    for (const std::string& word : command)
        argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    Measurement m;
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
        const int sink = out ? open(out->c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644) : open("/dev/null", O_WRONLY);
        const int null = open("/dev/null", O_WRONLY);
        dup2(sink, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (child < 0 || wait4(child, &status, 0, &usage) != child)
        return m;
    m.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    m.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    m.peak_kib = usage.ru_maxrss;
    return m;
}

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// Chinese numerals for a chapter number below 10,000: 第一千二百零三章.
std::string chinese_number(int n)
{
    static const char* const digits[] = {"零", "一", "二", "三", "四", "五", "六", "七", "八", "九"};
    static const char* const units[] = {"千", "百", "十", ""};
    std::string out;
    bool zero_pending = false;
    const int parts[] = {n / 1000 % 10, n / 100 % 10, n / 10 % 10, n % 10};
    for (int i = 0; i < 4; ++i) {
        if (parts[i] == 0) {
            zero_pending = !out.empty();
            continue;
        }
        if (zero_pending)
            out += digits[0];
        zero_pending = false;
        if (!(i == 2 && parts[i] == 1 && out.empty()))
            out += digits[parts[i]];
        out += units[i];
    }
    return out;
}

// A novel of about `bytes` bytes of GBK with `chapters` chapters: headings 第N章 and a title
// (Chinese numerals and Arabic ones alternating), paragraphs of words drawn from a
// vocabulary as often as words are in prose (Zipf), indented with two full-width spaces,
// CR LF line ends, a head with the title and author. Made from a fixed seed.
std::string generate_novel(std::size_t bytes, int chapters, unsigned seed)
{
    static const std::u32string common =
        U"的一是了我不人在他有这个上们来到时大地为子中你说生国年着就那和要她出也得里后自以会家可下而过天去能对小多然"
        U"于心学么之都好看起发当没成只如事把还用第样道想作种开美总从无情己面最女但现前些所同日手又行意动方期它头经长儿回位"
        U"分爱老因很给名法间斯知世什两次使身者被高已亲其进此话常与活正感见明问力理尔点文几定本公特做外孩相西果走将月十实向"
        U"声车全信重三机工物气每并别真打太新比才便夫再书部水像眼等体却加电主界门利海受听表德少克代员许先口由死安写性马光白"
        U"或住难望教命花结乐色更拉东神记处让母父应直字场平报友关放至张认接告入笑内英军候民岁往何度山觉路带万男边风解叫任金"
        U"快原吃妈变通师立象数四失满战远格士音轻目条呢病始达深完今提求清王化空业思切怎非找片罗钱吗语元喜曾离飞科言干流欢约"
        U"各即指合反题必该论交终林请医晚制球决传画保读运及则房早院量苦火布品近坐产答星精视五连司巴奇管类未朋且婚台夜青北队"
        U"久乎越观落尽形影红爸百令周吧识步希亚术留市半热送兴造谈容极随演收首根讲整式取照办强石古华拿计您装似足双妻尼转诉米"
        U"称丽客南领节衣站黑刻统断福城故历惊脸选包紧争另建维绝树系伤示愿持千史谁准联妇纪基买志静阿诗独复痛消社算义竟确酒需";
    std::mt19937_64 random(seed);
    std::vector<std::string> vocabulary;
    for (int i = 0; i < 8000; ++i) {
        const int length = std::vector<int>{1, 2, 2, 2, 3, 4}[random() % 6];
        std::u32string word;
        for (int c = 0; c < length; ++c)
            word += common[random() % common.size()];
        std::string utf8;
        for (char32_t c : word) { // all in the Basic Multilingual Plane: three UTF-8 bytes
            utf8 += static_cast<char>(0xE0 | (c >> 12));
            utf8 += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            utf8 += static_cast<char>(0x80 | (c & 0x3F));
        }
        vocabulary.push_back(from_utf8(utf8).bytes());
    }
    std::vector<double> weights;
    for (std::size_t i = 0; i < vocabulary.size(); ++i)
        weights.push_back(1.0 / static_cast<double>(i + 1));
    std::discrete_distribution<std::size_t> pick(weights.begin(), weights.end());
    const std::vector<std::string> marks = {from_utf8("，").bytes(), from_utf8("。").bytes(), from_utf8("！").bytes(),
                                            from_utf8("？").bytes(), from_utf8("“").bytes(), from_utf8("”").bytes()};
    const std::string indent = from_utf8("　　").bytes();
    const std::string period = from_utf8("。").bytes();

    std::string text = from_utf8("《生成的小说》\r\n作者：测试\r\n\r\n").bytes();
    text.reserve(bytes + bytes / 16);
    const std::size_t per_chapter = bytes / static_cast<std::size_t>(chapters);
    for (int c = 1; c <= chapters; ++c) {
        const std::string number = c % 2 == 0 ? std::to_string(c) : chinese_number(c);
        text += from_utf8("第" + number + "章 ").bytes() + vocabulary[pick(random)] + vocabulary[pick(random)] + "\r\n";
        const std::size_t end = text.size() + per_chapter;
        while (text.size() < end) {
            text += indent;
            const std::size_t words = 10 + random() % 70;
            for (std::size_t w = 0; w < words; ++w) {
                text += vocabulary[pick(random)];
                if (random() % 5 == 0)
                    text += marks[random() % marks.size()];
            }
            text += period + "\r\n";
        }
    }
    return text;
}

bool write_file(const fs::path& file, const std::string& bytes)
{
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

std::optional<std::string> find_program(const std::string& name)
{
    const char* path = std::getenv("PATH");
    std::string folders = path != nullptr ? path : "/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= folders.size()) {
        const std::size_t end = std::min(folders.find(':', start), folders.size());
        const fs::path candidate = fs::path(folders.substr(start, end - start)) / name;
        if (access(candidate.c_str(), X_OK) == 0)
            return candidate.string();
        start = end + 1;
    }
    return std::nullopt;
}

} // namespace

int main(int argc, char* argv[])
{
    std::size_t rounds = 5;
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        if (word == "--rounds" && i + 1 < argc) {
            rounds = std::max(1, std::atoi(argv[++i]));
        } else {
            std::fprintf(stderr, "usage: epub_bench [--rounds N]\n");
            return 2;
        }
    }
    const std::optional<std::string> gzip = find_program("gzip");
    if (!gzip) {
        std::fprintf(stderr, "epub_bench: gzip is not installed\n");
        return 1;
    }
    const std::optional<std::string> calibre = find_program("ebook-convert");

    std::string folder_pattern = (fs::temp_directory_path() / "lumavex-epub-bench-XXXXXX").string();
    if (mkdtemp(folder_pattern.data()) == nullptr)
        return 1;
    const fs::path folder = folder_pattern;
    const fs::path large = folder / "novel-10mb.txt";
    const fs::path small = folder / "novel-2mb.txt";
    const std::string large_text = generate_novel(10'000'000, 3000, 1);
    if (!write_file(large, large_text) || !write_file(small, generate_novel(2'000'000, 600, 2))) {
        std::fprintf(stderr, "epub_bench: cannot write the texts into %s\n", folder.c_str());
        return 1;
    }

    // A measurement of a wrong conversion is worth nothing: the book must have every chapter.
    const fs::path report = folder / "report.json";
    const Measurement check = measure({LUMAVEX_CLI, "--json", "epub", large.string(), "-o",
                                       (folder / "novel-10mb.epub").string(), "--overwrite"}, report);
    std::ifstream report_in(report);
    const std::string made((std::istreambuf_iterator<char>(report_in)), std::istreambuf_iterator<char>());
    if (!check.ok || made.find("\"chapters\": 3000,") == std::string::npos) {
        std::fprintf(stderr, "epub_bench: the book of the 10 MB novel is not right: %s\n", made.c_str());
        return 1;
    }

    std::vector<double> epub_seconds;
    std::vector<double> gzip_ratios;
    std::vector<double> calibre_ratios;
    long peak_kib = 0;
    for (std::size_t round = 1; round <= rounds; ++round) {
        const Measurement book = measure({LUMAVEX_CLI, "epub", large.string(), "-o", (folder / "novel-10mb.epub").string(),
                                          "--overwrite"});
        const Measurement packed = measure({*gzip, "-6", "-c", large.string()}, folder / "novel-10mb.txt.gz");
        if (!book.ok || !packed.ok) {
            std::fprintf(stderr, "epub_bench: %s failed\n", book.ok ? "gzip" : "lumavex-cli epub");
            return 1;
        }
        epub_seconds.push_back(book.wall);
        gzip_ratios.push_back(book.wall / packed.wall);
        peak_kib = std::max(peak_kib, book.peak_kib);
        std::fprintf(stderr, "round %zu: epub %.3f s, gzip -6 %.3f s", round, book.wall, packed.wall);
        if (calibre) {
            const Measurement small_book = measure({LUMAVEX_CLI, "epub", small.string(), "-o",
                                                    (folder / "novel-2mb.epub").string(), "--overwrite"});
            const Measurement converted =
                measure({*calibre, small.string(), (folder / "novel-2mb-calibre.epub").string()});
            if (small_book.ok && converted.ok) {
                calibre_ratios.push_back(small_book.wall / converted.wall);
                std::fprintf(stderr, ", 2 MB: epub %.3f s, ebook-convert %.3f s", small_book.wall, converted.wall);
            }
        }
        std::fprintf(stderr, "\n");
    }
    std::fprintf(stderr, "peak memory of the book, 10 MB novel: %.1f MB, %.1f times the text\n", peak_kib / 1024.0,
                 static_cast<double>(peak_kib) * 1024.0 / static_cast<double>(large_text.size()));
    std::printf("median seconds 10 MB novel: %.2f\n", median(epub_seconds));
    std::printf("median ratio epub / gzip -6, 10 MB novel: %.2f\n", median(gzip_ratios));
    if (!calibre_ratios.empty())
        std::printf("median ratio epub / ebook-convert, 2 MB novel: %.3f\n", median(calibre_ratios));
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    return 0;
}
