/*
 * Tests IncludeParts on small SVG files written to a temporary folder. The first test resolves a
 * picture whose parts lie in two other files and compares the pixels with a version written out by
 * hand, so that attribute order or spacing in the output does not matter. The second runs a table
 * of broken references and checks which file each message blames and why. Both build their
 * documents with svg, whose size of 40 by 30 matches the canvas in draw.
 */
#include "Include.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <map>

using namespace spritegen;

namespace {

// A sprites folder in a temporary directory, with room for a file outside it.
class Folder
{
public:
    // Makes sprites and parts in one step, so write can open files in either.
    Folder() { QDir(tmp_.path()).mkpath(QStringLiteral("sprites/parts")); }

    QString path(const QString &name) const
    {
        // A name may climb with "../", which is how a file gets outside the sprites folder.
        return tmp_.path() + QStringLiteral("/sprites/") + name;
    }

    void write(const QString &name, const QByteArray &text) const
    {
        QFile f(path(name));
        // A failed ASSERT returns from write alone; the test that called it carries on.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }

private:
    // Deletes the folder and its files when the Folder goes out of scope.
    QTemporaryDir tmp_;
};

QByteArray svg(const QByteArray &body)
{
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" "
           "xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"40\" height=\"30\">" +
           body + "</svg>";
}

QByteArray gradient(const QByteArray &id, const QByteArray &from, const QByteArray &to)
{
    return "<linearGradient id=\"" + id + "\"><stop offset=\"0\" stop-color=\"" + from +
           "\"/><stop offset=\"1\" stop-color=\"" + to + "\"/></linearGradient>";
}

QImage draw(const QByteArray &document)
{
    QSvgRenderer renderer(document);
    EXPECT_TRUE(renderer.isValid()) << document.constData();
    QImage image(40, 30, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, which would make two equal drawings differ.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter);
    return image;
}

// The parts use the picture's own ids for other things, so a copy that kept its id, or
// lost its gradient, would paint the wrong shape or colours. The use's x/y come after its
// rotation; the other way round moves the part.
TEST(IncludeParts, DrawsAsTheDrawingWrittenOut)
{
    Folder folder;
    // The blob reaches its references in three ways: a paint and a use within its own file, and a
    // use of a file one folder up.
    folder.write(QStringLiteral("parts/p.svg"),
                 svg("<defs>" + gradient("g", "#ff0000", "#0000ff") +
                     "<circle id=\"own\" cx=\"3\" cy=\"3\" r=\"2\"/>"
                     "<g id=\"blob\"><rect width=\"10\" height=\"6\" fill=\"url(#g)\"/>"
                     "<use xlink:href=\"#own\" fill=\"#00ff00\"/>"
                     "<use href=\"../q.svg#mark\"/></g></defs>"));
    // The mark's paint names its own file by path, and the gradient it finds takes its stops from
    // a second one, so one reference pulls in two definitions.
    folder.write(QStringLiteral("q.svg"),
                 svg("<defs><linearGradient id=\"g\" xlink:href=\"#stops\" x2=\"0\" y2=\"1\"/>" +
                     gradient("stops", "#ffff00", "#00ffff") +
                     "</defs><path id=\"mark\" d=\"M0 6 L10 6 L5 12 Z\" "
                     "style=\"fill: url( 'q.svg#g' )\"/>"));
    // Uses the ids g and own for something else than p.svg does, and draws the blob twice, which
    // must not copy the gradients twice.
    folder.write(QStringLiteral("pose.svg"),
                 svg("<defs>" + gradient("g", "#000000", "#ffffff") +
                     "</defs><rect id=\"own\" x=\"30\" width=\"8\" height=\"8\" fill=\"url(#g)\"/>"
                     "<use xlink:href=\"parts/p.svg#blob\" transform=\"rotate(10)\" x=\"4\" "
                     "y=\"2\" opacity=\"0.5\"/>"
                     "<use href=\"parts/p.svg#blob\" x=\"18\" y=\"14\"/>"
                     "<use xlink:href=\"#own\" y=\"20\"/>"));

    const QByteArray blob = "<rect width=\"10\" height=\"6\" fill=\"url(#p-g)\"/>"
                            "<g fill=\"#00ff00\"><circle cx=\"3\" cy=\"3\" r=\"2\"/></g>"
                            "<path d=\"M0 6 L10 6 L5 12 Z\" style=\"fill: url(#q-g)\"/>";
    // Copied definitions stand ahead of the picture's own defs, and q-stops comes before q-g,
    // which needs it.
    const QByteArray expected =
        svg("<defs>" + gradient("p-g", "#ff0000", "#0000ff") +
            gradient("q-stops", "#ffff00", "#00ffff") +
            "<linearGradient id=\"q-g\" xlink:href=\"#q-stops\" x2=\"0\" y2=\"1\"/>" +
            "</defs><defs>" + gradient("g", "#000000", "#ffffff") +
            "</defs><rect id=\"own\" x=\"30\" width=\"8\" height=\"8\" fill=\"url(#g)\"/>"
            "<g transform=\"rotate(10) translate(4 2)\" opacity=\"0.5\">" +
            blob + "</g><g transform=\"translate(18 14)\">" + blob +
            "</g><use xlink:href=\"#own\" y=\"20\"/>");

    QString error;
    const QByteArray resolved = IncludeParts(folder.path(QStringLiteral("pose.svg")), &error);
    ASSERT_FALSE(resolved.isEmpty()) << qPrintable(error);
    const QImage want = draw(expected);
    // Guards against two pictures that match because both lack something. The rectangle moved down
    // by 20 covers x 30 to 38 and y 20 to 28, so this pixel lies inside it.
    ASSERT_NE(want.pixel(35, 24), 0u) << "the local use draws";
    // In the second blob, moved by (18, 14), this pixel falls about a quarter of the way down the
    // mark. Yellow and cyan both have full green, so any blend of them passes while a fill without
    // stops does not.
    ASSERT_GT(qGreen(want.pixel(23, 21)), 200) << "the mark's gradient inherits its stops";
    EXPECT_EQ(draw(resolved), want) << resolved.constData();
}

struct BadCase
{
    const char *name;
    std::map<QString, QByteArray> files; // besides pose.svg, which uses "ref"
    QString ref;
    QString where; // the file named in the message
    QString why;
};

TEST(IncludeParts, RejectsBadReferences)
{
    const QByteArray a = svg("<g id=\"a\"><rect width=\"1\" height=\"1\"/></g>");
    // The blamed file is the one holding the failing reference: pose.svg when its own use is
    // wrong, otherwise the part. In the cycle through two files a.svg leads to b.svg, and b.svg is
    // blamed for pointing back.
    const std::vector<BadCase> cases = {
        {"missing file", {}, "parts/none.svg#a", "pose.svg", "no such file"},
        {"missing id", {{"parts/a.svg", a}}, "parts/a.svg#b", "pose.svg", "no element"},
        {"no id", {{"parts/a.svg", a}}, "parts/a.svg", "pose.svg", "want FILE#ID"},
        {"absolute path", {}, "/etc/a.svg#a", "pose.svg", "relative"},
        {"leaves the folder", {}, "../outside.svg#a", "pose.svg", "leaves the folder"},
        {"leaves it on the way",
         {{"parts/a.svg", svg("<use id=\"a\" href=\"../../outside.svg#a\"/>")}},
         "parts/a.svg#a",
         "parts/a.svg",
         "leaves the folder"},
        {"uses itself",
         {{"parts/a.svg", svg("<g id=\"a\"><use href=\"#a\"/></g>")}},
         "parts/a.svg#a",
         "parts/a.svg",
         "refers to itself"},
        {"cycle through two files",
         {{"parts/a.svg", svg("<g id=\"a\"><use href=\"b.svg#b\"/></g>")},
          {"parts/b.svg", svg("<g id=\"b\"><use xlink:href=\"a.svg#a\"/></g>")}},
         "parts/a.svg#a",
         "parts/b.svg",
         "refers to itself"},
        {"gradients inheriting from each other",
         {{"parts/a.svg",
           svg("<linearGradient id=\"g\" href=\"#h\"/><linearGradient id=\"h\" href=\"#g\"/>"
               "<rect id=\"a\" width=\"1\" height=\"1\" fill=\"url(#g)\"/>")}},
         "parts/a.svg#a",
         "parts/a.svg",
         "refers to itself"},
    };
    for (const BadCase &c : cases) {
        SCOPED_TRACE(c.name);
        Folder folder;
        // The file outside really exists, so the refusal must come from the folder check and not
        // from a missing file.
        folder.write(QStringLiteral("../outside.svg"), a);
        for (const auto &[name, text] : c.files)
            folder.write(name, text);
        folder.write(QStringLiteral("pose.svg"), svg("<use href=\"" + c.ref.toUtf8() + "\"/>"));
        QString error;
        EXPECT_TRUE(IncludeParts(folder.path(QStringLiteral("pose.svg")), &error).isEmpty());
        EXPECT_TRUE(error.startsWith(c.where + QStringLiteral(": "))) << qPrintable(error);
        // Only part of the message is compared, so the folder path in it can vary between runs.
        EXPECT_TRUE(error.contains(c.why)) << qPrintable(error);
    }
}

} // namespace
