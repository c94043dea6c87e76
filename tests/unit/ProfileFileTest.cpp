/*
 * Checks the reading and writing of INI settings on two levels. ProfileLookup and ProfileUpdate
 * work on text in memory: tables of small texts fix their rules, and updated text goes back
 * through the lookup, so that both agree on where a key lives. The ProfileFile fixture then runs
 * GetPrivateProfileString and the WritePrivateProfileString calls on real files in a scratch
 * folder, where modes, links, the lock file and leftover temporaries count as well. Its tests set
 * up a folder, write, and compare the exact text, the modes or the names found afterwards.
 */
#include "platform/files/ProfileFile.h"
#include "FileModes.h"
#include "ScratchFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace amorella;
using namespace std::string_literals;

namespace {

struct LookupCase
{
    const char *name;
    // A std::string and not a char pointer, so that texts with NUL bytes, written with the s
    // suffix, keep their full length.
    std::string text;
    std::string section;
    std::string key;
    std::string expected; // the default is always "dflt"
};

// A lookup stays inside the first section whose name matches and takes the first matching key
// there; a second section of the same name is not searched even when the first lacks the key.
TEST(ProfileLookup, FindsValuesByTheOldRules)
{
    // Blanks are trimmed before quotes are removed, and one pair of quotes goes at most: the value
    // part of k = " a b " followed by a tab is trimmed to " a b " in quotes, then loses the quotes
    // but keeps the inner blanks. A header ends at its first ']', or at the end of the line when
    // there is none. 0xC4 and 0xE4 differ by 0x20 just as 'A' and 'a' do, yet must not match. A
    // byte-order mark is skipped at the start of the text; on a later line it is part of the key's
    // name, so that key is not found.
    const std::vector<LookupCase> cases = {
        {"plain", "[Main]\nSpeed=5\n", "Main", "Speed", "5"},
        {"case of section and key", "[mAiN]\nSPEED=5\n", "Main", "speed", "5"},
        {"blanks and tabs trimmed", "  [ Main\t]  \n \t Speed \t=\t  a b  \t\r\n", "Main", "Speed",
         "a b"},
        {"value keeps later '='", "[M]\nk = a=b\n", "M", "k", "a=b"},
        {"empty value is not the default", "[M]\nk=\n", "M", "k", ""},
        {"blank value is not the default", "[M]\nk= \t \n", "M", "k", ""},
        {"missing section", "[Other]\nk=1\n", "M", "k", "dflt"},
        {"missing key", "[M]\nj=1\n", "M", "k", "dflt"},
        {"empty text", "", "M", "k", "dflt"},
        {"lines before any section", "k=1\n[M]\nj=2\n", "M", "k", "dflt"},
        {"key of the next section", "[M]\n[N]\nk=1\n", "M", "k", "dflt"},
        {"first duplicate key wins", "[M]\nk=1\nK=2\n", "M", "k", "1"},
        {"first duplicate section wins", "[M]\nk=1\n[m]\nk=2\n", "M", "k", "1"},
        {"later duplicate section unread", "[M]\nj=1\n[M]\nk=2\n", "M", "k", "dflt"},
        {"comment", "[M]\n;k=1\n  ; k=2\nk=3\n", "M", "k", "3"},
        {"line without '='", "[M]\nk\nk=4\n", "M", "k", "4"},
        {"header wins over '='", "[a=b]\nk=1\n", "a=b", "k", "1"},
        {"header junk after ']'", "[M] x=1 ]\nk=5\n", "M", "k", "5"},
        {"unclosed header", "[M\nk=6\n", "M", "k", "6"},
        {"lone CR breaks", "[M]\rj=1\rk=7\r", "M", "k", "7"},
        {"CRLF breaks", "[M]\r\nk=8\r\n", "M", "k", "8"},
        {"no final break", "[M]\nk=9", "M", "k", "9"},
        {"case folding is ASCII only", "[\xC4]\nk=1\n", "\xE4", "k", "dflt"},
        {"bytes kept", "[M\0x]\nk=\xff\0\x01\n"s, "M\0x"s, "k", "\xff\0\x01"s},
        {"NUL is not a break", "[M]\nj=1\0k=2\n"s, "M", "k", "dflt"},
        {"byte-order mark before the header", "\xEF\xBB\xBF[M]\nk=1\n", "M", "k", "1"},
        {"byte-order mark before a key", "\xEF\xBB\xBF[M]\n\xEF\xBB\xBFk=1\n", "M", "k", "dflt"},
        {"half a byte-order mark", "\xEF\xBB[M]\nk=1\n", "M", "k", "dflt"},
        // Saved again by such an editor: every mark at the start is skipped.
        {"two byte-order marks", "\xEF\xBB\xBF\xEF\xBB\xBF[M]\nk=1\n", "M", "k", "1"},
        {"three byte-order marks", "\xEF\xBB\xBF\xEF\xBB\xBF\xEF\xBB\xBF[M]\nk=1\n", "M", "k", "1"},
        {"marks, then half a mark", "\xEF\xBB\xBF\xEF\xBB[M]\nk=1\n", "M", "k", "dflt"},
        {"double quotes dropped", "[M]\nk=\"42\"\n", "M", "k", "42"},
        {"quotes after the trim, blanks inside kept", "[M]\nk = \" a b \"\t\n", "M", "k", " a b "},
        {"one pair of quotes only", "[M]\nk=\"\"x\"\"\n", "M", "k", "\"x\""},
        {"empty quotes", "[M]\nk=\"\"\n", "M", "k", ""},
        {"lone quote kept", "[M]\nk=\"\n", "M", "k", "\""},
        {"quote on one side kept", "[M]\nk=\"42\n", "M", "k", "\"42"},
        {"quotes inside kept", "[M]\nk=a \"b\" c\n", "M", "k", "a \"b\" c"},
        {"single quotes kept", "[M]\nk='42'\n", "M", "k", "'42'"},
        {"quotes behind a byte-order mark", "\xEF\xBB\xBF[M]\nk=\"7\"\n", "M", "k", "7"},
    };
    // A size of 1000 is longer than any value in the table, so no result here is cut.
    for (const LookupCase &c : cases)
        EXPECT_EQ(ProfileLookup(c.text, c.section, c.key, "dflt", 1000), c.expected) << c.name;
}

// The size counts a terminating NUL as the Windows call of the same purpose does, so size 4 leaves
// room for three characters. Found values and the default are cut alike.
TEST(ProfileLookup, CutsToSizeMinusOne)
{
    const std::string text = "[M]\nk=abcdef\n";
    EXPECT_EQ(ProfileLookup(text, "M", "k", "dflt", 4), "abc");
    EXPECT_EQ(ProfileLookup(text, "M", "k", "dflt", 7), "abcdef");
    EXPECT_EQ(ProfileLookup(text, "M", "k", "dflt", 1), "");
    // Size 0 must be handled before one is subtracted: an unsigned 0 - 1 would wrap round and cut
    // nothing.
    EXPECT_EQ(ProfileLookup(text, "M", "k", "dflt", 0), "");
    EXPECT_EQ(ProfileLookup(text, "M", "missing", "dflt", 3), "df");
    EXPECT_EQ(ProfileLookup(text, "M", "missing", "dflt", 0), "");
    // The quotes go first: the cut counts what is left.
    EXPECT_EQ(ProfileLookup("[M]\nk=\"abcdef\"\n", "M", "k", "dflt", 4), "abc");
    // The default is not a value of the file.
    EXPECT_EQ(ProfileLookup(text, "M", "missing", "\"d\"", 10), "\"d\"");

    // A 100 000-byte line, in front of the key and as its value.
    const std::string huge(100000, 'x');
    // The long line has a '=' and so is a key of its own, 100000 characters long. Finding j shows
    // that the scan gets past both long lines and that the cut applies to the result, not to the
    // text being searched.
    const std::string big = "[M]\n" + huge + "=1\nk=" + huge + "\nj=2\n";
    EXPECT_EQ(ProfileLookup(big, "M", "k", "dflt", 1000), std::string(999, 'x'));
    EXPECT_EQ(ProfileLookup(big, "M", "j", "dflt", 1000), "2");
    EXPECT_EQ(ProfileLookup("", "M", "k", huge, 1000), std::string(999, 'x'));
}

struct UpdateCase
{
    const char *name;
    std::string text;
    std::string section;
    std::string key;
    std::string value;
    // The whole text after the update, so that a stray change anywhere in it fails the case.
    std::string expected;
};

// An update edits the line a lookup would have read. If there is none, the key goes after the last
// key of the first matching section, ahead of blank lines and comments that follow it, or right
// under a bare header. If the section is missing too, it is added at the end of the text.
TEST(ProfileUpdate, ChangesOnlyWhatItMust)
{
    // New lines use the first break found in the text, LF when there is none: a text that begins
    // with LF and ends with CRLF gets LF. A new section is set off by a blank line unless the last
    // line is already blank or the text is empty apart from a byte-order mark. In the case "lone
    // CR at the end" two LFs are added: the first joins the CR into one CRLF break, and the second
    // makes the blank line.
    const std::vector<UpdateCase> cases = {
        {"replace keeps spelling and CRLF", "[Main]\r\nSPEED = 5 \r\nx=1\r\n", "main", "speed", "7",
         "[Main]\r\nSPEED = 7\r\nx=1\r\n"},
        {"replace first duplicate only", "[A]\nk=1\nk=2\n[a]\nk=3\n", "a", "K", "9",
         "[A]\nk=9\nk=2\n[a]\nk=3\n"},
        {"replace empty value", "[A]\nk=\n", "A", "k", "v", "[A]\nk=v\n"},
        {"replace on last line adds a break", "[A]\nk=1", "A", "k", "2", "[A]\nk=2\n"},
        {"replace with empty", "[A]\nk=1\n", "A", "k", "", "[A]\nk=\n"},
        {"insert after last key", "[A]\nx=1\n\n[B]\ny=2\n", "A", "k", "v",
         "[A]\nx=1\nk=v\n\n[B]\ny=2\n"},
        {"insert under a bare header", "[A]\n[B]\n", "A", "k", "v", "[A]\nk=v\n[B]\n"},
        {"insert before a trailing comment", "[A]\nx=1\n; about B\n[B]\n", "A", "k", "v",
         "[A]\nx=1\nk=v\n; about B\n[B]\n"},
        {"insert at end without break", "[A]\nx=1", "A", "k", "v", "[A]\nx=1\nk=v\n"},
        {"insert in CRLF file", "[A]\r\nx=1\r\n", "A", "k", "v", "[A]\r\nx=1\r\nk=v\r\n"},
        {"insert ignores key before sections", "k=1\n[A]\n", "A", "k", "2", "k=1\n[A]\nk=2\n"},
        {"insert ignores later duplicate section", "[A]\n[B]\n[A]\nk=1\n", "A", "k", "2",
         "[A]\nk=2\n[B]\n[A]\nk=1\n"},
        {"new file", "", "S", "k", "v", "[S]\nk=v\n"},
        {"new section after a blank line", "a=1\n", "S", "k", "v", "a=1\n\n[S]\nk=v\n"},
        {"new section, no final break", "a=1", "S", "k", "v", "a=1\n\n[S]\nk=v\n"},
        {"new section, blank line there", "a=1\n \n", "S", "k", "v", "a=1\n \n[S]\nk=v\n"},
        {"new section in CRLF file", "[A]\r\nx=1\r\n", "S", "k", "v",
         "[A]\r\nx=1\r\n\r\n[S]\r\nk=v\r\n"},
        {"style from the first break", "[A]\nx=1\r\n", "S", "k", "v", "[A]\nx=1\r\n\n[S]\nk=v\n"},
        {"lone CR at the end", "a=1\r", "S", "k", "v", "a=1\r\n\n[S]\nk=v\n"},
        {"byte-order mark kept, section found", "\xEF\xBB\xBF[A]\r\nk=1\r\n", "a", "K", "2",
         "\xEF\xBB\xBF[A]\r\nk=2\r\n"},
        {"byte-order mark kept, key added", "\xEF\xBB\xBF[A]\n", "A", "k", "v",
         "\xEF\xBB\xBF[A]\nk=v\n"},
        {"byte-order mark alone", "\xEF\xBB\xBF", "S", "k", "v", "\xEF\xBB\xBF[S]\nk=v\n"},
        {"two byte-order marks kept, key found", "\xEF\xBB\xBF\xEF\xBB\xBF[A]\nk=1\nj=2\n", "A",
         "k", "3", "\xEF\xBB\xBF\xEF\xBB\xBF[A]\nk=3\nj=2\n"},
    };
    for (const UpdateCase &c : cases) {
        const std::string updated = ProfileUpdate(c.text, c.section, c.key, c.value);
        EXPECT_EQ(updated, c.expected) << c.name;
        // Reading the value back catches a key put where the lookup does not search, such as in a
        // later duplicate section. For the empty value the result must be "" and not the default.
        EXPECT_EQ(ProfileLookup(updated, c.section, c.key, "dflt", 1000), c.value) << c.name;
    }
}

TEST(ProfileUpdate, LeavesEveryOtherByteAlone)
{
    // Binary bytes, odd spacing, comments, junk and mixed breaks around the one key.
    const std::string before = "\xef\xbb\xbf; top\r\n[ Main ]\r\n  Junk line\r\n\tA = \0\xff\r"s;
    // The Speed in [Other] is a decoy: the update must stop at the section's end.
    const std::string after = "\r\n;c=1\n\n[Other]\nSpeed=1\r\n\x01\x02=\x7f\r\n"s;
    const std::string text = before + "sPeed\t=\t 12 \t" + after;
    // The new value replaces everything from the first character of the old one to the break, so
    // the blanks after 12 go while the tab and blank before it stay.
    EXPECT_EQ(ProfileUpdate(text, "MAIN", "speed", "3"), before + "sPeed\t=\t 3" + after);
    EXPECT_EQ(ProfileLookup(ProfileUpdate(text, "main", "a", "z"), "Main", "A", "", 1000), "z");
    // Here the old value is the two bytes NUL and 0xff, and the line ends in a lone CR, which must
    // stay a lone CR.
    EXPECT_EQ(ProfileUpdate(text, "main", "a", "z"),
              "\xef\xbb\xbf; top\r\n[ Main ]\r\n  Junk line\r\n\tA = z\r"s + "sPeed\t=\t 12 \t" +
                  after);
}

class ProfileFile : public ::testing::Test
{
protected:
    static void WriteText(const std::string &path, const std::string &text)
    {
        // Binary mode writes the bytes as given. The stream is a temporary, so the file is flushed
        // and closed when the statement ends and the next call sees the full text.
        std::ofstream(path, std::ios::binary) << text;
    }
    static std::string ReadText(const std::string &path)
    {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    // Gives the permission bits with set-id and sticky bits. It uses stat, which follows links, so
    // for a link this is the mode of its target. A failed stat is reported and gives 0.
    static unsigned ModeOf(const std::string &path)
    {
        struct stat st = {};
        EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
        return st.st_mode & 07777;
    }
    // Lists the names in a folder, dot files included, so lock files and temporaries show up. They
    // are sorted because a directory iterator promises no order.
    std::vector<std::string> Entries(const std::string &where) const
    {
        std::vector<std::string> names;
        for (const auto &entry : std::filesystem::directory_iterator(where))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    // Must be declared before dir_, whose initializer reads its path: members are initialized in
    // the order of declaration.
    test::ScratchFolder scratch_{"amorella-profile"};
    const std::string dir_ = scratch_.path();
};

TEST_F(ProfileFile, CreatesFoldersAndFileAndReadsBack)
{
    // Folders missing above the file's own one are made too.
    const std::string parent = dir_ + "/new";
    const std::string sub = parent + "/amorella";
    const std::string path = sub + "/amorella.ini";
    EXPECT_EQ(GetPrivateProfileString("Main", "Speed", "dflt", 1000, path), "dflt");

    // Under this umask a plain open with 0600 would give 0600 & ~0277 = 0400, and mkdir with 0700
    // would give 0500, a folder in which its owner can create nothing. The modes expected below
    // therefore cannot come from the creation calls alone.
    const mode_t old = ::umask(0277); // the file must still come out 0600
    // The result is kept and asserted after the umask is restored, since a failed ASSERT returns
    // at once and would leave the umask set for later tests.
    const bool written = WritePrivateProfileString("Main", "Speed", "5", path);
    ::umask(old);
    ASSERT_TRUE(written);
    EXPECT_EQ(ModeOf(parent), 0700u);
    EXPECT_EQ(ModeOf(sub), 0700u);
    EXPECT_EQ(ModeOf(path), 0600u);
    EXPECT_EQ(ReadText(path), "[Main]\nSpeed=5\n");
    EXPECT_EQ(GetPrivateProfileString("MAIN", "speed", "dflt", 1000, path), "5");
    EXPECT_EQ(GetPrivateProfileString("Main", "Speed", "dflt", 1, path), "");

    ASSERT_TRUE(WritePrivateProfileString("Main", "Speed", "6", path));
    ASSERT_TRUE(WritePrivateProfileString("Other", "Key", "x", path));
    EXPECT_EQ(ReadText(path), "[Main]\nSpeed=6\n\n[Other]\nKey=x\n");
    // No temporary left; the lock file stays, so that every writer locks the same file.
    EXPECT_EQ(Entries(sub), (std::vector<std::string>{".amorella.ini.lock", "amorella.ini"}));
    // The lock file was made by the first write, under the strict umask, and must still be one
    // that later writers can open.
    EXPECT_EQ(ModeOf(sub + "/.amorella.ini.lock"), 0600u);

    // A plain file where a folder should be.
    WriteText(dir_ + "/file", "x");
    // The folder "sub" cannot be made below a plain file, so the write must fail and report it.
    EXPECT_FALSE(WritePrivateProfileString("Main", "k", "v", dir_ + "/file/sub/a.ini"));
}

TEST_F(ProfileFile, WritesSeveralKeysInOneReplace)
{
    const std::string path = dir_ + "/a.ini";
    WriteText(path, "; top\r\n[main]\r\nSPEED = 1\r\nx=1\r\n[Other]\r\nmode=5\r\n");
    // The result is as if the entries were applied in turn: "Mode" adds the line Mode=0, then
    // "mode" finds that line and changes its value to 1, keeping the first spelling.
    ASSERT_TRUE(WritePrivateProfileStrings(
        "MAIN", {{"speed", "2"}, {"Mode", "0"}, {"Password", "AB"}, {"mode", "1"}}, path));
    // Replaced in place, added after the section's last key, a later duplicate wins, and
    // the other section's key of the same name is left alone.
    EXPECT_EQ(ReadText(path), "; top\r\n[main]\r\nSPEED = 2\r\nx=1\r\nMode=1\r\nPassword=AB\r\n"
                              "[Other]\r\nmode=5\r\n");
    EXPECT_EQ(ModeOf(path), 0600u);

    ASSERT_TRUE(WritePrivateProfileStrings("New", {{"a", "1"}, {"b", "2"}}, dir_ + "/b.ini"));
    EXPECT_EQ(ReadText(dir_ + "/b.ini"), "[New]\na=1\nb=2\n");
    // An empty list is a success that changes nothing; the section's text stays as it was.
    ASSERT_TRUE(WritePrivateProfileStrings("New", {}, dir_ + "/b.ini"));
    EXPECT_EQ(ReadText(dir_ + "/b.ini"), "[New]\na=1\nb=2\n");
}

TEST_F(ProfileFile, StaleTemporariesOfOursGoAtTheNextWrite)
{
    // What a writer killed before its rename leaves, and names that only look like it.
    const std::string path = dir_ + "/a.ini";
    WriteText(path, "[Main]\nk=1\n");
    // A temporary's name is a dot, the file's name, three fields and ".tmp"; the last field may
    // hold hex digits, as 1b3f does.
    const std::vector<std::string> ours = {".a.ini.4242.1.1b3f.tmp", ".a.ini.7.12.0.tmp"};
    // Each name breaks the pattern in one place or more: a field that is no number, two fields
    // instead of three, an added ending, G as a hex digit, another file's name, no leading dot, or
    // a different case. Removing one of these would delete a file that is not the writer's own.
    const std::vector<std::string> kept = {
        ".a.ini.x.1.1.tmp", ".a.ini.1.2.tmp",  ".a.ini.1.2.3.tmp.bak", ".a.ini.1.2.3G.tmp",
        ".b.ini.1.2.3.tmp", "a.ini.1.2.3.tmp", ".A.INI.1.2.3.tmp",     "a.tmp"};
    for (const std::string &name : ours)
        WriteText(dir_ + "/" + name, "[Main]\nk=half");
    for (const std::string &name : kept)
        WriteText(dir_ + "/" + name, "someone else's");
    // Only files are removed.
    ASSERT_EQ(::mkdir((dir_ + "/.a.ini.1.1.1.tmp").c_str(), 0700), 0);

    ASSERT_TRUE(WritePrivateProfileString("Main", "k", "2", path));
    std::vector<std::string> expected = kept;
    // The folder with a matching name survives, and the write adds its lock file. The list is
    // sorted again because Entries returns sorted names.
    expected.insert(expected.end(), {".a.ini.1.1.1.tmp", ".a.ini.lock", "a.ini"});
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Entries(dir_), expected);
    EXPECT_EQ(ReadText(path), "[Main]\nk=2\n");
    for (const std::string &name : kept)
        EXPECT_EQ(ReadText(dir_ + "/" + name), "someone else's") << name;
}

TEST_F(ProfileFile, RewritesAnExistingFileAsPrivate)
{
    const std::string path = dir_ + "/a.ini";
    const std::string text = "; mine\r\n[Main]\r\nSpeed = 1\r\n\0\xff\r\n"s;
    WriteText(path, text);
    // Set explicitly, so that the starting mode does not depend on the umask of the test run.
    ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
    ASSERT_TRUE(WritePrivateProfileString("main", "SPEED", "2", path));
    EXPECT_EQ(ReadText(path), "; mine\r\n[Main]\r\nSpeed = 2\r\n\0\xff\r\n"s);
    EXPECT_EQ(ModeOf(path), 0600u);
}

TEST_F(ProfileFile, ThingsThatAreNotReadableFilesGiveTheDefault)
{
    const std::string folder = dir_ + "/folder.ini";
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    EXPECT_EQ(GetPrivateProfileString("Main", "k", "dflt", 1000, folder), "dflt");
    // A write has to keep the rest of the file, so what cannot be read as a file must not be
    // replaced either.
    EXPECT_FALSE(WritePrivateProfileString("Main", "k", "v", folder));

    // Opening a FIFO for reading would wait for a writer forever.
    const std::string fifo = dir_ + "/fifo.ini";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(GetPrivateProfileString("Main", "k", "dflt", 1000, fifo), "dflt");
    EXPECT_FALSE(WritePrivateProfileString("Main", "k", "v", fifo));

    // Too big to be settings: not read, and so not rewritten either.
    const std::string big = dir_ + "/big.ini";
    WriteText(big, "[Main]\nk=1\n");
    // Extends the file to 17 MiB with zero bytes. The valid k=1 is still at its start, so getting
    // the default below shows that the size is what makes the file unread.
    ASSERT_EQ(::truncate(big.c_str(), 17 << 20), 0);
    EXPECT_EQ(GetPrivateProfileString("Main", "k", "dflt", 1000, big), "dflt");
    EXPECT_FALSE(WritePrivateProfileString("Main", "k", "v", big));
    EXPECT_EQ(std::filesystem::file_size(big), 17u << 20);

    EXPECT_EQ(GetPrivateProfileString("Main", "k", "dflt", 1000, dir_ + "/none/x.ini"), "dflt");
}

TEST_F(ProfileFile, ByteOrderMarkIsReadPastAndKept)
{
    // As a Windows editor saves the file: the stored value counts, OK adds no second section.
    const std::string path = dir_ + "/CONTROL.INI";
    WriteText(path, "\xEF\xBB\xBF[Screen Saver.Quillmere]\r\nAmorella.Speed=7\r\n");
    EXPECT_EQ(GetPrivateProfileString("Screen Saver.Quillmere", "Amorella.Speed", "5", 1000, path),
              "7");
    // Speed is changed in place and Mode, which is new, goes below it with the file's CRLF. Were
    // the mark taken as part of the header line, the section would not be found and a second one
    // would be added.
    ASSERT_TRUE(WritePrivateProfileStrings(
        "Screen Saver.Quillmere", {{"Amorella.Speed", "9"}, {"Amorella.Mode", "0"}}, path));
    EXPECT_EQ(ReadText(path),
              "\xEF\xBB\xBF[Screen Saver.Quillmere]\r\nAmorella.Speed=9\r\nAmorella.Mode=0\r\n");
}

struct LinkCase
{
    const char *name;
    // Made in the scratch folder before the write, which goes to "a/CONTROL.INI".
    std::vector<std::pair<std::string, std::string>> links; // link -> what it points to
    std::string file;                                       // the file at the end, "" for none
    unsigned mode;                                          // of that file
    // What the write must return; when false, the file named above must keep both its text and its
    // mode.
    bool written;
};

// Writes go to the file a link leads to and keep the link; a read-only file is kept.
TEST_F(ProfileFile, WritesThroughLinksAndKeepsReadOnlyFiles)
{
    const std::string before = "[Main]\nk=1\n";
    // A leading '@' in a target stands for the scratch folder, whose path is known only at run
    // time. Other targets are relative to the folder of the link that holds them: "../b/real.ini"
    // in a/ leads to b/real.ini, and "real.ini" in b/hop.ini does too. The read-only cases need a
    // check of their own in the writer, because replacing a file by rename asks for write
    // permission on the folder and not on the file.
    const std::vector<LinkCase> cases = {
        {"plain file", {}, "a/CONTROL.INI", 0644, true},
        {"read-only file", {}, "a/CONTROL.INI", 0400, false},
        {"read-only for all", {}, "a/CONTROL.INI", 0444, false},
        {"absolute link", {{"a/CONTROL.INI", "@/b/real.ini"}}, "b/real.ini", 0600, true},
        {"relative link", {{"a/CONTROL.INI", "../b/real.ini"}}, "b/real.ini", 0600, true},
        {"chain of links",
         {{"a/CONTROL.INI", "../b/hop.ini"}, {"b/hop.ini", "real.ini"}},
         "b/real.ini",
         0600,
         true},
        {"link to nothing yet", {{"a/CONTROL.INI", "../b/real.ini"}}, "", 0, true},
        {"link to a read-only file",
         {{"a/CONTROL.INI", "../b/real.ini"}},
         "b/real.ini",
         0444,
         false},
        {"link loop", {{"a/CONTROL.INI", "x.ini"}, {"a/x.ini", "CONTROL.INI"}}, "", 0, false},
    };
    for (const LinkCase &c : cases) {
        // Each case gets a folder of its own, as links and read-only files from the case before
        // would get in its way.
        const test::ScratchFolder scratch("amorella-links");
        const std::string root = scratch.path();
        ASSERT_EQ(::mkdir((root + "/a").c_str(), 0700), 0);
        ASSERT_EQ(::mkdir((root + "/b").c_str(), 0700), 0);
        if (!c.file.empty()) {
            WriteText(root + "/" + c.file, before);
            // The mode is set after the text is written, because a file that is already 0444 could
            // not be opened for writing by an ordinary user.
            ASSERT_EQ(::chmod((root + "/" + c.file).c_str(), c.mode), 0);
        }
        for (const auto &[link, target] : c.links) {
            // "@/b/real.ini" becomes the scratch path followed by "/b/real.ini".
            const std::string to = target.starts_with('@') ? root + target.substr(1) : target;
            ASSERT_EQ(::symlink(to.c_str(), (root + "/" + link).c_str()), 0) << c.name;
        }
        const std::string path = root + "/a/CONTROL.INI";
        EXPECT_EQ(WritePrivateProfileString("Main", "k", "2", path), c.written) << c.name;

        for (const auto &[link, target] : c.links) {
            struct stat st = {};
            // lstat looks at the link itself. A writer that renamed its temporary onto the link's
            // path would leave a plain file here, while the text read through that path would
            // still look right.
            EXPECT_TRUE(::lstat((root + "/" + link).c_str(), &st) == 0 && S_ISLNK(st.st_mode))
                << c.name << ": " << link << " is no longer a link";
        }
        // With "link to nothing yet" no file exists beforehand, and the write must create the
        // link's target, b/real.ini. The link loop also gets this name, but neither branch below
        // uses it.
        const std::string end = c.file.empty() ? "b/real.ini" : c.file;
        if (c.written) {
            EXPECT_EQ(ReadText(root + "/" + end), "[Main]\nk=2\n") << c.name;
            EXPECT_EQ(GetPrivateProfileString("Main", "k", "dflt", 1000, path), "2") << c.name;
            // A successful write leaves 0600 whatever the mode was before: the plain file starts
            // as 0644.
            EXPECT_EQ(ModeOf(root + "/" + end), 0600u) << c.name;
        } else if (!c.file.empty()) {
            EXPECT_EQ(ReadText(root + "/" + end), before) << c.name;
            EXPECT_EQ(ModeOf(root + "/" + end), c.mode) << c.name;
        }
        // Nothing is left beside the file but its lock.
        for (const char *folder : {"/a", "/b"})
            for (const std::string &name : Entries(root + folder))
                EXPECT_FALSE(name.ends_with(".tmp")) << c.name << ": " << name;
    }
}

// If a file that cannot be opened were treated like a missing one, the write would start from
// empty text and replace all the stored settings with the single new key.
TEST_F(ProfileFile, UnreadableFileIsNeitherReadNorReplaced)
{
    if (test::IgnoresFileModes())
        GTEST_SKIP() << "root reads a file whatever its mode (unit_as_user runs it)";
    const std::string path = dir_ + "/a.ini";
    WriteText(path, "[Main]\nk=1\n");
    ASSERT_EQ(::chmod(path.c_str(), 0), 0);
    EXPECT_EQ(GetPrivateProfileString("Main", "k", "dflt", 1000, path), "dflt");
    EXPECT_FALSE(WritePrivateProfileString("Main", "k", "2", path));
    // Readable again, so that ReadText can check the old text.
    ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
    EXPECT_EQ(ReadText(path), "[Main]\nk=1\n");
    // The lock file is there although the write failed, but no temporary is.
    EXPECT_EQ(Entries(dir_), (std::vector<std::string>{".a.ini.lock", "a.ini"}));
}

TEST_F(ProfileFile, ReadOnlyFolderFailsAndKeepsTheFile)
{
    if (test::IgnoresFileModes())
        GTEST_SKIP() << "root writes into any folder (unit_as_user runs it)";
    const std::string path = dir_ + "/a.ini";
    WriteText(path, "[Main]\nk=1\n");
    // With 0500 the owner can list and enter the folder but create nothing in it: no lock file, no
    // temporary and no subfolder. The three writes below cover an existing file, a new file and a
    // new file in a missing folder.
    ASSERT_EQ(::chmod(dir_.c_str(), 0500), 0);
    EXPECT_FALSE(WritePrivateProfileString("Main", "k", "2", path));
    EXPECT_FALSE(WritePrivateProfileString("Main", "k", "2", dir_ + "/new.ini"));
    EXPECT_FALSE(WritePrivateProfileString("Main", "k", "2", dir_ + "/sub/new.ini"));
    // Write permission is given back because removing the folder's contents needs it.
    ASSERT_EQ(::chmod(dir_.c_str(), 0700), 0);
    EXPECT_EQ(ReadText(path), "[Main]\nk=1\n");
    EXPECT_EQ(Entries(dir_), std::vector<std::string>{"a.ini"});
}

} // namespace
