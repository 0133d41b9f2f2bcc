/*
 * Renders each page of the demo site as a UTF-8 HTML string. Every page is page_head, a body and
 * page_tail. Links are built by prefixing the given root, so the same pages work under any
 * address. The category and search pages share their per-novel markup through category_entry and
 * search_entry, and their pagers differ by whether a category links its last page. Nothing here
 * encodes or sends; the server converts the text to code page 936.
 */
#include "demo/pages.h"

namespace lumavex::demo {

namespace {

std::string page_head(const std::string& title)
{
    // The meta tag declares gbk, so the page must reach the browser in that encoding, not as the
    // UTF-8 built here.
    return "<!DOCTYPE html>\n<html>\n<head>\n"
           "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=gbk\" />\n"
           "<title>" + title + " - 书海小说分享</title>\n</head>\n<body>\n"
           "<div id=\"header\"><h1>书海小说分享</h1></div>\n<div id=\"content\">\n";
}

const char* const page_tail = "</div>\n<div id=\"footer\">演示站点 · 仅供测试</div>\n</body>\n</html>\n";

std::string novel_link(const std::string& root, const Novel& novel)
{
    return root + "/post/" + std::to_string(novel.id);
}

std::string cover_address(const std::string& root, const Novel& novel)
{
    return root + "/cover/" + std::to_string(novel.id) + ".png";
}

// Gives an empty name for a number no category has, so an entry still renders.
std::string category_name_of(const Catalogue& catalogue, int number)
{
    const Category* c = catalogue.category(number);
    return c ? c->name : "";
}

} // namespace

// Texts and hrefs go in unescaped, so catalogue texts must hold no markup characters; the
// publisher goes into its link as raw UTF-8.
std::string category_entry(const std::string& root, const Novel& n, const std::string& category_name)
{
    return "<dl id=\"plist\">\n"
           "  <dt><a href=\"" + novel_link(root, n) + "\">《" + n.title + "》" + n.tag + "作者：" + n.author + "</a></dt>\n"
           "  <dd class=\"des\">\n"
           "【TXT大小】：" + n.size + "\n"
           "【内容简介】：" + n.synopsis + "</dd>\n"
           "  <dd>分类：<a href=\"" + root + "/sort/" + std::to_string(n.category_number) + "\">" + category_name
           + "</a> 发布者：<a href=\"" + root + "/author/" + n.publisher + "\" >" + n.publisher
           + "</a>&nbsp;&nbsp;&nbsp;时间：" + n.time + "<span class=\"dl\"><a href=\"" + root + "/download.php?id="
           + std::to_string(n.id) + "\">下载</a></span></dd>\n"
           "</dl>\n";
}

// Unlike category_entry, this repeats the category name as a hint before the size, adds a fixed
// full-text tag link, and links the novel a second time at the end.
std::string search_entry(const std::string& root, const Novel& n, const std::string& category_name)
{
    return "<dl id=\"plist\">\n"
           "<dt><a href=\"" + novel_link(root, n) + "\">《" + n.title + "》" + n.tag + "作者：" + n.author + "</a></dt>\n"
           "<dd class=\"des\"><p class=\"hint\">" + category_name + "小说</p>【TXT大小】：" + n.size + "\n"
           "【内容简介】：" + n.synopsis + "</dd>\n"
           "<dd>\n"
           "  分类：\n"
           "  <a href=\"" + root + "/sort/" + std::to_string(n.category_number) + "\">" + category_name + "</a>\n"
           "  &nbsp; <a href=\"" + root + "/tag/full\">完本</a> &nbsp;&nbsp;&nbsp;发布者：<a href=\"" + root + "/author/"
           + n.publisher + "\" >" + n.publisher + "</a>&nbsp;&nbsp;&nbsp;时间：" + n.time
           + "<div align=\"right\"><a href=\"" + novel_link(root, n) + "\" class=\"vw\">查看全文</a></div></dd>\n"
           "</dl>\n";
}

std::string category_page(const std::string& root, const Category& category, int page,
                          const std::vector<const Novel*>& novels)
{
    std::string html = page_head(category.name + " - 第" + std::to_string(page) + "页");
    html += "<h2>" + category.name + "</h2>\n";
    for (const Novel* n : novels)
        html += category_entry(root, *n, category.name);

    const std::string sort = root + "/sort/" + std::to_string(category.number);
    // With a last-page link, the pager shows page/count and adds the last-page and next-page links
    // only before the last page. Page 3 of 8 links /page/8 and /page/4, while page 8 links
    // nothing.
    if (category.last_page_link) {
        html += "<div class=\"pagenavi\"><em>" + std::to_string(page) + "/" + std::to_string(category.page_count)
            + "</em>";
        if (page < category.page_count)
            html += " <a href=\"" + sort + "/page/" + std::to_string(category.page_count) + "\" title=\"尾页\">尾页</a>"
                + " <a href=\"" + sort + "/page/" + std::to_string(page + 1) + "\">下一页</a>";
        html += "</div>\n";
    } else {
        // Only two page links: the first page and the last.
        html += "<div class=\"pages\"><a href=\"" + sort + "/page/1\">首页</a>  <a href=\"" + sort + "/page/"
            + std::to_string(category.page_count) + "\">" + std::to_string(category.page_count) + "</a> </div>\n";
    }
    return html + page_tail;
}

std::string search_page(const std::string& root, const std::string& keyword_in_link, int page, int page_count,
                        const std::vector<const Novel*>& novels)
{
    // Built on the first call only, as a function-local static, and used for nothing but category
    // names.
    static const Catalogue names; // the category names are the same in every catalogue
    std::string html = page_head("搜索结果");
    for (const Novel* n : novels)
        html += search_entry(root, *n, category_name_of(names, n->category_number));
    if (novels.empty())
        html += "<p class=\"empty\">没有找到相关小说。</p>\n";
    // A single result page gets no pager. Otherwise the current number shows and, before the last
    // page, a last-page link carrying the already-encoded keyword: 25 results make 3 pages, and
    // page 1 links page=3.
    if (page_count > 1) {
        html += "<div class=\"pagenavi\"><em>" + std::to_string(page) + "</em>";
        if (page < page_count)
            html += " <a href=\"" + root + "/?keyword=" + keyword_in_link + "&page=" + std::to_string(page_count)
                + "\" title=\"尾页\">尾页</a>";
        html += "</div>\n";
    }
    return html + page_tail;
}

std::string novel_page(const std::string& root, const Novel& n)
{
    std::string html = page_head(n.title);
    html += "<h2>《" + n.title + "》</h2>\n<div class=\"cover\">\n";
    // The three kinds match the cover route: for none, no image address appears, and the site
    // answers that address with 404.
    switch (n.cover) {
    case CoverKind::image_with_title:
        html += "<img src=\"" + cover_address(root, n) + "\" title=\"点击查看原图\" alt=\"" + n.title + "\" />\n";
        break;
    case CoverKind::link_around_image:
        html += "<a href=\"" + cover_address(root, n) + "\" target=\"_blank\"><img title=\"点击查看原图\" src=\""
            + cover_address(root, n) + "\" /></a>\n";
        break;
    case CoverKind::none:
        html += "<p>暂无封面</p>\n";
        break;
    }
    html += "</div>\n<p>作者：" + n.author + "</p>\n<p>" + n.synopsis + "</p>\n";
    html += "<p><a href=\"" + root + "/download.php?id=" + std::to_string(n.id) + "\">下载本书</a></p>\n";
    return html + page_tail;
}

std::string archive_path(int mirror, const Novel& n)
{
    // Mirror 1 and novel 1001 give /mirror1/1001.zip; the caller adds the root.
    return "/mirror" + std::to_string(mirror) + "/" + std::to_string(n.id) + ".zip";
}

std::string download_page(const std::string& root, const Novel& n)
{
    std::string html = page_head("下载《" + n.title + "》");
    // Both links name the same archive under different mirror numbers.
    html += "<p>请选择下载线路：</p>\n<p><span class=\"downfile\"><a href=\"" + root + archive_path(1, n)
        + "\" target=\"_blank\">线路一</a></span><span class=\"downfile\"><a href=\"" + root + archive_path(2, n)
        + "\" target=\"_blank\">线路二</a></span></p>\n";
    return html + page_tail;
}

std::string version_page(const std::vector<std::string>& versions)
{
    std::string html = page_head("版本发布");
    // Versions appear in the order given, so the caller puts the newest first.
    for (const std::string& v : versions)
        html += "<div class=\"sdm_item\"><div class=\"sdm_download_title\">版本号：" + v
            + "</div></div><div style=\"clear:both;\"></div>\n";
    return html + page_tail;
}

std::string home_page(const std::string& root, const Catalogue& catalogue)
{
    std::string html = page_head("首页");
    html += "<ul>\n";
    for (const Category& c : catalogue.categories())
        html += "<li><a href=\"" + root + "/sort/" + std::to_string(c.number) + "\">" + c.name + "</a></li>\n";
    return html + "</ul>\n" + page_tail;
}

std::string not_found_page()
{
    return page_head("页面不存在") + "<p>页面不存在。</p>\n" + page_tail;
}

} // namespace lumavex::demo
