#include "Sync/Model/FileWrapperItem.hpp"

#include "Sync/Sharing/PrivateShareInfoItem.hpp"
#include "Sync/Sharing/PublicShareInfoItem.hpp"

#include "Platform/FileSystem/MimeTypeDatabase.hpp"
#include "Platform/Foundation/JSONText.hpp"
#include "Platform/Foundation/Unicode.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <optional>
#include <type_traits>

namespace Sync {

namespace {

ArchiveValue identifier(const SyncFileID& id)
{
    auto remote = id.remoteID();
    return remote ? ArchiveValue(*remote) : ArchiveValue(nullptr);
}

// Decodes the first element of "shareInfos"; reports whether the list had one.
FileWrapperItem::PublicShare readPublicShare(const ArchiveValue* value, bool& listHadElement)
{
    listHadElement = false;
    auto list = value ? value->array() : nullptr;
    if (!list || list->empty())
        return nullptr;
    // Only a list whose elements are all dictionaries is a list of dictionaries.
    for (const auto& element : *list)
        if (!element.dictionary())
            return nullptr;
    listHadElement = true;
    auto info = PublicShareInfoItem::create(*list->front().dictionary());
    return info ? std::make_shared<const PublicShareInfoItem>(std::move(*info)) : nullptr;
}

FileWrapperItem::PrivateShares readPrivateShares(const ArchiveValue* value)
{
    FileWrapperItem::PrivateShares shares;
    auto list = value ? value->array() : nullptr;
    if (!list)
        return shares;
    for (const auto& element : *list)
        if (!element.dictionary())
            return shares;
    for (const auto& element : *list)
        if (auto info = PrivateShareInfoItem::create(*element.dictionary()))
            shares.push_back(std::make_shared<const PrivateShareInfoItem>(std::move(*info)));
    return shares;
}

// A record's values in a dictionary.
class DictionaryValues {
public:
    explicit DictionaryValues(const ArchiveDictionary& dictionary)
        : m_dictionary(dictionary)
    {
    }
    [[nodiscard]] const ArchiveValue* value(std::string_view key) const { return Sync::find(m_dictionary, key); }
    [[nodiscard]] std::optional<std::string_view> text(std::string_view key) const
    {
        auto value = this->value(key);
        auto text = value ? value->text() : nullptr;
        return text ? std::optional<std::string_view>(*text) : std::nullopt;
    }

private:
    const ArchiveDictionary& m_dictionary;
};

// A record's values as the plain reader found them, texts as views into the
// archive. The members are looked for from where the last one was found:
// `record` asks for them in the order the archive writes them, so each is
// usually the next one.
class PlainValues {
public:
    explicit PlainValues(const std::vector<KeyedArchive::Member>& members)
        : m_members(members)
    {
    }
    [[nodiscard]] const ArchiveValue* value(std::string_view key) const
    {
        auto member = find(key);
        return member && !member->text ? &member->value : nullptr;
    }
    [[nodiscard]] std::optional<std::string_view> text(std::string_view key) const
    {
        auto member = find(key);
        return member ? member->text : std::nullopt;
    }

private:
    [[nodiscard]] const KeyedArchive::Member* find(std::string_view key) const
    {
        const auto count = m_members.size();
        for (std::size_t step = 0; step < count; ++step) {
            const auto index = m_next + step < count ? m_next + step : m_next + step - count;
            if (m_members[index].key == key) {
                m_next = index + 1 < count ? index + 1 : 0;
                return &m_members[index];
            }
        }
        return nullptr;
    }

    const std::vector<KeyedArchive::Member>& m_members;
    mutable std::size_t m_next = 0;
};

// A record's file type from its MIME text. A tree's records share a few
// dozen texts, mostly one after another, and making a type looks its text up
// in the process's table under a lock: the last one made is kept for the next.
FileType typeOf(std::string_view mimeType)
{
    thread_local std::string lastText;
    thread_local std::optional<FileType> lastType;
    if (!lastType || lastText != mimeType) {
        lastType.emplace(mimeType);
        lastText.assign(mimeType);
    }
    return *lastType;
}

// The type of a file of that name. Most of a tree shares a few types, mostly
// one after another, and making a type looks its text up in the process's
// table under a lock: the last one made is kept for the next.
FileType typeOfName(std::string_view name)
{
    const auto* text = Platform::MimeTypeDatabase::shared().find(name);
    thread_local const std::string* lastText = nullptr;
    thread_local std::optional<FileType> lastType;
    if (!lastType || lastText != text) {
        lastType.emplace(FileType::file(text ? std::string_view(*text) : Platform::MimeTypeDatabase::fallbackMimeType));
        lastText = text;
    }
    return *lastType;
}

// A record from its values, whatever holds them (see the two classes above).
// The keys are asked for in the order the archive writes them (a
// dictionary's, by name).
template<class Values>
std::shared_ptr<FileWrapperItem> record(const Values& values)
{
    auto integer = [&](std::string_view key) {
        auto value = values.value(key);
        return value ? value->integer() : std::nullopt;
    };
    auto flag = [&](std::string_view key) {
        auto value = values.value(key);
        return value ? value->boolean() : std::nullopt;
    };
    auto etag = values.text("etag");
    auto fileHash = values.text("fileHash");
    auto fileID = integer("fileId");
    auto hasPrivate = flag("hasPrivateShares");
    auto hasPublic = flag("hasPublicShare");
    auto mimeType = values.text("mimeType");
    auto mtime = integer("mtime");
    auto name = values.text("name");
    auto parentFileID = integer("parentFileId");
    auto path = values.text("path");
    if (!name || !path || !mimeType || !parentFileID || !mtime || !fileID)
        return nullptr;
    auto privateShares = readPrivateShares(values.value("privateSharesInfos"));
    bool publicListHadElement = false;
    auto publicShare = readPublicShare(values.value("shareInfos"), publicListHadElement);

    auto item = std::make_shared<FileWrapperItem>(FileWrapperItem::Fields {
        .syncFileID = SyncFileID::remote(*fileID),
        .path = std::string(*path),
        .fileName = std::string(*name),
        .syncParentID = SyncFileID::remote(*parentFileID),
        .hasPublicShare = hasPublic.value_or(publicListHadElement),
        .publicShareInfo = std::move(publicShare),
        .hasPrivateShares = hasPrivate.value_or(!privateShares.empty()),
        .privateShareInfos = std::move(privateShares),
        .lastModifiedDate = Platform::Date::fromWholeSecondsSince1970(*mtime),
        .type = typeOf(*mimeType),
    });
    // Straight into the record's own forms of etag and hash, without a text of their own first.
    item->setSyncEtag(etag);
    item->setFileHash(fileHash ? *fileHash : FileWrapperItem::missingFileHashKey);
    return item;
}

// Nearly every stored record is in the one form the archiver gives a record
// without share details: its twelve keys by name, no spaces, texts that need
// no escape, both share lists empty. That form is read by matching its keys
// as the very bytes they are written as, without a list of members and
// without values for the empty lists. Anything else (share details, an etag
// that is not text, another order, escapes, spaces, keys of another version)
// is not taken here: the general reader decides, so what it accepts and what
// it makes of it stay its own. Where this reader takes a record it makes the
// very record the general one would.
class UsualRecord {
public:
    explicit UsualRecord(std::string_view bytes)
        : m_bytes(bytes)
    {
    }

    [[nodiscard]] std::shared_ptr<FileWrapperItem> read()
    {
        std::optional<std::string_view> etag;
        if (!literal(R"({"etag":)"))
            return nullptr;
        if (!literal("null") && !(etag = text()))
            return nullptr;
        std::optional<std::string_view> fileHash, mimeType, name, path;
        std::optional<std::int64_t> fileID, mtime, parentFileID;
        std::optional<bool> hasPrivate, hasPublic;
        if (!literal(R"(,"fileHash":)") || !(fileHash = text()) || !literal(R"(,"fileId":)") || !(fileID = integer())
            || !literal(R"(,"hasPrivateShares":)") || !(hasPrivate = flag()) || !literal(R"(,"hasPublicShare":)")
            || !(hasPublic = flag()) || !literal(R"(,"mimeType":)") || !(mimeType = text())
            || !literal(R"(,"mtime":)") || !(mtime = integer()) || !literal(R"(,"name":)") || !(name = text())
            || !literal(R"(,"parentFileId":)") || !(parentFileID = integer()) || !literal(R"(,"path":)")
            || !(path = text()) || !literal(R"(,"privateSharesInfos":[],"shareInfos":[]})")
            || m_position != m_bytes.size())
            return nullptr;
        auto item = std::make_shared<FileWrapperItem>(FileWrapperItem::Fields {
            .syncFileID = SyncFileID::remote(*fileID),
            .path = std::string(*path),
            .fileName = std::string(*name),
            .syncParentID = SyncFileID::remote(*parentFileID),
            .hasPublicShare = *hasPublic,
            .hasPrivateShares = *hasPrivate,
            .lastModifiedDate = Platform::Date::fromWholeSecondsSince1970(*mtime),
            .type = typeOf(*mimeType),
        });
        item->setSyncEtag(etag);
        item->setFileHash(*fileHash);
        return item;
    }

private:
    // The keys are known when compiled: each is compared as a few words in place.
    template<std::size_t Size>
    [[gnu::always_inline]] bool literal(const char (&expected)[Size])
    {
        constexpr auto length = Size - 1;
        if (m_bytes.size() - m_position < length || std::memcmp(m_bytes.data() + m_position, expected, length) != 0)
            return false;
        m_position += length;
        return true;
    }

    // A quoted text with no escape and no control character, in valid UTF-8:
    // the texts the archiver writes as they are.
    std::optional<std::string_view> text()
    {
        if (!literal("\""))
            return std::nullopt;
        const auto start = m_position;
        // Eight bytes at a time while none is a quote, a backslash, a
        // control character or outside ASCII: paths and hashes are most of a record.
        constexpr std::uint64_t ones = 0x0101010101010101ULL;
        constexpr std::uint64_t highs = 0x8080808080808080ULL;
        auto hasZeroByte = [](std::uint64_t word) { return ((word - ones) & ~word & highs) != 0; };
        while (m_bytes.size() - m_position >= sizeof(std::uint64_t)) {
            std::uint64_t word;
            std::memcpy(&word, m_bytes.data() + m_position, sizeof word);
            if ((word & highs) != 0 || ((word - 0x20 * ones) & highs) != 0 || hasZeroByte(word ^ ('"' * ones))
                || hasZeroByte(word ^ ('\\' * ones)))
                break;
            m_position += sizeof word;
        }
        bool ascii = true;
        for (;; ++m_position) {
            if (m_position == m_bytes.size())
                return std::nullopt;
            const auto byte = static_cast<unsigned char>(m_bytes[m_position]);
            if (byte == '"')
                break;
            if (byte == '\\' || byte < 0x20)
                return std::nullopt;
            ascii = ascii && byte < 0x80;
        }
        const auto found = m_bytes.substr(start, m_position - start);
        ++m_position;
        if (!ascii && !Platform::isValidUTF8(found))
            return std::nullopt;
        return found;
    }

    // A decimal integer as the archiver writes one: no leading zero, no "-0",
    // at most 18 digits (a longer one is left to the general reader).
    std::optional<std::int64_t> integer()
    {
        const bool negative = literal("-");
        const auto start = m_position;
        std::uint64_t magnitude = 0;
        for (; m_position < m_bytes.size() && m_bytes[m_position] >= '0' && m_bytes[m_position] <= '9'; ++m_position) {
            if (m_position - start >= 18)
                return std::nullopt;
            magnitude = magnitude * 10 + static_cast<std::uint64_t>(m_bytes[m_position] - '0');
        }
        const auto digits = m_position - start;
        if (digits == 0 || (digits > 1 && m_bytes[start] == '0') || (negative && magnitude == 0))
            return std::nullopt;
        const auto value = static_cast<std::int64_t>(magnitude);
        return negative ? -value : value;
    }

    std::optional<bool> flag()
    {
        if (literal("true"))
            return true;
        if (literal("false"))
            return false;
        return std::nullopt;
    }

    std::string_view m_bytes;
    std::size_t m_position = 0;
};

} // namespace

FileWrapperItem::FileWrapperItem(Fields fields)
    : m_syncFileID(std::move(fields.syncFileID))
    , m_path(std::move(fields.path))
    , m_syncParentID(std::move(fields.syncParentID))
    , m_lastModifiedDate(fields.lastModifiedDate)
    , m_type(std::move(fields.type))
    , m_fileHash(fields.fileHash)
    , m_syncEtag(fields.syncEtag)
    , m_hasPublicShare(fields.hasPublicShare)
    , m_hasPrivateShares(fields.hasPrivateShares)
{
    if (fields.typeOfName) {
        // Made once: a type's text is looked up under a lock.
        static const FileType unknown = FileType::file("");
        m_type = unknown;
        m_typeState.store(typeOfNamePending, std::memory_order_relaxed);
    }
    if (fields.publicShareInfo || !fields.privateShareInfos.empty())
        m_extras = std::make_unique<Extras>(
            Extras { std::move(fields.publicShareInfo), std::move(fields.privateShareInfos), std::nullopt });
    normalisePath();
    keepName(std::move(fields.fileName));
}

namespace {

// A record copied from another record shares its long tag instead of copying the text.
EtagText etagOf(const File& file)
{
    if (const auto* item = dynamic_cast<const FileWrapperItem*>(&file))
        return item->etagText();
    return EtagText(file.syncEtag());
}

} // namespace

FileWrapperItem::FileWrapperItem(const File& file)
    : m_syncFileID(file.syncFileID())
    , m_path(file.path())
    , m_syncParentID(file.syncParentID())
    , m_lastModifiedDate(file.lastModifiedDate())
    , m_type(file.type())
    , m_fileHash(file.fileHash())
    , m_syncEtag(etagOf(file))
    , m_hasPublicShare(file.hasPublicShare())
    , m_hasPrivateShares(file.hasPrivateShares())
{
    normalisePath();
    keepName(std::string(file.fileName()));
}

const FileWrapperItem::PublicShare& FileWrapperItem::publicShareInfo() const
{
    static const PublicShare none;
    return m_extras ? m_extras->publicShareInfo : none;
}

const FileWrapperItem::PrivateShares& FileWrapperItem::privateShareInfos() const
{
    static const PrivateShares none;
    return m_extras ? m_extras->privateShareInfos : none;
}

FileWrapperItem::Extras& FileWrapperItem::extras()
{
    if (!m_extras)
        m_extras = std::make_unique<Extras>();
    return *m_extras;
}

void FileWrapperItem::setPublicShareInfo(PublicShare info)
{
    if (info || m_extras)
        extras().publicShareInfo = std::move(info);
}

void FileWrapperItem::setPrivateShareInfos(PrivateShares infos)
{
    if (!infos.empty() || m_extras)
        extras().privateShareInfos = std::move(infos);
}

void FileWrapperItem::settleType() const
{
    auto state = m_typeState.load(std::memory_order_acquire);
    if (state == typeOfNamePending
        && m_typeState.compare_exchange_strong(state, typeBeingLookedUp, std::memory_order_acquire)) {
        m_type = typeOfName(fileName());
        m_typeState.store(typeKnown, std::memory_order_release);
        m_typeState.notify_all();
        return;
    }
    while (state != typeKnown) {
        m_typeState.wait(state, std::memory_order_acquire);
        state = m_typeState.load(std::memory_order_acquire);
    }
}

void FileWrapperItem::normalisePath()
{
    if (m_type.isFolder() && !m_path.ends_with('/'))
        m_path.push_back('/');
}

std::string_view FileWrapperItem::nameInPath(std::string_view path)
{
    path = withoutTrailingSlash(path);
    auto slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

void FileWrapperItem::keepName(std::string fileName)
{
    if (fileName == nameInPath(m_path)) {
        if (m_extras)
            m_extras->fileName.reset();
        return;
    }
    extras().fileName = std::move(fileName);
}

void FileWrapperItem::setFileName(std::string fileName)
{
    // A file that takes its name's type takes the one it was made with.
    static_cast<void>(type());
    keepName(std::move(fileName));
}

void FileWrapperItem::setPath(std::string path)
{
    // The name stays what it was, whatever the new path's last component is.
    auto name = keepsOwnName() ? std::nullopt : std::optional<std::string>(nameInPath(m_path));
    m_path = std::move(path);
    normalisePath();
    if (name)
        keepName(std::move(*name));
}

void FileWrapperItem::modifyPath(const std::function<void(std::string&)>& change)
{
    auto name = keepsOwnName() ? std::nullopt : std::optional<std::string>(nameInPath(m_path));
    change(m_path);
    normalisePath();
    if (name)
        keepName(std::move(*name));
}

ArchiveDictionary FileWrapperItem::dictionary() const
{
    ArchiveArray shareInfos;
    if (publicShareInfo())
        shareInfos.emplace_back(Sync::dictionary(*publicShareInfo()));
    ArchiveArray privateShareInfos;
    for (const auto& info : this->privateShareInfos())
        privateShareInfos.emplace_back(Sync::dictionary(*info));

    return ArchiveDictionary {
        { "name", std::string(fileName()) },
        { "path", m_path },
        { "mimeType", type().mimeType() },
        { "parentFileId", identifier(m_syncParentID) },
        { "hasPublicShare", m_hasPublicShare },
        { "shareInfos", std::move(shareInfos) },
        { "hasPrivateShares", m_hasPrivateShares },
        { "privateSharesInfos", std::move(privateShareInfos) },
        { "mtime", m_lastModifiedDate.wholeSecondsSince1970() },
        { "fileId", identifier(m_syncFileID) },
        { "etag", m_syncEtag.hasValue() ? ArchiveValue(std::string(*m_syncEtag.view())) : ArchiveValue(nullptr) },
        { "fileHash", std::string(m_fileHash.view()) },
    };
}

Platform::Data FileWrapperItem::data() const
{
    // The store writes a record for every file a run finishes: the usual one
    // (no share details, every text UTF-8) is written straight, as the
    // archiver would write its dictionary, without building the dictionary.
    const auto name = fileName();
    const auto mimeType = type().mimeType();
    const auto etag = m_syncEtag.view();
    const auto fileHash = m_fileHash.view();
    if (publicShareInfo() || !privateShareInfos().empty() || !Platform::isValidUTF8(name)
        || !Platform::isValidUTF8(m_path) || !Platform::isValidUTF8(mimeType) || !Platform::isValidUTF8(fileHash)
        || (etag && !Platform::isValidUTF8(*etag)))
        return KeyedArchive::archivedData(dictionary());
    std::string out;
    out.reserve(256 + name.size() + m_path.size() + mimeType.size() + fileHash.size() + (etag ? etag->size() : 0));
    auto integer = [&out](std::int64_t number) {
        char digits[24];
        out.append(digits, std::to_chars(std::begin(digits), std::end(digits), number).ptr);
    };
    auto identifier = [&](const SyncFileID& id) {
        if (auto remote = id.remoteID())
            integer(*remote);
        else
            out += "null";
    };
    out += R"({"etag":)";
    if (etag)
        Platform::appendJSONString(out, *etag);
    else
        out += "null";
    out += R"(,"fileHash":)";
    Platform::appendJSONString(out, fileHash);
    out += R"(,"fileId":)";
    identifier(m_syncFileID);
    out += R"(,"hasPrivateShares":)";
    out += m_hasPrivateShares ? "true" : "false";
    out += R"(,"hasPublicShare":)";
    out += m_hasPublicShare ? "true" : "false";
    out += R"(,"mimeType":)";
    Platform::appendJSONString(out, mimeType);
    out += R"(,"mtime":)";
    integer(m_lastModifiedDate.wholeSecondsSince1970());
    out += R"(,"name":)";
    Platform::appendJSONString(out, name);
    out += R"(,"parentFileId":)";
    identifier(m_syncParentID);
    out += R"(,"path":)";
    Platform::appendJSONString(out, m_path);
    out += R"(,"privateSharesInfos":[],"shareInfos":[]})";
    return Platform::Data(std::move(out));
}

std::shared_ptr<FileWrapperItem> FileWrapperItem::create(const ArchiveDictionary& dictionary)
{
    return record(DictionaryValues(dictionary));
}

std::shared_ptr<FileWrapperItem> FileWrapperItem::create(std::string_view archive)
{
    // The usual record is read member by member, without a dictionary, into
    // a list each thread keeps: the store reads every record of the tree in
    // each run, and a fresh list per record was an allocation and a free each.
    if (auto usual = UsualRecord(archive).read())
        return usual;
    thread_local std::vector<KeyedArchive::Member> members;
    if (KeyedArchive::plainMembers(archive, members)) {
        auto item = record(PlainValues(members));
        members.clear();
        return item;
    }
    members.clear();
    auto dictionary = KeyedArchive::unarchivedDictionary(archive);
    return dictionary ? create(*dictionary) : nullptr;
}

std::shared_ptr<FileWrapperItem> FileWrapperItem::create(const Platform::Data& data)
{
    return unarchived<FileWrapperItem>(data);
}

} // namespace Sync
