/*
 * Draws finished sprite pictures over a made-up desktop so that their colours, masks and positions
 * can be judged by eye. scene lays pictures on the desktop with Composite, alone does so for one
 * picture, and row and column join the panels into sheets. ContactSheet returns one sheet in
 * memory, while WritePreviews first builds its whole list of named images and then saves them.
 * Pictures are chosen by fixed index, so their order in PictureFiles matters here.
 */
#include "Preview.h"

#include "Sprite.h"

#include <QDir>
#include <QLinearGradient>
#include <QPainter>

namespace spritegen {
namespace {

// A blue desktop with a few windows, so that black sprite parts and mask holes show.
QImage desktop(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient sky(0, 0, width * 0.3, height);
    sky.setColorAt(0, QColor(40, 90, 170));
    sky.setColorAt(1, QColor(120, 170, 220));
    p.fillRect(image.rect(), sky);
    const int step = 37;
    for (int i = 0; i < 6; ++i) {
        // The max keeps the remainder from dividing by zero or less on small panels, and the
        // offsets let windows hang over the left and top edges.
        const int x = (i * 131) % std::max(1, width - 60) - 20;
        const int y = (i * 89) % std::max(1, height - 40) - 10;
        const QRect frame(x, y, 110 + (i % 3) * 50, 70 + (i % 2) * 40);
        p.fillRect(frame, QColor(200, 200, 200));
        // Title bar: QRect edges are inclusive, so this covers rows 2 to 13 of the window whatever
        // its height.
        p.fillRect(frame.adjusted(2, 2, -2, -frame.height() + 14), QColor(20, 40, 120));
        p.fillRect(frame.adjusted(4, 18, -4, -4), QColor(250, 250, 250));
        // Lines of uneven length stand in for text. The remainder is at most 36, so a line takes
        // at most 56/60 of the room and stays within the window.
        for (int row = frame.top() + 24; row < frame.bottom() - 8; row += 8)
            p.fillRect(
                QRect(frame.left() + 8, row, (frame.width() - 16) * ((row % step) + 20) / 60, 3),
                QColor(90, 90, 90));
    }
    p.fillRect(QRect(0, height - 16, width, 16), QColor(192, 192, 192));
    return image;
}

QImage scaled(const QImage &image, int factor)
{
    // Fast transformation repeats pixels without blending, so single sprite pixels stay sharp when
    // enlarged.
    return image.scaled(image.size() * factor, Qt::IgnoreAspectRatio, Qt::FastTransformation);
}

struct Placed
{
    // Picks the colour image and the mask alike.
    int index;
    QPoint at;
};

QImage scene(const PictureFiles &files, QSize size, const std::vector<Placed> &sprites)
{
    QImage out = desktop(size.width(), size.height());
    // Later entries are composited over earlier ones.
    for (const Placed &s : sprites)
        out = Composite(out, files.colour[size_t(s.index)], files.mask[size_t(s.index)], s.at);
    return out;
}

// Panels next to each other with a grey gap.
QImage row(const std::vector<QImage> &panels, int gap = 8)
{
    // Starts with the left gap, and each panel adds its own right one: two panels of 100 with a
    // gap of 8 make 8 + 108 + 108 = 224.
    int width = gap, height = 0;
    for (const QImage &p : panels) {
        width += p.width() + gap;
        height = std::max(height, p.height());
    }
    QImage out(width, height + 2 * gap, QImage::Format_RGB32);
    out.fill(QColor(60, 60, 60));
    QPainter painter(&out);
    int x = gap;
    for (const QImage &p : panels) {
        painter.drawImage(x, gap, p);
        x += p.width() + gap;
    }
    return out;
}

QImage column(const std::vector<QImage> &rows)
{
    // No gaps are added here, since the images from row bring their own border.
    int width = 0, height = 0;
    for (const QImage &r : rows) {
        width = std::max(width, r.width());
        height += r.height();
    }
    QImage out(width, height, QImage::Format_RGB32);
    out.fill(QColor(60, 60, 60));
    QPainter painter(&out);
    int y = 0;
    for (const QImage &r : rows) {
        painter.drawImage(0, y, r);
        y += r.height();
    }
    return out;
}

QImage alone(const PictureFiles &files, int index, int margin = 8)
{
    const QImage &c = files.colour[size_t(index)];
    return scene(files, c.size() + QSize(2 * margin, 2 * margin), {{index, {margin, margin}}});
}

} // namespace

QImage ContactSheet(const PictureFiles &files)
{
    std::vector<QImage> rows;
    // Each row shows the colour image, the mask and the two combined without a margin, so all
    // three panels have the same size.
    for (size_t i = 0; i < files.colour.size(); ++i)
        rows.push_back(row({files.colour[i], files.mask[i], alone(files, int(i), 0)}));
    return column(rows);
}

bool WritePreviews(const PictureFiles &files, const QString &dir, QString *error)
{
    // Also succeeds when the folder is already there.
    if (!QDir().mkpath(dir)) {
        *error = QStringLiteral("cannot make %1").arg(dir);
        return false;
    }
    std::vector<std::pair<QString, QImage>> out;
    for (size_t i = 0; i < files.colour.size(); ++i)
        out.emplace_back(QStringLiteral("picture-%1.png").arg(i, 2, 10, QLatin1Char('0')),
                         scaled(alone(files, int(i)), 4));

    // The calls below and the scenes use indexes up to 16, so files must hold at least seventeen
    // pictures with their masks.
    auto frames = [&](std::initializer_list<int> indexes, int factor) {
        std::vector<QImage> panels;
        for (int i : indexes)
            panels.push_back(scaled(alone(files, i), factor));
        return row(panels);
    };
    out.emplace_back(QStringLiteral("anim-heart-sway.png"), frames({0, 1, 2}, 4));
    out.emplace_back(QStringLiteral("anim-rocket-flicker.png"), frames({3, 4}, 4));
    out.emplace_back(QStringLiteral("anim-arrows.png"), frames({7, 5}, 4));
    out.emplace_back(QStringLiteral("anim-cupid-wings.png"), frames({13, 14, 6}, 3));
    out.emplace_back(QStringLiteral("anim-villain-flame.png"), frames({15, 16}, 3));
    out.emplace_back(QStringLiteral("anim-explosion.png"), frames({8, 9, 10, 11, 12}, 2));

    // The villain launches: the rocket appears 60 px left of him, its row 45 px below his
    // top and 25 px below the heart's.
    const QPoint villain(330, 40), heart(40, villain.y() + 45 - 25);
    // With the villain at (330, 40) the rocket starts at (270, 85), and the heart's top at 60
    // leaves the 25 px between them.
    const QPoint rocketOut(villain.x() - 60, villain.y() + 45);
    const QSize wide(580, 220);
    const QSize blastPanel(360, 330);
    // The rocket stops with its nose 20 px inside the heart and blows up, centred on the
    // rocket's box.
    const QPoint heartB(100, 140), rocketB(heartB.x() + 20, heartB.y() + 25);
    const QPoint blastB = rocketB + QPoint(-70, -106);
    // Six panels: the hit, four blast pictures over the heart, then picture 12 with the heart
    // gone.
    std::vector<QImage> impact{scene(files, blastPanel, {{1, heartB}, {3, rocketB}})};
    for (int i = 8; i <= 11; ++i)
        impact.push_back(scene(files, blastPanel, {{1, heartB}, {i, blastB}}));
    impact.push_back(scene(files, blastPanel, {{12, blastB}}));
    out.emplace_back(QStringLiteral("scene-villain.png"),
                     scaled(row({scene(files, wide, {{1, heart}, {15, villain}, {3, rocketOut}}),
                                 scene(files, wide,
                                       {{2, heart},
                                        {16, villain + QPoint(20, 0)},
                                        {4, rocketOut + QPoint(-120, 0)}})}),
                            2));
    // Saved at its real size, unlike the other two scenes, which are doubled.
    out.emplace_back(
        QStringLiteral("scene-impact.png"),
        column({row({impact[0], impact[1], impact[2]}), row({impact[3], impact[4], impact[5]})}));

    // The cupid shoots: the arrow leaves from his left edge on the row 94 px below his top,
    // 50 px above the heart's, and sticks 42 px into the heart.
    const QPoint cupid(330, 20), heartC(40, cupid.y() + 50);
    const QSize cupidPanel(580, 200);
    out.emplace_back(
        QStringLiteral("scene-cupid.png"),
        scaled(
            column({row({scene(files, cupidPanel, {{1, heartC}, {13, cupid}}),
                         scene(files, cupidPanel,
                               {{2, heartC}, {6, cupid}, {7, cupid + QPoint(-150, 94)}})}),
                    row({scene(files, cupidPanel,
                               {{1, heartC}, {6, cupid}, {7, heartC + QPoint(42, 44)}}),
                         scene(files, cupidPanel, {{1, heartC}, {5, heartC + QPoint(42, 44)}})})}),
            2));

    // The first failed write ends the run; images saved before it stay in the folder.
    for (const auto &[name, image] : out) {
        const QString path = dir + QLatin1Char('/') + name;
        if (!image.save(path)) {
            *error = QStringLiteral("cannot write %1").arg(path);
            return false;
        }
    }
    return true;
}

} // namespace spritegen
