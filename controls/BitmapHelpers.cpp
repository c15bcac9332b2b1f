// The shared bitmap functions.
#include "controls/BitmapHelpers.h"

#include "platform/Log.h"

#include <QPainter>
#include <cstdint>

// Copies at most cxBitmap by cyBitmap pixels from the source's top-left corner; a 32x16 source
// with cxBitmap 20 gives a 20x16 copy. Pixels matching the key colour take the painter's
// background colour rather than becoming see-through.
void DrawTransparentBitmap(QPainter* hdc, const QImage& hBitmapSrc, int x, int y, int cxBitmap, int cyBitmap,
                           int xTransparent, int yTransparent)
{
    LogInfo("------------------------ParmInfo:hdc, hBitmapSrc=%llx;x=%x;y=%x;cxBitmap=%x;cyBitmap=%x;"
            "xTransparent=%x;yTransparent=%x",
            static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(&hBitmapSrc)), unsigned(x), unsigned(y),
            unsigned(cxBitmap), unsigned(cyBitmap), unsigned(xTransparent), unsigned(yTransparent));
    if (!hdc || hBitmapSrc.isNull()) return;
    const int w = std::min(cxBitmap, hBitmapSrc.width());
    const int h = std::min(cyBitmap, hBitmapSrc.height());
    if (w <= 0 || h <= 0) return;
    // RGB32 lets each scan line be read as one QRgb per pixel; the key compares only the low 24
    // bits, so alpha plays no part.
    QImage copy = hBitmapSrc.copy(0, 0, w, h).convertToFormat(QImage::Format_RGB32);
    if (hBitmapSrc.valid(xTransparent, yTransparent)) {
        const QRgb key = hBitmapSrc.pixel(xTransparent, yTransparent) & 0xFFFFFF;
        const QRgb background = hdc->background().color().rgb() | 0xFF000000u;
        for (int row = 0; row < h; ++row) {
            auto* line = reinterpret_cast<QRgb*>(copy.scanLine(row));
            for (int col = 0; col < w; ++col)
                if ((line[col] & 0xFFFFFF) == key) line[col] = background;
        }
    }
    const auto mode = hdc->compositionMode();
    // Source mode overwrites the target with the copy instead of blending; the painter's earlier
    // mode is put back afterwards.
    hdc->setCompositionMode(QPainter::CompositionMode_Source);
    hdc->drawImage(QPoint(x, y), copy);
    hdc->setCompositionMode(mode);
}

QSize GetBitmapSize(const QImage& bitmap)
{
    return bitmap.size();
}
