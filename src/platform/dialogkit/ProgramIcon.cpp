#include "platform/dialogkit/ProgramIcon.h"

#include <QSize>
#include <QString>
#include <mutex>

// Outside any namespace, as Q_INIT_RESOURCE requires; registering the pictures again where
// the scenes have done so already is a no-op.
static void initIcons()
{
    Q_INIT_RESOURCE(amorella_pictures);
}

namespace amorella {

QIcon ProgramIconSet()
{
    static std::once_flag once;
    std::call_once(once, initIcons);
    QIcon icon;
    for (int size : {16, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/amorella/icon/heart-%1.png").arg(size), QSize(size, size));
    return icon;
}

} // namespace amorella
