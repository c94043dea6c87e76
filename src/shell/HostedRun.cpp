#include "shell/HostedRun.h"

#include "core/SharedState.h"
#include "platform/base/Random.h"
#include "platform/base/SignalExit.h"
#include "platform/loop/FramePacer.h"
#include "platform/pixels/AreaScale.h"
#include "platform/pixels/DisplayScale.h"
#include "platform/pixels/ScreenSurface.h"
#include "platform/x11/HostDesktop.h"
#include "platform/x11/HostWindow.h"
#include "platform/x11/Process.h"
#include "settings/Settings.h"
#include "shell/SaverStartup.h"
#include "shell/XScreenSaverPrefs.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <pwd.h>
#include <unistd.h>

namespace amorella {

namespace {

constexpr QSize SmallestScene(640, 480);

struct HostedRunState
{
    std::unique_ptr<HostWindow> host;
    ScreenSurface surface;
    // The window size the surface's picture was made for.
    QSize pictureFor;
    // What a scaled run sends to the window.
    QImage shown;
    // Whether the manager lets its savers show the desktop.
    bool desktopAllowed = true;
};

std::unique_ptr<HostedRunState> &State()
{
    // Empty outside a hosted run, so the functions that can be called at such a time test it for
    // null.
    static std::unique_ptr<HostedRunState> state;
    return state;
}

std::string HomeFolder()
{
    if (const char *home = std::getenv("HOME"); home && *home == '/')
        return home;
    const passwd *pw = getpwuid(getuid());
    return pw && pw->pw_dir ? pw->pw_dir : "";
}

// XScreenSaver keeps a screenshot on its windows whatever its settings say; its display
// modes show it only when grabDesktopImages allows. Other managers keep none to show.
bool DesktopAllowed(const HostWindow &host)
{
    return !IsXScreenSaverWindow(host.window()) || XScreenSaverGrabsDesktop(HomeFolder());
}

QImage AtSceneSize(QImage desktop, QSize scene)
{
    if (desktop.size() == scene)
        return desktop;
    // Smooth scaling can hand back another pixel format, hence the conversion.
    return desktop.scaled(scene, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
        .convertToFormat(QImage::Format_RGB32);
}

void Present(const QRect &area)
{
    HostedRunState *state = State().get();
    if (!state || !state->host)
        return;
    const QImage &image = state->surface.image();
    const QSize window = state->host->size();
    if (window.isEmpty())
        return;
    if (window == image.size()) {
        state->host->put(image, area, area.topLeft());
        return;
    }
    // A fresh buffer has undefined pixels, but only the part scaled just now is sent, so they do
    // not reach the window.
    if (state->shown.size() != window)
        state->shown = QImage(window, QImage::Format_RGB32);
    const QRect to = ScaledArea(area, image.size(), window);
    ScaleArea(image, state->shown, to);
    state->host->put(state->shown, to, to.topLeft());
}

void PresentAll()
{
    if (HostedRunState *state = State().get())
        Present(state->surface.rect());
}

void ClearHost()
{
    if (HostedRunState *state = State().get(); state && state->host)
        state->host->clearIfRoot();
}

// The picture is given by value and moved on, so that no second screen-sized copy stays.
void SetScene(HostedRunState &state, QImage picture, QSize window)
{
    const QSize scene = SceneSizeFor(window);
    // Lets go of the old surface before the scaled picture is made, to keep fewer screen-sized
    // images at once.
    state.surface = ScreenSurface();
    state.surface = ScreenSurface(AtSceneSize(std::move(picture), scene));
    state.pictureFor = window;
    SharedState &shared = Shared();
    shared.ScreenWidth = static_cast<int16_t>(scene.width());
    shared.ScreenHeight = static_cast<int16_t>(scene.height());
    // Finds its state through State(), so the state passed in must be the one held there.
    PresentAll();
}

} // namespace

QSize SceneSizeFor(QSize window)
{
    if (window.isEmpty())
        return SmallestScene;
    if (window.width() >= SmallestScene.width() && window.height() >= SmallestScene.height())
        return window;
    // The axis that is shorter of its minimum sets the scale. For 320 x 200 that is min(0.5,
    // 0.4167), which gives a scene of 768 x 480. The max calls below keep rounding from falling
    // under the minimum.
    const double scale = std::min(double(window.width()) / SmallestScene.width(),
                                  double(window.height()) / SmallestScene.height());
    return QSize(std::max(SmallestScene.width(), int(std::lround(window.width() / scale))),
                 std::max(SmallestScene.height(), int(std::lround(window.height() / scale))));
}

int SceneScaleFor(QSize window, int screenScale)
{
    const int fits =
        std::min(window.width() / SmallestScene.width(), window.height() / SmallestScene.height());
    return std::max(1, std::min(screenScale, fits));
}

int HostedSceneScale()
{
    HostedRunState *state = State().get();
    if (!state || !state->host)
        return 1;
    const QSize window = state->host->size();
    const int screen = SceneScale(DevicePixelRatioAt(state->host->rootGeometry().center()));
    return SceneScaleFor(window, screen);
}

void StartHostedRun(const HostedCommand &command)
{
    for (const std::string &warning : command.warnings)
        std::fprintf(stderr, "amorella: %s\n", warning.c_str());
    // The manager ends its saver with a signal, and takes any other end as a fault of it.
    HandleEndSignals([](int signal) {
        ClearHost();
        EndProgramBySignal(signal);
    });

    auto &state = State();
    state = std::make_unique<HostedRunState>();
    state->host = std::make_unique<HostWindow>();
    std::string why;
    if (!state->host->open(command.window, why)) {
        std::fprintf(stderr, "amorella: %s; the saver does not run\n", why.c_str());
        EndProgram(1);
    }
    HostWindow *host = state->host.get();
    QObject::connect(host, &HostWindow::gone, [] {
        ClearHost();
        EndProgram(0);
    });
    QObject::connect(host, &HostWindow::exposed, [] { PresentAll(); });
    // Until the next scene adopts the new size, the old scene is shown stretched.
    QObject::connect(host, &HostWindow::resized, [] { PresentAll(); });

    PaceToDisplay();
    state->desktopAllowed = DesktopAllowed(*host);
    QImage desktop = state->desktopAllowed ? HostDesktopPicture(*host, true) : QImage();
    if (desktop.isNull()) {
        desktop = QImage(host->size().expandedTo(QSize(1, 1)), QImage::Format_RGB32);
        desktop.fill(Qt::black);
    }
    FramePacer::instance().setPresenter([](const QRect &area) { Present(area); });
    SetScene(*state, std::move(desktop), host->size());

    Randomize();
    Shared().Speed = command.speed ? *command.speed : ReadStartupSpeed();
}

ScreenSurface *HostedSurface()
{
    // The surface is replaced in place, so the pointer outlives a change of size but not
    // ResetHostedRun.
    HostedRunState *state = State().get();
    return state ? &state->surface : nullptr;
}

bool AdoptHostWindowSize()
{
    HostedRunState *state = State().get();
    if (!state || !state->host)
        return false;
    const QSize window = state->host->size();
    const QSize scene = SceneSizeFor(window);
    if (scene == state->surface.image().size() && window == state->pictureFor)
        return false;
    // The root now shows the scenes, so only a manager's screenshot is read again.
    // Without one, the run goes on over what it has drawn so far.
    QImage desktop = state->desktopAllowed ? HostDesktopPicture(*state->host, false) : QImage();
    if (desktop.isNull())
        desktop = state->surface.image();
    SetScene(*state, std::move(desktop), window);
    return true;
}

void ResetHostedRun()
{
    // The callbacks are taken away before the state they reach is destroyed.
    FramePacer::instance().setPresenter({});
    HandleEndSignals({});
    State().reset();
}

} // namespace amorella
