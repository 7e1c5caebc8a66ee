#pragma once

// The gallery of list runs in their folder: DIR/index.html, made from the
// runs' reports as pages end and by --gallery.

#include <string>
#include <vector>

#include "CommandLine.h"

namespace cli {

// The reports a folder's gallery shows: the one given, otherwise every
// *.jsonl in the folder, by name, so that the shards of a run joined there
// stand in one gallery.
std::vector<std::string> GalleryReports(const std::string& folder, const std::string& report);

// Writes folder/index.html from the reports, through a temporary file and a
// rename. Returns empty on success, or the line that says why not.
std::string WriteGallery(const std::string& folder, const std::vector<std::string>& reports);

// kelvora --gallery DIR [--report FILE]: the exit status.
int RunGallery(const Command& command);

}  // namespace cli
