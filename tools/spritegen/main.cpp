// spritegen: turns the SVG artwork into the bitmaps the saver embeds.
//
//   spritegen --manifest pictures.txt --icon heart.svg --out DIR [--sheet FILE.png]
//             [--preview DIR] [--msgbox FILE] [--scales 2,3,4]
//
// The manifest has a line per picture: index, SVG file (beside the manifest), width,
// height and mask bits (1 or 4). DIR receives pictureNN.bmp, maskNN.bmp, for each of
// the scales S pictureNN@Sx.bmp and maskNN@Sx.bmp (S times the size, drawn anew from the
// SVG, with a palette of their own; in the resources as xS/picture/NN.bmp), the program
// icon (icon32.bmp and icon-N.png) and amorella_pictures.qrc, which lists them. The
// message box's manifest has a line per picture: its style value and SVG file; each is
// drawn at 32 x 32 into msgboxN.bmp and msgmaskN.bmp. A picture may draw parts of other
// SVG files in its folder with <use xlink:href="parts/cupid.svg#head"/>; see Include.h.

#include "Bmp.h"
#include "Preview.h"
#include "Sprite.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QStringList>
#include <QTextStream>
#include <cstdio>
#include <cstdlib>
#include <functional>

using namespace spritegen;

namespace {

constexpr int kIconSizes[] = {16, 32, 48, 64, 128, 256};

// One checked line of the picture manifest. By the time an entry is in the list, its sizes are
// positive, its mask bits are 1 or 4 and its index equals its position in the list.
struct Entry
{
    int index = 0;
    QString svg;
    int width = 0;
    int height = 0;
    int maskBits = 0;
};

// Ends the process with status 1, so callers carry on after a check without handling a return.
// Files written before the failure stay in the output folder.
[[noreturn]] void fail(const QString &message)
{
    std::fprintf(stderr, "spritegen: %s\n", qPrintable(message));
    std::exit(1);
}

// Calls take with the fields and the line number of each line of a manifest that is
// neither blank nor a comment.
void forEachManifestLine(const QString &path,
                         const std::function<void(const QStringList &, int)> &take)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        fail(QStringLiteral("cannot read %1").arg(path));
    int lineNumber = 0;
    QTextStream in(&file);
    while (!in.atEnd()) {
        // Counted before blank lines and comments are dropped, so the number in an error message
        // matches the line in a text editor.
        ++lineNumber;
        // Keeps what stands before the first '#', so a comment may also follow the fields on the
        // same line. A file name therefore cannot contain '#'.
        const QString line = in.readLine().section(QLatin1Char('#'), 0, 0).trimmed();
        if (!line.isEmpty())
            take(line.split(QLatin1Char(' '), Qt::SkipEmptyParts), lineNumber);
    }
}

std::vector<Entry> readManifest(const QString &path)
{
    // SVG names are resolved against the manifest's own folder, so the result does not depend on
    // the directory the tool is started from.
    const QDir dir = QFileInfo(path).absoluteDir();
    std::vector<Entry> entries;
    forEachManifestLine(path, [&](const QStringList &f, int lineNumber) {
        // All start false and are set only when the line has five fields, so the fields are never
        // indexed on a shorter line.
        bool ok[4] = {};
        Entry e;
        if (f.size() == 5) {
            e.index = f[0].toInt(&ok[0]);
            e.svg = dir.filePath(f[1]);
            e.width = f[2].toInt(&ok[1]);
            e.height = f[3].toInt(&ok[2]);
            e.maskBits = f[4].toInt(&ok[3]);
        }
        if (f.size() != 5 || !ok[0] || !ok[1] || !ok[2] || !ok[3] || e.width <= 0 ||
            e.height <= 0 || (e.maskBits != 1 && e.maskBits != 4))
            fail(QStringLiteral("%1:%2: want 'index file width height maskbits'")
                     .arg(path)
                     .arg(lineNumber));
        // The index must equal the number of entries read so far: the first line is 0, the next 1.
        // Gaps, duplicates and reordered lines all stop the run, which keeps list positions and
        // picture numbers the same.
        if (e.index != int(entries.size()))
            fail(QStringLiteral("%1:%2: index %3 out of order")
                     .arg(path)
                     .arg(lineNumber)
                     .arg(e.index));
        entries.push_back(e);
    });
    if (entries.empty())
        fail(QStringLiteral("%1 lists no pictures").arg(path));
    return entries;
}

struct MsgBoxEntry
{
    int value = 0;
    QString svg;
};

// Unlike the picture manifest, values need only be positive: they may have gaps and come in any
// order, and an empty manifest gives an empty list.
std::vector<MsgBoxEntry> readMsgBoxManifest(const QString &path)
{
    const QDir dir = QFileInfo(path).absoluteDir();
    std::vector<MsgBoxEntry> entries;
    forEachManifestLine(path, [&](const QStringList &f, int lineNumber) {
        bool ok = false;
        MsgBoxEntry e;
        if (f.size() == 2)
            e.value = f[0].toInt(&ok);
        // ok stays false when the field count is not two, so this check also guards the use of
        // f[1] below.
        if (!ok || e.value <= 0)
            fail(QStringLiteral("%1:%2: want 'value file'").arg(path).arg(lineNumber));
        e.svg = dir.filePath(f[1]);
        entries.push_back(e);
    });
    return entries;
}

void writeFile(const QString &path, const QByteArray &data)
{
    QFile file(path);
    // QFile buffers its writes, so a full disk may show only at the flush. Leaving that to the
    // destructor would lose the error.
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.flush())
        fail(QStringLiteral("cannot write %1").arg(path));
}

// Encodes in memory and compares the bytes with the image first; a mismatch ends the run before
// the file on disk is touched.
void writeBmp(const QString &path, const IndexedImage &image)
{
    const QByteArray data = EncodeBmp(image);
    const QString problem = CheckBmp(data, image);
    if (!problem.isEmpty())
        fail(QStringLiteral("%1: %2").arg(path, problem));
    writeFile(path, data);
}

// Pads to at least two digits: 7 becomes "07", 12 stays "12" and 100 stays "100".
QString number(int i)
{
    return QStringLiteral("%1").arg(i, 2, 10, QLatin1Char('0'));
}

} // namespace

int main(int argc, char **argv)
{
    QString manifest, icon, outDir, sheet, preview, msgbox, scaleList;
    for (int i = 1; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        // Points at the variable that receives the option's value, or is null for an unknown
        // option. A repeated option overwrites the earlier value.
        QString *target = arg == QLatin1String("--manifest")  ? &manifest
                          : arg == QLatin1String("--icon")    ? &icon
                          : arg == QLatin1String("--out")     ? &outDir
                          : arg == QLatin1String("--sheet")   ? &sheet
                          : arg == QLatin1String("--preview") ? &preview
                          : arg == QLatin1String("--msgbox")  ? &msgbox
                          : arg == QLatin1String("--scales")  ? &scaleList
                                                              : nullptr;
        if (!target || i + 1 >= argc)
            fail(QStringLiteral("usage: spritegen --manifest FILE --icon FILE --out DIR "
                                "[--sheet FILE.png] [--preview DIR] [--msgbox FILE] "
                                "[--scales 2,3,...]"));
        *target = QString::fromLocal8Bit(argv[++i]);
    }
    if (manifest.isEmpty() || icon.isEmpty() || outDir.isEmpty())
        fail(QStringLiteral("--manifest, --icon and --out are needed"));
    std::vector<int> scales;
    for (const QString &part : scaleList.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        bool ok = false;
        const int scale = part.trimmed().toInt(&ok);
        // Scale 1 is refused because the files without a suffix already have that size. Without
        // --scales the list is empty and only those are made.
        if (!ok || scale < 2 || scale > 8)
            fail(QStringLiteral("--scales takes whole numbers from 2 to 8, not %1").arg(part));
        scales.push_back(scale);
    }
    if (!QDir().mkpath(outDir))
        fail(QStringLiteral("cannot make %1").arg(outDir));
    const QDir out(outDir);

    // A flat list of pairs: every append must add an alias and then its file, because the loop
    // that writes the .qrc steps by two.
    QStringList resources; // alias, file
    PictureFiles files;
    // The whole manifest is read and checked before the first picture is drawn, so a bad last line
    // costs no rendering.
    for (const Entry &e : readManifest(manifest)) {
        QString error;
        const Sprite sprite = MakeSprite(e.svg, e.width, e.height, e.maskBits, &error);
        if (!error.isEmpty())
            fail(error);
        const QString colourFile = QStringLiteral("picture%1.bmp").arg(number(e.index));
        const QString maskFile = QStringLiteral("mask%1.bmp").arg(number(e.index));
        writeBmp(out.filePath(colourFile), sprite.colour);
        writeBmp(out.filePath(maskFile), sprite.mask);
        resources << QStringLiteral("picture/%1.bmp").arg(number(e.index)) << colourFile;
        resources << QStringLiteral("mask/%1.bmp").arg(number(e.index)) << maskFile;
        // Loaded back from disk, so the sheet and previews show the bitmaps as Qt decodes the
        // written files. Only the unscaled ones are collected, in index order.
        files.colour.push_back(QImage(out.filePath(colourFile)));
        files.mask.push_back(QImage(out.filePath(maskFile)));
        for (int scale : scales) {
            const Sprite scaled = MakeSprite(e.svg, e.width, e.height, e.maskBits, &error, scale);
            if (!error.isEmpty())
                fail(error);
            const QString suffix = QStringLiteral("%1@%2x.bmp").arg(number(e.index)).arg(scale);
            const QString alias = QStringLiteral("x%1/%2/%3.bmp").arg(scale);
            writeBmp(out.filePath(QStringLiteral("picture") + suffix), scaled.colour);
            writeBmp(out.filePath(QStringLiteral("mask") + suffix), scaled.mask);
            resources << alias.arg(QStringLiteral("picture"), number(e.index))
                      << QStringLiteral("picture") + suffix;
            resources << alias.arg(QStringLiteral("mask"), number(e.index))
                      << QStringLiteral("mask") + suffix;
        }
    }

    if (!msgbox.isEmpty()) {
        for (const MsgBoxEntry &e : readMsgBoxManifest(msgbox)) {
            QString error;
            const Sprite sprite = MakeSprite(e.svg, 32, 32, 1, &error);
            if (!error.isEmpty())
                fail(error);
            // The style value is not padded, unlike picture numbers: 16 gives msgbox16.bmp, and
            // its mask has the alias msgbox/mask16.bmp.
            const QString colourFile = QStringLiteral("msgbox%1.bmp").arg(e.value);
            const QString maskFile = QStringLiteral("msgmask%1.bmp").arg(e.value);
            writeBmp(out.filePath(colourFile), sprite.colour);
            writeBmp(out.filePath(maskFile), sprite.mask);
            resources << QStringLiteral("msgbox/%1.bmp").arg(e.value) << colourFile;
            resources << QStringLiteral("msgbox/mask%1.bmp").arg(e.value) << maskFile;
        }
    }

    QString error;
    const Sprite iconBitmap = MakeSprite(icon, 32, 32, 1, &error);
    if (!error.isEmpty())
        fail(error);
    // Only the colour bitmap of the icon is written; its mask is not used.
    writeBmp(out.filePath(QStringLiteral("icon32.bmp")), iconBitmap.colour);
    resources << QStringLiteral("icon/heart32.bmp") << QStringLiteral("icon32.bmp");
    for (int size : kIconSizes) {
        const QImage image = RenderIcon(icon, size, &error);
        const QString name = QStringLiteral("icon-%1.png").arg(size);
        // An error text from the rendering is reported as it is. When only the save fails, error
        // is still empty and the message names the file instead.
        if (image.isNull() || !image.save(out.filePath(name)))
            fail(error.isEmpty() ? QStringLiteral("cannot write %1").arg(name) : error);
        resources << QStringLiteral("icon/heart-%1.png").arg(size) << name;
    }

    QByteArray qrc = "<!DOCTYPE RCC>\n<RCC version=\"1.0\">\n<qresource prefix=\"/amorella\">\n";
    // Aliases and file names consist of fixed text and numbers, so they need no XML escaping. The
    // names are relative to the .qrc, which lies in the same folder as the files.
    for (qsizetype i = 0; i < resources.size(); i += 2)
        qrc += QStringLiteral("  <file alias=\"%1\">%2</file>\n")
                   .arg(resources[i], resources[i + 1])
                   .toUtf8();
    qrc += "</qresource>\n</RCC>\n";
    writeFile(out.filePath(QStringLiteral("amorella_pictures.qrc")), qrc);

    // The sheet and previews come last, so a failure here leaves the bitmaps and the resource list
    // complete on disk, though the exit status is 1.
    if (!sheet.isEmpty() && !ContactSheet(files).save(sheet))
        fail(QStringLiteral("cannot write %1").arg(sheet));
    if (!preview.isEmpty() && !WritePreviews(files, preview, &error))
        fail(error);
    return 0;
}
