#include "engine/Frames.h"

#include "core/SharedState.h"
#include "engine/DrawStep.h"
#include "engine/EngineState.h"
#include "platform/dialogkit/Beep.h"
#include "platform/pixels/Blit.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QString>

namespace amorella {

namespace {

const QImage *Loaded(const std::vector<QImage> &set, int index)
{
    if (index < 0 || index >= static_cast<int>(set.size()) || set[index].isNull())
        return nullptr;
    return &set[index];
}

// The failure in a red box in the middle of the saver window, in its font and colours.
void ShowLoadFailure(const QString &message)
{
    Beep();
    Screen *screen = Engine().hdcScreen;
    if (!screen || screen->rect().isEmpty())
        return;
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(Scaled(13)); // 9.75 points at 96 dots per inch
    const QFontMetrics metrics(font);
    const int tw = metrics.horizontalAdvance(message);
    const int th = metrics.height();
    const int x = Shared().ScreenWidth / 2 - tw / 2;
    const int y = Shared().ScreenHeight / 2 - th / 2;

    // Drawn on a copy of the box and its pen's edge, where the server keeps the screen.
    const int edge = Scaled(3);
    const QRect box =
        QRect(x - edge, y - edge, tw + 2 * edge, th + 2 * edge).intersected(screen->rect());
    Surface *inMemory = screen->pixels();
    Surface copy;
    if (!inMemory) {
        copy = Surface(box.width(), box.height());
        screen->read(copy, 0, 0, box.width(), box.height(), box.x(), box.y());
    }
    Surface &canvas = inMemory ? *inMemory : copy;
    const QPoint origin = inMemory ? QPoint() : box.topLeft();
    QPainter painter(&canvas.paintImage());
    painter.translate(-origin);
    painter.setPen(QPen(QColor(255, 0, 0), Scaled(5)));
    painter.setBrush(QColor(255, 255, 0));
    painter.drawRect(x, y, tw, th);
    painter.setPen(Qt::black);
    painter.setFont(font);
    painter.drawText(QRect(x, y, tw, th), Qt::AlignLeft | Qt::AlignTop, message);
    painter.end();
    if (inMemory)
        screen->written(box);
    else
        screen->write(box.x(), box.y(), box.width(), box.height(), copy, 0, 0);
}

} // namespace

void MirrorFrame(int k, int p)
{
    EngineState &engine = Engine();
    const QImage *mask = Loaded(engine.picMask, p);
    if (!mask)
        return;
    SettleWork();
    Surface &holder = engine.picHolder[k], &maskHolder = engine.picMaskHolder[k];
    if (holder.rect() == mask->rect() && maskHolder.rect() == mask->rect()) {
        // Whole pictures, as they always are: row by row in place, with no copy of the
        // source that a blit onto itself would read first.
        for (Surface *s : {&holder, &maskHolder}) {
            s->paintImage().mirror(true, false);
            s->written(s->rect());
        }
        return;
    }
    const int w = mask->width(), h = mask->height();
    StretchBlt(engine.picHolder[k], 0, 0, w, h, engine.picHolder[k], w - 1, 0, -w, h, SRCCOPY);
    StretchBlt(engine.picMaskHolder[k], 0, 0, w, h, engine.picMaskHolder[k], w - 1, 0, -w, h,
               SRCCOPY);
}

bool LoadFrames(int16_t index, bool faceRight, bool guarded)
{
    EngineState &engine = Engine();
    Actor &actor = engine.ActorTable[index];
    for (int k = 0; k <= actor.lastFrame && k < static_cast<int>(engine.picHolder.size()); ++k) {
        if (!LoadFrame(index, k, faceRight, k)) {
            if (guarded) {
                const int p = actor.framePicture[k];
                ShowLoadFailure(QStringLiteral("Picture %1 could not be loaded.").arg(p));
            }
            return false;
        }
    }
    return true;
}

bool LoadFrame(int16_t index, int k, bool faceRight, int holder)
{
    EngineState &engine = Engine();
    Actor &actor = engine.ActorTable[index];
    const int p = actor.framePicture[k];
    const QImage *picture = Loaded(engine.picPicture, p);
    const QImage *mask = Loaded(engine.picMask, p);
    if (!picture || !mask || holder < 0 || holder >= static_cast<int>(engine.picHolder.size()))
        return false;
    SettleWork(); // the last step may have been made of this holder
    // Made from the set in the holder's own pixels, which the last flight left.
    engine.picHolder[holder].assignPicture(*picture);
    engine.picMaskHolder[holder].assignPicture(*mask);
    actor.frameDc[k] = &engine.picHolder[holder];
    actor.frameMaskDc[k] = &engine.picMaskHolder[holder];
    if (faceRight)
        MirrorFrame(holder, p);
    return true;
}

} // namespace amorella
