/*
 * Turns a picture index and scale into a resource path and loads the bitmap behind it, either as
 * 32-bit pixels or as palette indexes. Paths are built in one place, which checks the range and
 * registers the resources first; an index or scale out of range becomes an empty path and then a
 * null image.
 */
#include "engine/PictureSet.h"

#include "platform/pixels/DisplayScale.h"

#include <mutex>

// Outside any namespace, as Q_INIT_RESOURCE requires. The call also makes the linker keep
// the resource library's object, which nothing else refers to.
static void initPictures()
{
    Q_INIT_RESOURCE(amorella_pictures);
}

namespace amorella {
namespace {

void ensureResources()
{
    static std::once_flag once;
    std::call_once(once, initPictures);
}

// Index 3 of kind "picture" gives :/amorella/picture/03.bmp at scale 1, and
// :/amorella/x2/picture/03.bmp at scale 2.
QString resource(const char *kind, int index, int scale)
{
    if (index < 0 || index >= kPictureCount || scale < 1 || scale > LargestSceneScale)
        return {};
    ensureResources();
    const QString folder = scale == 1 ? QString() : QStringLiteral("x%1/").arg(scale);
    return QStringLiteral(":/amorella/%1%2/%3.bmp")
        .arg(folder, QLatin1String(kind))
        .arg(index, 2, 10, QLatin1Char('0'));
}

QImage loadRgb32(const QString &path)
{
    if (path.isEmpty())
        return {};
    return QImage(path).convertToFormat(QImage::Format_RGB32);
}

// 4-bit files come as 8-bit indexes already, 1-bit ones as bits.
QImage loadIndexed(const QString &path)
{
    // LoadBitmapHolder probes past kPictureCount, so indexes 17 to 20 end here and are kept as
    // null images, which LoadFrame takes as missing.
    if (path.isEmpty())
        return {};
    QImage image(path);
    return image.format() == QImage::Format_Indexed8
               ? image
               : image.convertToFormat(QImage::Format_Indexed8);
}

} // namespace

QString PictureResource(int index, int scale)
{
    return resource("picture", index, scale);
}

QString MaskResource(int index, int scale)
{
    return resource("mask", index, scale);
}

QImage LoadPicture(int index, int scale)
{
    return loadRgb32(PictureResource(index, scale));
}

QImage LoadMask(int index, int scale)
{
    return loadRgb32(MaskResource(index, scale));
}

QImage LoadStoredPicture(int index, int scale)
{
    return loadIndexed(PictureResource(index, scale));
}

QImage LoadStoredMask(int index, int scale)
{
    return loadIndexed(MaskResource(index, scale));
}

QImage ProgramIcon()
{
    // The icon's path doesn't come from resource(), so the registration has to be asked for here.
    ensureResources();
    return loadRgb32(QStringLiteral(":/amorella/icon/heart32.bmp"));
}

} // namespace amorella
