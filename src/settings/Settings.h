#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace amorella {

// A setting's value as the store hands it out: nothing, a number or a text.
using SettingValue = std::variant<std::monostate, double, std::string>;

// The conversion a read applies, chosen by the caller.
enum class SettingType { Int16, Int32, Single, Double, Text, Other };

inline constexpr const char *SettingsSection = "Screen Saver.Quillmere";
inline constexpr const char *SettingsFile = "CONTROL.INI";

// $XDG_CONFIG_HOME/amorella, else ~/.config/amorella; a write makes it, and any missing
// folders above it, private to the user.
std::string SettingsDirectory();

// Reads a key of a profile file in the settings folder, at most 999 characters. A number
// (or nothing) as default comes back itself when the text read is not a number.
SettingValue ReadIniValue(const std::string &section, const std::string &key,
                          const SettingValue &defaultValue, const std::string &file);

// Reads one of the saver's settings ("Password", "Speed", "Mode"). Numbers outside
// minimum..maximum, or that are no numbers, give the default. "Password", in any letter
// case, returns the stored verifier of the password (empty: not protected); a stored
// value that has been tampered with is reported, reset and read as empty.
SettingValue ReadSetting(const std::string &key, SettingType type, int16_t minimum, int16_t maximum,
                         const SettingValue &defaultValue);

// Why a write stored nothing.
enum class WriteFailure {
    NotSaved,  // the settings file could not be written (see SettingsDirectory)
    NotHashed, // the password's verifier could not be made: too little memory
    NotOurs,   // another user can reach the settings: SettingsRefusal() says how
};

// Writes a setting at once and returns whether it reached the disk; on false, *failure
// (when given) says why. For "Password" the value is the plain password: what is stored
// is the encoded verifier of it.
bool WriteSetting(const std::string &key, const SettingValue &value,
                  WriteFailure *failure = nullptr);

// Writes several settings in one replace of the file: all of them are stored, or none.
using SettingList = std::vector<std::pair<std::string, SettingValue>>;
bool WriteSettings(const SettingList &settings, WriteFailure *failure = nullptr);

// Why another user could choose what the settings hold (a folder they own or can write,
// a link of theirs), or empty when the settings are the user's alone.
std::string SettingsRefusal();

// "The <what> could not be saved in <folder>.", with SettingsRefusal() after the folder
// when the failure is NotOurs.
std::string NotSavedMessage(const std::string &what, WriteFailure failure);

// What protects a run, read once before it locks, without a word to the user: the login
// password when UseLoginPassword is on, else the verifier of the stored password, or why
// there is none.
enum class Protection {
    None,          // no password stored, or no settings file
    Protected,     // verifier holds the stored verifier
    LoginPassword, // the account's login password, checked through PAM
    Damaged,       // a stored value that does not decode (reported at the wake, as ever)
    Unreadable,    // a settings file that exists but cannot be read
    NotOurs,       // another user can reach the settings: refusal says how
};
struct RunProtection
{
    Protection kind = Protection::None;
    std::string verifier;
    std::string refusal;
};
RunProtection ReadRunProtection();

// What a protected run shows under its scenes (Amorella.LockedBackdrop, any letter case):
// the copy of the desktop ("copy", the default) or black ("black").
enum class LockedBackdrop { Copy, Black };
LockedBackdrop ReadLockedBackdrop();

// The key "UseLoginPassword": any number but 0 puts every run under the login password in
// place of the stored one. Off when missing or no number.
inline constexpr const char *LoginPasswordKey = "UseLoginPassword";
bool UseLoginPassword();

// The speed as the saver reads it when it starts: 1..100, default 5, halves to even.
int16_t ReadStartupSpeed();

// The tamper message, shown before the password is reset. Tests replace the notice; an
// empty function restores the default one.
inline constexpr const char *TamperMessage =
    "The Quillmere screen saver password has been tampered with, and is now unreadable!\\n\\n"
    "The password will be deleted, and you will need to re-enter your password.";
void SetTamperNotice(std::function<void(const std::string &message)> notice);
// The default notice: the program's start sets the message box (shell/TamperNotice.h),
// which lies above the settings; a program without it shows nothing.
using TamperNoticeFunction = void (*)(const std::string &message);
void SetDefaultTamperNotice(TamperNoticeFunction notice);

// The value as a setting is written: numbers as plain decimal digits.
std::string SettingText(const SettingValue &value);

} // namespace amorella
