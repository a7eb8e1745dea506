/*
 * Answers which MIME type a file name has, from the glob lines of globs2 files. load parses each
 * line, and add sorts its pattern into a kind. Whole names and "*suffix" patterns go into hash
 * tables, in exact-case and folded form. Every other pattern becomes a Glob that describe
 * annotates for a cheap prefilter. bestMatch asks the literal tables and stops on a hit; otherwise
 * it tries each possible suffix, then every glob that mayMatch lets through to fnmatch, keeping
 * the winner per better. find does this per name on the stack.
 */
#include "Platform/FileSystem/MimeTypeDatabase.hpp"

#include "Platform/Foundation/Log.hpp"
#include "Platform/Foundation/UserFolders.hpp"

#include <cerrno>
#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <fnmatch.h>
#include <fstream>
#include <tuple>

namespace Platform {

namespace {

// Folds only ASCII letters, byte for byte, so the folded text is always exactly as long as the
// original; bestMatch indexes name and folded at the same positions and relies on that.
std::string lowered(std::string_view text)
{
    std::string result(text);
    for (char& character : result) {
        if (character >= 'A' && character <= 'Z') {
            character = static_cast<char>(character - 'A' + 'a');
        }
    }
    return result;
}

// Splits at every colon and keeps empty fields: "50:text/x-c:*.c:cs" gives four fields, and "a::b"
// gives "a", "" and "b". The last field runs to the end because substr clamps its count.
std::vector<std::string_view> fields(std::string_view line)
{
    std::vector<std::string_view> result;
    std::size_t start = 0;
    while (true) {
        auto const colon = line.find(':', start);
        result.push_back(line.substr(start, colon - start));
        if (colon == std::string_view::npos) {
            return result;
        }
        start = colon + 1;
    }
}

bool hasWildcard(std::string_view text)
{
    return text.find_first_of("*?[") != std::string_view::npos;
}

// Takes the fallback when the variable is unset or empty, and keeps only absolute entries.
// "/usr/local/share:/usr/share" adds both, while "share::/opt" adds only "/opt". Running while
// start is at most the size takes the final field; a trailing colon's empty field is skipped.
void splitList(const char* value, const char* fallback, std::vector<std::string>& into)
{
    std::string_view list = (value != nullptr && value[0] != '\0') ? value : fallback;
    std::size_t start = 0;
    while (start <= list.size()) {
        auto end = list.find(':', start);
        if (end == std::string_view::npos) {
            end = list.size();
        }
        std::string_view const directory = list.substr(start, end - start);
        if (!directory.empty() && directory.front() == '/') {
            into.emplace_back(directory);
        }
        start = end + 1;
    }
}

}  // namespace

std::expected<MimeTypeDatabase, FileSystemError> MimeTypeDatabase::load(const std::vector<std::string>& paths)
{
    MimeTypeDatabase database;
    for (auto const& path : paths) {
        std::ifstream file(path);
        if (!file) {
            continue;
        }
        std::string line;
        while (std::getline(file, line)) {
            if (line.empty() || line.front() == '#') {
                continue;
            }
            auto const parts = fields(line);
            int weight = 0;
            // A line needs a weight, a type and a pattern. A weight field that does not begin with
            // a number drops just that line; the load goes on.
            if (parts.size() < 3 ||
                std::from_chars(parts[0].data(), parts[0].data() + parts[0].size(), weight).ec != std::errc{}) {
                continue;
            }
            // "__NOGLOBS__" only clears a less important directory's patterns.
            if (parts[2].empty() || parts[1] == "__NOGLOBS__") {
                continue;
            }
            bool const caseSensitive = parts.size() > 3 && parts[3].find("cs") != std::string_view::npos;
            database.add(weight, std::string(parts[1]), std::string(parts[2]), caseSensitive);
        }
        // A file that cannot be opened was skipped above, but a read error part way through fails
        // the whole load.
        if (file.bad()) {
            return std::unexpected(FileSystemError::fromErrno(EIO, path));
        }
    }
    return database;
}

const MimeTypeDatabase& MimeTypeDatabase::shared()
{
    // Initialized once, on the first call; concurrent first callers wait for it. The user's
    // directory comes first, so its lines get lower order numbers and win ties.
    static MimeTypeDatabase const database = [] {
        std::vector<std::string> directories;
        if (auto dataHome = baseDirectory(BaseDirectory::data); !dataHome.empty()) {
            directories.push_back(dataHome.string());
        }
        splitList(std::getenv("XDG_DATA_DIRS"), "/usr/local/share:/usr/share", directories);
        std::vector<std::string> paths;
        for (auto const& directory : directories) {
            paths.push_back(directory + "/mime/globs2");
        }
        auto loaded = load(paths);
        if (!loaded || loaded->patternCount() == 0) {
            Log::line("❗️ No MIME glob data found; every file is taken as text/plain");
            return MimeTypeDatabase{};
        }
        return std::move(*loaded);
    }();
    return database;
}

void MimeTypeDatabase::add(int weight, std::string mimeType, std::string pattern, bool caseSensitive)
{
    Match const match{weight, pattern.size(), caseSensitive, m_patternCount++, std::move(mimeType)};
    auto insert = [&match](Table& map, std::string key) {
        auto [position, inserted] = map.try_emplace(std::move(key), match);
        // order counts up across all files. On a duplicate key the table keeps whichever Match
        // ranks higher; the newcomer has the larger order, so on equal weight, length and case it
        // loses.
        if (!inserted && better(&position->second, match) == &match) {
            position->second = match;
        }
    };
    // "*.txt" is a suffix pattern. "*" alone, "*.[ch]" and "a*.txt" are not, and go to the glob
    // list.
    bool const isSuffix = pattern.size() > 1 && pattern.front() == '*' && !hasWildcard(std::string_view(pattern).substr(1));
    if (!hasWildcard(pattern)) {
        caseSensitive ? insert(m_literals, pattern) : insert(m_foldedLiterals, lowered(pattern));
    } else if (isSuffix) {
        auto suffix = caseSensitive ? pattern.substr(1) : lowered(pattern.substr(1));
        // A folded suffix is looked for in the folded name, whose first
        // character is the lowered one of the name's.
        m_suffixStarts.set(static_cast<unsigned char>(suffix.front()));
        // m_longestSuffix bounds how far back from the end of a name bestMatch starts trying
        // suffixes.
        m_longestSuffix = std::max(m_longestSuffix, suffix.size());
        caseSensitive ? insert(m_suffixes, std::move(suffix)) : insert(m_foldedSuffixes, std::move(suffix));
    } else {
        Glob glob;
        glob.pattern = caseSensitive ? pattern : lowered(pattern);
        glob.caseSensitive = caseSensitive;
        glob.match = match;
        describe(glob);
        m_globs.push_back(std::move(glob));
    }
}

void MimeTypeDatabase::describe(Glob& glob)
{
    std::string_view const pattern = glob.pattern;
    // An escape, or a bracket this reading cannot follow, is left to the
    // matcher alone: nothing is known of the names it matches.
    if (pattern.find('\\') != std::string_view::npos) {
        return;
    }
    // Collects the plain runs between wildcards and a least length: each plain character, "?" or
    // bracket counts one, and "*" counts none. For "*.[1-9]" this gives runs "", "." and "",
    // length 2, inner run ".", and last characters 1 to 9.
    std::vector<std::string_view> runs;
    std::size_t length = 0;
    std::size_t runStart = 0;
    std::size_t index = 0;
    auto endRun = [&](std::size_t end) {
        runs.push_back(pattern.substr(runStart, end - runStart));
        length += end - runStart;
    };
    while (index < pattern.size()) {
        char const character = pattern[index];
        if (character == '*' || character == '?') {
            endRun(index);
            length += character == '?' ? 1 : 0;
            runStart = ++index;
        } else if (character == '[') {
            // "[", an optional "!" or "^", a first "]" that is a member, then up to the next "]".
            auto close = index + 1;
            if (close < pattern.size() && (pattern[close] == '!' || pattern[close] == '^')) {
                ++close;
            }
            if (close < pattern.size() && pattern[close] == ']') {
                ++close;
            }
            close = pattern.find(']', close);
            // A bracket with no closing "]", or with another "[" inside, is beyond this reading.
            // Returning before any field is set leaves a glob with no prefix, suffix, inner run or
            // length, which mayMatch never rejects.
            if (close == std::string_view::npos || pattern.substr(index + 1, close - index - 1).find('[') != std::string_view::npos) {
                return;
            }
            endRun(index);
            length += 1;
            if (close + 1 == pattern.size()) {
                describeLastCharacter(glob, pattern.substr(index + 1, close - index - 1));
            }
            index = close + 1;
            runStart = index;
        } else {
            ++index;
        }
    }
    endRun(pattern.size());
    // The text before the first wildcard and after the last one; a pattern
    // of one run has no wildcard this reading knows, and is its own prefix.
    glob.prefix = std::string(runs.front());
    glob.suffix = runs.size() > 1 ? std::string(runs.back()) : std::string();
    // Only the longest inner run is kept, since one find is enough to rule a name out.
    for (std::size_t run = 1; run + 1 < runs.size(); ++run) {
        if (runs[run].size() > glob.inner.size()) {
            glob.inner = std::string(runs[run]);
        }
    }
    glob.minimumLength = length;
}

void MimeTypeDatabase::describeLastCharacter(Glob& glob, std::string_view members)
{
    // Only what means the same in every locale: single letters and digits
    // stand for themselves, and a range between two digits holds the digits
    // between them. A negation, a class, punctuation or a range of anything
    // else leaves the last character unknown.
    auto isDigit = [](char character) { return character >= '0' && character <= '9'; };
    auto isAlphanumeric = [&](char character) {
        return isDigit(character) || (character >= 'a' && character <= 'z') || (character >= 'A' && character <= 'Z');
    };
    std::bitset<128> characters;
    // A "-" forms a range only with a character on each side. "a-z" returns early and leaves the
    // last character unknown, while "0-9xX" sets ten digits and two letters.
    for (std::size_t index = 0; index < members.size();) {
        if (index + 2 < members.size() && members[index + 1] == '-') {
            if (!isDigit(members[index]) || !isDigit(members[index + 2]) || members[index] > members[index + 2]) {
                return;
            }
            for (char digit = members[index]; digit <= members[index + 2]; ++digit) {
                characters.set(static_cast<unsigned char>(digit));
            }
            index += 3;
        } else if (isAlphanumeric(members[index])) {
            characters.set(static_cast<unsigned char>(members[index]));
            ++index;
        } else {
            return;
        }
    }
    if (characters.none()) {
        return;
    }
    glob.lastCharacters = characters;
    glob.lastCharacterKnown = true;
}

bool MimeTypeDatabase::mayMatch(const Glob& glob, std::string_view subject)
{
    // Each test is a condition every match meets, so false is certain; true only means fnmatch
    // must decide.
    if (subject.size() < glob.minimumLength || !subject.starts_with(glob.prefix) || !subject.ends_with(glob.suffix)) {
        return false;
    }
    // The bracket matches the name's last character. A last byte outside
    // ASCII may be part of a character that some locale's ranges hold, and
    // is left to the matcher.
    if (glob.lastCharacterKnown && !subject.empty()) {
        auto const last = static_cast<unsigned char>(subject.back());
        if (last < glob.lastCharacters.size() && !glob.lastCharacters.test(last)) {
            return false;
        }
    }
    return glob.inner.empty() || subject.find(glob.inner) != std::string_view::npos;
}

const MimeTypeDatabase::Match* MimeTypeDatabase::better(const Match* best, const Match& candidate)
{
    auto rank = [](const Match& match) {
        // Lower order (an earlier line) ranks higher, hence the negation.
        return std::tuple(match.weight, match.patternLength, match.caseSensitive, -static_cast<long long>(match.order));
    };
    // "*.gz" and "*.tar.gz", both at weight 50, match "a.tar.gz". The weights tie, so the longer
    // pattern wins, at 8 characters against 4.
    return !best || rank(candidate) > rank(*best) ? &candidate : best;
}

const MimeTypeDatabase::Match* MimeTypeDatabase::bestMatch(std::string_view name, std::string_view folded) const
{
    const Match* best = nullptr;
    auto find = [&best](const Table& map, std::string_view key) {
        if (auto position = map.find(key); position != map.end()) {
            best = better(best, position->second);
        }
    };
    // A literal name is the strongest evidence there is.
    find(m_literals, name);
    find(m_foldedLiterals, folded);
    // Once any literal matches, suffixes and globs are not consulted, even ones of higher weight.
    if (best) {
        return best;
    }
    // Only the last m_longestSuffix positions can start a stored suffix. With a longest suffix of
    // 5, "report.html" is tried from index 6 (".html") to its last character.
    auto const first = name.size() > m_longestSuffix ? name.size() - m_longestSuffix : 0;
    for (std::size_t start = first; start < name.size(); ++start) {
        // A table is skipped at a position whose character starts no stored suffix. The exact and
        // folded tables share one bit set, so a bit set for one may cause a lookup in the other
        // that finds nothing.
        if (m_suffixStarts.test(static_cast<unsigned char>(name[start]))) {
            find(m_suffixes, name.substr(start));
        }
        if (m_suffixStarts.test(static_cast<unsigned char>(folded[start]))) {
            find(m_foldedSuffixes, folded.substr(start));
        }
    }
    for (auto const& glob : m_globs) {
        // Both texts are followed by a terminator.
        auto const subject = glob.caseSensitive ? name : folded;
        // fnmatch runs with no flags, so a wildcard matches a leading dot or a "/" like any other
        // character.
        if (mayMatch(glob, subject) && ::fnmatch(glob.pattern.c_str(), subject.data(), 0) == 0) {
            best = better(best, glob.match);
        }
    }
    return best;
}

std::optional<std::string> MimeTypeDatabase::lookup(std::string_view fileName) const
{
    auto const* found = find(fileName);
    return found ? std::optional<std::string>(*found) : std::nullopt;
}

const std::string* MimeTypeDatabase::find(std::string_view fileName) const
{
    // An empty name matches nothing, not even a "*" pattern.
    if (fileName.empty()) {
        return nullptr;
    }
    // A scan asks for every file: a name up to the longest a file system
    // allows is looked at on the stack, with no copy on the heap.
    constexpr std::size_t longestName = 255;
    const Match* best = nullptr;
    // Both copies need a terminator, because fnmatch reads a C string from the views' data.
    if (fileName.size() <= longestName) {
        char name[longestName + 1];
        char folded[longestName + 1];
        for (std::size_t index = 0; index < fileName.size(); ++index) {
            char const character = fileName[index];
            name[index] = character;
            folded[index] = character >= 'A' && character <= 'Z' ? static_cast<char>(character - 'A' + 'a') : character;
        }
        name[fileName.size()] = '\0';
        folded[fileName.size()] = '\0';
        best = bestMatch(std::string_view(name, fileName.size()), std::string_view(folded, fileName.size()));
    } else {
        std::string const name(fileName);
        std::string const folded = lowered(fileName);
        best = bestMatch(name, folded);
    }
    return best ? &best->mimeType : nullptr;
}

std::string MimeTypeDatabase::mimeType(std::string_view fileName) const
{
    auto found = lookup(fileName);
    return found ? std::move(*found) : std::string(fallbackMimeType);
}

}  // namespace Platform
