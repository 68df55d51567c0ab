// The process table's entry reader on arbitrary files: it refuses or reads an entry that, written again, reads
// back the same.
#include "process_table.h"

#include <cstdint>
#include <cstdlib>
#include <string>

using namespace tbx::processes;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::optional<TbxProcessEntry> entry = ParseEntry(std::string(reinterpret_cast<const char*>(data), size));
    if (!entry) return 0;
    std::optional<TbxProcessEntry> again = ParseEntry(FormatEntry(*entry));
    if (!again || again->psn.lowLongOfPSN != entry->psn.lowLongOfPSN || again->pid != entry->pid ||
        again->startTime != entry->startTime || again->signature != entry->signature || again->type != entry->type ||
        again->backgroundOnly != entry->backgroundOnly || again->systemProcess != entry->systemProcess ||
        again->launcher.lowLongOfPSN != entry->launcher.lowLongOfPSN || again->launchDate != entry->launchDate ||
        again->name != entry->name || again->bundlePath != entry->bundlePath)
        std::abort();
    return 0;
}
