/*
 * Flattens an SVG that draws parts from other files into one document that stands on its own.
 * IncludeParts runs an Includer, which walks the top document, turns each use of another file into
 * a group holding a copy, and points paint references at copies in a defs element. expand,
 * resolveCopy, rewriteReferences and copyDefinition call each other to follow references inside
 * the copies, and a shared stack of open references stops cycles. A failure is thrown as a Failure
 * from any depth and becomes the error text at the entry point.
 */
#include "Include.h"

#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>
#include <map>
#include <set>
#include <vector>

namespace spritegen {
namespace {

struct Failure
{
    QString message;
};

bool isHref(const QString &name)
{
    return name == QLatin1String("href") || name == QLatin1String("xlink:href");
}

QString hrefOf(const QDomElement &e)
{
    // SVG 2 lets href win over xlink:href.
    return e.hasAttribute(QStringLiteral("href")) ? e.attribute(QStringLiteral("href"))
                                                  : e.attribute(QStringLiteral("xlink:href"));
}

bool isUse(const QDomElement &e)
{
    return e.tagName() == QLatin1String("use");
}

// The elements under top, top first, in document order. A use's children are not
// drawn, so they are left out.
std::vector<QDomElement> elementsOf(const QDomElement &top)
{
    // QDomElement is a handle to a shared node, so changes made through this list reach the
    // document. The list itself is a snapshot: nodes added while a caller walks it are not
    // visited.
    std::vector<QDomElement> out{top};
    for (size_t i = 0; i < out.size(); ++i) {
        if (isUse(out[i]))
            continue;
        std::vector<QDomElement> children;
        for (QDomElement c = out[i].firstChildElement(); !c.isNull(); c = c.nextSiblingElement())
            children.push_back(c);
        // Children go right behind their parent, which gives document order: svg with children a
        // and b becomes svg, a, b, and then the children of a slip in before b.
        out.insert(out.begin() + long(i) + 1, children.begin(), children.end());
    }
    return out;
}

struct Ref
{
    QString file; // absolute
    QString id;

    // Names one element across all files, for the cycle check and for reusing copied definitions.
    QString key() const { return file + QLatin1Char('#') + id; }
};

class Includer
{
public:
    explicit Includer(const QString &path)
        : root_(QFileInfo(path).absolutePath()), top_(QFileInfo(path).absoluteFilePath())
    {
    }

    QByteArray run()
    {
        out_ = parse(top_);
        // Ids are gathered before anything is copied, so that a fresh id cannot take one that
        // appears later in the document.
        for (const QDomElement &e : elementsOf(out_.documentElement())) {
            const QString id = e.attribute(QStringLiteral("id"));
            if (!id.isEmpty())
                ids_.insert(id);
        }
        // The file's own references to itself are QtSvg's business; only those into
        // other files are resolved here.
        for (QDomElement &e : elementsOf(out_.documentElement())) {
            // A use without any href comes this way too, and expand rejects it.
            if (isUse(e) && !hrefOf(e).startsWith(QLatin1Char('#')))
                expand(e, top_);
            else if (!isUse(e))
                rewriteReferences(e, top_, true);
        }
        // Has to wait until the copies are in, since they may bring the prefix.
        declareXlink();
        return out_.toByteArray();
    }

private:
    QString name(const QString &file) const { return QDir(root_).relativeFilePath(file); }

    [[noreturn]] void fail(const QString &from, const QString &href, const QString &why) const
    {
        // Messages start with the file making the reference, relative to the top file's folder, as
        // in "parts/a.svg: b.svg#x: no such file".
        throw Failure{QStringLiteral("%1: %2: %3").arg(name(from), href, why)};
    }

    QDomDocument parse(const QString &file) const
    {
        QFile f(file);
        if (!f.open(QIODevice::ReadOnly))
            throw Failure{QStringLiteral("%1: cannot read it").arg(file)};
        // Without namespace processing, names stay as written: "xlink:href" is copied as
        // it is and QtSvg reads it the same way.
        QDomDocument doc;
#if QT_VERSION >= QT_VERSION_CHECK(6, 5, 0)
        const QDomDocument::ParseResult parsed = doc.setContent(f.readAll());
        const QString message = parsed.errorMessage;
        const qsizetype line = parsed.errorLine, column = parsed.errorColumn;
        if (!parsed)
#else
        QString message;
        int line = 0, column = 0;
        if (!doc.setContent(f.readAll(), false, &message, &line, &column))
#endif
            throw Failure{
                QStringLiteral("%1:%2:%3: %4").arg(file).arg(line).arg(column).arg(message)};
        return doc;
    }

    Ref parseRef(const QString &href, const QString &from) const
    {
        const qsizetype hash = href.indexOf(QLatin1Char('#'));
        // Refuses both "a.svg" and "a.svg#"; "#id" passes and keeps the file it was found in.
        if (hash < 0 || hash + 1 == href.size())
            fail(from, href, QStringLiteral("want FILE#ID or #ID"));
        const QString path = href.left(hash);
        Ref ref{from, href.mid(hash + 1)};
        if (!path.isEmpty()) {
            // The colon test also turns away URLs with a scheme and drive letters.
            if (QDir::isAbsolutePath(path) || path.contains(QLatin1Char(':')))
                fail(from, href, QStringLiteral("only paths relative to the file are allowed"));
            // Cleaning the path gives one key to different spellings: "../q.svg" seen from
            // parts/p.svg becomes q.svg in the root folder. It also lets the next test see a path
            // that climbs out, whose relative form starts with "..".
            ref.file = QDir::cleanPath(QFileInfo(from).absolutePath() + QLatin1Char('/') + path);
            const QString inside = QDir(root_).relativeFilePath(ref.file);
            if (inside == QLatin1String("..") || inside.startsWith(QLatin1String("../")))
                fail(from, href, QStringLiteral("leaves the folder %1").arg(root_));
        }
        return ref;
    }

    QDomElement find(const Ref &ref, const QString &from, const QString &href)
    {
        // Each file is parsed once and its tree stays as read, because callers import copies of
        // what they find. A part that refers back to the top file gets a separate parse of it, not
        // the half-changed out_.
        auto it = docs_.find(ref.file);
        if (it == docs_.end()) {
            if (!QFileInfo(ref.file).isFile())
                fail(from, href, QStringLiteral("no such file"));
            it = docs_.emplace(ref.file, parse(ref.file)).first;
        }
        for (const QDomElement &e : elementsOf(it->second.documentElement()))
            if (e.attribute(QStringLiteral("id")) == ref.id)
                return e;
        fail(from, href, QStringLiteral("%1 has no element with that id").arg(name(ref.file)));
    }

    // Opens a reference and fails if it is already open; the caller pops it once the copy is
    // resolved. With a#a using b#b and b#b using a#a, the third call finds a#a on the stack. A
    // throw skips the pops, which does not matter because it ends the whole run.
    void enter(const Ref &ref, const QString &from, const QString &href)
    {
        const QString key = ref.key();
        if (std::find(stack_.begin(), stack_.end(), key) != stack_.end()) {
            QStringList chain;
            for (const QString &k : stack_)
                chain << name(k);
            chain << name(key);
            fail(from, href,
                 QStringLiteral("refers to itself: %1").arg(chain.join(QStringLiteral(" -> "))));
        }
        stack_.push_back(key);
    }

    // Replaces the use with a group drawing a copy of what it points at.
    void expand(QDomElement use, const QString &from)
    {
        const QString href = hrefOf(use);
        if (href.isEmpty())
            fail(from, QStringLiteral("<use>"), QStringLiteral("no href"));
        const Ref ref = parseRef(href, from);
        const QDomElement target = find(ref, from, href);
        // These elements take their size from the width and height of the use, which the group
        // does not carry over.
        if (target.tagName() == QLatin1String("symbol") || target.tagName() == QLatin1String("svg"))
            fail(from, href,
                 QStringLiteral("a <%1> has its own viewport; use a <g>").arg(target.tagName()));

        QDomElement group = out_.createElement(QStringLiteral("g"));
        const QDomNamedNodeMap attributes = use.attributes();
        for (int i = 0; i < attributes.count(); ++i) {
            const QDomAttr a = attributes.item(i).toAttr();
            static const QStringList dropped{QStringLiteral("href"),  QStringLiteral("xlink:href"),
                                             QStringLiteral("x"),     QStringLiteral("y"),
                                             QStringLiteral("width"), QStringLiteral("height")};
            // The rest moves to the group, including an id on a use in the top document, so
            // references to that id still find something. Uses inside a copy have lost their id
            // before they get here.
            if (!dropped.contains(a.name()))
                group.setAttribute(a.name(), a.value());
        }
        // The use's x and y move the copy after its transform, as a translate appended.
        const QString x = use.attribute(QStringLiteral("x"), QStringLiteral("0"));
        const QString y = use.attribute(QStringLiteral("y"), QStringLiteral("0"));
        bool xOk = false, yOk = false;
        const double dx = x.toDouble(&xOk), dy = y.toDouble(&yOk);
        if (!xOk || !yOk)
            fail(from, href, QStringLiteral("x and y must be plain numbers"));
        // A transform of "rotate(10)" with x 4 and y 2 becomes "rotate(10) translate(4 2)"; a zero
        // offset adds nothing.
        if (dx != 0 || dy != 0) {
            const QString transform = group.attribute(QStringLiteral("transform"));
            group.setAttribute(QStringLiteral("transform"),
                               (transform.isEmpty() ? QString() : transform + QLatin1Char(' ')) +
                                   QStringLiteral("translate(%1 %2)").arg(x, y));
        }

        enter(ref, from, href);
        // The copy hangs in the group before it is resolved, because it may itself be a use, and
        // expand swaps a use out through its parent. From here on, references count as made by the
        // target's file.
        resolveCopy(group.appendChild(out_.importNode(target, true)).toElement(), ref.file);
        stack_.pop_back();
        use.parentNode().replaceChild(group, use);
    }

    // A copied element comes without ids, so that a part drawn twice does not repeat
    // them, and with everything it refers to resolved in the file it came from.
    void resolveCopy(const QDomElement &top, const QString &file)
    {
        // The list is taken before any nested use is replaced, so what expand puts in is resolved
        // by its own call, with its own file.
        for (QDomElement &e : elementsOf(top)) {
            e.removeAttribute(QStringLiteral("id"));
            if (isUse(e))
                expand(e, file);
            else
                rewriteReferences(e, file, false);
        }
    }

    // Points url(...) values and hrefs at copies in this document's <defs>. With
    // keepLocal, references within the document itself stay as they are.
    void rewriteReferences(QDomElement &e, const QString &file, bool keepLocal)
    {
        // The first group remembers an optional quote that must also close the value, and the
        // second is the reference: "url( 'q.svg#g' )" yields q.svg#g.
        static const QRegularExpression url(QStringLiteral(R"(url\(\s*(['"]?)([^'")]*)\1\s*\))"));
        const QDomNamedNodeMap attributes = e.attributes();
        for (int i = 0; i < attributes.count(); ++i) {
            QDomAttr a = attributes.item(i).toAttr();
            const QString value = a.value();
            // A value without '#', such as the name of a bitmap, is left alone. In a copied part
            // even "#g" must be followed, since it means the id in the part's file and not the one
            // in this document.
            auto wanted = [&](const QString &ref) {
                return ref.contains(QLatin1Char('#')) &&
                       !(keepLocal && ref.startsWith(QLatin1Char('#')));
            };
            if (isHref(a.name())) {
                if (wanted(value))
                    a.setValue(QLatin1Char('#') + copyDefinition(value, file));
                continue;
            }
            if (!value.contains(QLatin1String("url(")))
                continue;
            QString rewritten;
            qsizetype done = 0;
            for (const QRegularExpressionMatch &m : url.globalMatch(value)) {
                // Text between matches is carried over, so a style with several properties keeps
                // them: "fill: url( 'q.svg#g' )" becomes "fill: url(#q-g)".
                rewritten += value.mid(done, m.capturedStart() - done);
                const QString ref = m.captured(2).trimmed();
                rewritten += wanted(ref) ? QStringLiteral("url(#%1)").arg(copyDefinition(ref, file))
                                         : m.captured();
                done = m.capturedEnd();
            }
            a.setValue(rewritten + value.mid(done));
        }
    }

    // Copies a gradient, pattern, clip path or the like into <defs> once and returns its
    // id here.
    QString copyDefinition(const QString &href, const QString &from)
    {
        const Ref ref = parseRef(href, from);
        // Filled in only after a copy is finished, so a definition that leads back to itself is
        // not found here and runs into the check in enter.
        if (const auto it = copied_.find(ref.key()); it != copied_.end())
            return it->second;
        const QDomElement target = find(ref, from, href);
        enter(ref, from, href);
        // Resolved aside, so that what it needs lands in <defs> ahead of it.
        QDomElement holder = out_.createElement(QStringLiteral("g"));
        holder.appendChild(out_.importNode(target, true));
        resolveCopy(holder.firstChildElement(), ref.file);
        stack_.pop_back();

        // The id g in parts/p.svg becomes "p-g", or "p-g-2" and so on if taken, which also keeps
        // apart files of the same name in different folders.
        const QString base = QFileInfo(ref.file).completeBaseName() + QLatin1Char('-') + ref.id;
        QString id = base;
        for (int n = 2; ids_.count(id); ++n)
            id = base + QLatin1Char('-') + QString::number(n);
        ids_.insert(id);
        // Fetched again because resolving may have replaced the child. The id is set now because
        // resolveCopy removes the one it came with.
        QDomElement copy = holder.firstChildElement();
        copy.setAttribute(QStringLiteral("id"), id);
        definitions().appendChild(copy);
        copied_[ref.key()] = id;
        return id;
    }

    QDomElement definitions()
    {
        // Made on first need and put in front of everything else, so a document that copies no
        // definitions gets no extra element.
        if (defs_.isNull()) {
            QDomElement root = out_.documentElement();
            defs_ = out_.createElement(QStringLiteral("defs"));
            root.insertBefore(defs_, root.firstChild());
        }
        return defs_;
    }

    // Copies may bring xlink:href along into a document that never declared the prefix.
    void declareXlink()
    {
        QDomElement root = out_.documentElement();
        // A second declaration is not needed; without namespace processing it is an ordinary
        // attribute on the root.
        if (root.hasAttribute(QStringLiteral("xmlns:xlink")))
            return;
        for (const QDomElement &e : elementsOf(root)) {
            if (e.hasAttribute(QStringLiteral("xlink:href"))) {
                root.setAttribute(QStringLiteral("xmlns:xlink"),
                                  QStringLiteral("http://www.w3.org/1999/xlink"));
                return;
            }
        }
    }

    // The folder of the top file, which references may not leave and to which names in messages
    // are relative.
    const QString root_;
    const QString top_;
    // The top document, changed in place and then written out; new nodes are created in it or
    // imported into it.
    QDomDocument out_;
    QDomElement defs_;
    // Other files by absolute path, parsed when first referred to.
    std::map<QString, QDomDocument> docs_;
    // From file#id to the id of its copy in out_.
    std::map<QString, QString> copied_;
    std::set<QString> ids_;
    // Keys of the references being resolved, outermost first.
    std::vector<QString> stack_;
};

} // namespace

QByteArray IncludeParts(const QString &svgPath, QString *error)
{
    try {
        // The Includer lives for this one call, so a failure throws away the half-changed document
        // with it. On failure the message is written through error, which must therefore point at
        // a string.
        return Includer(svgPath).run();
    } catch (const Failure &f) {
        *error = f.message;
        return {};
    }
}

} // namespace spritegen
