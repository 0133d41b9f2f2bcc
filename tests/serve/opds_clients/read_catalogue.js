// Walks an OPDS 1.2 catalogue as an e-reader app does, with Readium's OPDS library: the root's
// navigation, every page of 全部 through rel="next", 最近下载, the authors, a search through the
// OpenSearch description, and every acquisition and picture link downloaded. Prints one JSON
// document of what it found; fails on a feed that is no well-formed XML or an answer not 200.
//
// Usage: node read_catalogue.js ROOT-URL KEYWORD [USER PASSWORD]
"use strict";
const crypto = require("crypto");
const xmldom = require("@xmldom/xmldom");
const { XML } = require("r2-utils-js/dist/es8-es2017/src/_utils/xml-js-mapper");
const globals = require("r2-opds-js/dist/es8-es2017/src/opds/init-globals");
const { OPDS } = require("r2-opds-js/dist/es8-es2017/src/opds/opds1/opds");

globals.initGlobalConverters_OPDS();
globals.initGlobalConverters_GENERIC();

const [root, keyword, user, password] = process.argv.slice(2);
const headers = user === undefined ? {} : { Authorization: "Basic " + Buffer.from(`${user}:${password}`).toString("base64") };

async function get(url) {
    const response = await fetch(url, { headers });
    if (response.status !== 200)
        throw new Error(`${url}: HTTP ${response.status}`);
    return Buffer.from(await response.arrayBuffer());
}

function parseXml(text, url) {
    const problems = [];
    const dom = new xmldom.DOMParser({
        onError: (level, message) => { if (level !== "warning") problems.push(message); },
    }).parseFromString(text, "application/xml");
    if (problems.length > 0)
        throw new Error(`${url}: not well-formed: ${problems.join("; ")}`);
    return dom;
}

async function feed(url) {
    const dom = parseXml((await get(url)).toString("utf8"), url);
    return XML.deserialize(dom, OPDS);
}

const linkOf = (links, rel) => (links || []).find((link) => link.HasRel(rel));
const sha256 = (bytes) => crypto.createHash("sha256").update(bytes).digest("hex");

async function books(start, walk) {
    const found = [];
    let pages = 0;
    for (let url = start; url; ) {
        const page = await feed(url);
        pages += 1;
        for (const entry of page.Entries || []) {
            const book = {
                id: entry.Id,
                title: entry.Title,
                authors: (entry.Authors || []).map((author) => author.Name),
                files: {},
            };
            if (walk) {
                book.language = entry.DcLanguage;
                for (const link of entry.Links || []) {
                    let name = null;
                    if (link.HasRel("http://opds-spec.org/acquisition"))
                        name = link.Type;
                    else if (link.HasRel("http://opds-spec.org/image"))
                        name = "image";
                    else if (link.HasRel("http://opds-spec.org/image/thumbnail"))
                        name = "thumbnail";
                    if (name)
                        book.files[name] = sha256(await get(new URL(link.Href, url).href));
                }
            }
            found.push(book);
        }
        const next = linkOf(page.Links, "next");
        url = next ? new URL(next.Href, url).href : null;
    }
    return { found, pages };
}

async function main() {
    const top = await feed(root);
    const result = { navigation: [], authors: [] };
    for (const entry of top.Entries || []) {
        const link = linkOf(entry.Links, "subsection");
        result.navigation.push(entry.Title);
        const href = new URL(link.Href, root).href;
        if (entry.Title === "全部") {
            const all = await books(href, true);
            result.all = all.found;
            result.pages = all.pages;
        } else if (entry.Title === "最近下载") {
            result.recent = (await books(href, false)).found.map((book) => book.title);
        } else if (entry.Title === "按作者") {
            const authors = await feed(href);
            for (const author of authors.Entries || []) {
                const theirs = await books(new URL(linkOf(author.Links, "subsection").Href, href).href, false);
                result.authors.push({ name: author.Title, titles: theirs.found.map((book) => book.title) });
            }
        }
    }
    const search = linkOf(top.Links, "search");
    const description = parseXml((await get(new URL(search.Href, root).href)).toString("utf8"), search.Href);
    const template = description.getElementsByTagName("Url")[0].getAttribute("template");
    const query = template.replace("{searchTerms}", encodeURIComponent(keyword));
    result.search = (await books(query, false)).found.map((book) => book.title);
    process.stdout.write(JSON.stringify(result));
}

main().catch((error) => {
    process.stderr.write(String(error && error.stack ? error.stack : error) + "\n");
    process.exit(1);
});
