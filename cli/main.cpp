// lumavex-cli: the catalogue and the downloader from a terminal or a script.
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <set>
#include <iostream>
#include <string>
#include <tuple>

#include <CLI/CLI.hpp>

#include "catalogue/build_config.h"
#include "cli/archive_commands.h"
#include "cli/batch_download.h"
#include "cli/byte_size.h"
#include "cli/commands.h"
#include "cli/epub_command.h"
#include "cli/library_command.h"
#include "cli/serve_command.h"
#include "cli/updates_command.h"
#include "cli/config_command.h"
#include "platform/printable_text.h"
#include "settings/setting_words.h"
#include "demo/served_site.h"
#include "settings/site_resolver.h"

namespace {

using namespace lumavex;
using namespace lumavex::cli;

// Printed by fail only after a usage error, under the error line; its second line points to
// --help, which lists the subcommands.
const char* const usage_line =
    "usage: lumavex-cli [--site-root URL] [--update-host HOST[:PORT]] [--json] [--table] COMMAND [ARGS]\n"
    "       (lumavex-cli --help lists the commands)";

// Every error of this program is written here: one line on stderr with the program's prefix, then
// the usage lines when the status is exit_usage. It returns the status it was given, so callers
// can write `return fail(...)`.
int fail(int status, const std::string& message)
{
    // Messages name paths, arguments and file contents: nothing in them reaches the terminal
    // as a control.
    std::cerr << "lumavex-cli: " << printable_text(message) << "\n";
    // Only a usage error gets the usage lines; a command that ran and failed (exit_failed) shows
    // just its reason.
    if (status == exit_usage)
        std::cerr << usage_line << "\n";
    return status;
}

// `download` of several novels, or of a list: the ids on the command line first, then the
// list's, each once.
int download_several(const CommandContext& context, const DownloadRequest& request, const std::vector<std::string>& ids,
                     const std::string& list, int jobs)
{
    // main sends a download here unless it has exactly one id and no --from, so zero ids with no
    // list arrives here and is a usage error rather than a failure.
    if (ids.empty() && list.empty())
        throw CommandError(exit_usage, "download: name a post id, several, or --from FILE");
    // request.title is set only when --title had a non-empty value; one file name cannot serve
    // several novels.
    if (request.title)
        throw CommandError(exit_usage, "--title names one novel's file; download several without it");
    // Each novel's order starts as a copy of these batch-wide flags; the list reader gets the same
    // base, so listed novels share them.
    NovelOrder base;
    base.folder = request.folder;
    base.mirror = request.mirror;
    base.again = request.again;
    base.extract = request.extract;
    base.utf8_text = request.utf8_text;
    base.make_book = request.epub;
    std::vector<NovelOrder> novels;
    // The command-line ids go in first, so that when they are deduplicated below they keep their
    // place ahead of the list's.
    for (const std::string& id : ids) {
        novels.push_back(base);
        novels.back().post_id = id;
    }
    if (!list.empty()) {
        const std::vector<NovelOrder> listed = read_novel_list_file(list, base);
        novels.insert(novels.end(), listed.begin(), listed.end());
    }
    // seen.insert(...).second is false for an id already kept, so only the first order of each
    // post id stays. For example, ids 5 7 with a list of 7 9 leave 5, 7, 9, and the 7 that stays
    // is the command line's order.
    std::set<std::string> seen;
    std::erase_if(novels, [&seen](const NovelOrder& n) { return !seen.insert(n.post_id).second; });
    // With any command-line id the vector cannot be empty, so this is reached only when the --from
    // file named nothing; it is a failed run, not a usage error.
    if (novels.empty())
        throw CommandError(exit_failed, "the list " + printable_text(list) + " names no novel");
    return download_batch(context, novels, jobs);
}

} // namespace

// Parses the command line, checks the site options, builds each subcommand's request, reads the
// settings file, then hands off to exactly one command function; its status is the exit status.
int main(int argc, char* argv[])
{
    // A write past a file-size limit fails with EFBIG, which is reported, instead of ending
    // the program with a signal.
    std::signal(SIGXFSZ, SIG_IGN);

    CLI::App app{"Lumavex on the command line: browse the catalogue site, show a novel, save its cover, "
                 "download its archive (resuming a partial file), check and unpack archives, and make EPUB books of novels.",
                 "lumavex-cli"};
    // --version prints the name and build version and exits through app.exit below, before any
    // settings are read.
    app.set_version_flag("--version", std::string("lumavex-cli ") + build::version_text);
    // Exactly one subcommand is required, which is what makes get_subcommands().front() below
    // always valid.
    app.require_subcommand(1);
    // The top-level options (--json, --table, --site-root and so on) are also accepted after the
    // subcommand's name.
    app.fallthrough();

    std::string site_root_value;
    std::string update_host_value;
    bool json = false;
    bool table = false;
    app.add_option("--site-root", site_root_value,
                   "The catalogue site's scheme and host, or demo for the bundled demo catalogue (default: the "
                   "settings file's site_root, else " + std::string(build::site_root) + ")");
    app.add_option("--update-host", update_host_value,
                   "Host[:port] of the maker's version page, or demo (default: the settings file's update_host, else "
                       + std::string(build::update_host) + ")");
    // It stays 0 when --timeout is absent, and the range check means a given value is never 0;
    // site_options_for receives it either way.
    std::int32_t timeout_seconds = 0;
    app.add_option("--timeout", timeout_seconds,
                   "Seconds one phase of a request may take: connecting, waiting for the answer, each silence "
                   "while reading (default 30; 60 of silence for a download)")
        ->check(CLI::Range(1, 3600));
    app.add_flag("--json", json, "Print one JSON document (UTF-8)");
    app.add_flag("--table", table, "Print an aligned table even when stdout is not a terminal");

    // It has no options of its own; the dispatch below finds it by its name.
    app.add_subcommand("categories", "The seven categories: number and name");

    std::string category;
    std::int32_t page = 1;
    auto* list = app.add_subcommand("list", "One page of a category and the category's page count");
    list->add_option("CATEGORY", category, "The category's number (23) or name (都市·娱乐)")->required();
    list->add_option("--page", page, "The page (default 1)")->check(CLI::PositiveNumber);

    std::string keyword;
    auto* search_command = app.add_subcommand("search", "Every novel of every result page of a keyword search");
    search_command->add_option("KEYWORD", keyword, "The keyword")->required();
    // It stays 0 unless --jobs is given; it is then filled from the settings' search_jobs after
    // the settings file is read.
    int search_jobs = 0;
    // The option is kept so its count can tell a given --jobs from an absent one.
    auto* jobs_option = search_command
                            ->add_option("--jobs", search_jobs,
                                         "Result pages read at once after the first (default: the settings file's "
                                         "search_jobs, else 4; 1 = one at a time)")
                            ->check(CLI::Range(1, max_search_jobs));

    std::string post_id;
    // A CLI11 validator passes when it returns an empty string; any other string is the error
    // shown. show, cover, download and forget all share it, and show and cover both write into
    // post_id, which is safe because only one subcommand runs.
    const auto post_id_check = CLI::Validator(
        [](std::string& value) { return is_post_id(value) ? std::string() : "a post id is a number, not \"" + value + "\""; },
        "POST-ID");
    auto* show = app.add_subcommand("show", "A novel's cover address and its two mirror links");
    show->add_option("POST-ID", post_id, "The novel's post id")->required()->check(post_id_check);

    std::string cover_file;
    auto* cover = app.add_subcommand("cover", "Save a novel's cover picture (exit 1 when it has none)");
    cover->add_option("POST-ID", post_id, "The novel's post id")->required()->check(post_id_check);
    cover->add_option("-o,--output", cover_file, "The file to write")->required();

    DownloadRequest download_request;
    std::vector<std::string> download_ids;
    std::string download_list;
    // The default shown in the help; when --jobs is absent it is replaced by the settings'
    // max_transfers.
    int download_jobs = default_batch_jobs;
    // title and folder reach the request only when non-empty, so an explicit empty --title or
    // --dir counts as not given.
    std::string title;
    std::string folder;
    auto* download_command = app.add_subcommand(
        "download", "Download novels' archives, resuming partial files, skipping complete ones the library has; "
                    "Ctrl-C stops and keeps them");
    // Not required: `download --from FILE` alone is valid, and download_several rejects the case
    // with neither.
    download_command->add_option("POST-ID", download_ids, "The novels' post ids")->check(post_id_check);
    download_command->add_option("--from", download_list,
                                 "Also the novels a file names (- for stdin): post ids one per line, or the JSON "
                                 "that list and search print");
    auto* download_jobs_option =
        download_command
            ->add_option("--jobs", download_jobs,
                         "Novels downloaded at once (default: the settings file's max_transfers, else "
                             + std::to_string(default_batch_jobs) + "; at most " + std::to_string(max_batch_jobs) + ")")
            ->check(CLI::Range(1, max_batch_jobs));
    download_command->add_flag("--again", download_request.again,
                               "Download anew even when the library has the novel complete");
    download_command->add_option("--title", title, "Names the file (default: the post id)");
    download_command->add_option("--dir", folder,
                                 "The storage folder (default: the settings file's download_folder, else "
                                 "<Downloads>/Lumavex目录/)");
    // IsMember limits --mirror to 1 or 2; when it is absent the request keeps its default order of
    // mirrors.
    download_command->add_option("--mirror", download_request.mirror, "Only this mirror (1 or 2); default: 1, then 2")
        ->check(CLI::IsMember({1, 2}));

    download_command->add_flag("--extract", download_request.extract,
                               "Check the archive and unpack it beside itself; a broken one becomes NAME.broken");
    // needs() makes --utf8 without --extract a parse error.
    download_command->add_flag("--utf8", download_request.utf8_text, "With --extract: text files from GBK to UTF-8")
        ->needs("--extract");
    download_command->add_flag("--epub", download_request.epub,
                               "Make the EPUB book beside the archive, with the cover from the novel's page");

    app.add_subcommand("check-update", "The newest listed version and whether it is newer than this one");

    auto* library_command = app.add_subcommand(
        "library", "The novels downloaded so far, of every site: state (complete, partial, broken, missing), file, SHA-256");
    // `library` alone lists the rows; at most one of forget, check and updates may follow.
    library_command->require_subcommand(0, 1);
    bool library_show_site = false;
    library_command->add_flag("--site", library_show_site,
                              "Also in the table: the address each novel was downloaded from (lines and JSON always have it)");
    std::string forget_id;
    auto* forget = library_command->add_subcommand("forget", "Remove a novel from the library; its file stays");
    forget->add_option("POST-ID", forget_id, "The novel's post id")->required()->check(post_id_check);
    library_command->add_subcommand("check", "Look at every file again: moved, deleted or changed ones get their "
                                             "new state, and each change is printed");
    UpdatesRequest updates_request;
    auto* updates = library_command->add_subcommand(
        "updates", "Which complete novels of the site were posted again (size or time changed in the listing), "
                   "and which it no longer lists");
    updates->add_flag("--download", updates_request.download,
                      "Fetch the updated novels; each old copy is kept as NAME.previous.EXT");
    updates->add_flag("--epub", updates_request.epub,
                      "With --download: make their books anew, the new chapters marked and the lost ones kept "
                      "(a novel that had a book gets one anyway)")
        ->needs("--download");
    // Kept so its count can tell whether --jobs was given; when it was not, the dispatch sets one
    // request at a time.
    auto* updates_jobs_option =
        updates->add_option("--jobs", updates_request.jobs,
                            "Requests at once (default 1; at most the settings file's search_jobs)")
            ->check(CLI::Range(1, max_search_jobs));
    ConfigRequest config_request;
    auto* config = app.add_subcommand(
        "config", "The settings file: list, get KEY, set KEY VALUE, unset KEY, path (keys: " + key_list() + ")");
    // Exactly one action is required; its subcommand's name becomes config_request.action.
    config->require_subcommand(1);
    config->add_subcommand("list", "Every setting, its value in use and where it comes from: option, file or built-in");
    const std::string key_help = "The setting: " + key_list();
    // get, set and unset all write into config_request.key; only one of them can run.
    config->add_subcommand("get", "The value in use of one setting")
        ->add_option("KEY", config_request.key, key_help)
        ->required();
    auto* config_set = config->add_subcommand("set", "Store a setting in the file (checked as the options are)");
    config_set->add_option("KEY", config_request.key, key_help)->required();
    config_set->add_option("VALUE", config_request.value, "Its value (an empty proxy: none)")->required();
    config->add_subcommand("unset", "Remove a setting from the file: the built-in value is used again")
        ->add_option("KEY", config_request.key, key_help)
        ->required();
    config->add_subcommand("path", "Where the settings file is");

    // The limits of verify and extract. Paths stay std::string until parsed: on this system a
    // path is the bytes the command line holds, whatever their encoding.
    const ArchiveLimits default_limits;
    // Rejecting an unparsable size at parse time is what lets the code after parsing dereference
    // parse_byte_size's result without checking it.
    const auto size_check = CLI::Validator(
        [](std::string& value) {
            return parse_byte_size(value) ? std::string()
                                          : "a size is a number of bytes, or one with K, M, G or T (\"" + value + "\")";
        },
        "SIZE");
    // Adds --max-size and --max-ratio to verify or extract. The ratio is bound directly; the size
    // stays a string until after parsing. The help shows sizes by shifting: >> 30 gives whole
    // gigabytes (4294967296 bytes shows as 4G) and >> 20 whole megabytes.
    const auto add_limits = [&](CLI::App* command, std::string& max_size, std::uint64_t& max_ratio) {
        command->add_option("--max-size", max_size,
                            "The most all entries may expand to: bytes, or with K, M, G or T (default "
                                + std::to_string(default_limits.max_bytes >> 30) + "G)")
            ->check(size_check);
        command->add_option("--max-ratio", max_ratio,
                            "The most the entries may expand to per byte of the archive, past "
                                + std::to_string(default_limits.ratio_floor >> 20) + "M; 0 for no limit (default "
                                + std::to_string(default_limits.max_ratio) + ")");
    };

    std::vector<std::string> verify_files;
    std::string verify_max_size;
    // It starts from the default limits; --max-ratio writes into it directly and --max-size
    // replaces max_bytes after parsing.
    ArchiveLimits verify_limits;
    auto* verify = app.add_subcommand(
        "verify", "Read every entry of each archive to its end: ok, broken and why, or suspicious (past a limit)");
    verify->add_option("FILE", verify_files, "The archives")->required();
    add_limits(verify, verify_max_size, verify_limits.max_ratio);

    ExtractRequest extract_request;
    std::string extract_file;
    std::string extract_folder;
    std::string extract_max_size;
    auto* extract_command = app.add_subcommand(
        "extract", "Unpack an archive; names are read as GBK unless flagged UTF-8; nothing leaves the folder");
    extract_command->add_option("FILE", extract_file, "The archive")->required();
    extract_command->add_option("--to", extract_folder,
                                "The folder (default: a new one beside the archive, named after it)");
    extract_command->add_flag("--utf8", extract_request.utf8_text,
                              "Text files (.txt) from GBK or UTF-16 to UTF-8; one that is neither stays, with a warning");
    extract_command->add_flag("--overwrite", extract_request.overwrite, "Replace files that exist");
    add_limits(extract_command, extract_max_size, extract_request.limits.max_ratio);

    EpubRequest epub_request;
    std::string epub_output;
    std::string epub_title;
    std::string epub_author;
    std::string epub_description;
    std::string epub_cover;
    auto* epub_command = app.add_subcommand(
        "epub", "Make an EPUB book of a novel's text: its chapters in a table of contents, its title, author and cover");
    epub_command->add_option("INPUT", epub_request.input, "A .txt file (GBK, UTF-8 or UTF-16), or an archive that holds one")
        ->required();
    // The epub options are kept so their counts decide whether they were given, so an explicit
    // empty --title or --author still reaches the request, unlike download's --title and --dir.
    auto* epub_output_option =
        epub_command->add_option("-o,--output", epub_output, "The book (default: INPUT with .epub for its extension)");
    auto* epub_title_option =
        epub_command->add_option("--title", epub_title, "The title (default: from the text's head, else the file name)");
    auto* epub_author_option = epub_command->add_option("--author", epub_author, "The author (default: from the text's head)");
    auto* epub_cover_option = epub_command->add_option("--cover", epub_cover, "A JPEG, PNG or GIF picture for the cover");
    auto* epub_description_option = epub_command->add_option("--description", epub_description, "The book's description");
    epub_command->add_flag("--overwrite", epub_request.overwrite, "Replace OUTPUT when it exists");

    ServeRequest serve_request;
    std::string serve_listen;
    auto* serve_command = app.add_subcommand(
        "serve", "Serve the library as an OPDS catalogue for e-reader apps until Ctrl-C (read-only: feeds, books, "
                 "archives, covers)");
    auto* serve_listen_option = serve_command->add_option(
        "--listen", serve_listen,
        "HOST:PORT to listen on (default: the settings file's serve_listen, else " + std::string(default_serve_listen)
            + "); 0.0.0.0 for every address");
    // When neither flag is given, serve_request.auth keeps its default; with one given it becomes
    // true for --auth and false for --no-auth.
    bool serve_auth_flag = false;
    bool serve_no_auth_flag = false;
    auto* serve_auth = serve_command->add_flag("--auth", serve_auth_flag, "Ask for the password on a loopback address too");
    auto* serve_no_auth =
        serve_command->add_flag("--no-auth", serve_no_auth_flag, "Ask for no password on a non-loopback address (anyone on the network reads the shelf)");
    // Giving both --auth and --no-auth is a parse error, which is reported as a usage error.
    serve_auth->excludes(serve_no_auth);

    // Help and version requests end the run through app.exit, which prints their text and returns
    // the exit code; any other parse error is a usage error with CLI11's message.
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        return fail(exit_usage, e.what());
    }

    // The settings: an option beats the settings file, the file beats the built-in value.
    SettingOverrides overrides;
    // Only the site options actually given on the command line are checked and become overrides,
    // so a given option wins over the settings file. A value that fails check_setting is a usage
    // error naming the option; the checked form, not the raw text, is what gets stored.
    for (const auto& [key, option, value] : {std::tuple{SettingKey::site_root, "--site-root", &site_root_value},
                                             std::tuple{SettingKey::update_host, "--update-host", &update_host_value}}) {
        if (app.count(option) == 0)
            continue;
        const CheckedValue checked = check_setting(key, *value);
        if (!checked.ok())
            return fail(exit_usage, std::string(option) + " " + describe_problem(checked.problem, *value));
        overrides[key] = checked.value;
    }
    // The path is found once; config and serve receive it, and the other commands read the
    // settings file at it.
    const std::filesystem::path settings_path = settings_file_path();
    if (!title.empty())
        download_request.title = title;
    if (!folder.empty())
        download_request.folder = folder;
    extract_request.file = extract_file;
    if (!extract_folder.empty())
        extract_request.folder = extract_folder;
    // The deref is safe because size_check refused any size parse_byte_size could not read.
    if (!verify_max_size.empty())
        verify_limits.max_bytes = *parse_byte_size(verify_max_size);
    if (!extract_max_size.empty())
        extract_request.limits.max_bytes = *parse_byte_size(extract_max_size);
    if (epub_output_option->count() > 0)
        epub_request.output = epub_output;
    if (epub_title_option->count() > 0)
        epub_request.title = epub_title;
    if (epub_author_option->count() > 0)
        epub_request.author = epub_author;
    if (epub_cover_option->count() > 0)
        epub_request.cover = epub_cover;
    if (epub_description_option->count() > 0)
        epub_request.description = epub_description;

    // --json wins over --table. With neither, the form is a table only when stdout is a terminal,
    // so `lumavex-cli list 23 | grep x` gets lines.
    const OutputForm form = json ? OutputForm::json
        : (table || ::isatty(STDOUT_FILENO) != 0) ? OutputForm::table
                                                   : OutputForm::lines;
    // A CommandError ends with its own status; any other exception, such as std::stoi failing on a
    // settings value below, ends with exit_failed.
    try {
        const CLI::App* command = app.get_subcommands().front();
        const std::string name = command->get_name();
        // config runs before the settings file is read here, so no settings warnings come from
        // this path; it receives the overrides and the path instead.
        if (name == "config") {
            config_request.action = command->get_subcommands().front()->get_name();
            // The site is left empty, and the last field is false here and for serve, where the
            // site commands get whether stderr is a terminal.
            const CommandContext context{SiteOptions{}, form, std::cout, std::cerr, false};
            return config_command(context, config_request, overrides, settings_path);
        }

        const SettingsFile settings_file = read_settings_file(settings_path);
        write_settings_warnings(std::cerr, settings_file);
        // Each value is the command-line override if there is one, else the file's value, else the
        // built-in one.
        const EffectiveSettings settings(overrides, settings_file);
        // A count of 0 means --jobs was absent; the setting's text becomes the number with
        // std::stoi.
        if (jobs_option->count() == 0)
            search_jobs = std::stoi(settings.value(SettingKey::search_jobs));
        if (download_jobs_option->count() == 0)
            download_jobs = std::stoi(settings.value(SettingKey::max_transfers));
        // The bundled demo catalogue, when it is the site, is served from here until the
        // command ends; commands that read no site start nothing.
        demo::DemoOnDemand demo;
        SiteOptions site;
        // serve is handled before the site options are built, and it takes the whole settings and
        // the path.
        if (name == "serve") {
            if (serve_listen_option->count() > 0)
                serve_request.listen = serve_listen;
            if (serve_auth->count() > 0 || serve_no_auth->count() > 0)
                serve_request.auth = serve_auth->count() > 0;
            const CommandContext context{SiteOptions{}, form, std::cout, std::cerr, false};
            return serve_catalogue(context, serve_request, settings, settings_path);
        }
        // categories, verify and extract read no site, so site stays a default SiteOptions and the
        // demo is never started for them. The demo's host comes through a lambda, so it is looked
        // up only when called; the last argument is true only for check-update.
        if (name != "categories" && name != "verify" && name != "extract")
            site = site_options_for(settings, {demo.serving(), [&demo] { return demo.host(); }}, timeout_seconds,
                                    name == "check-update");
        const CommandContext context{site, form, std::cout, std::cerr, ::isatty(STDERR_FILENO) != 0};
        if (name == "categories")
            return list_categories(context);
        if (name == "list")
            return list_category_page(context, category, page);
        if (name == "search")
            return search(context, keyword, search_jobs);
        if (name == "show")
            return show_novel(context, post_id);
        if (name == "cover")
            return save_cover(context, post_id, cover_file);
        // One id and no --from takes the single-novel path, the only one that honours --title; any
        // other mix goes to the batch.
        if (name == "download") {
            if (download_ids.size() == 1 && download_list.empty()) {
                download_request.post_id = download_ids.front();
                return download(context, download_request);
            }
            return download_several(context, download_request, download_ids, download_list, download_jobs);
        }
        if (name == "library") {
            // forget is tested first; with no library subcommand the table is listed.
            if (forget->parsed())
                return library_forget(context, forget_id);
            if (command->get_subcommands().empty())
                return library_list(context, library_show_site);
            if (updates->parsed()) {
                // The settings' search_jobs goes into the request's search_jobs, while a missing
                // --jobs means 1, not the setting.
                updates_request.search_jobs = std::stoi(settings.value(SettingKey::search_jobs));
                if (updates_jobs_option->count() == 0)
                    updates_request.jobs = 1;
                return library_updates(context, updates_request);
            }
            // By here, the only library subcommand left is check.
            return library_check(context);
        }
        if (name == "verify")
            return verify_archives(context, {verify_files.begin(), verify_files.end()}, verify_limits);
        if (name == "extract")
            return extract(context, extract_request);
        if (name == "epub")
            return make_book(context, epub_request);
        // Every other subcommand has returned above, so only check-update reaches this line.
        return check_update(context);
    } catch (const CommandError& e) {
        // Whatever the command already printed on stdout is flushed first, so on a shared terminal
        // its output comes before the error line.
        std::cout.flush();
        return fail(e.status(), e.what());
    } catch (const std::exception& e) {
        return fail(exit_failed, e.what());
    }
}
