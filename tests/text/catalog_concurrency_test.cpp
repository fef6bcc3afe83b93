// The repair worker and the interface thread look texts up at the same time, and a lookup
// that finishes a product placeholder stores the finished text back under the key it was
// asked with. Run under ThreadSanitizer (build/tsan) this shows any unguarded access; under
// AddressSanitizer, any text freed while a pointer to it was still handed out.

#include "text/message_catalog.h"
#include "tools/catalog_packer/catalog_packing.h"

#include <gtest/gtest.h>
#include <latch>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int KeyCount = 40;
constexpr int ThreadCount = 4;

std::string Key(int n) {
    return "TOVEK.RACE.K" + std::to_string(n);
}

// Every text keeps a placeholder that only the lookup fills in, so the first lookup of
// each spelling writes back.
std::string Payload() {
    std::string payload;
    for (int n = 0; n < KeyCount; ++n) {
        payload += Key(n) + '\0';
        payload += "%PRODUCTABBR text " + std::to_string(n) + '\0';
    }
    return payload;
}

std::wstring Wide(const std::string& ascii) {
    return std::wstring(ascii.begin(), ascii.end());
}

// The three spellings that resolve to one entry: as stored, without "TOVEK.", and with
// "MSG." in front; each is written back under its own spelling.
std::vector<std::wstring> Spellings(int n) {
    const std::wstring full = Wide(Key(n));
    return {full, full.substr(6), L"MSG." + full};
}

} // namespace

TEST(CatalogConcurrency, TextsHandedOutSurviveWriteBacksFromOtherThreads) {
    CMessageCatalog catalog{L"en"};
    catalog.LoadFromBytes(PackCatalogPayload(Payload()));
    ASSERT_EQ(catalog.EntryCount(), static_cast<std::size_t>(KeyCount));

    struct Handed {
        const wchar_t* text;
        std::wstring expected;
    };
    std::vector<std::vector<Handed>> handed(ThreadCount);
    std::vector<int> wrong(ThreadCount, 0);
    std::latch start(ThreadCount);
    std::vector<std::thread> threads;
    for (int t = 0; t < ThreadCount; ++t) {
        threads.emplace_back([&, t] {
            start.arrive_and_wait();
            // Each thread walks the keys from its own starting point, so the threads meet
            // on the same spellings while their first lookups write back.
            for (int i = 0; i < KeyCount; ++i) {
                const int n = (i + t * KeyCount / ThreadCount) % KeyCount;
                const std::wstring expected = L"Ostrel text " + std::to_wstring(n);
                for (const std::wstring& spelling : Spellings(n)) {
                    const wchar_t* text = catalog.GetText(spelling);
                    if (text != expected)
                        ++wrong[t];
                    handed[t].push_back({text, expected});
                    HeapText withArg = catalog.GetTextWithArg(spelling, L"x");
                    if (withArg == nullptr || withArg.get() != expected)
                        ++wrong[t];
                }
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();

    EXPECT_EQ(wrong, std::vector<int>(ThreadCount, 0));
    // Every pointer a thread was given still reads its text, whatever was stored for its
    // key after it was handed out.
    for (const std::vector<Handed>& texts : handed) {
        ASSERT_EQ(texts.size(), static_cast<std::size_t>(KeyCount * 3));
        for (const Handed& h : texts)
            EXPECT_EQ(std::wstring(h.text), h.expected);
    }
    // And a later lookup finds the finished text directly.
    for (int n = 0; n < KeyCount; ++n)
        for (const std::wstring& spelling : Spellings(n))
            EXPECT_EQ(std::wstring(catalog.GetText(spelling)),
                      L"Ostrel text " + std::to_wstring(n));
}
