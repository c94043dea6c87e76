/*
 * Runs the settings code against a real CONTROL.INI in a throwaway folder: typed reads with ranges
 * and defaults, writes that keep the rest of the file, the password's encoded verifier, and the
 * protection read before a run. A test typically lays down raw text with writeIni(), calls a
 * reading or writing function, then compares the typed value, the raw stored text or the whole
 * file. Tamper messages are collected in notices, so a test can also demand that a read stayed
 * silent. The last test uses no file and checks the names taken from the shared state.
 */
#include "settings/Settings.h"
#include "FileModes.h"
#include "ScratchFolder.h"
#include "core/SharedState.h"
#include "password/codec/PasswordCodec.h"
#include "password/codec/PasswordVerifier.h"
#include "platform/files/ProfileFile.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

using namespace amorella;

namespace {

// Points the settings folder at a scratch folder of its own for each test and catches the tamper
// notice. The environment variable, the shared state and the hooks belong to the process, not to
// the fixture, so they have to be set anew for every test.
class SettingsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Has to come before anything asks for SettingsDirectory(), or the test would work on the
        // user's real settings.
        setenv("XDG_CONFIG_HOME", root.c_str(), 1);
        ResetSharedState();
        notices.clear();
        SetTamperNotice([this](const std::string &message) { notices.push_back(message); });
    }
    void TearDown() override
    {
        // An empty function takes a hook out. The notice captures this fixture, so it must not
        // outlive it, and a hash failure left behind would make later password writes fail.
        // TearDown also runs after a failed ASSERT, which a reset at the end of a test body would
        // not.
        SetHashFailure({});
        SetTamperNotice({});
    }

    // Worked out at each call, so it follows a test that moves XDG_CONFIG_HOME.
    std::string iniPath() const { return SettingsDirectory() + "/CONTROL.INI"; }
    void writeIni(const std::string &text)
    {
        // Makes the last folder level only and does nothing when it exists, so a mode that a test
        // has set on the folder stays. 0700 matters, as a folder others can write is refused.
        mkdir(SettingsDirectory().c_str(), 0700);
        // Replaces the whole file. The temporary stream closes at the end of the statement, so the
        // text is on disk before the next read.
        std::ofstream(iniPath(), std::ios::binary) << text;
    }
    std::string readIni() const
    {
        // A missing file gives an empty string, which lets a test compare before and after even
        // where there is no file.
        std::ifstream in(iniPath(), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    std::string stored(const std::string &key) const
    {
        return GetPrivateProfileString(SettingsSection, key, "<none>", 1000, iniPath());
    }
    // The numbers are the lowest and highest value allowed, then the default that is returned for
    // a missing or refused value.
    static SettingValue speed() { return ReadSetting("Speed", SettingType::Int16, 1, 100, 5.0); }
    static SettingValue mode() { return ReadSetting("Mode", SettingType::Int16, 0, 2, 2.0); }
    // Gives the decoded verifier, or an empty string for no password. This read can have side
    // effects: on a damaged value it sends the notice and rewrites the key.
    static SettingValue password()
    {
        return ReadSetting("Password", SettingType::Text, 0, 0, std::string());
    }

    // Must stay above root, which is initialised from it. Members go in reverse order, so the
    // folder is removed last.
    test::ScratchFolder scratch{"amorella-settings"};
    const std::string root = scratch.path();
    std::vector<std::string> notices;
};

} // namespace

TEST_F(SettingsTest, DefaultsWithoutFileOrSection)
{
    // Nothing has been written yet: neither the settings folder nor the file exists.
    EXPECT_EQ(speed(), SettingValue(5.0));
    EXPECT_EQ(mode(), SettingValue(2.0));
    EXPECT_EQ(password(), SettingValue(std::string()));
    EXPECT_EQ(ReadStartupSpeed(), 5);

    // The right key under a foreign section must not count.
    writeIni("[Other]\nAmorella.Speed=9\n");
    EXPECT_EQ(speed(), SettingValue(5.0));
    EXPECT_TRUE(notices.empty());
}

TEST_F(SettingsTest, SpeedValuesInDialogAndAtStartup)
{
    struct Case
    {
        const char *text;
        double dialog;
        int16_t startup;
    };
    // The dialog checks the range on the number as written, the startup after rounding it to a
    // whole number. So 100.4 is over 100 for the dialog, which gives 5, but rounds to 100 at
    // startup; 100.6 rounds to 101 and fails in both. Halves go to the even number: 2.5 and 1.5
    // both start as 2. Quotes around a number are dropped.
    const Case cases[] = {
        {"0", 5, 5},     {"101", 5, 5},     {"-3", 5, 5},       {"abc", 5, 5},
        {"", 5, 5},      {"7", 7, 7},       {"100", 100, 100},  {"  42  ", 42, 42},
        {"2.5", 2.5, 2}, {"100.4", 5, 100}, {"1.5", 1.5, 2},    {"7x", 5, 5},
        {"0.4", 5, 5},   {"100.6", 5, 5},   {"\"42\"", 42, 42}, {"\"0\"", 5, 5}};
    for (const Case &c : cases) {
        writeIni(std::string("[Screen Saver.Quillmere]\nAmorella.Speed=") + c.text + "\n");
        EXPECT_EQ(speed(), SettingValue(c.dialog)) << "text '" << c.text << "'";
        EXPECT_EQ(ReadStartupSpeed(), c.startup) << "text '" << c.text << "'";
    }
}

TEST_F(SettingsTest, ModeValues)
{
    // The range is 0 to 2, so 3 and -1 fall back to the default 2. A fraction inside the range is
    // kept: 1.5 is not rounded.
    const std::pair<const char *, double> cases[] = {{"3", 2}, {"-1", 2}, {"x", 2},
                                                     {"0", 0}, {"1", 1},  {"1.5", 1.5}};
    for (const auto &[text, expected] : cases) {
        // Section and key are found in any letter case and with blanks around the equals sign.
        writeIni(std::string("[screen saver.QUILLMERE]\namorella.mode = ") + text + "\n");
        EXPECT_EQ(mode(), SettingValue(expected)) << "text '" << text << "'";
    }
}

TEST_F(SettingsTest, LockedBackdropValues)
{
    EXPECT_EQ(ReadLockedBackdrop(), LockedBackdrop::Copy);
    // Only the whole word counts, trimmed and in any case. "blackish" shows that a matching start
    // is not enough; whatever is not recognised means Copy.
    const std::pair<const char *, LockedBackdrop> cases[] = {
        {"black", LockedBackdrop::Black}, {" BLACK ", LockedBackdrop::Black},
        {"copy", LockedBackdrop::Copy},   {"blackish", LockedBackdrop::Copy},
        {"", LockedBackdrop::Copy},       {"0", LockedBackdrop::Copy}};
    for (const auto &[text, expected] : cases) {
        writeIni(std::string("[Screen Saver.Quillmere]\namorella.lockedbackdrop=") + text + "\n");
        EXPECT_EQ(ReadLockedBackdrop(), expected) << "text '" << text << "'";
    }
}

TEST_F(SettingsTest, TemplatesOtherThanInt16)
{
    writeIni("[Screen Saver.Quillmere]\nAmorella.Big=70000\nAmorella.Word=hello\n");
    EXPECT_EQ(ReadSetting("Big", SettingType::Int16, 0, 32767, 1.0), SettingValue(1.0));
    EXPECT_EQ(ReadSetting("Big", SettingType::Int32, 0, 32767, 1.0), SettingValue(1.0));
    // With Double the limits 0 and 0 do not bound the value: 70000 comes through, though both
    // integer types refuse it above.
    EXPECT_EQ(ReadSetting("Big", SettingType::Double, 0, 0, 1.0), SettingValue(70000.0));
    EXPECT_EQ(ReadSetting("Word", SettingType::Double, 0, 0, 1.0), SettingValue(1.0));
    EXPECT_EQ(ReadSetting("Word", SettingType::Text, 0, 0, std::string("d")),
              SettingValue(std::string("hello")));
    // An unsupported type gives an empty SettingValue, not the default that was passed in.
    EXPECT_EQ(ReadSetting("Word", SettingType::Other, 0, 0, std::string("d")), SettingValue());
}

TEST_F(SettingsTest, WritesUsePrefixAndPlainDigits)
{
    // The carriage returns, the comment and the foreign section must all survive a write that adds
    // a key.
    writeIni("; mine\r\n[Screen Saver.Quillmere]\r\nAmorella.Mode=1\r\n[Keep]\r\nx=1\r\n");
    WriteSetting("Speed", 42.0);
    EXPECT_EQ(stored("Amorella.Speed"), "42");
    EXPECT_EQ(speed(), SettingValue(42.0));
    const std::string text = readIni();
    EXPECT_NE(text.find("; mine\r\n"), std::string::npos);
    EXPECT_NE(text.find("Amorella.Mode=1\r\n"), std::string::npos);
    EXPECT_NE(text.find("[Keep]\r\nx=1\r\n"), std::string::npos);

    // The braces zero-initialise a variable named st; no new type is declared here.
    struct stat st
    {
    };
    // writeIni() leaves the file with whatever mode the umask allows, so the 0600 has to come from
    // WriteSetting().
    ASSERT_EQ(stat(iniPath().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(SettingsTest, PasswordIsStoredAsEncodedVerifier)
{
    // The empty password is not stored as a blank but as six hex digits, and reads back as an
    // empty string without a tamper notice.
    WriteSetting("Password", std::string());
    const std::string empty = stored("Password");
    EXPECT_EQ(empty.size(), 6u);
    EXPECT_EQ(empty.find_first_not_of("0123456789ABCDEF"), std::string::npos);
    EXPECT_EQ(password(), SettingValue(std::string()));

    // The escape ends before the "s", which is no hex digit, so this is the single byte E9. It
    // checks that a password need not be ASCII or valid UTF-8.
    WriteSetting("Password", std::string("s\xe9same!"));
    const std::string text = stored("Password");
    EXPECT_EQ(text.find("s\xe9same"), std::string::npos);
    EXPECT_EQ(text.find_first_not_of("0123456789ABCDEF"), std::string::npos);
    // Reading never gives the password back, only the verifier made from it, so a match can be
    // tested through VerifyPassword() alone. Leaving off the last character must already fail.
    const auto verifier = std::get<std::string>(password());
    EXPECT_TRUE(IsVerifier(verifier));
    EXPECT_EQ(VerifyPassword(verifier, "s\xe9same!"), PasswordCheck::Match);
    EXPECT_EQ(VerifyPassword(verifier, "s\xe9same"), PasswordCheck::NoMatch);
    EXPECT_TRUE(notices.empty());
}

TEST_F(SettingsTest, PasswordKeyInAnyCaseIsWrittenAsGiven)
{
    // The password key is recognised in any case and, unlike the other settings, gets no
    // "Amorella." prefix.
    WriteSetting("PASSWORD", std::string());
    EXPECT_EQ(stored("PASSWORD").size(), 6u);
    EXPECT_NE(readIni().find("PASSWORD="), std::string::npos);
    EXPECT_EQ(readIni().find("Amorella.PASSWORD"), std::string::npos);
    EXPECT_EQ(ReadSetting("password", SettingType::Text, 0, 0, std::string()),
              SettingValue(std::string()));
    EXPECT_TRUE(notices.empty());
}

TEST_F(SettingsTest, TamperedPasswordIsReportedOnceAndReset)
{
    // A hand-edited value, one too short to carry its check bytes, and an intact
    // encoding of a plain text that is no verifier.
    const std::vector<std::string> damaged = {"0A1B2D", "12", "zz", EncodePassword("abc")};
    for (const std::string &bad : damaged) {
        notices.clear();
        writeIni("[Screen Saver.Quillmere]\nPassword=" + bad + "\nAmorella.Mode=1\n");
        // The first read does all the work: it gives the empty default, sends one notice and
        // stores a valid empty password. The second read below then finds an intact value, which
        // is why the count stays at 1.
        EXPECT_EQ(password(), SettingValue(std::string())) << bad;
        ASSERT_EQ(notices.size(), 1u) << bad;
        EXPECT_EQ(notices[0], TamperMessage);
        EXPECT_EQ(stored("Password").size(), 6u);
        EXPECT_EQ(DecodePassword(stored("Password")), std::string());
        EXPECT_EQ(password(), SettingValue(std::string()));
        EXPECT_EQ(notices.size(), 1u) << "shown again for " << bad;
        EXPECT_EQ(mode(), SettingValue(1.0));
    }
}

TEST_F(SettingsTest, DamagedFilesGiveDefaults)
{
    std::string binary(4096, '\0');
    // As 37 is odd, the bytes run through all 256 values before repeating, 16 times in 4096, so
    // zeros, line ends and brackets are among them.
    for (size_t i = 0; i < binary.size(); ++i)
        binary[i] = static_cast<char>(i * 37);
    const std::string files[] = {
        "",
        binary,
        "[Screen Saver.Quillmere]\nAmorella.Speed=" + std::string(100000, '9') + "\n",
        "[Screen Saver.Quillmere]\nAmorella.Mode=1\n[Screen Saver.Quillmere]\nAmorella.Mode=0\n"
        "[screen saver.quillmere]\nAmorella.Mode=x\nAmorella.Mode=0\n",
    };
    // One expected mode per file above. In the last file the first key of the first matching
    // section wins, so 1 and not the later 0 or x.
    const double modes[] = {2, 2, 2, 1};
    for (size_t i = 0; i < std::size(files); ++i) {
        writeIni(files[i]);
        EXPECT_EQ(speed(), SettingValue(5.0)) << "file " << i;
        EXPECT_EQ(mode(), SettingValue(modes[i])) << "file " << i;
        EXPECT_EQ(ReadStartupSpeed(), 5) << "file " << i;
    }
    // The first of duplicate keys is the one written, and nothing else is lost.
    WriteSetting("Mode", 2.0);
    // Works on the last file of the loop, which is still in place.
    EXPECT_EQ(mode(), SettingValue(2.0));
    EXPECT_NE(readIni().find("Amorella.Mode=0\n[screen saver"), std::string::npos);
}

TEST_F(SettingsTest, WriteFailuresAreReported)
{
    if (test::IgnoresFileModes())
        GTEST_SKIP() << "root writes into read-only folders (unit_as_user runs it)";
    writeIni("[Screen Saver.Quillmere]\nAmorella.Mode=1\n");
    // 0500 still lets the file be read but takes away the right to create or rename anything in
    // the folder.
    chmod(SettingsDirectory().c_str(), 0500);
    // Starts as a different reason from the expected one, so the check proves that the failed
    // write set it.
    WriteFailure failure = WriteFailure::NotHashed;
    EXPECT_FALSE(WriteSetting("Mode", 0.0, &failure));
    EXPECT_EQ(failure, WriteFailure::NotSaved);
    failure = WriteFailure::NotHashed;
    EXPECT_FALSE(WriteSetting("Password", std::string("x"), &failure));
    EXPECT_EQ(failure, WriteFailure::NotSaved);
    EXPECT_FALSE(WriteSettings({{"Speed", 7.0}, {"Mode", 0.0}}));
    EXPECT_EQ(mode(), SettingValue(1.0));
    EXPECT_EQ(readIni(), "[Screen Saver.Quillmere]\nAmorella.Mode=1\n");
    chmod(SettingsDirectory().c_str(), 0700);
}

TEST_F(SettingsTest, UnwritableSettingsFolderIsReported)
{
    // A plain file where the settings folder should be: no write can succeed, even as root.
    std::ofstream(root + "/amorella") << "not a folder";
    WriteFailure failure = WriteFailure::NotHashed;
    EXPECT_FALSE(WriteSetting("Mode", 0.0, &failure));
    EXPECT_EQ(failure, WriteFailure::NotSaved);
    EXPECT_FALSE(WriteSetting("Password", std::string("x")));
    // Reading from a folder that cannot exist is no error: it gives the defaults and raises no
    // tamper notice.
    EXPECT_EQ(mode(), SettingValue(2.0));
    EXPECT_EQ(password(), SettingValue(std::string()));
    EXPECT_TRUE(notices.empty());
}

// A folder others can write is refused, and the message names why.
TEST_F(SettingsTest, SettingsOthersCanReachAreRefusedWithTheReason)
{
    writeIni("[Screen Saver.Quillmere]\nAmorella.Mode=1\n");
    const std::string folder = SettingsDirectory();
    chmod(folder.c_str(), 0777);
    WriteFailure failure = WriteFailure::NotSaved;
    EXPECT_FALSE(WriteSettings({{"Speed", 7.0}, {"Password", std::string("x")}}, &failure));
    EXPECT_EQ(failure, WriteFailure::NotOurs);
    // NotOurs adds the reason after the folder's name; NotSaved, checked next, ends the sentence
    // there. Both name the folder in use, so the text depends on XDG_CONFIG_HOME.
    EXPECT_EQ(NotSavedMessage("settings", failure), "The settings could not be saved in " + folder +
                                                        ": the folder " + folder +
                                                        " can be written by other users.");
    EXPECT_EQ(NotSavedMessage("password", WriteFailure::NotSaved),
              "The password could not be saved in " + folder + ".");
    EXPECT_EQ(readIni(), "[Screen Saver.Quillmere]\nAmorella.Mode=1\n");
    // Taking the write right back from others is enough for saving to work again.
    chmod(folder.c_str(), 0700);
    EXPECT_TRUE(WriteSetting("Speed", 7.0));
}

TEST_F(SettingsTest, MissingParentFoldersAreMadePrivate)
{
    // A new account: not even ~/.config exists yet.
    const std::string config = root + "/home/.config";
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    // The umask holds for the whole process, so it is put back before the ASSERT, which would
    // leave the test early and pass it on to later ones.
    const mode_t old = umask(0077);
    const bool written = WriteSetting("Speed", 9.0);
    umask(old);
    ASSERT_TRUE(written);
    EXPECT_EQ(speed(), SettingValue(9.0));
    for (const std::string &dir : {root + "/home", config, SettingsDirectory()}) {
        struct stat st
        {
        };
        ASSERT_EQ(stat(dir.c_str(), &st), 0) << dir;
        EXPECT_EQ(st.st_mode & 0777, 0700u) << dir;
    }
}

TEST_F(SettingsTest, SeveralSettingsInOneWrite)
{
    writeIni("; mine\n[Screen Saver.Quillmere]\nPassword=" + EncodePassword("") +
             "\nAmorella.Mode=1\n[Keep]\nx=1\n");
    // The three values have different fates: the password is hashed and encoded under its bare
    // key, Speed is added and Mode is replaced.
    ASSERT_TRUE(WriteSettings({{"Password", std::string("pw")}, {"Speed", 42.0}, {"Mode", 0.0}}));
    EXPECT_EQ(speed(), SettingValue(42.0));
    EXPECT_EQ(mode(), SettingValue(0.0));
    EXPECT_EQ(VerifyPassword(std::get<std::string>(password()), "pw"), PasswordCheck::Match);
    EXPECT_NE(readIni().find("; mine\n"), std::string::npos);
    EXPECT_NE(readIni().find("[Keep]\nx=1\n"), std::string::npos);
}

// What protects a run is read once, quietly: only a readable file tells whether it is
// protected, and a damaged value is neither reported nor reset there.
TEST_F(SettingsTest, RunProtectionReadBeforeTheLock)
{
    const std::string verifier = MakeVerifier("Secret").value();
    const std::string section = "[Screen Saver.Quillmere]\n";
    // Each case builds its own folder state with make(), and kind is what ReadRunProtection() must
    // report for it.
    const struct
    {
        const char *what;
        std::function<void()> make;
        Protection kind;
    } cases[] = {
        {"no file", [] {}, Protection::None},
        {"no password", [&] { writeIni(section + "Amorella.Speed=7\n"); }, Protection::None},
        {"empty password", [&] { writeIni(section + "Password=" + EncodePassword("") + "\n"); },
         Protection::None},
        {"stored password",
         [&] { writeIni(section + "password = " + EncodePassword(verifier) + "\n"); },
         Protection::Protected},
        {"damaged", [&] { writeIni(section + "Password=0123ABCD\n"); }, Protection::Damaged},
        {"two byte-order marks",
         [&] {
             writeIni("\xEF\xBB\xBF\xEF\xBB\xBF" + section +
                      "Password=" + EncodePassword(verifier) + "\n");
         },
         Protection::Protected},
        {"over 16 MiB",
         [&] {
             // 17 << 20 is 17,825,792 bytes of comment, above the limit of 16,777,216. The
             // password stands at the front, yet the size alone makes the file unreadable.
             writeIni(section + "Password=" + EncodePassword(verifier) + "\n" +
                      std::string(17u << 20, ';'));
         },
         Protection::Unreadable},
        {"a folder",
         [&] {
             mkdir(SettingsDirectory().c_str(), 0700);
             mkdir(iniPath().c_str(), 0700);
         },
         Protection::Unreadable},
        // Whoever can write the folder can take the password away or set their own.
        {"a folder others can write",
         [&] {
             writeIni(section + "Password=" + EncodePassword(verifier) + "\n");
             chmod(SettingsDirectory().c_str(), 0777);
         },
         Protection::NotOurs},
        // The login password protects every run, with a stored password or without one.
        {"login password, none stored",
         [&] { writeIni(section + "Amorella.UseLoginPassword=1\n"); }, Protection::LoginPassword},
        {"login password over a stored one",
         [&] {
             // Any whole number but 0 switches it on, and the key is found in any case; it then
             // outranks the stored password.
             writeIni(section + "Password=" + EncodePassword(verifier) +
                      "\namorella.uselOGINpassword = 2\n");
         },
         Protection::LoginPassword},
        {"login password over a damaged one",
         [&] { writeIni(section + "Password=0123ABCD\nAmorella.UseLoginPassword=1\n"); },
         Protection::LoginPassword},
        {"login password off",
         [&] {
             writeIni(section +
                      "Amorella.UseLoginPassword=0\nPassword=" + EncodePassword(verifier) + "\n");
         },
         Protection::Protected},
        {"login password no number", [&] { writeIni(section + "Amorella.UseLoginPassword=yes\n"); },
         Protection::None},
        {"login password in another section",
         [&] { writeIni("[Other]\nAmorella.UseLoginPassword=1\n"); }, Protection::None},
        {"login password, folder others can write",
         [&] {
             // The folder check comes first: a folder open to others outranks even the login
             // password.
             writeIni(section + "Amorella.UseLoginPassword=1\n");
             chmod(SettingsDirectory().c_str(), 0777);
         },
         Protection::NotOurs},
    };
    for (const auto &c : cases) {
        // Each case starts without a settings folder; otherwise the 0777 mode or the folder in the
        // file's place would carry over to the next one.
        std::filesystem::remove_all(SettingsDirectory());
        c.make();
        const std::string before = readIni();
        const RunProtection protection = ReadRunProtection();
        EXPECT_EQ(protection.kind, c.kind) << c.what;
        // The verifier is handed over only for Protected, and a refusal text only for NotOurs;
        // elsewhere both are empty.
        EXPECT_EQ(protection.verifier, c.kind == Protection::Protected ? verifier : "") << c.what;
        EXPECT_EQ(protection.refusal.empty(), c.kind != Protection::NotOurs) << c.what;
        EXPECT_TRUE(notices.empty()) << c.what;
        // Here a damaged value stays as it is, whereas password() would have reset it.
        EXPECT_EQ(readIni(), before) << c.what;
    }
}

// What the options dialog shows: the same reading of the key as the run's.
TEST_F(SettingsTest, UseLoginPasswordReadsTheKey)
{
    const struct
    {
        const char *lines;
        bool on;
    } cases[] = {
        {"", false},
        {"Amorella.UseLoginPassword=1\n", true},
        {"Amorella.UseLoginPassword= -1 \n", true},
        {"Amorella.UseLoginPassword=0\n", false},
        {"Amorella.UseLoginPassword=\n", false},
        {"Amorella.UseLoginPassword=on\n", false},
    };
    for (const auto &c : cases) {
        writeIni(std::string("[Screen Saver.Quillmere]\n") + c.lines);
        EXPECT_EQ(UseLoginPassword(), c.on) << c.lines;
        // The dialog's answer and the run's must agree for every line, so a change to one reading
        // has to be made in the other.
        EXPECT_EQ(ReadRunProtection().kind == Protection::LoginPassword, c.on) << c.lines;
    }
}

// A file an editor saved twice with its byte-order mark: setting a password finds the
// section that is there, and every other key stays.
TEST_F(SettingsTest, TwoByteOrderMarksLoseNoSetting)
{
    writeIni("\xEF\xBB\xBF\xEF\xBB\xBF[Screen Saver.Quillmere]\nAmorella.Speed=20\n");
    ASSERT_TRUE(WriteSetting("Password", std::string("Secret")));
    EXPECT_EQ(speed(), SettingValue(20.0));
    EXPECT_EQ(ReadRunProtection().kind, Protection::Protected);
    // rfind() from position 0 is a test for the start of the text: both marks are kept and the old
    // section still follows them. Were a mark taken as part of the section's name, the password
    // would end up in a second section.
    EXPECT_EQ(readIni().rfind("\xEF\xBB\xBF\xEF\xBB\xBF[Screen Saver.Quillmere]\n", 0), 0u)
        << readIni();
}

TEST_F(SettingsTest, PasswordThatCannotBeHashedStoresNothing)
{
    writeIni("[Screen Saver.Quillmere]\nAmorella.Mode=1\n");
    const std::string before = readIni();
    const struct
    {
        const char *what;
        std::function<bool(WriteFailure *)> write;
    } cases[] = {
        {"one setting",
         [](WriteFailure *f) { return WriteSetting("Password", std::string("x"), f); }},
        // Not even the other settings of the same write.
        {"with others",
         [](WriteFailure *f) {
             return WriteSettings({{"Mode", 0.0}, {"Password", std::string("x")}}, f);
         }},
    };
    // Stays in force until TearDown(), so the empty password at the end is also written while
    // hashing fails.
    SetHashFailure([] { return true; });
    for (const auto &c : cases) {
        WriteFailure failure = WriteFailure::NotSaved;
        EXPECT_FALSE(c.write(&failure)) << c.what;
        EXPECT_EQ(failure, WriteFailure::NotHashed) << c.what;
        EXPECT_EQ(readIni(), before) << c.what;
    }
    // The empty password needs no hash.
    EXPECT_TRUE(WriteSetting("Password", std::string()));
}

TEST(SharedStateTest, SaverNameAndDisplayName)
{
    ResetSharedState();
    EXPECT_EQ(SaverName(), "Amorella");
    std::string saved = "untouched";
    EXPECT_EQ(SaverDisplayName(saved), "Amorella Screen Saver");
    // Without a title the name comes from a fixed default and saved is filled in; with a title,
    // below, saved is left alone.
    EXPECT_EQ(saved, "SCRNSAVE:Amorella");

    Shared().AppTitle = "Amorella Screen Saver";
    saved = "untouched";
    EXPECT_EQ(SaverDisplayName(saved), "Amorella Screen Saver");
    EXPECT_EQ(saved, "untouched");
    // With a title set, the name is the title without its first word.
    EXPECT_EQ(SaverName(), "Screen Saver");
    // Shared() outlives the test, so the title must be cleared for whatever runs next; -1 is the
    // reset position.
    ResetSharedState();
    EXPECT_EQ(Shared().ReferencePos.x, -1);
}
