/*
 * Turns a local file or an existing record into reactive producers for the service.
 * `prepareUpload` only announces a file. `upload` announces it and then sends the content if the
 * service asks for it. `overwrite` sends content straight to a known file identifier with no
 * announcement. Overloads that take a URL build the record first; if the file's status cannot be
 * read, they return a producer that fails at once with that error. Records passed by reference are
 * copied once into their request, and records built here are moved in.
 */
#include "Quarlink/Uploads/UploadOperations.hpp"
#include "Platform/Foundation/KillPoint.hpp"

#include "Quarlink/Requests/Perform.hpp"
#include "Quarlink/TalvernAPIClient/ResponseDecoding/DownloadPlacement.hpp"

namespace Quarlink {

namespace {

using InitProducer = Reactive::SignalProducer<UploadInitResult, Reactive::AnyError>;
using StoredProducer = Reactive::SignalProducer<CloudMetaPackage<File>, Reactive::AnyError>;

template<class Producer>
Producer failedRecord(const Platform::FileSystemError& error)
{
    // The record-creation error reaches the caller as the producer's error event when it is
    // started.
    return Producer::error(Reactive::AnyError(error));
}

// A record made for this call alone goes into its request, not copied: its
// texts (the file's URL, its hash) would be made again for every file.
InitProducer announce(const std::shared_ptr<APIClient>& client, Upload&& upload)
{
    return perform(FileUploadInitRequest(std::move(upload)), client);
}

StoredProducer announceAndSend(const std::shared_ptr<APIClient>& client, Upload&& upload)
{
    // The continuation holds the client weakly so that a pending announcement does not keep it
    // alive; a strong reference is taken only when content must be sent.
    std::weak_ptr<APIClient> weakClient = client;
    // The concat strategy runs the one inner producer for the announcement's result after that
    // result arrives.
    return announce(client, std::move(upload)).flatMap(Reactive::FlattenStrategy::concat, [weakClient](const UploadInitResult& result) -> StoredProducer {
        // When the service already has the file, its record is delivered at once, with nullopt as
        // the package's first member, and no transfer starts.
        if (!result.needsUpload())
            return StoredProducer::value(CloudMetaPackage<File>(std::nullopt, *result.existingFile()));
        auto strong = weakClient.lock();
        // If the client went away during the announcement, the inner producer ends with
        // interrupted rather than an error or a value.
        if (!strong)
            return StoredProducer([](Reactive::Observer<CloudMetaPackage<File>, Reactive::AnyError> observer, Reactive::Lifetime) {
                observer.sendInterrupted();
            });
        Platform::killPoint("upload-between-requests");
        // The transfer reuses the announcement's shared record instead of copying it, and targets
        // the file identifier the service returned.
        return perform(FileUploadRequest(result.sharedRecord(), result.fileID()), strong);
    });
}

} // namespace

InitProducer prepareUpload(const std::shared_ptr<APIClient>& client, const Upload& upload)
{
    // Copied here because `announce` takes its record as an rvalue.
    return announce(client, Upload(upload));
}

InitProducer prepareUpload(const std::shared_ptr<APIClient>& client, const Platform::URL& fileURL, std::int64_t folderID)
{
    auto record = Upload::create(folderID, fileURL);
    if (!record)
        return failedRecord<InitProducer>(record.error());
    return announce(client, std::move(*record));
}

InitProducer prepareUpload(const std::shared_ptr<APIClient>& client, const Platform::URL& fileURL, const File& folder)
{
    return prepareUpload(client, fileURL, folder.fileID());
}

StoredProducer upload(const std::shared_ptr<APIClient>& client, const Upload& upload)
{
    return announceAndSend(client, Upload(upload));
}

StoredProducer upload(const std::shared_ptr<APIClient>& client, const Platform::URL& fileURL, std::int64_t folderID)
{
    auto record = Upload::create(folderID, fileURL);
    if (!record)
        return failedRecord<StoredProducer>(record.error());
    return announceAndSend(client, std::move(*record));
}

StoredProducer upload(const std::shared_ptr<APIClient>& client, const Platform::URL& fileURL, const File& folder)
{
    return upload(client, fileURL, folder.fileID());
}

StoredProducer overwrite(const std::shared_ptr<APIClient>& client, std::int64_t fileID, const Upload& upload)
{
    // The content goes straight to `fileID`; the record's parentID still enters the request hash.
    return perform(FileUploadRequest(upload, fileID), client);
}

StoredProducer overwrite(const std::shared_ptr<APIClient>& client, std::int64_t fileID, std::int64_t folderID, const Platform::URL& fileURL)
{
    auto record = Upload::create(folderID, fileURL);
    if (!record)
        return failedRecord<StoredProducer>(record.error());
    return perform(FileUploadRequest(std::move(*record), fileID), client);
}

StoredProducer overwrite(const std::shared_ptr<APIClient>& client, const File& file, const Platform::URL& fileURL)
{
    // The file's own parent is used as the folder, so the new record's parentID, and with it the
    // request hash, match where the file already lives.
    return overwrite(client, file.fileID(), file.parentID(), fileURL);
}

} // namespace Quarlink
