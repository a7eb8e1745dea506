// What the routes read of the tree: single items, folder listings, searches
// and the bytes an account uses.

#include "LocalCloud/Tree/FileTree.hpp"

namespace LocalCloud {

// Needs m_mutex held, as every caller here takes it. at() throws std::out_of_range for an
// identifier with no node, so callers check it through rootID or listedNode first. The two flags
// come from mayShare, asked once for a private share and once for a public link.
FileView FileTree::view(std::int64_t identifier) const
{
    const auto& record = m_nodes.at(identifier).record;
    return { record, pathOf(identifier), mayShare(record, false), mayShare(record, true) };
}

void FileTree::walk(std::int64_t folderID, std::string& path,
    const std::function<bool(const ItemRecord&, const std::string&)>& visit, bool deep) const
{
    // One path grown and cut back as the walk goes, not a new string for every item.
    const auto folderLength = path.size();
    // Children sit in a std::map keyed by precomposed name, so siblings come in that key's order,
    // and with `deep` a folder's contents follow it directly; this is the tree order the header
    // promises.
    for (const auto& [name, child] : m_nodes.at(folderID).children) {
        const auto& record = m_nodes.at(child).record;
        // Cutting back to the folder's own length drops the previous sibling's name before the
        // next is appended. Example: with path "/a/" and the last item "/a/x", resize(3) leaves
        // "/a/" and "y" makes "/a/y".
        path.resize(folderLength);
        path += record.name;
        if (record.folder())
            path += '/';
        // A false answer ends only this folder's loop; the caller's loop, one level up, goes on
        // with its next sibling.
        if (!visit(record, path))
            break;
        if (deep && record.folder())
            walk(child, path, visit, deep);
    }
    // Leaves `path` as long as it was on entry, which the loop at the level above relies on when
    // it appends the next name.
    path.resize(folderLength);
}

std::expected<FileView, ServiceError> FileTree::root(const std::string& account)
{
    std::lock_guard lock(m_mutex);
    // rootID makes the account's root on first use, so a new account gets a root here rather than
    // an error.
    auto identifier = rootID(account);
    if (!identifier)
        return std::unexpected(identifier.error());
    return view(*identifier);
}

std::expected<FileView, ServiceError> FileTree::file(const std::string& account, std::int64_t identifier)
{
    std::lock_guard lock(m_mutex);
    // Any identifier that listedNode does not give for this account answers fileNotFound.
    if (!listedNode(account, identifier))
        return std::unexpected(ServiceErrors::fileNotFound());
    return view(identifier);
}

std::expected<void, ServiceError> FileTree::list(const std::string& account, std::optional<std::int64_t> folderID,
    bool recursive, const std::function<void(const ItemRecord&, const std::string&)>& visit)
{
    std::lock_guard lock(m_mutex);
    auto root = rootID(account);
    if (!root)
        return std::unexpected(root.error());
    // An absent folderID means the root. The root is resolved even when a folder is given, so it
    // exists after any listing.
    auto identifier = folderID.value_or(*root);
    auto* folder = listedNode(account, identifier);
    if (!folder)
        return std::unexpected(ServiceErrors::fileNotFound());
    // A file that is found but is not a folder cannot be listed, and answers notAllowed rather
    // than fileNotFound.
    if (!folder->record.folder())
        return std::unexpected(ServiceErrors::notAllowed());
    // walk appends names to the folder's own path; for "/Docs/" a child reads "/Docs/a.txt".
    auto path = pathOf(identifier);
    // `visit` runs while m_mutex is held. This is why it must not call the tree. The adapter
    // always answers true, so no folder is cut short.
    walk(
        identifier, path,
        [&](const ItemRecord& record, const std::string& itemPath) {
            visit(record, itemPath);
            return true;
        },
        recursive);
    return {};
}

std::expected<std::vector<FileView>, ServiceError> FileTree::children(const std::string& account,
    std::optional<std::int64_t> folderID, bool recursive)
{
    std::vector<FileView> views;
    // Built on list, which takes the lock, so none is taken here. The views leave both sharable
    // flags false, since mayShare is not asked for listings.
    auto listed = list(account, folderID, recursive,
        [&](const ItemRecord& record, const std::string& path) { views.push_back({ record, path }); });
    if (!listed)
        return std::unexpected(listed.error());
    return views;
}

std::expected<std::vector<FileView>, ServiceError> FileTree::select(const std::string& account,
    const std::function<bool(const ItemRecord&)>& accept, std::optional<std::string> folderPath, std::size_t limit)
{
    std::lock_guard lock(m_mutex);
    auto root = rootID(account);
    if (!root)
        return std::unexpected(root.error());
    auto folder = *root;
    // An absent path and "/" both mean the root.
    if (folderPath && *folderPath != "/") {
        // "/a/b/" or "/a/b": each component a listed folder.
        std::size_t position = 0;
        const auto& text = *folderPath;
        // Slashes are skipped wherever they occur, so leading, trailing and repeated ones do not
        // matter. Example: for "/a/b/", position 0 is skipped, "a" is read from 1 to 2, the slash
        // at 2 is skipped, then "b", then the trailing slash.
        while (position < text.size()) {
            if (text[position] == '/') {
                ++position;
                continue;
            }
            auto end = text.find('/', position);
            if (end == std::string::npos)
                end = text.size();
            auto child = childNamed(folder, text.substr(position, end - position));
            // childNamed answers 0 when nothing has that name, and a component that names a file
            // fails the same way as a missing one.
            if (child == 0 || !m_nodes.at(child).record.folder())
                return std::unexpected(ServiceErrors::fileNotFound());
            folder = child;
            position = end;
        }
    }
    std::vector<FileView> views;
    // With limit 0, the walk would still call `accept` on the first item, and could push it,
    // before the size check answered false.
    if (limit == 0)
        return views;
    auto path = pathOf(folder);
    walk(folder, path, [&](const ItemRecord& record, const std::string& itemPath) {
        if (accept(record))
            views.push_back({ record, itemPath });
        // The count is checked after every visited item, whether accepted or not.
        return views.size() < limit;
    });
    return views;
}

std::int64_t FileTree::usedBytes(const std::string& account)
{
    std::lock_guard lock(m_mutex);
    auto found = m_used.find(account);
    // An account with no entry in m_used counts as using 0 bytes.
    return found == m_used.end() ? 0 : found->second;
}

} // namespace LocalCloud
