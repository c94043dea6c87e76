/*
 * Builds the engine's actor table from a constant list and sizes the surfaces used to draw the
 * actors. The pictures must already be in EngineState when InitActors runs, since the sizes are
 * read from them. CreateHolders has to come after it, because it counts holders from the lastFrame
 * and child values that InitActors writes.
 */
#include "engine/ActorTable.h"

#include "engine/DrawStep.h"
#include "engine/EngineState.h"

#include <algorithm>
#include <initializer_list>

namespace amorella {

namespace {

// NOLINTNEXTLINE(clang-analyzer-optin.performance.Padding): eight rows, fields as they read
struct BuiltInActor
{
    int16_t index;
    int16_t sizePicture;
    std::initializer_list<int16_t> frames;
    int16_t frameDelay;
    int16_t child;
};

// In the order the table is filled.
const BuiltInActor BuiltInActors[] = {
    {HEART, 0, {1, 1, 2, 1}, 250, 0},
    {ROCKET, 3, {3, 4}, 0, EXPLOSION},
    {ARROW, 7, {7}, 0, STUCK_ARROW},
    {STUCK_ARROW, 5, {5}, 0, 0},
    {EXPLOSION, 8, {8, 9, 10, 11, 12}, 40, 0},
    {AIMING_CUPID, 13, {13, 14}, 100, CUPID},
    {CUPID, 6, {6}, 0, 0},
    {VILLAIN, 15, {15, 16}, 100, 0},
};

const QImage *Picture(int index)
{
    const auto &pictures = Engine().picPicture;
    if (index < 0 || index >= static_cast<int>(pictures.size()) || pictures[index].isNull())
        return nullptr;
    return &pictures[index];
}

} // namespace

void InitActors()
{
    EngineState &engine = Engine();
    engine.ActorTable = {};
    for (const BuiltInActor &entry : BuiltInActors) {
        Actor &actor = engine.ActorTable[entry.index];
        // Without its picture an actor keeps a size of 0 by 0.
        if (const QImage *size = Picture(entry.sizePicture)) {
            actor.width = static_cast<int16_t>(size->width());
            actor.height = static_cast<int16_t>(size->height());
        }
        int16_t slot = 0;
        for (int16_t picture : entry.frames)
            actor.framePicture[slot++] = picture;
        actor.lastFrame = static_cast<int16_t>(slot - 1);
        actor.frameDelay = entry.frameDelay;
        actor.child = entry.child;
    }

    int width = WorkAreaDesignSize, height = WorkAreaDesignSize;
    for (int i = 0; i <= 20; ++i) {
        const QImage *picture = Picture(i);
        if (!picture)
            break;
        width = std::max(width, picture->width());
        height = std::max(height, picture->height());
    }
    // A step still pending has coordinates that belong to the work surface before the resize, so
    // it is dropped rather than settled later.
    ForgetWork();
    engine.picWorkArea.resize(2 * width, 2 * height);
}

void CreateHolders()
{
    EngineState &engine = Engine();
    int count = 0;
    for (int i = 1; i < ActorCount; ++i) {
        const Actor &actor = engine.ActorTable[i];
        // lastFrame is an index, so the 2 turns both values into counts. The rocket and its
        // explosion give 1 + 4 + 2 = 7, the largest sum in the list. A child of 0 reads the blank
        // entry 0, which adds one spare.
        count = std::max(count, actor.lastFrame + engine.ActorTable[actor.child].lastFrame + 2);
    }
    engine.HolderCount = count;
    engine.picHolder.resize(static_cast<size_t>(std::max(count, 1)));
    engine.picMaskHolder.resize(static_cast<size_t>(std::max(count, 1)));
}

} // namespace amorella
