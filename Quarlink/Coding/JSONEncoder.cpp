/*
 * Writes scalars, dates and JSON trees straight into the compact text buffer that `writeValue`
 * builds, and records failures in the shared EncodingContext instead of throwing. A value's
 * failure goes to `failure` with its coding path. A library refusal from dumping a tree or
 * unchecked text goes to `textFailure`, which `encode` reports only when no value failed. The
 * object writer's helpers add each field's comma and key and move a leaf's failure under its key,
 * while `serialize` turns a whole tree's dump exception into an error with an empty path.
 */
#include "Quarlink/Coding/JSONEncoder.hpp"

#include "Quarlink/Coding/SnakeCaseKey.hpp"
#include "Quarlink/Coding/TextEncoding.hpp"

#include "Platform/Foundation/JSONText.hpp"

namespace Quarlink {

namespace {

// Seconds between 1970-01-01 and 2001-01-01.
constexpr double referenceDateOffset = 978'307'200.0;

void fail(Detail::EncodingContext& context, const std::vector<std::string>& path, std::string description)
{
    // Only the first failure is kept, so the reported error is the earliest one in text order.
    if (!context.failure)
        context.failure.emplace(path, std::move(description));
}

} // namespace

void Detail::writeString(std::string_view text, std::string& out, EncodingContext& context, const std::vector<std::string>& path)
{
    // Checked here so that the failure carries the value's path.
    if (!isValidUTF8(text)) {
        fail(context, path, "Text is not valid UTF-8.");
        return;
    }
    Platform::appendJSONString(out, text);
}

void Detail::writeDouble(double value, std::string& out, EncodingContext& context, const std::vector<std::string>& path)
{
    if (!std::isfinite(value)) {
        fail(context, path, "Unable to encode a number that is not finite.");
        return;
    }
    // Rare in bodies: the library's own formatting, the shortest text that
    // reads back the same, whatever the process locale.
    out += OrderedJSON(value).dump();
}

// Example: 978'307'260 seconds since 1970 is written as 60 by default, or as the integer 978307260
// under wholeSecondsSince1970.
void Detail::writeDate(const Platform::Date& date, std::string& out, const EncodingContext& context)
{
    if (context.dateStrategy == DateEncodingStrategy::wholeSecondsSince1970)
        writeInteger(date.wholeSecondsSince1970(), out);
    else
        out += OrderedJSON(date.timeIntervalSince1970() - referenceDateOffset).dump();
}


namespace {

template<class Tree>
void dumpTree(const Tree& tree, std::string& out, Detail::EncodingContext& context)
{
    // When the dump throws, nothing is appended; the text is then incomplete, but the recorded
    // textFailure makes `encode` reject it.
    try {
        out += tree.dump();
    } catch (const typename Tree::exception& error) {
        if (!context.textFailure)
            context.textFailure.emplace(std::vector<std::string> {}, error.what());
    }
}

} // namespace

void Detail::writeTree(const OrderedJSON& tree, std::string& out, EncodingContext& context)
{
    dumpTree(tree, out, context);
}

void Detail::writeTree(const JSON& tree, std::string& out, EncodingContext& context)
{
    dumpTree(tree, out, context);
}

void Detail::writeUncheckedText(std::string_view text, std::string& out, EncodingContext& context)
{
    // Invalid UTF-8 goes through the library, whose refusal becomes the text failure.
    if (isValidUTF8(text))
        Platform::appendJSONString(out, text);
    else
        writeTree(OrderedJSON(std::string(text)), out, context);
}

std::string JSONObjectWriter::wireName(std::string_view key) const
{
    if (m_context->keyStrategy == KeyEncodingStrategy::convertToSnakeCase)
        return snakeCaseKey(key);
    return std::string(key);
}

// With fields a=1 and b=2 the text becomes "a":1,"b":2, and the enclosing braces come from
// writeValue.
void JSONObjectWriter::beginField(const std::string& name)
{
    if (m_wroteField)
        *m_text += ',';
    m_wroteField = true;
    Detail::writeUncheckedText(name, *m_text, *m_context);
    *m_text += ':';
}

void JSONObjectWriter::locateFailure(const std::string& name)
{
    // The leaf was written with only the object's path, so its failure is re-placed under path
    // plus key: path ["user"] and key "name" give ["user","name"].
    auto path = m_codingPath;
    path.push_back(name);
    auto description = m_context->failure->debugDescription();
    m_context->failure.emplace(std::move(path), std::move(description));
}

std::expected<Platform::Data, EncodingError> JSONEncoder::serialize(const JSON& tree)
{
    return serialize(OrderedJSON(tree));
}

std::expected<Platform::Data, EncodingError> JSONEncoder::serialize(const OrderedJSON& tree)
{
    try {
        // Compact output; nlohmann writes numbers with its own locale-independent
        // formatting and refuses strings that are not valid UTF-8.
        return Platform::Data(tree.dump());
    } catch (const OrderedJSON::exception& error) {
        return std::unexpected(EncodingError({}, error.what()));
    }
}

} // namespace Quarlink
