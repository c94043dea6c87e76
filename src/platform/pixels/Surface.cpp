/*
 * Keeps a picture as RGB32 pixels whose alpha byte is held at 0xff, which the blits depend on. The
 * pixels lie either in memory the QImage allocated or in a PixelStore that reserve() sets aside
 * and a later resize() builds its image over. The surface and each such image hold their own
 * reference to the store. Drawing and resizing report the touched area through written(), once the
 * pixels are in place.
 */
#include "platform/pixels/Surface.h"

#include "platform/pixels/PixelStore.h"

#include <array>

namespace amorella {

namespace {

constexpr uint32_t kOpaque = 0xff000000u;

QImage blankImage(int width, int height)
{
    if (width <= 0 || height <= 0)
        return QImage();
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(kOpaque);
    return image;
}

size_t bytesFor(int width, int height)
{
    // Widened before multiplying, since the product of two ints could overflow; 0 stands for a
    // size that has no image.
    return width > 0 && height > 0 ? size_t(width) * size_t(height) * sizeof(uint32_t) : 0;
}

// An image over a store holds a reference to it, so the store outlives every copy of it.
void releaseStore(void *info)
{
    delete static_cast<std::shared_ptr<PixelStore> *>(info);
}

} // namespace

Surface::Surface(int width, int height) : m_image(blankImage(width, height)) {}

Surface::Surface(QImage image) : m_image(std::move(image).convertToFormat(QImage::Format_RGB32))
{
    // An RGB32 image handed in as it is may carry any alpha byte; the blits rely on 0xff.
    const int w = m_image.width(), h = m_image.height();
    // Rows are checked by reading first, so an image still shared with the caller is copied only
    // if some pixel needs its alpha set.
    for (int y = 0; y < h; ++y) {
        const auto *row = reinterpret_cast<const uint32_t *>(m_image.constScanLine(y));
        uint32_t all = kOpaque;
        for (int x = 0; x < w; ++x)
            all &= row[x];
        if ((all & kOpaque) == kOpaque)
            continue;
        uint32_t *line = scanLine(y);
        for (int x = 0; x < w; ++x)
            line[x] |= kOpaque;
    }
}

void Surface::resize(int width, int height)
{
    const size_t bytes = bytesFor(width, height);
    // Dropped first: where the image was the store's only user, that frees the store for
    // the new one.
    m_image = QImage();
    if (m_store && m_store.use_count() > 1)
        m_store.reset(); // still in an image someone copied
    // A larger store serves too: one reserved for 1024 x 768 (3,145,728 bytes) holds an 800 x 600
    // image (1,920,000 bytes) with rows packed at the new width.
    if (m_store && bytes > 0 && m_store->size() >= bytes) {
        m_image =
            QImage(m_store->data(), width, height, qsizetype(width) * qsizetype(sizeof(uint32_t)),
                   QImage::Format_RGB32, releaseStore, new std::shared_ptr<PixelStore>(m_store));
        m_image.fill(kOpaque);
    } else {
        m_image = blankImage(width, height);
    }
    if (!m_image.isNull())
        written(m_image.rect());
}

void Surface::reserve(int width, int height)
{
    const size_t bytes = bytesFor(width, height);
    if (bytes == 0 || (m_store && m_store->size() >= bytes))
        return;
    auto store = std::make_shared<PixelStore>(bytes);
    // A failed mapping has size 0, so the old store stays. The current image is untouched either
    // way; the new store comes into use at the next resize().
    if (store->size() >= bytes)
        m_store = std::move(store);
}

void Surface::fill(uint32_t pixel)
{
    if (m_image.isNull())
        return;
    m_image.fill(pixel | kOpaque);
    written(m_image.rect());
}

Surface Surface::mirrored() const
{
    Surface s;
    // Set directly, without the constructor's alpha check, as flipping moves pixels but leaves
    // their alpha at 0xff.
    s.m_image = m_image.mirrored(true, false);
    return s;
}

void Surface::assignPicture(const QImage &picture, bool mirrored)
{
    if (picture.isNull()) {
        m_image = QImage();
        m_store.reset();
        return;
    }
    const bool indexed = picture.format() == QImage::Format_Indexed8;
    // These three formats are read as they are, sparing a converted copy; ARGB32 colours are taken
    // unblended and their alpha is overwritten.
    const QImage source = indexed || picture.format() == QImage::Format_RGB32 ||
                                  picture.format() == QImage::Format_ARGB32
                              ? picture
                              : picture.convertToFormat(QImage::Format_RGB32);
    const int w = source.width(), h = source.height();
    // The buffer is reused only when it is the surface's alone. If picture shares its data,
    // isDetached() is false and a new buffer is made, so mirroring never reads pixels it has
    // already overwritten.
    if (m_store || m_image.size() != source.size() || m_image.format() != QImage::Format_RGB32 ||
        !m_image.isDetached()) {
        m_store.reset();
        m_image = QImage(w, h, QImage::Format_RGB32);
    }
    // Indexes past the palette's end are black, as Qt's conversion makes them.
    std::array<uint32_t, 256> table;
    table.fill(kOpaque);
    const QList<QRgb> colours = source.colorTable();
    for (qsizetype i = 0; i < colours.size() && i < qsizetype(table.size()); ++i)
        table[size_t(i)] = colours[i] | kOpaque;
    auto *out = reinterpret_cast<uint32_t *>(m_image.bits());
    const qsizetype stride = m_image.bytesPerLine() / qsizetype(sizeof(uint32_t));
    for (int y = 0; y < h; ++y, out += stride) {
        if (indexed) {
            const uchar *in = source.constScanLine(y);
            if (mirrored)
                for (int x = 0; x < w; ++x)
                    out[w - 1 - x] = table[in[x]];
            else
                for (int x = 0; x < w; ++x)
                    out[x] = table[in[x]];
        } else {
            const auto *in = reinterpret_cast<const uint32_t *>(source.constScanLine(y));
            if (mirrored)
                for (int x = 0; x < w; ++x)
                    out[w - 1 - x] = in[x] | kOpaque;
            else
                for (int x = 0; x < w; ++x)
                    out[x] = in[x] | kOpaque;
        }
    }
    written(m_image.rect());
}

uint32_t Surface::pixel(int x, int y) const
{
    // The 0 for a point outside differs from any pixel kept here, as those have alpha 0xff.
    if (!m_image.rect().contains(x, y))
        return 0;
    return scanLine(y)[x];
}

void Surface::setPixel(int x, int y, uint32_t pixel)
{
    if (!m_image.rect().contains(x, y))
        return;
    scanLine(y)[x] = pixel | kOpaque;
    written(QRect(x, y, 1, 1));
}

} // namespace amorella
