/*
 * Data keeps its bytes in a std::string, copied in by the pointer and vector constructors or taken
 * over from a moved string. contentsOfFile reads a regular file through RegularFile in 64 KiB
 * reads until one returns nothing.
 */
#include "Platform/Foundation/Data.hpp"

#include "Platform/Foundation/RegularFile.hpp"

namespace Platform {

Data::Data(const std::vector<std::uint8_t>& bytes)
    : Data(bytes.data(), bytes.size())
{
}

Data::Data(std::string&& bytes)
    : m_bytes(std::move(bytes))
{
}

Data::Data(const void* bytes, std::size_t size)
    : m_bytes(static_cast<const char*>(bytes), size)
{
}

Data Data::fromString(std::string_view text)
{
    return Data(text.data(), text.size());
}

std::expected<Data, std::error_code> Data::contentsOfFile(const std::string& path)
{
    auto file = RegularFile::open(path);
    if (!file)
        return std::unexpected(file.error());

    std::string bytes;
    // The size at opening only reserves room; reading goes on to the end of the file whatever that
    // size says.
    bytes.reserve(static_cast<std::size_t>(file->size()));
    std::uint8_t buffer[64 * 1024];
    for (;;) {
        auto count = file->read(buffer);
        // A failed read returns its error and drops the bytes read so far.
        if (!count)
            return std::unexpected(count.error());
        if (*count == 0)
            return Data(std::move(bytes));
        bytes.append(reinterpret_cast<const char*>(buffer), *count);
    }
}

std::string_view Data::stringView() const
{
    return m_bytes;
}

void Data::append(std::span<const std::uint8_t> bytes)
{
    m_bytes.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

void Data::append(std::string_view text)
{
    m_bytes.append(text);
}

} // namespace Platform
