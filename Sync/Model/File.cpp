/*
 * Helpers for the File model. They give a file's dynamic type name, its parent path, and conflict
 * names, which are built within the file-name limit and recognized again even after being cut.
 * They map a file's path below a base to a URL or an identifier path, but only once every
 * component is checked to stay inside the base. They also compare files field by field, using
 * canonical Unicode equality for text.
 */
#include "Sync/Model/File.hpp"

#include "Platform/Foundation/PathString.hpp"
#include "Platform/Foundation/Unicode.hpp"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <cxxabi.h>
#include <cstdlib>
#include <typeinfo>

namespace Sync {

// The returned reference points at one function-local empty pointer, so it stays valid after the
// call; here no file reports share info.
const std::shared_ptr<const PublicShareInfo>& File::publicShareInfo() const
{
    static const std::shared_ptr<const PublicShareInfo> none;
    return none;
}

// Empty when there is no share info or when the share info holds no expiration date.
std::optional<Platform::Date> File::publicShareExpirationDate() const
{
    const auto& link = publicShareInfo();
    return link ? link->expirationDate() : std::nullopt;
}

std::string File::description() const
{
    const char* mangled = typeid(*this).name();
    int status = 0;
    char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    // A status of 0 means demangling succeeded into an allocated buffer, which is freed next;
    // otherwise the mangled name is used as it stands.
    std::string name = status == 0 && demangled ? demangled : mangled;
    std::free(demangled);
    // Module-qualified as "Sync.FileWrapperItem": every "::" becomes ".".
    std::string qualified;
    qualified.reserve(name.size());
    for (std::size_t index = 0; index < name.size(); ++index) {
        // Only a pair of colons collapses, and the index steps past the second one: ":::" gives
        // ".:" and a lone ':' is copied unchanged.
        if (name[index] == ':' && index + 1 < name.size() && name[index + 1] == ':') {
            qualified.push_back('.');
            ++index;
        } else {
            qualified.push_back(name[index]);
        }
    }
    return qualified;
}

std::string parentPath(const File& file)
{
    return Platform::deletingLastPathComponent(file.path());
}

namespace {

// `text` cut to at most `bytes` bytes, never inside a UTF-8 sequence.
std::string_view cutAt(std::string_view text, std::size_t bytes)
{
    if (text.size() <= bytes)
        return text;
    auto end = bytes;
    // Steps back over UTF-8 continuation bytes (10xxxxxx), so the cut lands before a lead byte:
    // cutting "aé" (61 C3 A9) at 2 finds A9, backs up to 1 and gives "a".
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return text.substr(0, end);
}

// Starts the tail of every conflict name; isConflictNameOf uses its first occurrence in a
// candidate to find where the stem ends.
constexpr std::string_view conflictMarker = " (Konflikt ";

// The name split where its extension begins (the dot included in the extension).
std::pair<std::string_view, std::string_view> stemAndExtension(std::string_view name)
{
    const auto dot = name.rfind('.');
    // A name with no dot, a leading dot (".profile") or a trailing dot ("a.") has no extension;
    // "archive.tar.gz" splits into "archive.tar" and ".gz".
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size())
        return { name, {} };
    return { name.substr(0, dot), name.substr(dot) };
}

} // namespace

// The tail is never cut. With a room of 100 and a 90-byte stem, the extension may take max(10, 50)
// = 50 bytes, so ".pdf" stays whole and the stem is cut to 96; the extension room never exceeds
// the room, so the subtraction cannot wrap.
std::string fittedName(std::string_view stem, std::string_view tail, std::string_view extension)
{
    const auto room = longestFileName > tail.size() ? longestFileName - tail.size() : 0;
    const auto extensionRoom = std::max(room > stem.size() ? room - stem.size() : 0, room / 2);
    const auto fittedExtension = cutAt(extension, extensionRoom);
    return std::string(cutAt(stem, room - fittedExtension.size())).append(tail).append(fittedExtension);
}

std::string conflictName(std::string_view fileName, Platform::Date when, int number)
{
    const auto [stem, extension] = stemAndExtension(fileName);
    // The stamp is the machine's local time to the minute, written with dots between hour and
    // minute.
    const std::time_t seconds = when.wholeSecondsSince1970();
    std::tm local {};
    ::localtime_r(&seconds, &local);
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d.%02d", local.tm_year + 1900, local.tm_mon + 1,
        local.tm_mday, local.tm_hour, local.tm_min);
    std::string tail = std::string(conflictMarker) + stamp + ")";
    // The first number carries no suffix; later ones add " (n)", giving e.g. "Report (Konflikt
    // <stamp>) (2).pdf".
    if (number > 1)
        tail += " (" + std::to_string(number) + ")";
    return fittedName(stem, tail, extension);
}

bool isConflictNameOf(std::string_view candidate, std::string_view fileName)
{
    const auto [stem, extension] = stemAndExtension(fileName);
    const auto at = candidate.find(conflictMarker);
    // The text before the marker only has to begin the stem, because fittedName may have cut the
    // stem to fit the limit.
    if (at == std::string_view::npos || !stem.starts_with(candidate.substr(0, at)))
        return false;
    // The time ends at the first ")", a number may follow.
    auto rest = candidate.substr(at + conflictMarker.size());
    const auto stampEnd = rest.find(')');
    if (stampEnd == std::string_view::npos)
        return false;
    rest.remove_prefix(stampEnd + 1);
    if (rest.starts_with(" (")) {
        const auto numberEnd = rest.find(')');
        // Rejects an unclosed bracket, an empty " ()" and anything but digits inside the brackets.
        if (numberEnd == std::string_view::npos || numberEnd == 2
            || rest.substr(2, numberEnd - 2).find_first_not_of("0123456789") != std::string_view::npos)
            return false;
        rest.remove_prefix(numberEnd + 1);
    }
    // A name at the length limit may carry its extension shortened (by at
    // most a character's bytes short of the limit).
    constexpr std::size_t longestCharacter = 4;
    // For example, an extension ".jpeg" cut to ".jp" is accepted only when the candidate is within
    // four bytes of longestFileName.
    return rest == extension
        || (!rest.empty() && extension.starts_with(rest) && candidate.size() + longestCharacter > longestFileName);
}

namespace {

// A path below the base: `rest` without its leading and trailing "/", empty
// for the base itself.
struct ContainedPath {
    std::string_view rest;
    bool directory = false;
};

// Paths holding a NUL byte are refused. Only one leading and one trailing slash are stripped, so
// "//" reaches the empty case as a directory, while "a//" leaves "a/", whose empty last component
// is rejected.
std::optional<ContainedPath> containedPath(const std::string& path)
{
    if (path.find('\0') != std::string::npos)
        return std::nullopt;
    std::string_view rest = path;
    if (rest.starts_with('/'))
        rest.remove_prefix(1);
    bool directory = false;
    if (rest.ends_with('/')) {
        rest.remove_suffix(1);
        directory = true;
    }
    if (rest.empty())
        return directory || path.empty() || path == "/" ? std::optional(ContainedPath {}) : std::nullopt;

    // Every component must name an entry of its own folder: nothing that
    // climbs, stays or leaves a gap, so the result cannot leave the base.
    std::size_t start = 0;
    // Using "<=" lets the loop reach the empty component that follows a final slash.
    while (start <= rest.size()) {
        auto slash = rest.find('/', start);
        auto end = slash == std::string_view::npos ? rest.size() : slash;
        auto component = rest.substr(start, end - start);
        if (component.empty() || component == "." || component == "..")
            return std::nullopt;
        if (slash == std::string_view::npos)
            break;
        start = slash + 1;
    }
    return ContainedPath { rest, directory };
}

} // namespace

// Empty for a path that fails the check, the base itself for the empty rest; otherwise the rest is
// appended, marked as a folder when the path ended in "/", and the result standardized.
std::optional<Platform::URL> fileURL(const File& file, const Platform::URL& base)
{
    auto contained = containedPath(file.path());
    if (!contained)
        return std::nullopt;
    if (contained->rest.empty())
        return base;
    return base
        .appendingPathComponent(
            contained->rest, contained->directory ? Platform::URL::IsDirectory::Yes : Platform::URL::IsDirectory::No)
        .standardized();
}

// Built as a string rather than a URL: base "/base/" and "/Docs/a.txt" give "/base/Docs/a.txt".
// The folder mark is dropped, trailing slashes are removed except for a lone "/", and the result
// is NFC.
std::optional<std::string> realmIdentifierPath(const File& file, const Platform::URL& base)
{
    auto contained = containedPath(file.path());
    if (!contained)
        return std::nullopt;
    // The components below the base neither climb nor stay, so resolving
    // the base alone resolves the whole; nearly every base has nothing to
    // resolve and gives its own parts back.
    const auto standardBase = base.standardized();
    const std::string& basePath = standardBase.path();
    std::string path;
    path.reserve(basePath.size() + 1 + contained->rest.size());
    path.append(basePath);
    if (!contained->rest.empty()) {
        if (!path.ends_with('/'))
            path.push_back('/');
        path.append(contained->rest);
    }
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    // ASCII is its own NFC form: the path as it is, not a copy, for nearly every row.
    if (Platform::isASCII(path))
        return path;
    return Platform::precomposed(path);
}

// Runs the same check as fileURL, so this is true exactly when fileURL gives a value.
bool hasFileURL(const File& file)
{
    return containedPath(file.path()).has_value();
}

namespace {

// Identifiers and dates compare exactly, while text fields compare canonically, so NFC and NFD
// spellings are equal. When mimeTypes is false, only whether each is a folder is compared. An
// absent etag equals only an absent one.
bool sameFields(const File& left, const File& right, bool mimeTypes)
{
    if (&left == &right)
        return true;
    return left.syncFileID() == right.syncFileID()
        && left.syncParentID() == right.syncParentID()
        && Platform::canonicallyEqual(left.path(), right.path())
        && Platform::canonicallyEqual(left.fileName(), right.fileName())
        && left.lastModifiedDate() == right.lastModifiedDate()
        && (mimeTypes ? left.type() == right.type() : isFolder(left) == isFolder(right))
        && [&] {
               const auto leftEtag = left.syncEtag();
               const auto rightEtag = right.syncEtag();
               if (!leftEtag || !rightEtag)
                   return !leftEtag && !rightEtag;
               return Platform::canonicallyEqual(*leftEtag, *rightEtag);
           }()
        && left.hasPublicShare() == right.hasPublicShare()
        && left.hasPrivateShares() == right.hasPrivateShares()
        && Platform::canonicallyEqual(left.fileHash(), right.fileHash());
}

} // namespace

bool operator==(const File& left, const File& right)
{
    return sameFields(left, right, true);
}

bool sameApartFromMimeType(const File& left, const File& right)
{
    return sameFields(left, right, false);
}

// A missing file always counts as differing.
bool differs(const File* left, const File& right)
{
    return !left || !(*left == right);
}

// The comparison is order-sensitive, element by element; every reference is dereferenced, so none
// may be null.
bool sameFiles(const std::vector<FileRef>& left, const std::vector<FileRef>& right)
{
    if (left.size() != right.size())
        return false;
    for (std::size_t index = 0; index < left.size(); ++index)
        if (!(*left[index] == *right[index]))
            return false;
    return true;
}

} // namespace Sync

