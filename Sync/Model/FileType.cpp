/*
 * Keeps each FileType as one word holding a text address plus folder and owned flags. Constructors
 * ask the process-wide SharedTexts table for a kept copy of the MIME text and fall back to a heap
 * copy of their own, marked owned, when the text is too long or the table is full. Copying
 * duplicates only owned texts, and moving leaves the source on the static empty text, so each
 * destructor deletes only the text it owns. uti() cuts off parameters, folds ASCII case and
 * searches the fixed knownTypes table.
 */
#include "Sync/Model/FileType.hpp"

#include "Platform/Foundation/Unicode.hpp"

#include <algorithm>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>

namespace Sync {

namespace {

// The identifiers of the types people keep in a cloud folder. Without the
// platform's type database this table is the whole knowledge; anything else
// is "public.item".
constexpr std::pair<std::string_view, std::string_view> knownTypes[] = {
    { "application/json", "public.json" },
    { "application/msword", "com.microsoft.word.doc" },
    { "application/pdf", "com.adobe.pdf" },
    { "application/rtf", "public.rtf" },
    { "application/vnd.ms-excel", "com.microsoft.excel.xls" },
    { "application/vnd.ms-powerpoint", "com.microsoft.powerpoint.ppt" },
    { "application/vnd.openxmlformats-officedocument.presentationml.presentation", "org.openxmlformats.presentationml.presentation" },
    { "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet", "org.openxmlformats.spreadsheetml.sheet" },
    { "application/vnd.openxmlformats-officedocument.wordprocessingml.document", "org.openxmlformats.wordprocessingml.document" },
    { "application/x-tar", "public.tar-archive" },
    { "application/xml", "public.xml" },
    { "application/zip", "public.zip-archive" },
    { "audio/aac", "public.aac-audio" },
    { "audio/mpeg", "public.mp3" },
    { "audio/wav", "com.microsoft.waveform-audio" },
    { "image/bmp", "com.microsoft.bmp" },
    { "image/gif", "com.compuserve.gif" },
    { "image/heic", "public.heic" },
    { "image/jpeg", "public.jpeg" },
    { "image/png", "public.png" },
    { "image/svg+xml", "public.svg-image" },
    { "image/tiff", "public.tiff" },
    { "text/csv", "public.comma-separated-values-text" },
    { "text/html", "public.html" },
    { "text/plain", "public.plain-text" },
    { "text/rtf", "public.rtf" },
    { "text/xml", "public.xml" },
    { "video/mp4", "public.mpeg-4" },
    { "video/mpeg", "public.mpeg" },
    { "video/quicktime", "com.apple.quicktime-movie" },
    { "video/x-msvideo", "public.avi" },
};

// Only ASCII letters are folded, and UTF-8 bytes pass unchanged, so "Text/HTML" gives the key
// "text/html".
std::string lowercasedASCII(std::string_view text)
{
    std::string result(text);
    for (auto& character : result)
        if (character >= 'A' && character <= 'Z')
            character = static_cast<char>(character - 'A' + 'a');
    return result;
}

// The MIME texts of the process, each once. Entries are never removed, so
// a text's address stays valid for the life of the process.
class SharedTexts {
public:
    // The table's copy of `text`; nullptr when it takes no more.
    const std::string* find(std::string_view text)
    {
        // Checked before locking, so an over-long text never takes the mutex and never uses up one
        // of the table's places.
        if (text.size() > FileType::sharedTextLength)
            return nullptr;
        std::lock_guard lock(m_mutex);
        if (auto found = m_texts.find(text); found != m_texts.end())
            return found->second.get();
        // Once sharedTextLimit texts are kept, new texts get nullptr and the caller keeps its own
        // copy, while texts already kept are still found.
        if (m_texts.size() >= FileType::sharedTextLimit)
            return nullptr;
        auto kept = std::make_unique<const std::string>(text);
        auto* address = kept.get();
        // The key views the string the unique_ptr owns, so rehashing the map moves neither the
        // text nor any address already handed out.
        m_texts.emplace(std::string_view(*address), std::move(kept));
        return address;
    }

    static SharedTexts& shared()
    {
        // Never destroyed: types in static objects may outlive any order of destruction.
        static auto* texts = new SharedTexts();
        return *texts;
    }

private:
    std::mutex m_mutex;
    std::unordered_map<std::string_view, std::unique_ptr<const std::string>> m_texts;
};

// A static whose address never changes and is never owned, so folders and moved-from types can
// point at it without deleting it.
const std::string& emptyText()
{
    static const std::string empty;
    return empty;
}

} // namespace

FileType::FileType(bool folder, std::string_view mimeType)
{
    // A folder ignores mimeType, and mimeType() answers folderMimeType for it.
    const std::string* text = folder ? &emptyText() : SharedTexts::shared().find(mimeType);
    m_text = text ? word(text, folder, false) : word(new std::string(mimeType), folder, true);
}

FileType::FileType(std::string_view mimeType)
    : FileType(Platform::canonicallyEqual(mimeType, folderMimeType), mimeType)
{
}

// A shared word is copied as it is, but an owned text gets a fresh copy so that each object
// deletes only its own.
FileType::FileType(const FileType& other)
    : m_text(other.owned() ? word(new std::string(other.text()), other.isFolder(), true) : other.m_text)
{
}

// Starts as a non-owning empty word, so take() finds nothing to delete.
FileType::FileType(FileType&& other) noexcept
    : m_text(word(&emptyText(), false, false))
{
    take(other);
}

FileType& FileType::operator=(const FileType& other)
{
    // Copies into a temporary and then move-assigns from it, which frees any owned text through
    // take().
    if (this != &other)
        *this = FileType(other);
    return *this;
}

FileType& FileType::operator=(FileType&& other) noexcept
{
    if (this != &other)
        take(other);
    return *this;
}

void FileType::take(FileType& other) noexcept
{
    if (owned())
        delete textAddress();
    // The source keeps its folder flag, so a moved-from type still answers isFolder() as before,
    // with an empty, unowned text.
    m_text = std::exchange(other.m_text, word(&emptyText(), other.isFolder(), false));
}

FileType::~FileType()
{
    if (owned())
        delete textAddress();
}

FileType FileType::file(std::string_view mimeType)
{
    return FileType(false, mimeType);
}

FileType FileType::folder()
{
    return FileType(true, std::string_view());
}

std::string FileType::mimeType() const
{
    return isFolder() ? std::string(folderMimeType) : text();
}

std::string FileType::uti() const
{
    if (isFolder())
        return "public.directory";
    // Parameters such as "; charset=utf-8" do not change the type.
    const auto& mimeType = text();
    // "Text/Plain ; charset=utf-8" is cut at ';' to "Text/Plain ", folded and stripped of trailing
    // spaces to "text/plain", and gives "public.plain-text". Leading spaces are kept and miss the
    // table.
    std::string key = lowercasedASCII(std::string_view(mimeType).substr(0, mimeType.find(';')));
    while (!key.empty() && key.back() == ' ')
        key.pop_back();
    auto found = std::find_if(std::begin(knownTypes), std::end(knownTypes),
        [&](const auto& entry) { return entry.first == key; });
    return found == std::end(knownTypes) ? "public.item" : std::string(found->second);
}

std::string FileType::description() const
{
    return isFolder() ? "Folder" : "File(" + text() + ")";
}

std::expected<FileType, DecodingError> FileType::decoded(const ArchiveValue& value)
{
    // Any text decodes, and "httpd/unix-directory" becomes a folder. A value that is not text
    // yields a DecodingError naming "String".
    if (auto text = value.text())
        return FileType(*text);
    return std::unexpected(DecodingError { "String" });
}

bool operator==(const FileType& left, const FileType& right)
{
    // A folder equals only a folder, whatever text the other side holds.
    if (left.isFolder() || right.isFolder())
        return left.isFolder() && right.isFolder();
    // One table text is one text.
    return left.textAddress() == right.textAddress() || Platform::canonicallyEqual(left.text(), right.text());
}

} // namespace Sync
