#pragma once

#include <QObject>
#include <vector>

class QRadioButton;

namespace amorella {

// Option buttons as one group of the old system: a single tab stop that lands on the
// selected button, and arrow keys that move the selection with the focus, wrapping
// within the group. Owned by the group's container.
class OptionGroup : public QObject
{
    Q_OBJECT
public:
    OptionGroup(std::vector<QRadioButton *> buttons, QObject *parent);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void updateTabStop();

    std::vector<QRadioButton *> m_buttons;
};

} // namespace amorella
