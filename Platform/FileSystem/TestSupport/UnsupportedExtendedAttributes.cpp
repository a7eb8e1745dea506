/*
 * Gives an extended-attribute store on which reading, writing and removing any attribute all fail
 * with notSupported and EOPNOTSUPP for the given path, as on a file system that keeps none.
 */
#include "Platform/FileSystem/TestSupport/UnsupportedExtendedAttributes.hpp"

#include <cerrno>

namespace Platform {

namespace {

FileSystemError unsupported(const std::string& path)
{
    return FileSystemError{FileSystemErrorCode::notSupported, EOPNOTSUPP, path};
}

}  // namespace

std::expected<std::optional<ExtendedAttributes::Bytes>, FileSystemError>
UnsupportedExtendedAttributes::value(const std::string& path, const std::string&) const
{
    // Fails even for an attribute that would be absent, instead of returning an empty optional.
    return std::unexpected(unsupported(path));
}

std::expected<void, FileSystemError> UnsupportedExtendedAttributes::setValue(const std::string& path,
                                                                             const std::string&, ByteView) const
{
    return std::unexpected(unsupported(path));
}

std::expected<void, FileSystemError> UnsupportedExtendedAttributes::removeValue(const std::string& path,
                                                                                const std::string&) const
{
    return std::unexpected(unsupported(path));
}

}  // namespace Platform
