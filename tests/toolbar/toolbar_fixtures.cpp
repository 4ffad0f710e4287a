/*
 * Builds 4-bit BMP strips in memory, saves them to a temporary directory and grabs a widget's
 * picture for pixel checks. stripBmp first paints the caller's pixels into a plain index buffer,
 * then appends headers, colour table and packed rows through the little-endian helpers. Tests
 * patch its result at fixed byte offsets, so the order and size of the header fields must not
 * change.
 */
#include "toolbar_fixtures.h"

#include <QFile>
#include <QPixmap>

namespace toolbar_test {

namespace {

void put16(QByteArray& b, uint16_t v) {
    b.append(char(v & 0xFF));
    b.append(char(v >> 8));
}
void put32(QByteArray& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.append(char((v >> (8 * i)) & 0xFF));
}

constexpr uint8_t kStandard[16][3] = {
    {0, 0, 0},     {128, 0, 0},     {0, 128, 0},     {128, 128, 0},  {0, 0, 128}, {128, 0, 128},
    {0, 128, 128}, {192, 192, 192}, {128, 128, 128}, {255, 0, 0},    {0, 255, 0}, {255, 255, 0},
    {0, 0, 255},   {255, 0, 255},   {0, 255, 255},   {255, 255, 255}};

}  // namespace

QByteArray stripBmp(int glyphs, const std::vector<Pixel>& pixels, int height, bool topDown) {
    const int width = glyphs * 16;
    std::vector<uint8_t> index(static_cast<size_t>(width) * height, kLightGrey);
    // Points must lie inside the strip; when two entries name the same point, the later one wins.
    for (const Pixel& p : pixels) index[static_cast<size_t>(p.y) * width + p.x] = p.index;
    // BMP rows are padded to 4 bytes: one glyph is 64 bits, so 8 bytes, and nine glyphs take 72.
    const int rowBytes = ((width * 4 + 31) / 32) * 4;
    QByteArray b;
    b.append("BM");
    put32(b, 14 + 40 + 64 + rowBytes * height);
    put32(b, 0);
    put32(b, 14 + 40 + 64);
    put32(b, 40);
    put32(b, static_cast<uint32_t>(width));
    put32(b, static_cast<uint32_t>(topDown ? -height : height));
    put16(b, 1);
    put16(b, 4);
    put32(b, 0);
    put32(b, static_cast<uint32_t>(rowBytes * height));
    put32(b, 2835);
    put32(b, 2835);
    put32(b, 16);
    put32(b, 0);
    for (const auto& c : kStandard) {
        // Table entries are stored blue, green, red, zero, the reverse of kStandard.
        b.append(char(c[2]));
        b.append(char(c[1]));
        b.append(char(c[0]));
        b.append(char(0));
    }
    for (int r = 0; r < height; ++r) {
        const int y = topDown ? r : height - 1 - r;
        QByteArray row(rowBytes, 0);
        for (int x = 0; x < width; ++x) {
            const uint8_t v = index[static_cast<size_t>(y) * width + x];
            // Even x fills the high half of the byte, odd x the low half.
            row[x / 2] = char(uint8_t(row[x / 2]) | (x % 2 == 0 ? v << 4 : v));
        }
        b.append(row);
    }
    return b;
}

std::string writeStrip(const QTemporaryDir& dir, const char* name, const QByteArray& bmp) {
    const QString path = dir.filePath(QString::fromLatin1(name));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bmp) != bmp.size()) return {};
    return path.toStdString();
}

QImage grabToolbar(QWidget* toolbar) {
    return toolbar->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

}  // namespace toolbar_test
