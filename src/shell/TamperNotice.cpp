#include "shell/TamperNotice.h"

#include "shell/SharedState.h"

#include <QApplication>
#include <QMessageBox>

namespace amorella {

void ShowTamperNotice(const std::string &message)
{
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        return;
    QString text = QString::fromLatin1(message);
    text.replace(QStringLiteral("\\n"), QStringLiteral("\n"));
    QMessageBox box(QMessageBox::Critical, QString::fromLatin1(Shared().AppTitle), text,
                    QMessageBox::Ok);
    box.exec();
}

} // namespace amorella
