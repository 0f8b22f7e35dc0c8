// The program's start-up pages let go once the start is over: what the loader or anyone else wrote into a
// mapping stays, what was only read is unmapped and reads back the same from the file.

#include "programs/startup/StartUpPages.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

extern "C" const unsigned char kelvaroStartUpPagesProbe[48 * 4096];

namespace {

// Relocated at load: a PIE's pointers are written by the loader, then made read-only.
const char* const kRelocated[] = {"first", "second", "third"};

// Read only, on pages of their own: one is written after an mprotect, as a debugger sets a breakpoint.
alignas(4096) const unsigned char kPatched[4096] = {1, 2, 3};
// Read only, in a library nothing else reads.
const unsigned char* const kRead = kelvaroStartUpPagesProbe;
const unsigned char* const kMiddle = kRead + sizeof kelvaroStartUpPagesProbe / 2;

int g_written = 0;

unsigned sum(const volatile unsigned char* bytes, std::size_t size)
{
    unsigned total = 0;
    for (std::size_t i = 0; i < size; ++i)
        total = total * 31 + bytes[i];
    return total;
}

// Whether the page holding `address` is mapped into the process now; nothing where the kernel does not tell.
std::optional<bool> mapped(const void* address)
{
    FILE* pagemap = std::fopen("/proc/self/pagemap", "re");
    if (!pagemap)
        return std::nullopt;
    std::uint64_t entry = 0;
    const long page = reinterpret_cast<std::uintptr_t>(address) / static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const bool read = std::fseek(pagemap, page * 8, SEEK_SET) == 0 && std::fread(&entry, 8, 1, pagemap) == 1;
    std::fclose(pagemap);
    if (!read)
        return std::nullopt;
    return (entry >> 63) != 0;
}

} // namespace

TEST(StartUpPages, LetsGoOfPagesOnlyReadAndKeepsEveryPageWritten)
{
    g_written = 42;
    auto* patched = const_cast<unsigned char*>(kPatched);
    ASSERT_EQ(mprotect(patched, sizeof kPatched, PROT_READ | PROT_WRITE), 0);
    patched[1] = 99;
    ASSERT_EQ(mprotect(patched, sizeof kPatched, PROT_READ), 0);
    const unsigned readSum = sum(kRead, sizeof kelvaroStartUpPagesProbe);
    if (!mapped(kMiddle))
        GTEST_SKIP() << "the kernel does not tell which pages are mapped";
    ASSERT_TRUE(*mapped(kMiddle));

    EXPECT_GT(StartUpPages::release(), 0u);

    const auto* relocated = static_cast<const char* const volatile*>(kRelocated);
    const struct {
        const char* what;
        bool met;
    } cases[] = {
        {"read-only data is unmapped", mapped(kMiddle) == false},
        {"relocated pointers are kept", std::string(relocated[0]) + relocated[1] + relocated[2] == "firstsecondthird"},
        {"data written at run time is kept", g_written == 42},
        {"a read-only page written after an mprotect is kept",
         static_cast<const volatile unsigned char*>(kPatched)[1] == 99},
        {"read-only data reads back the same", sum(kRead, sizeof kelvaroStartUpPagesProbe) == readSum},
    };
    for (const auto& c : cases)
        EXPECT_TRUE(c.met) << c.what;
}
