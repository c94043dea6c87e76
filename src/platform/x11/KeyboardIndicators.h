#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

class QSocketNotifier;
struct xcb_connection_t;

namespace amorella {

// What the keyboard is doing that a password prompt should tell: Caps Lock, and which of
// several layouts is in use. Read from the X server's keyboard extension on a connection
// of its own, so it follows changes whoever holds the keyboard.
class KeyboardIndicators : public QObject
{
    Q_OBJECT
public:
    explicit KeyboardIndicators(QObject *parent = nullptr);
    ~KeyboardIndicators() override;

    bool capsLock() const { return m_capsLock; }
    // The short name of the layout in use ("de"), or empty when only one is configured.
    QString layout() const;

    // Parts of the root's _XKB_RULES_NAMES (rules, model, layout, variant, options, each
    // ended by a NUL): the configured layouts, in group order.
    static QStringList layoutsFromRulesNames(const QByteArray &names);

signals:
    void changed();

private:
    void readEvents();
    void readState();
    void readLayouts();

    xcb_connection_t *m_c = nullptr;
    QSocketNotifier *m_notifier = nullptr;
    uint32_t m_root = 0;
    uint32_t m_rulesAtom = 0;
    uint8_t m_xkbEvent = 0;
    bool m_capsLock = false;
    int m_group = 0;
    QStringList m_layouts;
};

} // namespace amorella
