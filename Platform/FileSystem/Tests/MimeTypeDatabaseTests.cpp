#include "Platform/FileSystem/MimeTypeDatabase.hpp"

#include "Platform/FileSystem/Tests/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <fnmatch.h>

#include <string>
#include <vector>

using namespace Platform;
using namespace Platform::Testing;

// Proves names resolve against the system's shared-mime-info data the way file managers see them: suffixes
// in any case, the longest suffix, literal names, case-sensitive patterns and other globs; unknown names
// fall back to text/plain.
TEST(MimeTypeDatabaseTests, ResolvesNamesFromSystemGlobs)
{
    auto const& database = MimeTypeDatabase::shared();
    if (database.patternCount() == 0) {
        GTEST_SKIP() << "shared-mime-info is not installed";
    }
    EXPECT_EQ(database.mimeType("a.txt"), "text/plain");
    EXPECT_EQ(database.mimeType("PHOTO.JPG"), "image/jpeg");
    EXPECT_EQ(database.mimeType("Bericht.pdf"), "application/pdf");
    EXPECT_EQ(database.mimeType("backup.tar.gz"), "application/x-compressed-tar");
    EXPECT_EQ(database.mimeType("notes.gz"), "application/gzip");
    EXPECT_EQ(database.mimeType("Makefile"), "text/x-makefile");
    EXPECT_EQ(database.mimeType("main.C"), "text/x-c++src");
    EXPECT_EQ(database.mimeType("main.c"), "text/x-csrc");
    EXPECT_EQ(database.mimeType("libfoo.so.1"), "application/x-sharedlib");
    EXPECT_FALSE(database.lookup("unknown.zzqx").has_value());
    EXPECT_EQ(database.mimeType("unknown.zzqx"), "text/plain");
    EXPECT_EQ(database.mimeType("no-extension"), "text/plain");
    EXPECT_EQ(database.mimeType(""), "text/plain");
    // Names at and beyond the longest a file system allows are matched alike; globs see the whole name.
    EXPECT_EQ(database.mimeType(std::string(251, 'A') + ".PDF"), "application/pdf");
    EXPECT_EQ(database.mimeType(std::string(300, 'a') + ".pdf"), "application/pdf");
    EXPECT_EQ(database.mimeType(std::string(300, 'a') + ".so.1"), "application/x-sharedlib");
    EXPECT_EQ(database.mimeType(std::string(251, 'a') + ".so.1"), "application/x-sharedlib");
}

// Proves the ranking rules on data of our own: higher weight beats a longer pattern, a longer pattern beats
// a shorter one, literals win outright, "cs" patterns only match their own case, malformed lines and
// missing files are skipped.
TEST(MimeTypeDatabaseTests, RanksMatchesByWeightLengthAndCase)
{
    TemporaryDirectory root;
    writeFile(root / "globs2",
              "# comment\n"
              "50:test/long:*.data.oo\n"
              "80:test/heavy:*.oo\n"
              "50:test/short:*.a\n"
              "50:test/longer:*.b.a\n"
              "50:test/literal:special.b.a\n"
              "50:test/upper:*.Q:cs\n"
              "40:test/glob:file[0-9].*\n"
              "50:__NOGLOBS__:*.zz\n"
              "garbage line\n"
              "x:test/bad-weight:*.bad\n");
    auto database = MimeTypeDatabase::load({root / "missing", root / "globs2"});
    ASSERT_TRUE(database.has_value());

    EXPECT_EQ(database->lookup("x.data.oo"), "test/heavy");
    EXPECT_EQ(database->lookup("x.b.a"), "test/longer");
    EXPECT_EQ(database->lookup("X.B.A"), "test/longer");
    EXPECT_EQ(database->lookup("special.b.a"), "test/literal");
    EXPECT_EQ(database->lookup("x.Q"), "test/upper");
    EXPECT_FALSE(database->lookup("x.q").has_value());
    EXPECT_EQ(database->lookup("file7.bin"), "test/glob");
    EXPECT_FALSE(database->lookup("x.zz").has_value());
    EXPECT_FALSE(database->lookup("x.bad").has_value());
    EXPECT_EQ(database->patternCount(), 7u);
}

// Suffixes need not start with a dot, and one may start with a capital in
// either case rule; the longest suffix may be matched anywhere a name allows.
TEST(MimeTypeDatabaseTests, FindsSuffixesThatStartWithAnyCharacter)
{
    TemporaryDirectory root;
    writeFile(root / "globs2",
              "50:test/backup:*~\n"
              "50:test/revision:*,v\n"
              "50:test/automake:*Makefile.AM\n"
              "50:test/rake:*Rakefile:cs\n"
              "50:test/short:*.a\n");
    auto database = MimeTypeDatabase::load({root / "globs2"});
    ASSERT_TRUE(database.has_value());

    EXPECT_EQ(database->lookup("notes.txt~"), "test/backup");
    EXPECT_EQ(database->lookup("main.c,v"), "test/revision");
    EXPECT_EQ(database->lookup("GNUmakefile.am"), "test/automake");
    EXPECT_EQ(database->lookup("makefile.am"), "test/automake");
    EXPECT_EQ(database->lookup("myRakefile"), "test/rake");
    EXPECT_FALSE(database->lookup("myrakefile").has_value());
    EXPECT_EQ(database->lookup(std::string(300, 'x') + ".a"), "test/short");
    EXPECT_FALSE(database->lookup("Makefile.amx").has_value());
}

// Proves that the look at a pattern's fixed texts and least length before the matcher rules out only
// names the pattern cannot match: every name at the edge of a prefix, a suffix, a run between wildcards
// or the least length is matched as the matcher alone would, as are patterns the look does not follow.
TEST(MimeTypeDatabaseTests, GlobsMatchAtTheEdgesOfTheirFixedTexts)
{
    TemporaryDirectory root;
    writeFile(root / "globs2",
              "50:test/readme:readme*\n"
              "50:test/lib:*.so.[0-9]*\n"
              "50:test/vdr:[0-9][0-9][0-9].vdr\n"
              "50:test/man:*.[1-9]\n"
              "50:test/mid:ab?cd*ef\n"
              "50:test/class:x[[a]*\n"
              "50:test/escaped:q\\*z*\n"
              "50:test/negated:n[!a]m*\n"
              "50:test/bracket:k[]]*\n"
              "50:test/open:o[pen*\n");
    auto database = MimeTypeDatabase::load({root / "globs2"});
    ASSERT_TRUE(database.has_value());
    auto typeOf = [&](std::string_view name) { return database->lookup(name).value_or("-"); };

    EXPECT_EQ(typeOf("readme"), "test/readme");
    EXPECT_EQ(typeOf("README.md"), "test/readme");
    EXPECT_EQ(typeOf("readm"), "-");
    EXPECT_EQ(typeOf("xreadme"), "-");
    EXPECT_EQ(typeOf("libx.so.1"), "test/lib");
    EXPECT_EQ(typeOf(".so.1"), "test/lib");
    EXPECT_EQ(typeOf(".so.12a"), "test/lib");
    EXPECT_EQ(typeOf(".so."), "-");
    EXPECT_EQ(typeOf("libx.so1"), "-");
    EXPECT_EQ(typeOf("123.vdr"), "test/vdr");
    EXPECT_EQ(typeOf("12.vdr"), "-");
    EXPECT_EQ(typeOf("123.vd"), "-");
    EXPECT_EQ(typeOf("x.1"), "test/man");
    EXPECT_EQ(typeOf(".9"), "test/man");
    EXPECT_EQ(typeOf("x.0"), "-");
    EXPECT_EQ(typeOf("ab-cdef"), "test/mid");
    EXPECT_EQ(typeOf("ab-cdxxef"), "test/mid");
    EXPECT_EQ(typeOf("abcdef"), "-");
    EXPECT_EQ(typeOf("ab-cdf"), "-");
    EXPECT_EQ(typeOf("x["), "test/class");
    EXPECT_EQ(typeOf("xay"), "test/class");
    EXPECT_EQ(typeOf("xy"), "-");
    EXPECT_EQ(typeOf("q*z"), "test/escaped");
    EXPECT_EQ(typeOf("q*zz"), "test/escaped");
    EXPECT_EQ(typeOf("qxz"), "-");
    EXPECT_EQ(typeOf("nbm"), "test/negated");
    EXPECT_EQ(typeOf("nam"), "-");
    EXPECT_EQ(typeOf("k]"), "test/bracket");
    EXPECT_EQ(typeOf("k]x"), "test/bracket");
    EXPECT_EQ(typeOf("kx"), "-");
    EXPECT_EQ(typeOf("o[pen"), "test/open");
    EXPECT_EQ(typeOf("o[penx"), "test/open");
    EXPECT_EQ(typeOf("open"), "-");
    // The database's own text for a name is the one its copying lookup answers.
    ASSERT_NE(database->find("README"), nullptr);
    EXPECT_EQ(*database->find("README"), "test/readme");
    EXPECT_EQ(database->find("README"), database->find("readme.txt"));
    EXPECT_EQ(database->find("nothing"), nullptr);
}

// Proves that what a pattern's closing bracket says of a name's last character rules out only names the
// matcher rejects too: for patterns ending in brackets the look follows and ones it leaves alone, every
// name of a few characters (letters of either case, digits, punctuation, bytes beyond ASCII) is matched as
// the matcher alone matches it.
TEST(MimeTypeDatabaseTests, ClosingBracketsRuleOutOnlyWhatTheMatcherRejects)
{
    const std::vector<std::string> patterns {"*.[1-9]", "*.[0-0]", "*[a7-8Z]", "x[135]", "*.[!1-9]", "*.[a-c]",
                                             "*.[1-]", "*[]1]", "*.[9-1]", "*.[[1]", "*.anim[1-9j]"};
    const std::vector<std::string> endings {"0", "1", "5", "9", "a", "b", "j", "z", "A", "Z", "7", "8", ".", "-", "]",
                                            "!", "\xc2\xb2", "\xff", "x", "anim3", "animj", "animk"};
    for (std::size_t index = 0; index < patterns.size(); ++index) {
        TemporaryDirectory root;
        // Case-sensitive, so that the matcher is asked with the name as it is.
        writeFile(root / "globs2", "50:test/t:" + patterns[index] + ":cs\n");
        auto database = MimeTypeDatabase::load({root / "globs2"});
        ASSERT_TRUE(database.has_value());
        for (std::string_view start : {"", "x", "x.", "f."}) {
            for (const auto& ending : endings) {
                const auto name = std::string(start) + ending;
                const bool matched = ::fnmatch(patterns[index].c_str(), name.c_str(), 0) == 0;
                EXPECT_EQ(database->lookup(name).has_value(), matched) << patterns[index] << " " << name;
            }
        }
    }
}
