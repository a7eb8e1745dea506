#include "Sync/Disk/ContentHashCache.hpp"

#include "Platform/Foundation/Digest.hpp"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <span>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace Sync {

namespace {

    using Platform::FileSystemError;
    using Platform::FileSystemErrorCode;

    // Closes a descriptor on every way out.
    class Descriptor {
    public:
        explicit Descriptor(int descriptor)
            : m_descriptor(descriptor)
        {
        }
        ~Descriptor()
        {
            if (m_descriptor >= 0)
                ::close(m_descriptor);
        }
        Descriptor(const Descriptor&) = delete;
        Descriptor& operator=(const Descriptor&) = delete;
        [[nodiscard]] int get() const { return m_descriptor; }

    private:
        int m_descriptor;
    };

    std::span<std::uint8_t> readBuffer()
    {
        // One buffer per thread: scans read tens of thousands of small files,
        // and a fresh large allocation per file would cost a mapping each.
        thread_local std::vector<std::uint8_t> buffer(256 * 1024);
        return buffer;
    }

    std::expected<Platform::ItemStat, FileSystemError> statusOf(int descriptor, const std::string& path)
    {
        struct stat status { };
        if (::fstat(descriptor, &status) != 0)
            return std::unexpected(FileSystemError::fromErrno(errno, path));
        return Platform::ItemStat::from(status);
    }

    // Reads the whole content through `descriptor` into the digest.
    std::expected<void, FileSystemError> digestContent(int descriptor, const std::string& path,
        Platform::Digest& digest)
    {
        auto buffer = readBuffer();
        for (;;) {
            auto count = ::read(descriptor, buffer.data(), buffer.size());
            if (count < 0) {
                if (errno == EINTR)
                    continue;
                return std::unexpected(FileSystemError::fromErrno(errno, path));
            }
            if (count == 0)
                return {};
            digest.update(buffer.first(static_cast<std::size_t>(count)));
        }
    }

} // namespace

std::shared_ptr<ContentHashCache> ContentHashCache::create(Options options)
{
    return std::shared_ptr<ContentHashCache>(new ContentHashCache(options));
}

std::uint64_t ContentHashCache::beginScan()
{
    std::lock_guard lock(m_mutex);
    return m_nextGeneration++;
}

std::uint64_t ContentHashCache::hashOf(const Platform::ContentHashKey& key)
{
    __extension__ using Wide = unsigned __int128;
    auto mix = [](std::uint64_t left, std::uint64_t right) {
        const Wide product = Wide(left) * right;
        return static_cast<std::uint64_t>(product) ^ static_cast<std::uint64_t>(product >> 64);
    };
    const auto modified = static_cast<std::uint64_t>(key.modificationTime.time_since_epoch().count());
    const auto changed = static_cast<std::uint64_t>(key.changeTime.time_since_epoch().count());
    const auto fields = mix(key.inode ^ 0xa0761d6478bd642fULL, key.size ^ 0xe7037ed1a0b428dbULL)
        ^ mix(modified ^ 0x8ebc6af09c88c6e3ULL, changed ^ 0x589965cc75374cc3ULL);
    return mix(fields ^ key.device, 0x9e3779b97f4a7c15ULL);
}

void ContentHashCache::endScan(std::uint64_t generation)
{
    std::lock_guard lock(m_mutex);
    const auto removed
        = std::erase_if(m_entries, [generation](const Entry& entry) { return entry.generation < generation; });
    // The entries stay between scans, often for hours: room the list grew
    // into (a first sync learns a tree's files one by one and doubles it on
    // the way) or that files which went away left is given back, keeping a
    // little for the files the next scans add. Positions stay as they are.
    if (m_entries.capacity() > m_entries.size() + m_entries.size() / 4) {
        decltype(m_entries) kept;
        kept.reserve(m_entries.size() + m_entries.size() / 16);
        kept.assign(m_entries.begin(), m_entries.end());
        m_entries.swap(kept);
    }
    // Positions moved: the index is made again, but only then (an idle scan keeps every entry).
    if (removed == 0)
        return;
    reindex(m_entries.size() + m_entries.size() / 4);
}

std::size_t ContentHashCache::size() const
{
    std::lock_guard lock(m_mutex);
    return m_entries.size();
}

std::size_t ContentHashCache::room() const
{
    std::lock_guard lock(m_mutex);
    return m_entries.capacity();
}

void ContentHashCache::reindex(std::size_t capacity)
{
    m_capacity = std::max<std::size_t>(capacity, 1024);
    m_index = Index(m_capacity);
    for (std::size_t position = 0; position < m_entries.size(); ++position) {
        const auto& key = m_entries[position].key;
        m_index.insert(key, Index::hash(key), static_cast<std::uint32_t>(position), keyAt());
    }
}

ContentHashCache::Entry* ContentHashCache::entryOf(const Platform::ContentHashKey& key, std::size_t hash)
{
    const auto* position = m_index.find(key, hash, keyAt());
    return position ? &m_entries[*position] : nullptr;
}

bool ContentHashCache::lookup(const Platform::ContentHashKey& key, std::uint64_t generation, Digest& digest)
{
    const auto hash = Index::hash(key);
    std::lock_guard lock(m_mutex);
    auto* entry = entryOf(key, hash);
    if (!entry)
        return false;
    // The newest scan that used an entry keeps it alive.
    entry->generation = std::max(entry->generation, entryGeneration(generation));
    digest = entry->digest;
    return true;
}

void ContentHashCache::remember(const Platform::ContentHashKey& key, const Digest& digest, std::uint64_t generation)
{
    const auto hash = Index::hash(key);
    std::lock_guard lock(m_mutex);
    if (auto* entry = entryOf(key, hash)) {
        entry->digest = digest;
        entry->generation = std::max(entry->generation, entryGeneration(generation));
        return;
    }
    if (m_entries.size() == m_capacity)
        reindex(2 * (m_entries.size() + 1));
    m_entries.push_back({ key, digest, entryGeneration(generation) });
    m_index.insert(key, hash, static_cast<std::uint32_t>(m_entries.size() - 1), keyAt());
}

void ContentHashCache::learn(const std::string& path, std::string_view hexHash, Platform::FileTime modified)
{
    Digest digest;
    if (hexHash.size() != digest.size() * 2)
        return;
    for (std::size_t index = 0; index < digest.size(); ++index) {
        auto value = [](char digit) -> int {
            if (digit >= '0' && digit <= '9')
                return digit - '0';
            if (digit >= 'a' && digit <= 'f')
                return digit - 'a' + 10;
            return -1;
        };
        int high = value(hexHash[index * 2]), low = value(hexHash[index * 2 + 1]);
        if (high < 0 || low < 0)
            return;
        digest[index] = static_cast<std::uint8_t>(high * 16 + low);
    }
    auto status = Platform::ItemStat::of(path);
    if (!status || !status->isRegularFile() || status->modificationTime != modified)
        return;
    std::uint64_t generation = 0;
    {
        std::lock_guard lock(m_mutex);
        generation = m_nextGeneration - 1;
    }
    remember(Platform::ContentHashKey::from(*status), digest, generation);
}

std::optional<ContentHashCache::HexHash> ContentHashCache::rememberedHash(const Platform::ItemStat& status,
    std::uint64_t generation)
{
    Digest digest;
    if (!status.isRegularFile() || !lookup(Platform::ContentHashKey::from(status), generation, digest))
        return std::nullopt;
    static constexpr char digits[] = "0123456789abcdef";
    HexHash hex;
    for (std::size_t index = 0; index < digest.size(); ++index) {
        hex.digits[2 * index] = digits[digest[index] >> 4];
        hex.digits[2 * index + 1] = digits[digest[index] & 0x0f];
    }
    return hex;
}

std::expected<std::string, FileSystemError> ContentHashCache::hash(const std::string& path,
    const Platform::ItemStat& status, std::uint64_t generation)
{
    Digest digest;
    if (status.isRegularFile() && lookup(Platform::ContentHashKey::from(status), generation, digest))
        return Platform::hexString(digest);

    auto readStart = std::chrono::system_clock::now();
    // O_NOFOLLOW: the item may have been replaced by a link since it was
    // listed, and a link's target must never be read. O_NONBLOCK: a FIFO put
    // in its place must not block the scan; it is refused below anyway.
    Descriptor descriptor(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (descriptor.get() < 0)
        return std::unexpected(FileSystemError::fromErrno(errno, path));
    auto before = statusOf(descriptor.get(), path);
    if (!before)
        return std::unexpected(before.error());
    if (!before->isRegularFile())
        return std::unexpected(FileSystemError::make(FileSystemErrorCode::other, path));

    // The item may have been replaced since it was listed: its own key counts.
    auto key = Platform::ContentHashKey::from(*before);
    if (lookup(key, generation, digest))
        return Platform::hexString(digest);

    ::posix_fadvise(descriptor.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
    Platform::Digest sha1(Platform::Digest::Algorithm::SHA1);
    m_readCount.fetch_add(1, std::memory_order_relaxed);
    if (auto read = digestContent(descriptor.get(), path, sha1); !read)
        return std::unexpected(read.error());
    auto bytes = std::move(sha1).finish();
    std::copy_n(bytes.data(), digest.size(), digest.begin());

    auto after = statusOf(descriptor.get(), path);
    bool settled = key.changeTime + m_options.racyInterval
        <= std::chrono::time_point_cast<std::chrono::nanoseconds>(readStart);
    if (after && Platform::ContentHashKey::from(*after) == key && settled)
        remember(key, digest, generation);
    return Platform::hexString(digest);
}

} // namespace Sync
