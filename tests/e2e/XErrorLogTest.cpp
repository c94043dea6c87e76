// A failing X request on the program's connection is written to the diagnostics and the
// program goes on, where Xlib's own handler would end it.
#include "XvfbSession.h"

#include "platform/base/Log.h"
#include "platform/x11/X11Connection.h"

#include <QGuiApplication>
#include <QLoggingCategory>
#include <QStringList>

#include <X11/Xlib.h>
#include <cstdlib>

using namespace amorella::e2e;

namespace {

QStringList logged;

void Collect(QtMsgType, const QMessageLogContext &context, const QString &text)
{
    if (context.category && std::string(context.category) == "amorella")
        logged << text;
}

} // namespace

TEST_F(XvfbTest, FailingXRequestIsLoggedAndTheProgramGoesOn)
{
    XvfbSession &s = startSession();
    setenv("DISPLAY", s.displayName().c_str(), 1);
    setenv("XDG_RUNTIME_DIR", s.runtimeDir().c_str(), 1);
    int argc = 1;
    char name[] = "amorella";
    char *argv[] = {name, nullptr};
    {
        QGuiApplication app(argc, argv);
        amorella::InstallX11ErrorHandler();
        Display *display = amorella::X11Connection();
        ASSERT_NE(display, nullptr);
        QLoggingCategory::setFilterRules(QStringLiteral("amorella.debug=true"));
        const QtMessageHandler previous = qInstallMessageHandler(Collect);
        logged.clear();
        XWindowAttributes attributes{};
        // No window has this id: BadWindow.
        EXPECT_EQ(XGetWindowAttributes(display, 0x7ffffff0, &attributes), 0);
        XSync(display, False);

        qInstallMessageHandler(previous);
        QLoggingCategory::setFilterRules({});
        ASSERT_EQ(logged.size(), 1) << logged.join('\n').toStdString();
        EXPECT_TRUE(logged[0].contains(QStringLiteral("BadWindow"))) << logged[0].toStdString();
    }
    unsetenv("DISPLAY");
    unsetenv("XDG_RUNTIME_DIR");
}
