/*
 * Builds a file download request, either from a File or from its parts, and hands it to `perform`,
 * which returns the progress producer.
 */
#include "Quarlink/Downloads/DownloadOperations.hpp"

#include "Quarlink/Requests/Perform.hpp"

namespace Quarlink {

Reactive::SignalProducer<ProgressEvent<Platform::URL>, Reactive::AnyError> download(const std::shared_ptr<APIClient>& client,
    const File& file, std::optional<Platform::URL> folder)
{
    return perform(FileDownloadRequest::make(file, std::move(folder)), client);
}

Reactive::SignalProducer<ProgressEvent<Platform::URL>, Reactive::AnyError> download(const std::shared_ptr<APIClient>& client,
    std::int64_t fileID, const std::string& fileName, std::optional<std::int64_t> numberOfBytes, std::optional<Platform::URL> folder,
    AnswerDelivery delivery)
{
    FileDownloadRequest request { fileID, fileName, numberOfBytes, std::move(folder) };
    // joiningWoken sends the placed-at-once variant, whose traits set placedAtOnce; every other
    // delivery sends the plain request.
    if (delivery == AnswerDelivery::joiningWoken)
        return perform(FileDownloadPlacedAtOnceRequest { std::move(request) }, client);
    return perform(std::move(request), client);
}

} // namespace Quarlink
