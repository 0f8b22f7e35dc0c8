#include "programs/startup/StartUpPages.h"

#include <cstdint>
#include <cstdio>
#include <link.h>
#include <optional>
#include <sys/auxv.h>
#include <sys/mman.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace StartUpPages {

namespace {

struct Range {
    std::uintptr_t start = 0;
    std::uintptr_t end = 0;
};

// The mappings holding a page of the process's own: written after they were mapped (relocations, a
// debugger's breakpoints), in memory or swapped out. Letting those go would undo the writing. Nothing when
// the list cannot be read in full: then no page is known to be only the file's.
std::optional<std::vector<Range>> writtenMappings()
{
    std::vector<Range> written;
    FILE* smaps = std::fopen("/proc/self/smaps", "re");
    if (!smaps)
        return std::nullopt;
    Range mapping;
    char line[4096 + 128];
    while (std::fgets(line, sizeof line, smaps)) {
        unsigned long start = 0;
        unsigned long end = 0;
        unsigned long kib = 0;
        // A private mapping's page written is copied, and counted as anonymous, or as swap once swapped out:
        // dirty pages besides are the file's own, not yet on the disk.
        if (std::sscanf(line, "%lx-%lx ", &start, &end) == 2) {
            mapping = {start, end};
        } else if ((std::sscanf(line, "Anonymous: %lu kB", &kib) == 1 || std::sscanf(line, "Swap: %lu kB", &kib) == 1)
                   && kib != 0) {
            if (written.empty() || written.back().start != mapping.start)
                written.push_back(mapping);
        }
    }
    const bool complete = !std::ferror(smaps);
    std::fclose(smaps);
    if (!complete)
        return std::nullopt;
    return written;
}

// `ranges` less `taken`, each range split where it meets one.
std::vector<Range> without(std::vector<Range> ranges, const std::vector<Range>& taken)
{
    for (const Range& cut : taken) {
        std::vector<Range> left;
        for (const Range& range : ranges) {
            if (cut.end <= range.start || range.end <= cut.start) {
                left.push_back(range);
                continue;
            }
            if (range.start < cut.start)
                left.push_back({range.start, cut.start});
            if (cut.end < range.end)
                left.push_back({cut.end, range.end});
        }
        ranges = std::move(left);
    }
    return ranges;
}

bool hasTextRelocations(const dl_phdr_info& object)
{
    for (int i = 0; i < object.dlpi_phnum; ++i) {
        if (object.dlpi_phdr[i].p_type != PT_DYNAMIC)
            continue;
        for (auto* entry = reinterpret_cast<const ElfW(Dyn)*>(object.dlpi_addr + object.dlpi_phdr[i].p_vaddr);
             entry->d_tag != DT_NULL; ++entry)
            if (entry->d_tag == DT_TEXTREL || (entry->d_tag == DT_FLAGS && (entry->d_un.d_val & DF_TEXTREL)))
                return true;
    }
    return false;
}

struct Walk {
    // Read in the walk, under the loader's lock: a library loaded after it could not be in the list.
    std::optional<std::vector<Range>> written;
    bool listed = false;
    std::uintptr_t pageSize = 0;
    std::size_t released = 0;
};

// Runs with the loader's list held: no library goes away meanwhile, and every one listed is mapped in full.
int releaseObject(dl_phdr_info* object, size_t, void* data)
{
    auto& walk = *static_cast<Walk*>(data);
    if (!walk.listed) {
        walk.written = writtenMappings();
        walk.listed = true;
    }
    if (!walk.written)
        return 1;
    // The kernel's own object has no file behind it.
    if (object->dlpi_addr == getauxval(AT_SYSINFO_EHDR) || hasTextRelocations(*object))
        return 0;
    const auto pages = [&](const ElfW(Phdr)& segment, ElfW(Xword) size) {
        const std::uintptr_t start = object->dlpi_addr + segment.p_vaddr;
        return Range{start & ~(walk.pageSize - 1), (start + size + walk.pageSize - 1) & ~(walk.pageSize - 1)};
    };
    // Listed first and let go after: the headers read here lie in the first of them.
    std::vector<Range> ranges;
    // Segments written at load (data, and the relocated part made read-only after) are the process's own, and
    // so is any page one of them shares with a segment never written.
    std::vector<Range> written = *walk.written;
    for (int i = 0; i < object->dlpi_phnum; ++i) {
        const ElfW(Phdr)& segment = object->dlpi_phdr[i];
        if (segment.p_type == PT_GNU_RELRO || (segment.p_type == PT_LOAD && (segment.p_flags & PF_W))) {
            written.push_back(pages(segment, segment.p_memsz));
        } else if (segment.p_type == PT_LOAD) {
            ranges.push_back(pages(segment, segment.p_filesz));
            // The loader zeroes what lies past the file's part, from the page the file's part ends in.
            if (segment.p_memsz > segment.p_filesz) {
                const Range whole = pages(segment, segment.p_memsz);
                const std::uintptr_t end = object->dlpi_addr + segment.p_vaddr + segment.p_filesz;
                written.push_back({end & ~(walk.pageSize - 1), whole.end});
            }
        }
    }
    for (const Range& range : without(std::move(ranges), written))
        if (madvise(reinterpret_cast<void*>(range.start), range.end - range.start, MADV_DONTNEED) == 0)
            walk.released += range.end - range.start;
    return 0;
}

} // namespace

std::size_t release()
{
    Walk walk;
    walk.pageSize = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    dl_iterate_phdr(&releaseObject, &walk);
    return walk.released;
}

} // namespace StartUpPages
