/*
 * Turns a picture index into an embedded resource path and loads it as an RGB32 image. The public
 * functions go through resource and loadRgb32, or call ensureResources themselves, so the
 * resources are registered before a path is used.
 */
#include "engine/PictureSet.h"

#include <QSize>
#include <mutex>

// Outside any namespace, as Q_INIT_RESOURCE requires. The call also makes the linker keep
// the resource library's object, which nothing else refers to.
static void initPictures()
{
    Q_INIT_RESOURCE(amorella_pictures);
}

namespace amorella {
namespace {

constexpr int kIconSizes[] = {16, 32, 48, 64, 128, 256};

void ensureResources()
{
    static std::once_flag once;
    std::call_once(once, initPictures);
}

// Index 3 of kind "mask" becomes ":/amorella/mask/03.bmp".
QString resource(const char *kind, int index)
{
    if (index < 0 || index >= kPictureCount)
        return {};
    // Done here and not in the loaders, so that a path handed out by PictureResource can be opened
    // by its caller too.
    ensureResources();
    return QStringLiteral(":/amorella/%1/%2.bmp")
        .arg(QLatin1String(kind))
        .arg(index, 2, 10, QLatin1Char('0'));
}

QImage loadRgb32(const QString &path)
{
    if (path.isEmpty())
        return {};
    // A file that cannot be read gives a null image, which stays null through the conversion.
    return QImage(path).convertToFormat(QImage::Format_RGB32);
}

} // namespace

QString PictureResource(int index)
{
    return resource("picture", index);
}

QString MaskResource(int index)
{
    return resource("mask", index);
}

QImage LoadPicture(int index)
{
    return loadRgb32(PictureResource(index));
}

QImage LoadMask(int index)
{
    return loadRgb32(MaskResource(index));
}

QImage ProgramIcon()
{
    ensureResources();
    return loadRgb32(QStringLiteral(":/amorella/icon/heart32.bmp"));
}

QIcon ProgramIconSet()
{
    ensureResources();
    QIcon icon;
    for (int size : kIconSizes)
        icon.addFile(QStringLiteral(":/amorella/icon/heart-%1.png").arg(size), QSize(size, size));
    return icon;
}

} // namespace amorella
