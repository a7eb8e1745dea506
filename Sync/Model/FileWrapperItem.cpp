#include "Sync/Model/FileWrapperItem.hpp"

#include "Sync/Sharing/PrivateShareInfoItem.hpp"
#include "Sync/Sharing/PublicShareInfoItem.hpp"

#include <algorithm>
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
        .syncEtag = etag ? std::optional<std::string>(*etag) : std::nullopt,
        .type = FileType(*mimeType),
    });
    // Straight into the record's own form of a hash, without a text of its own first.
    item->setFileHash(fileHash ? *fileHash : FileWrapperItem::missingFileHashKey);
    return item;
}

} // namespace

FileWrapperItem::FileWrapperItem(Fields fields)
    : m_syncFileID(std::move(fields.syncFileID))
    , m_path(std::move(fields.path))
    , m_syncParentID(std::move(fields.syncParentID))
    , m_lastModifiedDate(fields.lastModifiedDate)
    , m_type(std::move(fields.type))
    , m_syncEtag(std::move(fields.syncEtag))
    , m_fileHash(fields.fileHash)
    , m_hasPublicShare(fields.hasPublicShare)
    , m_hasPrivateShares(fields.hasPrivateShares)
{
    if (fields.publicShareInfo || !fields.privateShareInfos.empty())
        m_extras = std::make_unique<Extras>(
            Extras { std::move(fields.publicShareInfo), std::move(fields.privateShareInfos), std::nullopt });
    normalisePath();
    keepName(std::move(fields.fileName));
}

FileWrapperItem::FileWrapperItem(const File& file)
    : m_syncFileID(file.syncFileID())
    , m_path(file.path())
    , m_syncParentID(file.syncParentID())
    , m_lastModifiedDate(file.lastModifiedDate())
    , m_type(file.type())
    , m_syncEtag(file.syncEtag())
    , m_fileHash(file.fileHash())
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
        { "mimeType", m_type.mimeType() },
        { "parentFileId", identifier(m_syncParentID) },
        { "hasPublicShare", m_hasPublicShare },
        { "shareInfos", std::move(shareInfos) },
        { "hasPrivateShares", m_hasPrivateShares },
        { "privateSharesInfos", std::move(privateShareInfos) },
        { "mtime", m_lastModifiedDate.wholeSecondsSince1970() },
        { "fileId", identifier(m_syncFileID) },
        { "etag", m_syncEtag ? ArchiveValue(*m_syncEtag) : ArchiveValue(nullptr) },
        { "fileHash", std::string(m_fileHash.view()) },
    };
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
