#include "settings/Settings.h"

#include "core/SharedState.h"
#include "password/codec/PasswordCodec.h"
#include "password/codec/PasswordVerifier.h"
#include "platform/base/Log.h"
#include "platform/base/Numbers.h"
#include "platform/files/FileReplace.h"
#include "platform/files/OwnFiles.h"
#include "platform/files/ProfileFile.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <pwd.h>
#include <unistd.h>

namespace amorella {

namespace {

std::function<void(const std::string &)> tamperNotice;
// Constant-initialised, so that a registration from another file's static initialiser
// cannot be undone by this one's.
TamperNoticeFunction defaultTamperNotice = nullptr;

std::string Lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

bool IsPasswordKey(const std::string &key)
{
    return Lower(key) == "password";
}

std::string SettingsPath(const std::string &file)
{
    return SettingsDirectory() + "/" + file;
}

// The stored password's verifier; a value that does not decode is reported and reset.
std::string ReadPassword(const std::string &key, const SettingValue &defaultValue)
{
    const std::string stored =
        SettingText(ReadIniValue(SettingsSection, key, defaultValue, SettingsFile));
    std::optional<std::string> decoded = DecodePassword(stored);
    // A value that decodes but holds no verifier could never be matched, which would
    // lock the user out of the saver: it counts as damaged too.
    if (decoded && (decoded->empty() || IsVerifier(*decoded)))
        return *decoded;
    if (decoded)
        WipeText(*decoded);
    if (tamperNotice)
        tamperNotice(TamperMessage);
    else if (defaultTamperNotice)
        defaultTamperNotice(TamperMessage);
    // Should this write fail, the message comes again at the next read, which is right:
    // the damaged value is still there.
    WriteSetting("Password", std::string());
    return {};
}

// The text a setting is stored as; nothing when a password could not be hashed.
std::optional<std::string> StoredEntry(const std::string &key, const SettingValue &value)
{
    if (!IsPasswordKey(key))
        return SettingText(value);
    std::string password = SettingText(value);
    std::optional<std::string> verifier = MakeVerifier(password);
    WipeText(password);
    if (!verifier)
        return std::nullopt;
    return EncodePassword(*verifier);
}

SettingValue ConvertSetting(const SettingValue &raw, SettingType type, int16_t minimum,
                            int16_t maximum, const SettingValue &defaultValue)
{
    const std::string text = SettingText(raw);
    switch (type) {
    case SettingType::Int16:
    case SettingType::Int32: {
        const double number =
            std::holds_alternative<double>(raw) ? std::get<double>(raw) : ReadNumber(text);
        const double low = type == SettingType::Int16 ? -32768.0 : -2147483648.0;
        const double high = type == SettingType::Int16 ? 32767.0 : 2147483647.0;
        if (!(number >= low && number <= high) || number < minimum || number > maximum)
            return defaultValue;
        return number;
    }
    case SettingType::Single:
    case SettingType::Double:
        if (std::holds_alternative<double>(raw))
            return raw;
        return IsNumber(text) ? SettingValue(ReadNumber(text)) : defaultValue;
    case SettingType::Text:
        return text;
    case SettingType::Other:
        break;
    }
    return {};
}

bool LoginPasswordOn(const std::string &text)
{
    return IsNumber(text) && ReadNumber(text) != 0;
}

} // namespace

std::string SettingsDirectory()
{
    if (const char *config = std::getenv("XDG_CONFIG_HOME"); config && *config == '/')
        return std::string(config) + "/amorella";
    std::string home;
    if (const char *h = std::getenv("HOME"); h && *h == '/')
        home = h;
    else if (const passwd *pw = getpwuid(getuid()); pw && pw->pw_dir)
        home = pw->pw_dir;
    return home + "/.config/amorella";
}

std::string SettingText(const SettingValue &value)
{
    if (const auto *text = std::get_if<std::string>(&value))
        return *text;
    if (const auto *number = std::get_if<double>(&value)) {
        if (std::isfinite(*number) && std::trunc(*number) == *number && std::fabs(*number) < 1e15)
            return std::to_string(static_cast<long long>(*number));
        char buffer[32];
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, *number);
        return std::string(buffer, result.ptr);
    }
    return {};
}

SettingValue ReadIniValue(const std::string &section, const std::string &key,
                          const SettingValue &defaultValue, const std::string &file)
{
    std::string text =
        GetPrivateProfileString(section, key, SettingText(defaultValue), 1000, SettingsPath(file));
    if (!std::holds_alternative<std::string>(defaultValue) && !IsNumber(text))
        return defaultValue;
    return text;
}

SettingValue ReadSetting(const std::string &key, SettingType type, int16_t minimum, int16_t maximum,
                         const SettingValue &defaultValue)
{
    SettingValue raw;
    if (IsPasswordKey(key))
        raw = ReadPassword(key, defaultValue);
    else
        raw = SettingText(
            ReadIniValue(SettingsSection, SaverName() + "." + key, defaultValue, SettingsFile));
    return ConvertSetting(raw, type, minimum, maximum, defaultValue);
}

namespace {

// Over key-value pairs of any kind, so that a single write need not copy its value: a
// plain password must not be left behind unwiped.
template <typename List> bool WriteList(const List &settings, WriteFailure *failure)
{
    ProfileEntries entries;
    for (const auto &[key, value] : settings) {
        std::optional<std::string> entry = StoredEntry(key, value);
        if (!entry) {
            qCDebug(lcAmorella) << "setting" << key.c_str() << "not written: no verifier";
            if (failure)
                *failure = WriteFailure::NotHashed;
            return false;
        }
        entries.emplace_back(IsPasswordKey(key) ? key : SaverName() + "." + key, std::move(*entry));
    }
    const std::string path = SettingsPath(SettingsFile);
    std::string refusal;
    if (WritePrivateProfileStrings(SettingsSection, entries, path, &refusal))
        return true;
    qCDebug(lcAmorella) << "settings not written to" << path.c_str() << refusal.c_str();
    if (failure)
        *failure = refusal.empty() ? WriteFailure::NotSaved : WriteFailure::NotOurs;
    return false;
}

} // namespace

bool WriteSetting(const std::string &key, const SettingValue &value, WriteFailure *failure)
{
    const std::pair<const std::string &, const SettingValue &> only(key, value);
    return WriteList(std::array{only}, failure);
}

bool WriteSettings(const SettingList &settings, WriteFailure *failure)
{
    return WriteList(settings, failure);
}

std::string SettingsRefusal()
{
    return LocateOwnFile(SettingsPath(SettingsFile)).refusal;
}

std::string NotSavedMessage(const std::string &what, WriteFailure failure)
{
    std::string message = "The " + what + " could not be saved in " + SettingsDirectory();
    if (failure == WriteFailure::NotOurs)
        message += ": " + SettingsRefusal();
    return message + ".";
}

RunProtection ReadRunProtection()
{
    RunProtection protection;
    // A folder others can write lets them remove or replace the password.
    const OwnFile own = LocateOwnFile(SettingsPath(SettingsFile));
    if (!own.refusal.empty()) {
        protection.kind = Protection::NotOurs;
        protection.refusal = own.refusal;
        return protection;
    }
    if (own.path.empty()) {
        protection.kind = Protection::Unreadable;
        return protection;
    }
    std::string text;
    const ReadResult read = ReadSmallFile(own.path, MaxProfileSize, text);
    if (read == ReadResult::Missing)
        return protection;
    if (read != ReadResult::Ok) {
        protection.kind = Protection::Unreadable;
        return protection;
    }
    const std::string login =
        ProfileLookup(text, SettingsSection, SaverName() + "." + LoginPasswordKey, "", 1000);
    const std::string stored = ProfileLookup(text, SettingsSection, "Password", "", 1000);
    WipeText(text);
    if (LoginPasswordOn(login)) {
        protection.kind = Protection::LoginPassword;
        return protection;
    }
    std::optional<std::string> decoded = DecodePassword(stored);
    if (decoded && decoded->empty())
        return protection;
    if (decoded && IsVerifier(*decoded)) {
        protection.kind = Protection::Protected;
        protection.verifier = std::move(*decoded);
        return protection;
    }
    if (decoded)
        WipeText(*decoded);
    protection.kind = Protection::Damaged;
    return protection;
}

LockedBackdrop ReadLockedBackdrop()
{
    const SettingValue value =
        ReadSetting("LockedBackdrop", SettingType::Text, 0, 0, std::string("copy"));
    return Lower(SettingText(value)) == "black" ? LockedBackdrop::Black : LockedBackdrop::Copy;
}

bool UseLoginPassword()
{
    return LoginPasswordOn(SettingText(ReadIniValue(
        SettingsSection, SaverName() + "." + LoginPasswordKey, std::string(), SettingsFile)));
}

int16_t ReadStartupSpeed()
{
    const std::string text = SettingText(
        ReadIniValue(SettingsSection, SaverName() + ".Speed", std::string("5"), SettingsFile));
    // The range applies to the rounded value, so that 100.4 still reads as 100.
    const int16_t speed = IsNumber(text) ? RoundToInt16(ReadNumber(text)) : int16_t{0};
    return speed >= 1 && speed <= 100 ? speed : int16_t{5};
}

void SetTamperNotice(std::function<void(const std::string &)> notice)
{
    tamperNotice = std::move(notice);
}

void SetDefaultTamperNotice(TamperNoticeFunction notice)
{
    defaultTamperNotice = notice;
}

} // namespace amorella
