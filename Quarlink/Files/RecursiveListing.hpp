#pragma once

#include "Quarlink/Files/FileListingRequests.hpp"
#include "Quarlink/Requests/Perform.hpp"

#include <memory>
#include <vector>

namespace Quarlink {

// `recursiveFiles` with each item made as `Item` while the answer is read
// (see `RecursiveListRequest`): the same request, limits, errors and
// envelope; only what each element becomes differs.
template<class Item>
[[nodiscard]] Reactive::SignalProducer<CloudMetaPackage<std::vector<Item>>, Reactive::AnyError> recursiveItems(
    const std::shared_ptr<APIClient>& client)
{
    return perform(RecursiveListRequest<Item> {}, client);
}

} // namespace Quarlink
