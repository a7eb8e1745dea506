/*
 * Turns a response envelope's "meta" into a CloudMetaData, either from a tree reader or from slots
 * filled while parsing flat text. Both paths read only the quota and never set the delta date.
 */
#include "Quarlink/TalvernAPIClient/ResponseDecoding/CloudMetaData.hpp"

namespace Quarlink {

std::expected<CloudMetaData, DecodingError> CloudMetaData::decode(const JSONValueReader& reader)
{
    auto object = reader.object();
    if (!object)
        return std::unexpected(object.error());
    // A missing or null "quota" gives an absent quota; only a quota that does not decode fails.
    auto quota = object->decodeIfPresent<Quota>(CodingKeys(CodingKeys::Case::quota).stringValue());
    if (!quota)
        return std::unexpected(quota.error());
    return CloudMetaData(std::move(*quota));
}

std::expected<std::optional<CloudMetaData>, DecodingError> CloudMetaData::decodeFlatIfPresent(const NestedFlatMember& meta,
    DateDecodingStrategy strategy)
{
    // If "meta" was not read as an object, there is no metadata; if it was but "quota" was not,
    // the metadata has no quota.
    if (meta.outerFound != NestedFlatMember::Found::object)
        return std::optional<CloudMetaData>();
    if (meta.innerFound != NestedFlatMember::Found::object)
        return std::optional(CloudMetaData());
    auto quota = Quota::decodeFlat(FlatObjectReader(meta.fields, meta.slots, strategy));
    // This error only says the slots do not read, so the caller decodes the tree instead.
    if (!quota)
        return std::unexpected(std::move(quota.error()));
    return std::optional(CloudMetaData(*quota));
}

} // namespace Quarlink
