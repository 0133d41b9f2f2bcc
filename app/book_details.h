#pragma once

#include "platform/text.h"

namespace lumavex {

// What a book made from a downloaded novel takes from the main window: the row's title,
// author and synopsis, and the cover shown for it (empty when it shows none of its own).
struct BookDetails {
    Text title;
    Text author;
    Text synopsis;
    Bytes cover;
};

} // namespace lumavex
