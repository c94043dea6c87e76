#include "engine/EngineState.h"

#include "core/SharedState.h"
#include "engine/DrawStep.h"
#include "platform/base/Numbers.h"

#include <algorithm>

namespace amorella {

namespace {
EngineState state;
// The set is probed up to here; the built-in one ends at 17.
constexpr int PictureProbeEnd = 21;
} // namespace

EngineState &Engine()
{
    return state;
}

void ResetEngine()
{
    ForgetWork();
    state = EngineState{};
}

int16_t Scaled(int logical)
{
    return static_cast<int16_t>(logical * state.Scale);
}

int16_t ScaledRound(double logical)
{
    return Scaled(RoundToInt16(logical));
}

double LogicalScreenWidth()
{
    return double(Shared().ScreenWidth) / state.Scale;
}

double LogicalScreenHeight()
{
    return double(Shared().ScreenHeight) / state.Scale;
}

void LoadBitmapHolder(const PictureSource &source)
{
    ForgetWork();
    state.picPicture.clear();
    state.picMask.clear();
    int largestWidth = 0, largestHeight = 0;
    for (int i = 0; i < PictureProbeEnd; ++i) {
        QImage picture = source ? source(i, false) : QImage();
        QImage mask = source ? source(i, true) : QImage();
        largestWidth = std::max(largestWidth, picture.width());
        largestHeight = std::max(largestHeight, picture.height());
        state.picPicture.push_back(std::move(picture));
        state.picMask.push_back(std::move(mask));
    }
    state.largestPicture = QSize(largestWidth, largestHeight);
    state.picSaveBackground = Surface();
    SizeSaveBackground(true);
}

void SizeSaveBackground(bool alongX)
{
    const QSize largest = state.largestPicture;
    const QSize across(Shared().ScreenWidth + largest.width(), largest.height());
    const QSize upDown(largest.width(), Shared().ScreenHeight + largest.height());
    const QSize size = alongX ? across : upDown;
    // The strip changes shape whenever a flight changes direction; one block of memory
    // takes either shape, so a change costs no new pages and the peak holds only one.
    const QSize room =
        qsizetype(across.width()) * across.height() >= qsizetype(upDown.width()) * upDown.height()
            ? across
            : upDown;
    state.picSaveBackground.reserve(room.width(), room.height());
    if (state.picSaveBackground.rect().size() != size)
        state.picSaveBackground.resize(size.width(), size.height());
}

} // namespace amorella
