#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "catalogue/site_options.h"
#include "transfers/transfer.h"

namespace lumavex {

class Library;
namespace book {
class ChapterChanges;
}

// An update fetches the novel's new copy beside the one the library holds, under a temporary
// name (NAME.updating.EXT, resumed when a run was cut off), and puts it in place only once it
// is whole: the copy on disk stays as it was until then.
Text update_file_title(const TransferOrder& order);

// Where the copy an update replaces is kept: NAME.previous.EXT beside NAME.EXT (one
// generation: an older one is replaced).
std::filesystem::path previous_copy_path(const std::filesystem::path& file);

// The new copy is complete in status.file (the temporary name). It is checked as verify
// checks it: one that is no good is set aside as NAME.updating.EXT.broken and the transfer
// fails (the copy in place stays). Else the copy in place becomes the previous one, the new
// one takes its name, and the library records both. False when the transfer failed.
bool finish_update(TransferStatus& status, Library* library, const SiteOptions& site);

// The chapters that changed from the previous copy to the new one, for the new book; null
// when the transfer replaced no copy or a copy cannot be read.
std::unique_ptr<book::ChapterChanges> update_chapter_changes(const TransferStatus& status);

} // namespace lumavex
