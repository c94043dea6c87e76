/*
 * Reduces pixels to a small palette and finds the entry nearest to a colour. The three-argument
 * ChoosePalette starts from the flat colours and passes what they match badly to the two-argument
 * one, which works on a histogram: it splits boxes of colours until there are enough, then refines
 * the box means. Refinement and NearestColour share one weighted distance, so the palette is tuned
 * by the same measure that later picks from it. Alpha takes no part in that distance.
 */
#include "Quantize.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <map>

namespace spritegen {
namespace {

// One distinct colour, red, green, blue, with the number of pixels that have it.
struct Sample
{
    std::array<int, 3> c;
    double weight;
};

// Green counts most and blue least, roughly as the eye weighs them.
double distance(const std::array<int, 3> &a, const std::array<int, 3> &b)
{
    // The result stays squared, which is enough for comparing: 10 off in green alone gives 400, in
    // blue alone 200. Thresholds must be in the same squared units.
    const double dr = a[0] - b[0], dg = a[1] - b[1], db = a[2] - b[2];
    return 3 * dr * dr + 4 * dg * dg + 2 * db * db;
}

std::array<int, 3> channels(QRgb c)
{
    return {qRed(c), qGreen(c), qBlue(c)};
}

// A group of distinct colours that is to become one palette entry.
struct Box
{
    std::vector<Sample> samples;

    double weight() const
    {
        double w = 0;
        for (const Sample &s : samples)
            w += s.weight;
        return w;
    }
    // The channel with the widest spread and that spread.
    std::pair<int, int> widest() const
    {
        // Starting at -1 lets red be taken even when its spread is 0. On a tie the earlier channel
        // stays.
        int best = 0, spread = -1;
        for (int k = 0; k < 3; ++k) {
            int lo = 255, hi = 0;
            for (const Sample &s : samples) {
                lo = std::min(lo, s.c[size_t(k)]);
                hi = std::max(hi, s.c[size_t(k)]);
            }
            if (hi - lo > spread) {
                spread = hi - lo;
                best = k;
            }
        }
        return {best, spread};
    }
    // Weighted by pixel count, so red 10 on three pixels and red 20 on one gives 12.5, rounded to
    // 13. The box must not be empty, as the total weight is the divisor.
    std::array<int, 3> mean() const
    {
        std::array<double, 3> sum{};
        double w = 0;
        for (const Sample &s : samples) {
            for (size_t k = 0; k < 3; ++k)
                sum[k] += s.c[k] * s.weight;
            w += s.weight;
        }
        return {int(std::lround(sum[0] / w)), int(std::lround(sum[1] / w)),
                int(std::lround(sum[2] / w))};
    }
};

} // namespace

std::vector<QRgb> ChoosePalette(const std::vector<QRgb> &pixels, int count)
{
    // Dropping alpha merges colours that differ only there. The map's sorted keys make the result
    // independent of the order of the pixels.
    std::map<QRgb, double> histogram;
    for (QRgb p : pixels)
        histogram[p & 0xffffff] += 1;
    std::vector<QRgb> palette;
    if (int(histogram.size()) <= count) {
        for (const auto &entry : histogram)
            palette.push_back(qRgb(qRed(entry.first), qGreen(entry.first), qBlue(entry.first)));
        return palette;
    }

    std::vector<Box> boxes(1);
    for (const auto &entry : histogram)
        boxes[0].samples.push_back({channels(entry.first), entry.second});

    while (int(boxes.size()) < count) {
        // Split the box where the most error sits: its weight times its spread.
        int pick = -1;
        // With a strict comparison against 0, a box without any spread is never picked.
        double bestScore = 0;
        for (size_t i = 0; i < boxes.size(); ++i) {
            if (boxes[i].samples.size() < 2)
                continue;
            const double score = boxes[i].weight() * boxes[i].widest().second;
            if (score > bestScore) {
                bestScore = score;
                pick = int(i);
            }
        }
        if (pick < 0)
            break;
        Box &box = boxes[size_t(pick)];
        const size_t axis = size_t(box.widest().first);
        std::sort(box.samples.begin(), box.samples.end(),
                  [axis](const Sample &a, const Sample &b) { return a.c[axis] < b.c[axis]; });
        // The cut goes by pixels, not by distinct colours. Weights 5, 1, 1, 1 have half 4, so the
        // first colour alone forms the lower box.
        const double half = box.weight() / 2;
        double running = 0;
        size_t cut = 1;
        // Stopping one short leaves the upper box at least one colour: weights 1, 1, 1, 5 never
        // reach half in the loop, and the cut ends at 3.
        for (size_t i = 0; i + 1 < box.samples.size(); ++i) {
            running += box.samples[i].weight;
            cut = i + 1;
            if (running >= half)
                break;
        }
        // The upper part is copied out before the resize drops it. The push_back may move the
        // boxes in memory, so the reference must not be used after it.
        Box upper;
        upper.samples.assign(box.samples.begin() + long(cut), box.samples.end());
        box.samples.resize(cut);
        boxes.push_back(std::move(upper));
    }

    std::vector<std::array<int, 3>> centres;
    for (const Box &box : boxes)
        centres.push_back(box.mean());

    std::vector<Sample> all;
    for (const auto &entry : histogram)
        all.push_back({channels(entry.first), entry.second});
    for (int round = 0; round < 8; ++round) {
        // Per centre: the three weighted channel sums, then the total weight.
        std::vector<std::array<double, 4>> sums(centres.size(), {0, 0, 0, 0});
        for (const Sample &s : all) {
            size_t best = 0;
            double bestDistance = std::numeric_limits<double>::max();
            for (size_t i = 0; i < centres.size(); ++i) {
                const double d = distance(s.c, centres[i]);
                if (d < bestDistance) {
                    bestDistance = d;
                    best = i;
                }
            }
            for (size_t k = 0; k < 3; ++k)
                sums[best][k] += s.c[k] * s.weight;
            sums[best][3] += s.weight;
        }
        // A centre that attracted no colours stays where it was, which avoids dividing by zero.
        for (size_t i = 0; i < centres.size(); ++i) {
            if (sums[i][3] > 0)
                for (size_t k = 0; k < 3; ++k)
                    centres[i][k] = int(std::lround(sums[i][k] / sums[i][3]));
        }
    }

    // Rounded centres can coincide; dropping repeats may leave fewer than count entries.
    for (const auto &c : centres) {
        const QRgb rgb = qRgb(c[0], c[1], c[2]);
        if (std::find(palette.begin(), palette.end(), rgb) == palette.end())
            palette.push_back(rgb);
    }
    return palette;
}

std::vector<QRgb> ChoosePalette(const std::vector<QRgb> &pixels, const std::vector<QRgb> &flat,
                                int count)
{
    if (flat.empty() || int(flat.size()) > count)
        return ChoosePalette(pixels, count);
    std::vector<QRgb> palette = flat;
    // Blends at the edges between flat colours lie close to one of them; anything further
    // off is a colour of its own.
    constexpr double kFarEnough = 9.0 * 24 * 24;
    // The threshold is 5184 in the units of distance: 36 off in green alone is still a match, 37
    // gives 5476 and is not.
    std::vector<QRgb> unmatched;
    for (QRgb p : pixels) {
        const int i = NearestColour(flat, p);
        if (distance(channels(p), channels(flat[size_t(i)])) > kFarEnough)
            unmatched.push_back(p);
    }
    // The slot check matters because the two-argument version begins with one box and could return
    // a colour even for a count of 0.
    if (int(palette.size()) < count && !unmatched.empty()) {
        for (QRgb c : ChoosePalette(unmatched, count - int(palette.size())))
            if (std::find(palette.begin(), palette.end(), c) == palette.end())
                palette.push_back(c);
    }
    return palette;
}

// Ties go to the lower index. With no entries from first on, first itself comes back, so the
// caller must make sure that one exists.
int NearestColour(const std::vector<QRgb> &palette, QRgb c, int first)
{
    int best = first;
    double bestDistance = std::numeric_limits<double>::max();
    for (int i = first; i < int(palette.size()); ++i) {
        const double d = distance(channels(c), channels(palette[size_t(i)]));
        if (d < bestDistance) {
            bestDistance = d;
            best = i;
        }
    }
    return best;
}

} // namespace spritegen
