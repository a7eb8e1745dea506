/*
 * Encodes bytes to standard Base64 and decodes it strictly, with OpenSSL's block functions doing
 * the conversion in chunks so each call's length fits their int parameter. Encoding sizes the
 * output once for the padded length and trims it to what was written. Decoding checks the length
 * and alphabet itself first, then drops the zero bytes OpenSSL produces for padding.
 */
#include "Platform/Foundation/Base64.hpp"

#include <openssl/evp.h>

namespace Platform {

namespace {

bool isAlphabet(char character)
{
    return (character >= 'A' && character <= 'Z') || (character >= 'a' && character <= 'z')
        || (character >= '0' && character <= '9') || character == '+' || character == '/';
}

} // namespace

void appendBase64Encoded(std::string& text, std::span<const std::uint8_t> bytes)
{
    const std::size_t start = text.size();
    // Four characters per started group of three bytes: 4 bytes give 4 * ((4 + 2) / 3) = 8.
    text.resize(start + 4 * ((bytes.size() + 2) / 3));
    // EVP_EncodeBlock takes an int length; encode in chunks divisible by three.
    constexpr std::size_t chunk = 3 * 1024 * 1024;
    std::size_t written = start;
    for (std::size_t offset = 0; offset < bytes.size(); offset += chunk) {
        std::size_t length = std::min(chunk, bytes.size() - offset);
        written += static_cast<std::size_t>(::EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data() + written),
            bytes.data() + offset, static_cast<int>(length)));
    }
    text.resize(written);
}

std::string base64Encoded(std::span<const std::uint8_t> bytes)
{
    std::string text;
    appendBase64Encoded(text, bytes);
    return text;
}

std::string base64Encoded(const Data& data)
{
    return base64Encoded(data.bytes());
}

std::optional<Data> base64Decoded(std::string_view text)
{
    if (text.size() % 4 != 0)
        return std::nullopt;
    std::size_t padding = 0;
    // A text ending in "==", as in "AA==", has two padding characters, and a single "=" means one;
    // an "=" anywhere else fails the alphabet check below.
    if (!text.empty() && text.back() == '=')
        padding = text.size() >= 2 && text[text.size() - 2] == '=' ? 2 : 1;
    for (std::size_t index = 0; index < text.size() - padding; ++index)
        if (!isAlphabet(text[index]))
            return std::nullopt;

    // Three bytes per quartet, padding included: "AA==" makes room for 3 and is cut to 1 below.
    // Chunks of 4 MiB keep every quartet whole.
    std::vector<std::uint8_t> bytes(text.size() / 4 * 3);
    constexpr std::size_t chunk = 4 * 1024 * 1024;
    std::size_t written = 0;
    for (std::size_t offset = 0; offset < text.size(); offset += chunk) {
        std::size_t length = std::min(chunk, text.size() - offset);
        int count = ::EVP_DecodeBlock(bytes.data() + written,
            reinterpret_cast<const unsigned char*>(text.data() + offset), static_cast<int>(length));
        if (count < 0)
            return std::nullopt;
        written += static_cast<std::size_t>(count);
    }
    // EVP_DecodeBlock counts the padding as zero bytes.
    bytes.resize(written - padding);
    return Data(std::move(bytes));
}

} // namespace Platform
