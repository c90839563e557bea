// The board's MAC address text.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "netport_netdrv.h"

namespace {

// Parses each text into a buffer and compares all six bytes: separators are optional, a bad digit
// counts as zero ("1g" gives 0x10), and bytes the text does not reach become zero.
TEST(NetportMacText, SeparatorsDigitsAndShortTexts) {
    struct {
        const char* text;
        uint8_t mac[6];
    } cases[] = {
        {"02:00:00:1a:2b:3c", {0x02, 0x00, 0x00, 0x1a, 0x2b, 0x3c}},
        {"0200001A2B3C", {0x02, 0x00, 0x00, 0x1a, 0x2b, 0x3c}},
        {"02.00.00.1a.2b.3c", {0x02, 0x00, 0x00, 0x1a, 0x2b, 0x3c}},
        {"02:00:00:1g:2b:3c", {0x02, 0x00, 0x00, 0x10, 0x2b, 0x3c}},
        {"02::00", {0x02, 0x00, 0x00, 0x00, 0x00, 0x00}},
        {"", {0, 0, 0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        // An exact-size copy: reading past the end of the text would be caught.
        size_t size = std::strlen(c.text) + 1;
        std::unique_ptr<char[]> text(new char[size]);
        std::memcpy(text.get(), c.text, size);
        uint8_t mac[6];
        // A non-zero fill shows that the parser writes all six bytes, even for an empty text.
        std::memset(mac, 0xEE, sizeof mac);
        netdrv_mac_from_text(text.get(), mac);
        EXPECT_EQ(std::memcmp(mac, c.mac, 6), 0) << c.text;
    }
}

}  // namespace
