#include "engine/DrawStep.h"

#include "engine/EngineState.h"
#include "platform/pixels/Blit.h"

#include <QRect>
#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

// The vectors below never cross a call that is not inlined, so GCC's note that passing
// them without AVX changes the ABI does not apply.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wpsabi"
#endif

namespace amorella {

namespace {

constexpr uint32_t kOpaque = 0xff000000u;
constexpr uint32_t kColour = 0x00ffffffu;

// The step as the blits define it: work = save strip, AND mask, XOR picture, then the
// work rectangle to the screen. The single pass below must match this to the bit; it is
// also the way taken when surfaces are missing or share pixels.
void DrawByBlits(Screen &screen, Surface &work, const Surface &save, const Surface *mask,
                 const Surface *picture, int width, int height, int wx, int wy, int ww, int wh,
                 int sx, int sy, int dx, int dy)
{
    BitBlt(work, 0, 0, ww, wh, save, sx, sy, SRCCOPY);
    if (mask)
        BitBlt(work, dx, dy, width, height, *mask, 0, 0, SRCAND);
    if (picture)
        BitBlt(work, dx, dy, width, height, *picture, 0, 0, SRCINVERT);
    screen.write(wx, wy, ww, wh, work, 0, 0);
}

// The same trimming as BitBlt's, so the single pass touches exactly the pixels the blits
// would: one axis of a block put at pos from srcPos, on both surfaces.
struct Span
{
    int pos = 0, src = 0, len = 0;
};

bool Clip(int pos, int srcPos, int len, int dstSize, int srcSize, Span &out)
{
    const int64_t lead = std::max<int64_t>({0, -int64_t(pos), -int64_t(srcPos)});
    const int64_t p = pos + lead, sp = srcPos + lead;
    const int64_t n = std::min({int64_t(len) - lead, dstSize - p, srcSize - sp});
    if (len <= 0 || n <= 0)
        return false;
    out = {int(p), int(sp), int(n)};
    return true;
}

struct Block
{
    bool on = false;
    Span x, y;
    QRect rect() const { return on ? QRect(x.pos, y.pos, x.len, y.len) : QRect(); }
    bool hasRow(int r) const { return on && r >= y.pos && r < y.pos + y.len; }
    bool hasSourceRow(int r) const { return on && r >= y.src && r < y.src + y.len; }
};

Block ClipBlock(int x, int y, int w, int h, QSize dst, QSize src, int sx, int sy)
{
    Block b;
    b.on = Clip(x, sx, w, dst.width(), src.width(), b.x) &&
           Clip(y, sy, h, dst.height(), src.height(), b.y);
    return b;
}

Block ClipBlock(int x, int y, int w, int h, const Surface &dst, const Surface &src, int sx, int sy)
{
    return ClipBlock(x, y, w, h, dst.rect().size(), src.rect().size(), sx, sy);
}

// Most of a sprite's box is either wholly covered (mask black: the picture alone) or
// wholly clear (mask white over a black picture: the background alone); only the edges
// need the full formula. Runs of each kind, per row of a mask and picture pair.
enum class Kind : uint8_t { Mixed, Cover, Clear };

struct Run
{
    int begin, end;
    Kind kind;
};

struct FrameRuns
{
    qint64 maskKey = 0, pictureKey = 0;
    int width = 0, height = 0;
    std::vector<int> rowStart; // height + 1 entries into runs
    std::vector<Run> runs;
    uint64_t lastUse = 0;
};

// Shorter covered or clear stretches are not worth a separate loop.
constexpr int kShortestRun = 8;

Kind KindOf(uint32_t m, uint32_t p)
{
    if ((m & kColour) == 0)
        return Kind::Cover;
    if ((m & kColour) == kColour && (p & kColour) == 0)
        return Kind::Clear;
    return Kind::Mixed;
}

void ComputeRuns(FrameRuns &f, const Surface &mask, const Surface &picture)
{
    f.maskKey = mask.image().cacheKey();
    f.pictureKey = picture.image().cacheKey();
    f.width = std::min(mask.width(), picture.width());
    f.height = std::min(mask.height(), picture.height());
    f.rowStart.assign(size_t(f.height) + 1, 0);
    f.runs.clear();
    for (int y = 0; y < f.height && f.width > 0; ++y) {
        const uint32_t *m = mask.scanLine(y);
        const uint32_t *p = picture.scanLine(y);
        const size_t rowBegin = f.runs.size();
        int start = 0;
        Kind kind = KindOf(m[0], p[0]);
        auto close = [&](int end) {
            const Kind k = end - start < kShortestRun ? Kind::Mixed : kind;
            if (f.runs.size() > rowBegin && f.runs.back().kind == k)
                f.runs.back().end = end;
            else
                f.runs.push_back({start, end, k});
        };
        for (int x = 1; x < f.width; ++x) {
            const Kind k = KindOf(m[x], p[x]);
            if (k != kind) {
                close(x);
                start = x;
                kind = k;
            }
        }
        close(f.width);
        f.rowStart[size_t(y) + 1] = int(f.runs.size());
    }
}

// The runs are kept by the images' content keys, which any drawing on them changes; a
// handful covers the frames in use. A flight's frames are made anew in the holders, so
// their runs are found at their first step.
struct RunCache
{
    std::array<FrameRuns, 24> entries;
    uint64_t uses = 0;

    FrameRuns *find(qint64 mk, qint64 pk)
    {
        for (FrameRuns &f : entries) {
            if (f.lastUse != 0 && f.maskKey == mk && f.pictureKey == pk) {
                f.lastUse = ++uses;
                return &f;
            }
        }
        return nullptr;
    }
    FrameRuns &oldest()
    {
        FrameRuns *o = &entries[0];
        for (FrameRuns &f : entries)
            if (f.lastUse < o->lastUse)
                o = &f;
        return *o;
    }
};

RunCache &Runs()
{
    static RunCache cache;
    return cache;
}

const FrameRuns &RunsFor(const Surface &mask, const Surface &picture)
{
    RunCache &cache = Runs();
    if (FrameRuns *f = cache.find(mask.image().cacheKey(), picture.image().cacheKey()))
        return *f;
    FrameRuns &f = cache.oldest();
    ComputeRuns(f, mask, picture);
    f.lastUse = ++cache.uses;
    return f;
}

// Eight pixels at a time, then four, as in the blits: GCC at -O2 does not vectorise these
// by itself. The passes below are also built for AVX2, taken where the processor has it,
// and these helpers are inlined into them so that they are built for it too: there the
// eight go in one register.
using Pixels8 = uint32_t __attribute__((vector_size(32)));
using Pixels4 = uint32_t __attribute__((vector_size(16)));

template <class F> inline __attribute__((always_inline)) void ForPixels(int n, F &&f)
{
    int i = 0;
    for (; i + 8 <= n; i += 8)
        f.template operator()<Pixels8>(i);
    for (; i + 4 <= n; i += 4)
        f.template operator()<Pixels4>(i);
    for (; i < n; ++i)
        f.template operator()<uint32_t>(i);
}

template <class T> inline __attribute__((always_inline)) T Load(const uint32_t *p)
{
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <class T> inline __attribute__((always_inline)) void Store(uint32_t *p, T v)
{
    std::memcpy(p, &v, sizeof v);
}

// Where a stretch of the work row goes: the work surface, the screen, or both, stored
// from the same registers.
struct Out
{
    uint32_t *work;   // null where the step leaves the work surface to SettleWork
    uint32_t *screen; // null where not shown
    Out at(int k) const { return {work ? work + k : nullptr, screen ? screen + k : nullptr}; }
};

template <bool Work, bool Shown, class F>
inline __attribute__((always_inline)) void PutEach(Out o, int n, F &&value)
{
    ForPixels(n, [&]<class T>(int i) {
        const T v = value.template operator()<T>(i);
        if constexpr (Work)
            Store<T>(o.work + i, v);
        if constexpr (Shown)
            Store<T>(o.screen + i, v);
    });
}

template <class F> inline __attribute__((always_inline)) void Put(Out o, int n, F &&value)
{
    if (o.work && o.screen)
        PutEach<true, true>(o, n, value);
    else if (o.work)
        PutEach<true, false>(o, n, value);
    else
        PutEach<false, true>(o, n, value);
}

// ((b & m) ^ p) | opaque: the AND and XOR blits in one; b may be the work row itself.
inline __attribute__((always_inline)) void Masked(Out o, const uint32_t *b, const uint32_t *m,
                                                  const uint32_t *p, int n)
{
    Put(o, n, [&]<class T>(int i) {
        return T(((Load<T>(b + i) & Load<T>(m + i)) ^ Load<T>(p + i)) | kOpaque);
    });
}

inline __attribute__((always_inline)) void Opaque(Out o, const uint32_t *s, int n)
{
    Put(o, n, [&]<class T>(int i) { return T(Load<T>(s + i) | kOpaque); });
}

inline __attribute__((always_inline)) void AndOnly(Out o, const uint32_t *b, const uint32_t *m,
                                                   int n)
{
    Put(o, n, [&]<class T>(int i) { return T(Load<T>(b + i) & Load<T>(m + i)); });
}

inline __attribute__((always_inline)) void XorOnly(Out o, const uint32_t *b, const uint32_t *p,
                                                   int n)
{
    Put(o, n, [&]<class T>(int i) { return T((Load<T>(b + i) ^ Load<T>(p + i)) | kOpaque); });
}

inline __attribute__((always_inline)) void Copy(Out o, const uint32_t *s, int n)
{
    Put(o, n, [&]<class T>(int i) { return Load<T>(s + i); });
}

// Mask and picture over [c0, c1) of their row, with the runs taking the short cuts.
__attribute__((target_clones("avx2", "default"))) void
MaskedByRuns(Out o, const uint32_t *b, const uint32_t *m, const uint32_t *p, const Run *run,
             const Run *last, int c0, int c1)
{
    for (; run != last && run->end <= c0; ++run) {
    }
    for (; run != last && run->begin < c1; ++run) {
        const int lo = std::max(run->begin, c0), hi = std::min(run->end, c1);
        const int at = lo - c0;
        switch (run->kind) {
        case Kind::Cover:
            Opaque(o.at(at), p + lo, hi - lo);
            break;
        case Kind::Clear:
            Opaque(o.at(at), b + at, hi - lo);
            break;
        default:
            Masked(o.at(at), b + at, m + lo, p + lo, hi - lo);
            break;
        }
    }
}

// A step whose shown pixels went to the screen alone. The work surface lacks them until
// SettleWork draws the step into it again, from the save strip, mask and picture it was
// made of (shared here, so they stay as they were). Only a step whose strip covers its
// whole work rectangle is left so: it read nothing of what earlier steps left there.
struct PendingStep
{
    bool on = false;
    Surface *work = nullptr;
    Surface save, mask, picture;
    QRect stale; // in work coordinates
    int width = 0, height = 0, ww = 0, wh = 0, sx = 0, sy = 0, dx = 0, dy = 0;
};

PendingStep &Pending()
{
    static PendingStep pending;
    return pending;
}

// The four blits in one pass: each work pixel is made from the save strip, mask and
// picture and stored to the screen, where the screen's pixels are in memory or it has
// room for them in its own form; otherwise the shown part of the work rectangle is sent
// afterwards. The work surface is kept as the blits leave it: a later step whose strip
// lies partly off the save surface shows what earlier steps left there. Only when the
// strip covers the whole work rectangle do the shown pixels go to the screen alone, the
// work surface getting them later where anything reads it (PendingStep): within a flight
// each step covers the last one's rectangle, so that is never, and the step writes its
// pixels once instead of twice. The surfaces are distinct, and work and screen own their
// pixels.
__attribute__((target_clones("avx2", "default"))) void
DrawInOnePass(Screen &target, Surface &work, const Surface &save, const Surface &mask,
              const Surface &picture, int width, int height, int wx, int wy, int ww, int wh, int sx,
              int sy, int dx, int dy)
{
    const Block copy = ClipBlock(0, 0, ww, wh, work, save, sx, sy);
    const Block and_ = ClipBlock(dx, dy, width, height, work, mask, 0, 0);
    const Block xor_ = ClipBlock(dx, dy, width, height, work, picture, 0, 0);
    const Block onScreen =
        ClipBlock(wx, wy, ww, wh, target.rect().size(), work.rect().size(), 0, 0);
    Surface *inMemory = target.pixels();
    const FrameRuns *runs = nullptr;
    if (and_.on && xor_.on)
        runs = &RunsFor(mask, picture);

    int top = work.height(), bottom = 0;
    for (const Block *b : {&copy, &and_, &xor_}) {
        if (b->on) {
            top = std::min(top, b->y.pos);
            bottom = std::max(bottom, b->y.pos + b->y.len);
        }
    }
    // The shown part goes straight to the screen's pixels: in memory, or the room the
    // screen has for them before it sends them.
    Block out;
    uint32_t *outBits = nullptr;
    qsizetype outStride = 0;
    if (onScreen.on && inMemory) {
        out = onScreen;
        outStride = inMemory->image().bytesPerLine() / qsizetype(sizeof(uint32_t));
        outBits = reinterpret_cast<uint32_t *>(inMemory->paintImage().bits()) +
                  out.y.pos * outStride + out.x.pos;
    } else if (onScreen.on) {
        outBits = target.beginWrite(onScreen.rect(), outStride);
        if (outBits)
            out = onScreen;
    }
    if (out.on) {
        top = std::min(top, out.y.src);
        bottom = std::max(bottom, out.y.src + out.y.len);
    }
    const bool screenOnly = out.on && copy.rect() == QRect(0, 0, ww, wh);
    // Rows by pointer and stride: scanLine() on a surface to be written detaches
    // its image each call.
    struct Rows
    {
        const uint32_t *bits;
        qsizetype stride;
        const uint32_t *row(int r) const { return bits + r * stride; }
    };
    auto rowsOf = [](const Surface &surface) {
        return Rows{reinterpret_cast<const uint32_t *>(surface.image().constBits()),
                    surface.image().bytesPerLine() / qsizetype(sizeof(uint32_t))};
    };
    const Rows saveRows = rowsOf(save), maskRows = rowsOf(mask), pictureRows = rowsOf(picture);
    // Only a surface drawn on is detached, as by the blits.
    const Rows workRows = rowsOf(work);
    const qsizetype workStride = workRows.stride;
    uint32_t *workBits = copy.on || and_.on || xor_.on
                             ? reinterpret_cast<uint32_t *>(work.paintImage().bits())
                             : nullptr;
    const uint32_t *workRead = workBits ? workBits : workRows.bits;
    // The row falls into stretches between the blocks' edges. Which blocks a row
    // meets changes only a few times down the rectangle, so the stretches are worked
    // out again only then.
    struct Stretch
    {
        int lo, hi;
        bool c, a, x, shown;
    };
    std::array<Stretch, 7> stretches{};
    int stretchCount = 0;
    int lastFlags = -1;
    auto plan = [&](bool c, bool a, bool x, bool shown) {
        std::array<int, 8> edges{};
        int n = 0;
        auto edge = [&](bool on, int pos, int len) {
            if (on) {
                edges[n++] = pos;
                edges[n++] = pos + len;
            }
        };
        edge(c, copy.x.pos, copy.x.len);
        edge(a, and_.x.pos, and_.x.len);
        edge(x, xor_.x.pos, xor_.x.len);
        edge(shown, out.x.src, out.x.len);
        for (int i = 1; i < n; ++i) // at most eight: an insertion sort
            for (int j = i; j > 0 && edges[size_t(j - 1)] > edges[size_t(j)]; --j)
                std::swap(edges[size_t(j - 1)], edges[size_t(j)]);
        stretchCount = 0;
        for (int i = 0; i + 1 < n; ++i) {
            const int lo = edges[i], hi = edges[i + 1];
            auto within = [lo](bool on, int pos, int len) {
                return on && lo >= pos && lo < pos + len;
            };
            const Stretch st{lo,
                             hi,
                             within(c, copy.x.pos, copy.x.len),
                             within(a, and_.x.pos, and_.x.len),
                             within(x, xor_.x.pos, xor_.x.len),
                             within(shown, out.x.src, out.x.len)};
            if (lo < hi && (st.c || st.a || st.x || st.shown))
                stretches[size_t(stretchCount++)] = st;
        }
    };

    for (int r = top; r < bottom; ++r) {
        const bool c = copy.hasRow(r), a = and_.hasRow(r), x = xor_.hasRow(r);
        const bool shown = out.hasSourceRow(r);
        const int flags = c | a << 1 | x << 2 | shown << 3;
        if (flags != lastFlags) {
            plan(c, a, x, shown);
            lastFlags = flags;
        }
        uint32_t *d = c || a || x ? workBits + r * workStride : nullptr;
        const uint32_t *shownFrom = workRead + r * workStride;
        const uint32_t *s = c ? saveRows.row(r + sy) : nullptr;
        const uint32_t *m = a ? maskRows.row(r - dy) : nullptr;
        const uint32_t *p = x ? pictureRows.row(r - dy) : nullptr;
        uint32_t *shownRow = shown ? outBits + (r - out.y.src) * outStride : nullptr;
        for (int i = 0; i < stretchCount; ++i) {
            const Stretch &st = stretches[size_t(i)];
            const int lo = st.lo, n = st.hi - st.lo;
            uint32_t *toScreen = st.shown ? shownRow + (lo - out.x.src) : nullptr;
            if (!st.c && !st.a && !st.x) {
                std::memcpy(toScreen, shownFrom + lo, size_t(n) * sizeof(uint32_t));
                continue;
            }
            const Out o{screenOnly && toScreen ? nullptr : d + lo, toScreen};
            const uint32_t *base = st.c ? s + (lo + sx) : d + lo;
            if (st.a && st.x) {
                const Run *first = runs->runs.data() + runs->rowStart[r - dy];
                const Run *last = runs->runs.data() + runs->rowStart[r - dy + 1];
                MaskedByRuns(o, base, m, p, first, last, lo - dx, st.hi - dx);
            } else if (st.a) {
                AndOnly(o, base, m + (lo - dx), n);
            } else if (st.x) {
                XorOnly(o, base, p + (lo - dx), n);
            } else {
                Copy(o, base, n);
            }
        }
    }
    for (const Block *b : {&copy, &and_, &xor_})
        if (b->on)
            work.written(b->rect());
    if (screenOnly) {
        PendingStep &p = Pending();
        p = {true,  &work,  save, mask, picture, QRect(out.x.src, out.y.src, out.x.len, out.y.len),
             width, height, ww,   wh,   sx,      sy,
             dx,    dy};
    }
    if (out.on && inMemory)
        inMemory->written(out.rect());
    else if (out.on)
        target.endWrite();
    else if (onScreen.on)
        target.write(onScreen.x.pos, onScreen.y.pos, onScreen.x.len, onScreen.y.len, work,
                     onScreen.x.src, onScreen.y.src);
}

} // namespace

void SettleWork()
{
    PendingStep &p = Pending();
    if (!p.on)
        return;
    p.on = false;
    // The step's blits over the missing pixels alone: the rest of what its mask and
    // picture cover may lie outside its rectangle, over what earlier steps left.
    const QRect r = p.stale;
    BitBlt(*p.work, r.x(), r.y(), r.width(), r.height(), p.save, p.sx + r.x(), p.sy + r.y(),
           SRCCOPY);
    const QRect covered = r.intersected(QRect(p.dx, p.dy, p.width, p.height));
    if (!covered.isEmpty()) {
        const int x = covered.x(), y = covered.y(), w = covered.width(), h = covered.height();
        BitBlt(*p.work, x, y, w, h, p.mask, x - p.dx, y - p.dy, SRCAND);
        BitBlt(*p.work, x, y, w, h, p.picture, x - p.dx, y - p.dy, SRCINVERT);
    }
    p = PendingStep{};
}

void ForgetWork()
{
    Pending() = PendingStep{};
}

void DrawStep(int16_t index, int wx, int wy, int ww, int wh, int sx, int sy, int dx, int dy,
              int frame)
{
    EngineState &engine = Engine();
    const Actor &actor = engine.ActorTable[index];
    if (frame < 0)
        frame = actor.currentFrame;
    Surface &work = *engine.hdcWork;
    Screen &screen = *engine.hdcScreen;
    const Surface &save = *engine.hdcSave;
    const Surface *mask = actor.frameMaskDc[frame];
    const Surface *picture = actor.frameDc[frame];
    const int width = actor.width, height = actor.height;

    // The single pass needs distinct pixels: where work or screen shares its image with
    // another surface (or is it), the blits sort it out, detaching or ordering the copy.
    const Surface *inMemory = screen.pixels();
    bool distinct = !work.isNull() && (!inMemory || !inMemory->isNull()) && !save.isNull() &&
                    mask && !mask->isNull() && picture && !picture->isNull();
    if (distinct) {
        const uchar *w = work.image().constBits();
        const uchar *s = inMemory ? inMemory->image().constBits() : nullptr;
        const uchar *read[] = {save.image().constBits(), mask->image().constBits(),
                               picture->image().constBits()};
        distinct = w != s;
        for (const uchar *r : read)
            distinct = distinct && r != w && r != s;
    }
    // What the last step left to be settled: dropped where this one draws over all of it,
    // else drawn into the work surface now, before this step reads it.
    if (PendingStep &p = Pending(); p.on) {
        const Block copy = ClipBlock(0, 0, ww, wh, work, save, sx, sy);
        if (distinct && p.work == &work && copy.rect().contains(p.stale))
            ForgetWork();
        else
            SettleWork();
    }
    if (!distinct) {
        DrawByBlits(screen, work, save, mask, picture, width, height, wx, wy, ww, wh, sx, sy, dx,
                    dy);
    } else {
        DrawInOnePass(screen, work, save, *mask, *picture, width, height, wx, wy, ww, wh, sx, sy,
                      dx, dy);
    }
    // A step wholly off the screen still takes its frame, so an actor keeps its pace
    // while it is out of sight.
    if (!QRect(wx, wy, ww, wh).intersects(screen.rect()))
        screen.written(QRect());
}

} // namespace amorella
