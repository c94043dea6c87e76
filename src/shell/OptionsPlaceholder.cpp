#include "shell/OptionsPlaceholder.h"

#include <QDialog>

namespace amorella {

void ShowOptionsDialog()
{
    // The options themselves are still to come; the window already opens and closes
    // like the real one.
    QDialog options;
    options.setWindowTitle(QStringLiteral("Options"));
    options.resize(360, 240);
    options.exec();
}

} // namespace amorella
