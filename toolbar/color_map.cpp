/*
 * Turns a 16-colour BMP file into a picture in the current system colours. The file is read whole,
 * checked and unpacked to colour indices, then its colour table is remapped and only after that
 * are the indices turned into pixels. Working on the table means each colour is replaced once,
 * however many pixels use it. A failure at any stage reaches the caller as a null image.
 */
#include "toolbar/color_map.h"

#include <QByteArray>
#include <QFile>

#include "platform/little_endian.h"

namespace telvane::tb {

void mapColorTable(uint32_t* table, int entries, const std::array<uint32_t, kColorMapSize>& bgrto) {
    for (int i = 0; i < entries; ++i) {
        for (int m = 0; m < kColorMapSize; ++m) {
            if (table[i] == ColorMap[m].bgrfrom) {
                table[i] = bgrto[m];
                // Stopping at the first match keeps a new colour from being mapped again. If black
                // became (128, 128, 128), the next row would otherwise turn it into the shadow
                // colour.
                break;
            }
        }
    }
}

namespace {

constexpr size_t kFileHeader = 14;
constexpr size_t kInfoHeader = 40;
// Glyph strips are small; this keeps a hostile header from asking for gigabytes.
constexpr int64_t kMaxPixels = 1 << 24;

}  // namespace

bool parseDib4(const uint8_t* data, size_t size, Dib4& out, std::string& why) {
    // Checked first, so the header reads below stay within the data. The output is not touched
    // until all checks have passed.
    if (size < kFileHeader + kInfoHeader || data[0] != 'B' || data[1] != 'M') {
        why = "not a BMP file";
        return false;
    }
    const uint8_t* info = data + kFileHeader;
    const uint32_t offBits = platform::loadLittle32(data + 10);
    const auto width = static_cast<int32_t>(platform::loadLittle32(info + 4));
    const auto height = static_cast<int32_t>(platform::loadLittle32(info + 8));
    if (platform::loadLittle32(info) != kInfoHeader) {
        why = "header is not 40 bytes";
        return false;
    }
    if (platform::loadLittle16(info + 12) != 1 || platform::loadLittle16(info + 14) != 4 ||
        platform::loadLittle32(info + 16) != 0) {
        why = "not an uncompressed 16-colour picture";
        return false;
    }
    if (width <= 0 || height == 0 || height == INT32_MIN) {
        why = "bad picture size";
        return false;
    }
    // Widened before the sign is changed, and the product below is formed in 64 bits, so neither
    // can overflow.
    const int64_t rows = height < 0 ? -static_cast<int64_t>(height) : height;
    if (static_cast<int64_t>(width) * rows > kMaxPixels) {
        why = "picture too large";
        return false;
    }
    uint32_t colours = platform::loadLittle32(info + 32);
    // In a BMP header, 0 means the full table for the bit depth.
    if (colours == 0) colours = 16;
    if (colours > 16) {
        why = "colour table longer than 16 entries";
        return false;
    }
    const size_t tableAt = kFileHeader + kInfoHeader;
    const size_t tableEnd = tableAt + colours * 4;
    // Rows are padded to four bytes: a width of 5 takes 20 bits and so 4 bytes, a width of 32
    // takes 16 bytes.
    const size_t rowBytes = ((static_cast<size_t>(width) * 4 + 31) / 32) * 4;
    // offBits is compared with size before the subtraction, which would wrap around otherwise.
    // Dividing rather than multiplying avoids overflow, and rowBytes is at least 4 because width
    // is positive.
    if (offBits < tableEnd || offBits > size ||
        (size - offBits) / rowBytes < static_cast<size_t>(rows)) {
        why = "picture data missing";
        return false;
    }
    out.width = width;
    out.height = static_cast<int>(rows);
    out.colours = static_cast<int>(colours);
    out.table.fill(0);
    for (uint32_t i = 0; i < colours; ++i)
        out.table[i] = platform::loadLittle32(data + tableAt + i * 4);
    out.pixels.assign(static_cast<size_t>(width) * rows, 0);
    for (int64_t r = 0; r < rows; ++r) {
        // Bottom-up unless the height is negative.
        const int64_t fileRow = height > 0 ? rows - 1 - r : r;
        // With 15 rows stored bottom-up, output row 0 comes from file row 14.
        const uint8_t* src = data + offBits + fileRow * rowBytes;
        uint8_t* dst = out.pixels.data() + r * width;
        for (int x = 0; x < width; ++x) {
            const uint8_t byte = src[x / 2];
            // Two pixels share a byte with the left one in the high half, so pixel 5 is the low
            // half of byte 2.
            dst[x] = (x % 2 == 0) ? (byte >> 4) : (byte & 0x0F);
        }
    }
    return true;
}

QImage renderDib4(const Dib4& dib, const std::array<uint32_t, 16>& table) {
    QImage image(dib.width, dib.height, QImage::Format_RGB32);
    if (image.isNull()) return image;
    for (int y = 0; y < dib.height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        const uint8_t* src = dib.pixels.data() + static_cast<size_t>(y) * dib.width;
        for (int x = 0; x < dib.width; ++x) {
            // A pixel can hold any index up to 15 even when the table is shorter.
            line[x] = src[x] < dib.colours ? rgbOfBgr(table[src[x]]) : rgbOfBgr(0);
        }
    }
    return image;
}

QImage createMappedBitmap(const std::string& path,
                          const std::array<uint32_t, kColorMapSize>& bgrto) {
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly)) return {};
    // Strips are a few kilobytes; a file far larger is not one.
    if (file.size() > (int64_t{1} << 26)) return {};
    const QByteArray bytes = file.readAll();
    Dib4 dib;
    std::string why;
    if (!parseDib4(reinterpret_cast<const uint8_t*>(bytes.constData()),
                   static_cast<size_t>(bytes.size()), dib, why)) {
        return {};
    }
    std::array<uint32_t, 16> table = dib.table;
    // bgrto must be in the order of ColorMap's rows. Only the entries the file supplied are
    // mapped.
    mapColorTable(table.data(), dib.colours, bgrto);
    return renderDib4(dib, table);
}

}  // namespace telvane::tb
