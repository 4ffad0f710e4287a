#pragma once
// Glyph strips are 16-colour BMPs drawn in six fixed colours that stand for system colours;
// loading a strip replaces those colour-table entries with the current system colours.

#include <QImage>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace telvane::tb {

// System colour indices the toolbar uses.
inline constexpr uint32_t COLOR_WINDOW = 5;
inline constexpr uint32_t COLOR_WINDOWFRAME = 6;
inline constexpr uint32_t COLOR_HIGHLIGHT = 13;
inline constexpr uint32_t COLOR_BTNFACE = 15;
inline constexpr uint32_t COLOR_BTNSHADOW = 16;
inline constexpr uint32_t COLOR_BTNTEXT = 18;
inline constexpr uint32_t COLOR_BTNHIGHLIGHT = 20;

// A colour in colour-table byte order: blue in the lowest byte, then green, red, 0.
constexpr uint32_t bgrOf(uint8_t r, uint8_t g, uint8_t b) {
    return static_cast<uint32_t>(b) | (static_cast<uint32_t>(g) << 8) |
           (static_cast<uint32_t>(r) << 16);
}

struct COLORMAP {
    uint32_t bgrfrom;
    uint32_t bgrto;
    uint32_t sysColor;
};

inline constexpr int kColorMapSize = 6;
inline constexpr std::array<COLORMAP, kColorMapSize> ColorMap = {{
    {bgrOf(0, 0, 0), 0, COLOR_BTNTEXT},
    {bgrOf(128, 128, 128), 0, COLOR_BTNSHADOW},
    {bgrOf(192, 192, 192), 0, COLOR_BTNFACE},
    {bgrOf(255, 255, 255), 0, COLOR_BTNHIGHLIGHT},
    {bgrOf(0, 0, 255), 0, COLOR_HIGHLIGHT},
    {bgrOf(255, 0, 255), 0, COLOR_WINDOW},
}};

// Replaces each entry equal (all four bytes) to a bgrfrom with the bgrto of the first such row.
void mapColorTable(uint32_t* table, int entries, const std::array<uint32_t, kColorMapSize>& bgrto);

// A 4-bit BMP: its colour table and its pixels as table indices, top row first.
struct Dib4 {
    int width = 0;
    int height = 0;
    int colours = 0;  // entries in the table, 1..16
    std::array<uint32_t, 16> table{};
    std::vector<uint8_t> pixels;
};

// Reads a BMP file image. Only uncompressed 4-bit pictures with at most 16 table entries are
// taken; anything else gives false and a reason.
bool parseDib4(const uint8_t* data, size_t size, Dib4& out, std::string& why);

// The picture through the given colour table (indices past its end draw black).
QImage renderDib4(const Dib4& dib, const std::array<uint32_t, 16>& table);

// Loads the 4-bit BMP at path (a file or a Qt resource), maps its colour table to bgrto and
// gives the picture; a null image when it cannot be read or is not such a picture.
QImage createMappedBitmap(const std::string& path,
                          const std::array<uint32_t, kColorMapSize>& bgrto);

// QRgb of a colour-table entry, and back.
constexpr QRgb rgbOfBgr(uint32_t bgr) { return 0xFF000000u | (bgr & 0x00FFFFFFu); }
constexpr uint32_t bgrOfRgb(QRgb rgb) { return rgb & 0x00FFFFFFu; }

}  // namespace telvane::tb
