#include "text/catalog_resource.h"
#include "tools/catalog_packer/catalog_packing.h"

#include <cstdint>
#include <gtest/gtest.h>

namespace {

using Bytes = std::vector<unsigned char>;

std::optional<std::vector<CatalogEntry>> Decode(const Bytes& resource) {
    return DecodeCatalogResource(resource);
}

void SetStatedLength(Bytes& resource, std::uint32_t length) {
    for (int i = 0; i < 4; ++i)
        resource[static_cast<std::size_t>(i)] = static_cast<unsigned char>(length >> (8 * i));
}

TEST(CatalogResource, RoundTripsThroughThePackerInPayloadOrder) {
    std::vector<CatalogSourceEntry> source;
    std::vector<CatalogEntry> expected;
    // Enough repetitive text that LZF emits back references as well as literals.
    for (int i = 0; i < 200; ++i) {
        const std::string number = std::to_string(i);
        const std::wstring wideNumber = std::to_wstring(i);
        source.push_back({"TOVEK.TEST.KEY" + number, "Text number " + number + " \xE2\x82\xAC\n."});
        expected.push_back(
            {L"TOVEK.TEST.KEY" + wideNumber, L"Text number " + wideNumber + L" \u20AC\n."});
    }
    source.push_back({"TOVEK.TEST.KEY0:de", "Gr\xC3\xBC\xC3\x9F"
                                            "e"});
    expected.push_back({L"TOVEK.TEST.KEY0:de", L"Gr\u00FC\u00DFe"});

    const Bytes resource = PackCatalog(source);
    EXPECT_LT(resource.size(), 4000u) << "the payload is not compressed";
    EXPECT_EQ(Decode(resource), expected);
}

TEST(CatalogResource, LengthHeaderIsLittleEndianPayloadSize) {
    const Bytes resource = PackCatalogPayload(std::string(300, 'x'));
    ASSERT_GE(resource.size(), 4u);
    EXPECT_EQ(resource[0], 300 % 256);
    EXPECT_EQ(resource[1], 300 / 256);
    EXPECT_EQ(resource[2], 0);
    EXPECT_EQ(resource[3], 0);
}

struct PayloadCase {
    const char* what;
    std::string payload;
    std::vector<CatalogEntry> expected;
};

TEST(CatalogResource, WalkStopsAtTheEndOfThePairs) {
    using namespace std::string_literals;
    const PayloadCase cases[] = {
        {"last text ends the payload", "A\0a\0B\0b\0"s, {{L"A", L"a"}, {L"B", L"b"}}},
        {"empty key ends the walk", "A\0a\0\0B\0b\0"s, {{L"A", L"a"}}},
        {"key without text is dropped", "A\0a\0B\0"s, {{L"A", L"a"}}},
        {"text without NUL is dropped", "A\0a\0B\0bb"s, {{L"A", L"a"}}},
        {"key without NUL is dropped", "A\0a\0BB"s, {{L"A", L"a"}}},
        {"empty payload", ""s, {}},
        {"repeated key kept twice", "A\0a\0A\0b\0"s, {{L"A", L"a"}, {L"A", L"b"}}},
    };
    for (const PayloadCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Decode(PackCatalogPayload(c.payload)), c.expected);
    }
}

TEST(CatalogResource, AStatedLengthBeyondTheDataReadsOnlyTheDecodedBytes) {
    Bytes resource = PackCatalogPayload(std::string("A\0a\0", 4));
    SetStatedLength(resource, 64);
    EXPECT_EQ(Decode(resource), (std::vector<CatalogEntry>{{L"A", L"a"}}));
}

struct BrokenResource {
    const char* what;
    Bytes bytes;
};

Bytes Packed(std::string_view payload) {
    return PackCatalogPayload(payload);
}

Bytes WithStatedLength(Bytes resource, std::uint32_t length) {
    SetStatedLength(resource, length);
    return resource;
}

Bytes WithoutLastBytes(Bytes resource, std::size_t count) {
    resource.resize(resource.size() - count);
    return resource;
}

TEST(CatalogResource, UndecodableResourcesYieldNothing) {
    const std::string payload = "TOVEK.A\0first text\0TOVEK.B\0second text, first text\0";
    const Bytes good = Packed(payload);
    const BrokenResource cases[] = {
        {"no bytes", {}},
        {"shorter than the length field", {4, 0, 0}},
        {"stated length one byte short",
         WithStatedLength(good, static_cast<std::uint32_t>(payload.size() - 1))},
        {"stated length zero with data", WithStatedLength(good, 0)},
        {"stated length no stream could fill", WithStatedLength(good, 0xFFFFFFFFu)},
        {"stream cut short by one byte", WithoutLastBytes(good, 1)},
        // A back reference of length 3 at distance 1 with nothing written yet.
        {"back reference before the start", {8, 0, 0, 0, 0x20, 0x00}},
        // A literal run that promises 32 bytes and holds 2.
        {"literal run past the input", {40, 0, 0, 0, 0x1F, 'a', 'b'}},
    };
    for (const BrokenResource& broken : cases) {
        SCOPED_TRACE(broken.what);
        EXPECT_EQ(Decode(broken.bytes), std::nullopt);
    }
}

} // namespace
