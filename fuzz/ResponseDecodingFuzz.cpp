// The client's decoding of what the service answers (file and share
// listings, customer data, images) under mutated bodies: any input is decoded
// or refused with an error, never more; a file listing, whose plain elements
// are read without a tree, always as its tree reads, and so an answer of one
// file, whose record and quota are read from slots. With -seeds_must_decode=1 (and
// -runs=0) every input must decode as one of them: the corpus, taken from the
// service's real answers, then reaches the success path of each decoder.
#include "Quarlink/Account/CustomerInfo.hpp"
#include "Quarlink/Coding/JSONDecoder.hpp"
#include "Quarlink/Files/File.hpp"
#include "Quarlink/Shares/PrivateShare.hpp"
#include "Quarlink/Shares/Share.hpp"
#include "Quarlink/TalvernAPIClient/ResponseDecoding/CloudMetaPackage.hpp"
#include "Quarlink/TalvernAPIClient/ResponseDecoding/ResponseParsing.hpp"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

bool seedsMustDecode = false;

using Listing = Quarlink::CloudMetaPackage<std::vector<Quarlink::File>>;
using FileAnswer = Quarlink::CloudMetaPackage<Quarlink::File>;

bool sameFile(const Quarlink::File& a, const Quarlink::File& b)
{
    return a == b && a.path() == b.path() && a.fileName() == b.fileName() && a.mimeType() == b.mimeType()
        && a.fileHash() == b.fileHash() && a.etag() == b.etag() && a.isDeleted() == b.isDeleted();
}

// A listing read element by element (its plain elements from slots) ends as
// the parsed tree's reading does: the same files or the same error.
bool readsAsTheTree(const std::string& input)
{
    auto streamed = Quarlink::JSONDecoder::makeDefault().decode<Listing>(input);
    auto document = Quarlink::JSONDecoder::parse(input);
    if (!document)
        return !streamed && streamed.error() == document.error();
    auto tree = Quarlink::JSONValueReader(*document, Quarlink::DateDecodingStrategy::secondsSince1970).decode<Listing>();
    if (streamed.has_value() != tree.has_value())
        return false;
    if (!streamed)
        return streamed.error() == tree.error();
    const auto& left = streamed->payload();
    const auto& right = tree->payload();
    if (left.size() != right.size())
        return false;
    for (std::size_t index = 0; index < left.size(); ++index) {
        if (!sameFile(left[index], right[index]))
            return false;
    }
    return true;
}

// An answer of one file ends as the parsed tree's reading does: the same file and quota, or the same error.
bool fileAnswerReadsAsTheTree(const std::string& input)
{
    auto fromSlots = Quarlink::JSONDecoder::makeDefault().decode<FileAnswer>(input);
    auto document = Quarlink::JSONDecoder::parse(input);
    if (!document)
        return !fromSlots && fromSlots.error() == document.error();
    auto tree = Quarlink::JSONValueReader(*document, Quarlink::DateDecodingStrategy::secondsSince1970).decode<FileAnswer>();
    if (fromSlots.has_value() != tree.has_value())
        return false;
    if (!fromSlots)
        return fromSlots.error() == tree.error();
    return sameFile(fromSlots->payload(), tree->payload()) && fromSlots->metaData().has_value() == tree->metaData().has_value()
        && fromSlots->quota() == tree->quota();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    for (int index = 1; index < *argc; ++index) {
        if (std::string_view((*argv)[index]) == "-seeds_must_decode=1")
            seedsMustDecode = true;
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const auto url = *Platform::URL::create("http://127.0.0.1/v2.0/files");
    std::string input(reinterpret_cast<const char*>(data), size);
    Quarlink::DataResponse response { Platform::Data::fromString(input), Quarlink::HTTPURLResponse(url, 200, {}) };
    if (!readsAsTheTree(input)) {
        std::fprintf(stderr, "fuzz: a listing read otherwise than its tree: %.200s\n", input.c_str());
        std::abort();
    }
    if (!fileAnswerReadsAsTheTree(input)) {
        std::fprintf(stderr, "fuzz: an answer of one file read otherwise than its tree: %.200s\n", input.c_str());
        std::abort();
    }
    bool decoded = false;
    decoded |= Quarlink::parseData<Quarlink::CloudMetaPackage<std::vector<Quarlink::File>>>(response).has_value();
    decoded |= Quarlink::parseData<FileAnswer>(response).has_value();
    decoded |= Quarlink::parseData<Quarlink::CloudMetaPackage<std::vector<Quarlink::Share>>>(response).has_value();
    decoded |= Quarlink::parseData<Quarlink::CloudMetaPackage<std::vector<Quarlink::PrivateShare>>>(response).has_value();
    decoded |= Quarlink::parseData<Quarlink::CustomerInfo>(response).has_value();
    decoded |= Quarlink::parseImage(response.data).has_value();
    // The engine always tries the empty input first; it is no seed.
    if (seedsMustDecode && !decoded && size > 0) {
        std::fprintf(stderr, "fuzz: a seed no decoder takes: %.200s\n", input.c_str());
        std::abort();
    }
    return 0;
}
