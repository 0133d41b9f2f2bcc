#pragma once

#include "platform/text.h"

namespace lumavex {

// One novel as a listing page of the site shows it. The novel's page is the link prefix
// followed by the post id; the download page takes the post id alone.
struct NovelRow {
    Text title;       // between 《 and 》
    Text author;
    Text size;        // as the site writes it
    Text publisher;
    Text published;   // the publication time, as the site writes it
    Text link_prefix; // the novel page's address up to and including "/post/"
    Text post_id;     // the rest of that address
    Text synopsis;    // 内容简介 as plain text: line breaks kept, markup and outer spaces dropped
};

} // namespace lumavex
