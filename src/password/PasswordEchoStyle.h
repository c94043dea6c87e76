#pragma once

#include <QProxyStyle>

namespace amorella {

// Masked boxes show '?' for each character typed, as the dialogs always did.
class PasswordEchoStyle : public QProxyStyle
{
public:
    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                  QStyleHintReturn *returnData) const override
    {
        if (hint == SH_LineEdit_PasswordCharacter)
            return u'?';
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

} // namespace amorella
