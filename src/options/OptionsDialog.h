#pragma once

#include <QDialog>
#include <array>

class QCheckBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QScrollBar;

namespace amorella {

// frmOptions: the configuration window. Loads the settings when it is created, writes
// them on OK (and stays open when they cannot be written); Cancel, Esc and the close box
// leave them as they were.
class OptionsDialog : public QDialog
{
    Q_OBJECT

public:
    explicit OptionsDialog(QWidget *parent = nullptr);
    ~OptionsDialog() override;

    // Public: the password dialog switches the box off when the password is removed.
    QCheckBox *Check_Password = nullptr;

    QGroupBox *Frame2 = nullptr;
    QPushButton *Button_Password = nullptr;
    QLabel *Label_RollRate1 = nullptr;
    QLabel *Label_RollRate2 = nullptr;
    QScrollBar *ScrollBar = nullptr;
    QGroupBox *Frame1 = nullptr;
    std::array<QRadioButton *, 3> optionMode{};
    QPushButton *cmdAbout = nullptr;
    QPushButton *cmdVisitSite = nullptr;
    QPushButton *cmdOK = nullptr;
    QPushButton *cmdCancel = nullptr;
    // The hidden link object the web-site launcher and the About box are handed.
    QLabel *lblLink = nullptr;

    // Index of the first selected scene button.
    int selectedMode() const;

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void load();
    // Writes the settings; false (told to the user) when they could not be stored.
    bool save();
    void centreOnScreen();
};

// The options dialog while it is open, else null. The password dialog switches its
// "Password Protected" box off when the password is removed.
OptionsDialog *frmOptions();

// Shows the options dialog modally and returns when it has closed.
void ShowOptionsDialog();

} // namespace amorella
