/*
 * Tests the file service end to end over HTTP. Each test drives the running server in m_server
 * through ServiceClient sessions, mostly the fixture's logged-in m_client, and checks status
 * codes, error codes, JSON fields, stored content on disk and, where it matters, the state after a
 * restart. Some tests go past HTTP into m_server->files(), accounts(), seedTree or the service
 * database to set up or inspect state. The helpers in the anonymous namespaces inflate zlib
 * bodies, make reproducible compressible content, and read an item's id, giving -1 when there is
 * none. Two more rebuild a listing's expected JSON straight from the server's tree, so listings
 * can be compared byte for byte.
 */
#include "LocalCloud/Storage/ServiceDatabase.hpp"
#include "LocalCloud/Tests/FileServiceTestSupport.hpp"
#include "Platform/Database/Database.hpp"

#include <zlib.h>

#include <algorithm>
#include <ctime>
#include <map>
#include <set>
#include <thread>

using namespace LocalCloud;
using namespace LocalCloud::Testing;

namespace {

using FileServiceTests = FileServiceFixture;

// Inflates a complete zlib stream, header included, in 64 KiB rounds. A body that is not a full,
// valid zlib stream, such as raw deflate, gzip or a truncated stream, makes the loop stop on an
// error code, and the fixed text is returned instead of partial output, so the comparison with the
// original fails.
std::string inflated(const std::string& compressed)
{
    // Zero-initialising the stream leaves zalloc, zfree and opaque null, which makes zlib use its
    // default allocator.
    z_stream stream {};
    // The default window setting of inflateInit expects the zlib wrapper, so the deflate response
    // must carry a zlib header and checksum to pass.
    inflateInit(&stream);
    // zlib's next_in is declared non-const, but inflate only reads input, so casting away the
    // string's constness is needed only to satisfy the type.
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
    stream.avail_in = static_cast<uInt>(compressed.size());
    std::string out;
    int result = Z_OK;
    // Z_OK means progress was made and more may follow. Z_STREAM_END, or any error, ends the loop.
    while (result == Z_OK) {
        char buffer[65536];
        stream.next_out = reinterpret_cast<Bytef*>(buffer);
        stream.avail_out = sizeof buffer;
        result = inflate(&stream, Z_NO_FLUSH);
        // Only the bytes written in this round are appended: the buffer size minus the space left.
        // For example, 1000 bytes left unused means 64536 bytes of output this round.
        out.append(buffer, sizeof buffer - stream.avail_out);
    }
    // Frees zlib's internal state on both the success and the failure path.
    inflateEnd(&stream);
    return result == Z_STREAM_END ? out : "not a zlib stream";
}

// Gives the same bytes for the same seed on every run, so failures reproduce. The tests use seeds
// 3 and 4 so the big and small files differ.
std::string randomContent(std::size_t size, unsigned seed)
{
    std::mt19937 generator(seed);
    // Starts as size NUL bytes, each of which the loop then overwrites.
    std::string content(size, '\0');
    // Compressible, but not trivially: words from a small alphabet.
    for (auto& byte : content)
        byte = static_cast<char>('a' + generator() % 8);
    return content;
}

// Reads the item's "id", or -1 when the key is absent, as in an error answer. ASSERT_GT(id, 0)
// then catches a failed creation.
std::int64_t idOf(const nlohmann::json& file)
{
    return file.value("id", std::int64_t { -1 });
}

} // namespace

TEST_F(FileServiceTests, EveryFileRouteNeedsASessionAndUnknownRoutesHaveACodeOfTheirOwn)
{
    // Proves routes answer 401/3001 without a session, an unknown route 404 with a code outside the client's table, and every answer carries a Date.
    ServiceClient anonymous(m_server->port());
    // Each of these is a file route. Both the error-code header accessor and the JSON body's
    // "code" must give 3001, so the two channels agree.
    for (const char* path : { "files", "files/1", "files/1/download", "files/recents", "shares/files" }) {
        auto answer = anonymous.get(path);
        EXPECT_EQ(answer.status, 401) << path;
        EXPECT_EQ(answer.errorCode(), "3001") << path;
        EXPECT_EQ(answer.json().value("code", 0), 3001) << path;
    }
    // The upload stream route is guarded too, before any body is read.
    auto upload = anonymous.call("PUT", "files/1/stream", "bytes", "text/plain");
    EXPECT_EQ(upload.status, 401);

    // m_client holds a session, so this 404 comes from route matching rather than from
    // authentication.
    auto unknown = m_client->get("files/1/unknown");
    EXPECT_EQ(unknown.status, 404);
    // The unknown-route code must be neither the bare HTTP status nor 5004, which other tests show
    // for a missing item, so a client can tell a wrong URL from a missing file.
    EXPECT_EQ(unknown.errorCode(), std::to_string(ServiceErrors::unknownRouteCode));
    EXPECT_NE(unknown.errorCode(), "404");
    EXPECT_NE(unknown.errorCode(), "5004");
    // Even an error answer carries a Date header.
    EXPECT_FALSE(unknown.header("Date").empty());

    // Pins the server's clock so the Date header is predictable. The expected string is that
    // instant in the fixed HTTP date format.
    m_server->setFixedDate(std::chrono::system_clock::from_time_t(784111777));
    auto dated = m_client->get("files", { { "Accept-Encoding", "gzip, br" } });
    EXPECT_EQ(dated.header("Date"), "Sun, 06 Nov 1994 08:49:37 GMT");
    // JSON goes out as it is, even to a client that would take gzip.
    EXPECT_EQ(dated.header("Content-Encoding"), "");
    EXPECT_TRUE(dated.json().is_object());
}

TEST_F(FileServiceTests, FoldersListingsAndLookupsDescribeTheTree)
{
    // Proves folder creation, listings by folder and recursively, the getter, search, categories and shares list answer with paths, quota and the file fields.
    auto documents = m_client->createFolder(m_rootID, "Dokumente");
    ASSERT_EQ(documents.value("path", ""), "/Dokumente/");
    // Folders carry this MIME type. Later tests use it to tell folders from files.
    EXPECT_EQ(documents.value("mime_type", ""), "httpd/unix-directory");
    EXPECT_EQ(documents.value("parent_file_id", 0), m_rootID);
    auto nested = m_client->createFolder(idOf(documents), "Brief");
    EXPECT_EQ(nested.value("path", ""), "/Dokumente/Brief/");
    auto note = m_client->upload(idOf(nested), "Notiz.txt", "Hallo");
    EXPECT_EQ(note.value("path", ""), "/Dokumente/Brief/Notiz.txt");
    // The size and hash describe the content: 5 bytes of "Hallo" and their SHA-1.
    EXPECT_EQ(note.value("file_size", 0), 5);
    EXPECT_EQ(note.value("file_hash", ""), ServiceClient::sha1("Hallo"));
    for (const char* key : { "has_private_shares", "has_public_shares", "is_share_allowed_private",
             "is_share_allowed_public", "share_with", "created", "modified", "etag" })
        EXPECT_TRUE(note.contains(key)) << key;
    EXPECT_EQ(note.value("created", 0), 100);
    EXPECT_EQ(note.value("modified", 0), 200);
    auto picture = m_client->upload(m_rootID, "Bild.png", "png bytes");

    // Without fileId the listing covers only the root's direct children: Dokumente and Bild.png.
    auto top = m_client->get("files");
    ASSERT_EQ(top.status, 200);
    EXPECT_EQ(top.data().size(), 2u);
    auto meta = top.json()["meta"]["quota"];
    // 14 = 5 bytes of "Hallo" + 9 bytes of "png bytes". Folders add nothing to the used bytes.
    EXPECT_EQ(meta.value("used", 0), 14);
    EXPECT_EQ(meta.value("total", std::int64_t { 0 }), defaultQuotaBytes);
    // Dokumente's listing holds only Brief, because a listing is not recursive unless asked.
    EXPECT_EQ(m_client->get("files?fileId=" + std::to_string(idOf(documents))).data().size(), 1u);
    // Dokumente, Brief, Notiz.txt and Bild.png: the root itself is not among the items.
    EXPECT_EQ(m_client->everything().size(), 4u);
    // A file's id given as the folder to list gets 5047, while an id that names nothing gets 5004.
    EXPECT_EQ(m_client->get("files?fileId=" + std::to_string(idOf(note))).errorCode(), "5047");
    EXPECT_EQ(m_client->get("files?fileId=999999").errorCode(), "5004");

    auto root = m_client->file(m_rootID);
    EXPECT_EQ(root.value("path", ""), "/");
    // Through the single-item route an unknown id answers with status 404.
    EXPECT_EQ(m_client->get("files/999999").status, 404);

    // The getter skips the unknown id and keeps request order, so the note comes first and the
    // picture second.
    auto getter = m_client->post("files/getter", { { "file_ids", { idOf(note), 999999, idOf(picture) } } });
    ASSERT_EQ(getter.data().size(), 2u);
    EXPECT_EQ(idOf(getter.data()[0]), idOf(note));

    // The query "notiz" finds "Notiz.txt" inside /Dokumente/, so matching ignores case.
    auto search = m_client->get("files/search?path=%2FDokumente%2F&count=10&query=notiz");
    ASSERT_EQ(search.data().size(), 1u);
    EXPECT_EQ(idOf(search.data()[0]), idOf(note));
    // An empty query with count 0 yields no items rather than everything.
    EXPECT_EQ(m_client->get("files/search?path=%2F&count=0&query=").data().size(), 0u);
    // A search path that names no folder is a missing item, 5004.
    EXPECT_EQ(m_client->get("files/search?path=%2Fmissing%2F&count=5&query=a").errorCode(), "5004");

    // Each category route counts its own files: the .txt note is the one document, the .png the
    // one photo, and there is no music.
    EXPECT_EQ(m_client->get("files/documents").data().size(), 1u);
    ASSERT_EQ(m_client->get("files/photos").data().size(), 1u);
    EXPECT_EQ(m_client->get("files/photos/ids").data(), nlohmann::json::array({ idOf(picture) }));
    EXPECT_EQ(m_client->get("files/music").data().size(), 0u);
    // The most recent upload comes first in recents, and Bild.png was uploaded after the note.
    EXPECT_EQ(idOf(m_client->get("files/recents").data()[0]), idOf(picture));
    // The four items and the root, which changed with them.
    EXPECT_EQ(m_client->get("files/delta?last_sync=0").data().size(), 5u);
    // A last_sync later than any change yields an empty delta.
    EXPECT_EQ(m_client->get("files/delta?last_sync=99999999999").data().size(), 0u);

    EXPECT_EQ(m_client->get("shares/files").data().size(), 0u);
    // Shares the note directly through the server's file tree rather than over HTTP. has_value()
    // reports success.
    ASSERT_TRUE(m_server->files().setShared("anna", idOf(note), true).has_value());
    auto shared = m_client->get("shares/files").data();
    ASSERT_EQ(shared.size(), 1u);
    EXPECT_TRUE(shared[0].value("has_public_shares", false));

    // The rename body repeats the item's own id in file_id, which a later test shows is required
    // to match the path.
    auto renamed = m_client->put("files/" + std::to_string(idOf(documents)), { { "new_name", "Ablage" }, { "file_id", idOf(documents) } });
    EXPECT_EQ(renamed.data().value("path", ""), "/Ablage/");
    // Paths below a renamed folder change without those items being touched.
    EXPECT_EQ(m_client->file(idOf(note)).value("path", ""), "/Ablage/Brief/Notiz.txt");
}

TEST_F(FileServiceTests, SiblingNamesCompareInPrecomposedForm)
{
    // Proves a folder name in decomposed form collides with its precomposed twin, for folders, renames and announcements.
    auto precomposed = m_client->createFolder(m_rootID, "\xC3\xA9t\xC3\xA9");
    ASSERT_GT(idOf(precomposed), 0);
    // Without file_id the folder is made in the root, where the precomposed twin already sits, so
    // the request conflicts with 409/4014.
    auto decomposed = m_client->post("files/folders", { { "folder_name", "e\xCC\x81te\xCC\x81" } });
    EXPECT_EQ(decomposed.status, 409);
    EXPECT_EQ(decomposed.errorCode(), "4014");
    auto other = m_client->createFolder(m_rootID, "andere");
    // Renaming another folder to the decomposed form meets the same conflict.
    auto rename = m_client->put("files/" + std::to_string(idOf(other)), { { "new_name", "e\xCC\x81te\xCC\x81" } });
    EXPECT_EQ(rename.errorCode(), "4014");
    EXPECT_EQ(m_client->announce(m_rootID, "e\xCC\x81te\xCC\x81", "x").errorCode(), "4014");
    // Only the precomposed folder and "andere" exist: none of the refused requests left an item
    // behind.
    EXPECT_EQ(m_client->everything().size(), 2u);
}

TEST_F(FileServiceTests, UploadsListOnlyCompleteContentThatMatchesItsAnnouncement)
{
    // Proves an announced file stays unlisted until its content arrives, a mismatching transfer is refused whole, and a repeated announcement is answered without transfer.
    const std::string content = "Inhalt der Datei";
    // An announcement with new content answers with an "upload" member and the reserved id in
    // data, along with the quota.
    auto announced = m_client->announce(m_rootID, "a.txt", content);
    ASSERT_EQ(announced.status, 200);
    ASSERT_TRUE(announced.json().contains("upload"));
    EXPECT_TRUE(announced.json()["meta"].contains("quota"));
    auto identifier = idOf(announced.json()["data"]);
    // Until its content arrives, the reserved item is neither listed nor reachable by id.
    EXPECT_TRUE(m_client->everything().empty());
    EXPECT_EQ(m_client->get("files/" + std::to_string(identifier)).status, 404);
    // The transfer must present requestHash over the parent, the announced name and the content's
    // SHA-1. requestHash comes from the test support code.
    auto rightHash = requestHash(m_rootID, "a.txt", ServiceClient::sha1(content));

    // A header computed for another name fails the match, even though the bytes are right.
    auto wrongHeader = m_client->transfer(identifier, content, requestHash(m_rootID, "b.txt", ServiceClient::sha1(content)));
    EXPECT_EQ(wrongHeader.status, 400);
    EXPECT_EQ(wrongHeader.errorCode(), std::to_string(ServiceErrors::contentMismatchCode));
    // Bytes that differ from the announced content fail too.
    auto wrongBytes = m_client->transfer(identifier, "Inhalt der Dateı", rightHash);
    EXPECT_EQ(wrongBytes.status, 400);
    // A raw PUT with no hash header at all is refused the same way.
    auto missingHeader = m_client->call("PUT", "files/" + std::to_string(identifier) + "/stream", content, "text/plain");
    EXPECT_EQ(missingHeader.status, 400);
    EXPECT_TRUE(m_client->everything().empty());
    // None of the refused transfers left content on disk under the reserved id.
    EXPECT_FALSE(std::filesystem::exists(m_server->storedContentPath(identifier)));

    // The matching transfer lists the item and counts its bytes against the quota.
    auto stored = m_client->transfer(identifier, content, rightHash);
    ASSERT_EQ(stored.status, 200);
    EXPECT_EQ(stored.data().value("file_hash", ""), ServiceClient::sha1(content));
    EXPECT_EQ(stored.json()["meta"]["quota"].value("used", 0), static_cast<int>(content.size()));
    ASSERT_EQ(m_client->everything().size(), 1u);

    // The same name with the same content is answered with the existing id and no "upload" member,
    // so nothing is sent again.
    auto again = m_client->announce(m_rootID, "a.txt", content);
    ASSERT_EQ(again.status, 200);
    EXPECT_FALSE(again.json().contains("upload"));
    EXPECT_EQ(idOf(again.json()["data"]), identifier);
    // The same name with other content reserves a new id, whose name the next test settles.
    auto other = m_client->announce(m_rootID, "a.txt", "anderer Inhalt");
    EXPECT_EQ(other.status, 200);
    EXPECT_NE(idOf(other.json()["data"]), identifier);
    // The pending second announcement leaves the stored file's bytes as they were.
    EXPECT_EQ(m_client->get("files/" + std::to_string(identifier) + "/download").body, content);

    // An overwrite is a transfer to the identifier; the stored hash is that of the bytes received.
    auto overwritten = m_client->transfer(identifier, "neu", "whatever the client computed");
    ASSERT_EQ(overwritten.status, 200);
    EXPECT_EQ(overwritten.data().value("file_hash", ""), ServiceClient::sha1("neu"));
    EXPECT_EQ(overwritten.data().value("file_size", 0), 3);
    EXPECT_EQ(m_client->get("files/" + std::to_string(identifier) + "/download").body, "neu");
    // The root is a folder, and a transfer to a folder gets 5047.
    EXPECT_EQ(m_client->transfer(m_rootID, "x", "").errorCode(), "5047");
}

TEST_F(FileServiceTests, OtherContentUnderATakenNameIsKeptUnderTheNextFreeName)
{
    // Proves an upload under a taken name with other content is stored beside the file as "stem (n).ext", never over it.
    auto original = m_client->upload(m_rootID, "Bericht.txt", "eins");
    ASSERT_GT(idOf(original), 0);
    (void)m_client->upload(m_rootID, "Bericht (1).txt", "schon da");

    auto announced = m_client->announce(m_rootID, "Bericht.txt", "zwei");
    ASSERT_EQ(announced.status, 200);
    ASSERT_TRUE(announced.json().contains("upload"));
    // The free name is chosen at announcement time, and "(1)" is passed over because it is already
    // taken.
    EXPECT_EQ(announced.json()["data"].value("name", ""), "Bericht (2).txt");
    // The client hashes the name it announced.
    auto stored = m_client->transfer(idOf(announced.json()["data"]), "zwei",
        requestHash(m_rootID, "Bericht.txt", ServiceClient::sha1("zwei")));
    ASSERT_EQ(stored.status, 200);
    EXPECT_EQ(stored.data().value("name", ""), "Bericht (2).txt");
    EXPECT_EQ(stored.data().value("path", ""), "/Bericht (2).txt");
    EXPECT_EQ(m_client->get("files/" + std::to_string(idOf(original)) + "/download").body, "eins");

    // Names without an extension, and with a leading dot.
    EXPECT_EQ(m_client->upload(m_rootID, "LIESMICH", "a").value("name", ""), "LIESMICH");
    // Without an extension the counter goes at the end of the whole name.
    EXPECT_EQ(m_client->upload(m_rootID, "LIESMICH", "b").value("name", ""), "LIESMICH (1)");
    (void)m_client->upload(m_rootID, ".profil", "a");
    // A name whose only dot is the first character counts as all stem, so the counter follows it.
    EXPECT_EQ(m_client->upload(m_rootID, ".profil", "b").value("name", ""), ".profil (1)");

    // Two uploads of one new name that cross: the second to finish goes beside the first.
    auto first = m_client->announce(m_rootID, "neu.txt", "von hier");
    auto firstID = idOf(first.json()["data"]);
    // A second session for the same account uploads the same name completely before the first one
    // transfers.
    auto second = ServiceClient(m_server->port());
    ASSERT_TRUE(second.logIn("anna", "geheim"));
    auto otherID = idOf(second.upload(m_rootID, "neu.txt", "von dort"));
    ASSERT_GT(otherID, 0);
    ASSERT_NE(otherID, firstID);
    auto late = m_client->transfer(firstID, "von hier", requestHash(m_rootID, "neu.txt", ServiceClient::sha1("von hier")));
    ASSERT_EQ(late.status, 200);
    // The name is checked again when the content arrives, so the late transfer is placed beside
    // the other file under the next free name.
    EXPECT_EQ(late.data().value("name", ""), "neu (1).txt");
    EXPECT_EQ(m_client->get("files/" + std::to_string(otherID) + "/download").body, "von dort");
    EXPECT_EQ(m_client->get("files/" + std::to_string(firstID) + "/download").body, "von hier");

    // A folder under the name still refuses.
    (void)m_client->createFolder(m_rootID, "Ordner");
    // When the taken name belongs to a folder, the announcement conflicts instead of being
    // renamed.
    EXPECT_EQ(m_client->announce(m_rootID, "Ordner", "x").errorCode(), "4014");
}

TEST_F(FileServiceTests, LargeDownloadsAreDeflatedOnlyWhenAccepted)
{
    // Proves downloads of 64 KiB and more are zlib-deflated when the request accepts deflate, and sent plain otherwise.
    auto big = randomContent(200 * 1024, 3);
    auto small = randomContent(64 * 1024 - 1, 4);
    auto bigID = idOf(m_client->upload(m_rootID, "big.bin", big));
    auto smallID = idOf(m_client->upload(m_rootID, "small.bin", small));

    // With deflate accepted, the body must be a zlib stream, since inflated() expects the zlib
    // header.
    auto deflated = m_client->get("files/" + std::to_string(bigID) + "/download", { { "Accept-Encoding", "deflate" } });
    ASSERT_EQ(deflated.status, 200);
    EXPECT_EQ(deflated.header("Content-Encoding"), "deflate");
    // Eight letters per byte compress well, so the deflated body must be smaller.
    EXPECT_LT(deflated.body.size(), big.size());
    EXPECT_EQ(inflated(deflated.body), big);

    // Offering only gzip gets the plain body, because deflate is the only coding the service
    // applies.
    auto plain = m_client->get("files/" + std::to_string(bigID) + "/download", { { "Accept-Encoding", "gzip" } });
    EXPECT_EQ(plain.header("Content-Encoding"), "");
    EXPECT_EQ(plain.body, big);
    // q=0 withdraws deflate, so the body stays plain.
    auto refused = m_client->get("files/" + std::to_string(bigID) + "/download", { { "Accept-Encoding", "deflate;q=0" } });
    EXPECT_EQ(refused.body, big);
    // Below the threshold the body is never compressed, even when the request accepts deflate.
    auto below = m_client->get("files/" + std::to_string(smallID) + "/download", { { "Accept-Encoding", "deflate" } });
    EXPECT_EQ(below.header("Content-Encoding"), "");
    EXPECT_EQ(below.body, small);
}

TEST_F(FileServiceTests, RootEtagChangesWithEveryChangeBelowAndOnlyThen)
{
    // Proves each change gives the item and every ancestor a new etag, while reads and unfinished announcements change none.
    auto a = idOf(m_client->createFolder(m_rootID, "a"));
    auto b = idOf(m_client->createFolder(a, "b"));
    auto other = idOf(m_client->createFolder(m_rootID, "other"));
    // The file sits at root/a/b, so root and a are its ancestors, while "other" is not.
    auto file = idOf(m_client->upload(b, "f.txt", "1"));

    // Baseline etags, taken before any of the reads.
    auto rootEtag = m_client->etag(m_rootID);
    auto aEtag = m_client->etag(a);
    auto otherEtag = m_client->etag(other);
    // Reads and an announcement without content.
    (void)m_client->everything();
    (void)m_client->get("files/" + std::to_string(file) + "/download");
    (void)m_client->post("files/getter", { { "file_ids", { file } } });
    (void)m_client->announce(b, "pending.txt", "not yet");
    (void)m_client->post("files/folders", { { "folder_name", "b" }, { "file_id", a } });
    // The second folder post is refused because "b" already exists under a, so it changes nothing
    // either.
    EXPECT_EQ(m_client->etag(m_rootID), rootEtag);
    EXPECT_EQ(m_client->etag(a), aEtag);

    // Checks that root and a both changed since the last step, then takes their new etags as the
    // baseline for the next step.
    auto expectChanged = [&](const char* step) {
        auto now = m_client->etag(m_rootID);
        EXPECT_NE(now, rootEtag) << step;
        rootEtag = now;
        auto nowA = m_client->etag(a);
        EXPECT_NE(nowA, aEtag) << step;
        aEtag = nowA;
    };
    (void)m_client->createFolder(b, "c");
    // Every change below is made under b, which lies inside a, so root and a must change each
    // time.
    expectChanged("folder made");
    (void)m_client->upload(b, "g.txt", "2");
    expectChanged("upload");
    // The file's own etag is taken before the overwrite, to show that the item changes along with
    // its ancestors.
    auto fileEtag = m_client->etag(file);
    (void)m_client->transfer(file, "3", "");
    expectChanged("overwrite");
    EXPECT_NE(m_client->etag(file), fileEtag);
    (void)m_client->put("files/" + std::to_string(file), { { "new_name", "h.txt" } });
    expectChanged("rename");
    (void)m_client->post("files/mover", { { "file_ids", { file } }, { "destination_folder_id", other } });
    // The move from b to "other" changes the old ancestors and the new one alike.
    expectChanged("move");
    EXPECT_NE(m_client->etag(other), otherEtag);
    // A new baseline for "other", to show the later delete leaves it alone.
    otherEtag = m_client->etag(other);
    (void)m_client->post("files/deleter", { { "file_ids", { b } } });
    expectChanged("delete");
    // The file had already left b, so deleting b does not touch "other".
    EXPECT_EQ(m_client->etag(other), otherEtag);
}

TEST_F(FileServiceTests, DeleteAndMoveReportEveryItemOnItsOwn)
{
    // Proves partial deletes and moves succeed with per-item outcomes, and a folder never moves into itself or below itself.
    auto a = idOf(m_client->createFolder(m_rootID, "a"));
    auto inner = idOf(m_client->createFolder(a, "inner"));
    auto target = idOf(m_client->createFolder(m_rootID, "target"));
    auto x = idOf(m_client->upload(m_rootID, "x.txt", "x"));
    auto clash = idOf(m_client->upload(target, "x.txt", "other x"));
    auto y = idOf(m_client->upload(inner, "y.txt", "yy"));

    // Moving a into its own descendant, an unknown id, and inner into itself all fail. The answer
    // is still 200, and the failures are listed as bare ids in request order.
    auto moved = m_client->post("files/mover", { { "file_ids", { a, 999999, inner } }, { "destination_folder_id", inner } });
    ASSERT_EQ(moved.status, 200);
    EXPECT_TRUE(moved.data()["success"].empty());
    EXPECT_EQ(moved.data()["errors"], nlohmann::json::array({ a, 999999, inner }));
    // a moves into target, but x.txt clashes with the file already there. A move does not pick the
    // next free name the way an upload does.
    auto intoTarget = m_client->post("files/mover", { { "file_ids", { a, x } }, { "destination_folder_id", target } });
    ASSERT_EQ(intoTarget.data()["success"].size(), 1u);
    EXPECT_EQ(intoTarget.data()["success"][0].value("path", ""), "/target/a/");
    EXPECT_EQ(intoTarget.data()["errors"], nlohmann::json::array({ x }));
    // Items inside a moved folder take its new path.
    EXPECT_EQ(m_client->file(y).value("path", ""), "/target/a/inner/y.txt");
    // A whole-request error: the destination is a file (5047) or does not exist (5004).
    EXPECT_EQ(m_client->post("files/mover", { { "file_ids", { x } }, { "destination_folder_id", x } }).errorCode(), "5047");
    EXPECT_EQ(m_client->post("files/mover", { { "file_ids", { x } }, { "destination_folder_id", 999999 } }).errorCode(), "5004");

    // Deleting reports per item as well. Here the errors are objects with a code: 5004 for the
    // unknown id and 5047 for the root.
    auto deleted = m_client->post("files/deleter", { { "file_ids", { a, 999999, m_rootID, clash } } });
    ASSERT_EQ(deleted.status, 200);
    EXPECT_EQ(deleted.data()["success"], nlohmann::json::array({ a, clash }));
    ASSERT_EQ(deleted.data()["errors"].size(), 2u);
    EXPECT_EQ(deleted.data()["errors"][0].value("code", 0), 5004);
    EXPECT_EQ(deleted.data()["errors"][1].value("code", 0), 5047);
    // Deleting a folder also removes the stored content of files deep inside it.
    EXPECT_FALSE(std::filesystem::exists(m_server->storedContentPath(y)));
    EXPECT_EQ(m_client->get("files/" + std::to_string(y)).status, 404);
    // Only target and x.txt remain, so the used bytes are 1, from "x".
    EXPECT_EQ(m_client->everything().size(), 2u);
    EXPECT_EQ(m_client->get("files").json()["meta"]["quota"].value("used", -1), 1);
}

TEST_F(FileServiceTests, HostileInputGetsServiceErrorsAndWritesNothingOutside)
{
    // Proves bad names, malformed JSON, long paths and foreign identifiers get service errors and nothing lands outside the data folder.
    for (std::string name : { std::string("a/b"), std::string(), std::string("."), std::string(".."),
             std::string("a\x01" "b"), std::string("a\0b", 3), std::string("tab\there"), std::string("del\x7f"),
             std::string(256, 'n'), std::string("../../escape") }) {
        auto folder = m_client->post("files/folders", { { "folder_name", name } });
        EXPECT_EQ(folder.errorCode(), "5011") << name;
        EXPECT_EQ(m_client->announce(m_rootID, name, "x").errorCode(), "5011") << name;
    }
    // Invalid UTF-8 cannot even be JSON; a raw body with it is malformed.
    auto invalid = m_client->call("POST", "files/folders", "{\"folder_name\":\"\xC3\x28\"}");
    EXPECT_EQ(invalid.errorCode(), "1000");
    // Empty, truncated, an array, a number as the name, and a string id are all malformed bodies
    // (1000).
    for (const char* body : { "", "{", "[]", "{\"folder_name\":5}", "{\"folder_name\":\"x\",\"file_id\":\"1\"}" })
        EXPECT_EQ(m_client->call("POST", "files/folders", body).errorCode(), "1000") << body;
    // An announcement missing its other fields, and deleter ids given as strings, are malformed
    // too.
    EXPECT_EQ(m_client->call("POST", "files/init", "{\"name\":\"x\"}").errorCode(), "1000");
    EXPECT_EQ(m_client->call("POST", "files/deleter", "{\"file_ids\":[\"1\"]}").errorCode(), "1000");

    // Paths longer than the service keeps.
    auto folder = m_rootID;
    std::string lastCode;
    for (int level = 0; level < 20 && lastCode.empty(); ++level) {
        auto answer = m_client->post("files/folders", { { "folder_name", std::string(250, 'd') }, { "file_id", folder } });
        if (answer.status != 200)
            lastCode = answer.errorCode();
        else
            folder = idOf(answer.data());
    }
    EXPECT_EQ(lastCode, "5012");

    // Another account's items are not there for anna.
    m_server->accounts().addUser("bert", "passwort");
    ServiceClient bert(m_server->port());
    ASSERT_TRUE(bert.logIn("bert", "passwort"));
    auto secret = idOf(bert.upload(m_server->rootIdentifier("bert"), "geheim.txt", "geheim"));
    ASSERT_GT(secret, 0);
    auto path = "files/" + std::to_string(secret);
    // For anna, bert's item answers like a missing item on every route, with no separate forbidden
    // code.
    EXPECT_EQ(m_client->get(path).errorCode(), "5004");
    EXPECT_EQ(m_client->get(path + "/download").errorCode(), "5004");
    EXPECT_EQ(m_client->put(path, { { "new_name", "mine" } }).errorCode(), "5004");
    EXPECT_EQ(m_client->transfer(secret, "overwritten", "").errorCode(), "5004");
    // The deleter reports no success for the foreign id, and the mover reports it among its
    // errors.
    EXPECT_EQ(m_client->post("files/deleter", { { "file_ids", { secret } } }).data()["success"].size(), 0u);
    EXPECT_EQ(m_client->post("files/folders", { { "folder_name", "x" }, { "file_id", secret } }).errorCode(), "5004");
    EXPECT_EQ(m_client->post("files/mover", { { "file_ids", { secret } }, { "destination_folder_id", m_rootID } }).data()["errors"].size(), 1u);
    // bert's content is untouched by anna's overwrite attempt.
    EXPECT_EQ(bert.get(path + "/download").body, "geheim");

    // m_root is the fixture's top folder. Only "data" may exist there, so none of the traversal
    // names created anything beside it.
    std::set<std::string> outside;
    for (const auto& entry : std::filesystem::directory_iterator(m_root))
        outside.insert(entry.path().filename().string());
    EXPECT_EQ(outside, std::set<std::string> { "data" });
}

TEST_F(FileServiceTests, NamesAndPathsAreTakenUpToTheirLimitAndNotOneByteMore)
{
    // Proves a name of 255 bytes and a path of 4096 bytes are stored, one byte more is refused, for new items and renames alike.
    const std::string longest(255, 'n');
    // A 255-byte name is taken, and the folder path is "/" + name + "/".
    auto folder = m_client->post("files/folders", { { "folder_name", longest } });
    ASSERT_EQ(folder.status, 200) << folder.body;
    EXPECT_EQ(folder.data().value("path", ""), "/" + longest + "/");
    // longest + "." is 256 bytes, one over the limit.
    EXPECT_EQ(m_client->announce(m_rootID, longest + ".", "x").errorCode(), "5011");
    // A 255-byte file name is taken as well.
    auto file = idOf(m_client->upload(m_rootID, std::string(254, 'f') + "x", "x"));
    ASSERT_GT(file, 0);
    // A rename follows the same limit: 256 bytes are refused and 255 accepted.
    EXPECT_EQ(m_client->put("files/" + std::to_string(file), { { "new_name", std::string(256, 'r') } }).errorCode(), "5011");
    EXPECT_EQ(m_client->put("files/" + std::to_string(file), { { "new_name", std::string(255, 'r') } }).status, 200);

    // 16 folders of 250 bytes: "/" and 16 times 251 bytes, 4017 in all.
    auto deep = m_rootID;
    for (int level = 0; level < 16; ++level) {
        deep = idOf(m_client->createFolder(deep, std::string(250, static_cast<char>('a' + level))));
        ASSERT_GT(deep, 0) << level;
    }
    // Room left for the final name of a file path: 4096 - 4017 = 79 bytes.
    const auto room = static_cast<std::size_t>(4096 - 4017);
    // 80 bytes would give a 4097-byte path.
    EXPECT_EQ(m_client->announce(deep, std::string(room + 1, 'p'), "x").errorCode(), "5012");
    auto fits = idOf(m_client->upload(deep, std::string(room, 'p'), "x"));
    ASSERT_GT(fits, 0);
    // 79 bytes fill the path to exactly 4096.
    EXPECT_EQ(m_client->file(fits).value("path", "").size(), 4096u);
    // A folder's path ends in "/", which counts too.
    EXPECT_EQ(m_client->post("files/folders", { { "folder_name", std::string(room, 'q') }, { "file_id", deep } }).errorCode(), "5012");
    // The trailing '/' takes one byte, so a folder fits with 78 bytes (4017 + 78 + 1 = 4096),
    // while 79 bytes (4097) are refused.
    EXPECT_GT(idOf(m_client->createFolder(deep, std::string(room - 1, 'q'))), 0);
    // A rename that makes the path too long is refused, and the old name stays.
    auto renamed = m_client->put("files/" + std::to_string(fits), { { "new_name", std::string(room + 1, 's') } });
    EXPECT_EQ(renamed.errorCode(), "5012");
    EXPECT_EQ(m_client->file(fits).value("name", ""), std::string(room, 'p'));
}

TEST_F(FileServiceTests, InputIsReadAsStrictlyAsTheServiceReadsIt)
{
    // Proves JSON bodies need a JSON content type, hashes and depths their exact form, a rename body names only its own
    // file, and every unknown or negative identifier is a missing file (5004), never an unknown route.
    auto folderBody = nlohmann::json { { "folder_name", "Neu" } }.dump();
    // The body is valid JSON, but each of these content types is refused. That includes a missing
    // type, and "application/jsonp", which only begins with the JSON type.
    for (const char* type : { "text/plain", "application/x-www-form-urlencoded", "application/jsonp", "" }) {
        auto refused = m_client->call("POST", "files/folders", folderBody, type);
        EXPECT_EQ(refused.status, 400) << type;
        EXPECT_EQ(refused.errorCode(), "1000") << type;
    }
    // The media type matches whatever its case, and a charset parameter is allowed.
    EXPECT_EQ(m_client->call("POST", "files/folders", folderBody, "Application/JSON; charset=utf-8").status, 200);
    ServiceClient plain(m_server->port());
    // The same content-type rule holds for login, before any session exists.
    EXPECT_FALSE(plain.call("POST", "login", nlohmann::json { { "world", "2" }, { "login", "anna" }, { "password", "geheim" } }.dump(),
                          "text/plain")
                     .status
        == 200);

    // Announces a one-byte file "h.txt" with the given hash and fixed times.
    auto announce = [&](const std::string& hash) {
        return m_client->post("files/init", { { "parent_file_id", m_rootID }, { "name", "h.txt" }, { "mime_type", "text/plain" },
            { "created", 1 }, { "modified", 1 }, { "hash", hash }, { "file_size", 1 } });
    };
    const std::string hash = ServiceClient::sha1("x");
    std::string upper = hash;
    for (auto& character : upper)
        character = static_cast<char>(std::toupper(static_cast<unsigned char>(character)));
    // Only the exact form is accepted: 40 lowercase hex digits. Uppercase, 39 or 41 digits,
    // non-hex letters and empty are all malformed.
    for (const auto& bad : { upper, hash.substr(1), hash + "0", std::string(40, 'g'), std::string() })
        EXPECT_EQ(announce(bad).errorCode(), "1000") << bad;
    EXPECT_EQ(announce(hash).status, 200);

    // A non-number, trailing text, a fraction, an empty value and a leading space are all refused.
    // -1 and 1 are accepted.
    for (const char* depth : { "abc", "-1x", "1.5", "", " -1" })
        EXPECT_EQ(m_client->get(std::string("files?depth=") + depth).errorCode(), "1000") << depth;
    EXPECT_EQ(m_client->get("files?depth=-1").status, 200);
    EXPECT_EQ(m_client->get("files?depth=1").status, 200);

    auto file = idOf(m_client->upload(m_rootID, "a.txt", "a"));
    auto other = idOf(m_client->upload(m_rootID, "b.txt", "b"));
    auto path = "files/" + std::to_string(file);
    // A rename body whose file_id names another file, or is a string, is malformed, and the file
    // keeps its name.
    EXPECT_EQ(m_client->put(path, { { "new_name", "c.txt" }, { "file_id", other } }).errorCode(), "1000");
    EXPECT_EQ(m_client->put(path, { { "new_name", "c.txt" }, { "file_id", "x" } }).errorCode(), "1000");
    EXPECT_EQ(m_client->file(file).value("name", ""), "a.txt");
    EXPECT_EQ(m_client->put(path, { { "new_name", "c.txt" }, { "file_id", file } }).data().value("name", ""), "c.txt");

    // Negative ids, an id too large for 64 bits, and sub-routes under a negative id all answer
    // 5004, so the route is recognised before the id is looked up.
    for (const char* unknown : { "files/-3", "files/-3/download", "files/-3/thumbnail?x=10&y=10", "files/99999999",
             "files/99999999999999999999999", "files/-3/permissions", "files/-3/shareinfos" }) {
        auto answer = m_client->get(unknown);
        EXPECT_EQ(answer.status, 404) << unknown;
        EXPECT_EQ(answer.errorCode(), "5004") << unknown;
    }
    // PUT to a negative id is likewise a missing item.
    EXPECT_EQ(m_client->put("files/-3", { { "new_name", "x" }, { "file_id", -3 } }).errorCode(), "5004");
}

TEST_F(FileServiceTests, RecordsAnswerEachItemOnceAndSayWhatTheyLack)
{
    // Proves a record without a public link carries "share_valid_to" as null, an empty search finds nothing, and the
    // getter answers each identifier once.
    auto file = idOf(m_client->upload(m_rootID, "Bericht.txt", "a"));
    // The single-item answer carries share_valid_to as null when there is no public link.
    auto record = m_client->get("files/" + std::to_string(file)).json();
    ASSERT_TRUE(record["data"].contains("share_valid_to")) << record.dump();
    EXPECT_TRUE(record["data"]["share_valid_to"].is_null());
    // Every listed item carries the null as well.
    for (const auto& item : m_client->everything())
        EXPECT_TRUE(item.contains("share_valid_to") && item["share_valid_to"].is_null());

    // Without path or count the search still finds "Bericht.txt" by the lowercase query.
    EXPECT_EQ(m_client->get("files/search?query=bericht").data().size(), 1u);
    // An empty query finds nothing, with or without a path and count.
    EXPECT_TRUE(m_client->get("files/search?query=").data().empty());
    EXPECT_TRUE(m_client->get("files/search?path=/&count=50&query=").data().empty());

    // Duplicate and unknown ids collapse to a single entry for the file.
    auto got = m_client->post("files/getter", { { "file_ids", { file, file, 424242, file } } }).data();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(idOf(got[0]), file);
}

TEST_F(FileServiceTests, DeltaForgetsADeletionThirtyDaysLater)
{
    // Proves a delta names a deleted item for thirty days after its deletion and no longer once they are over.
    auto file = idOf(m_client->upload(m_rootID, "alt.txt", "a"));
    // Read on the fixture's clock before the deletion, so the delta since this moment must include
    // the deletion.
    const std::int64_t since = m_clock.seconds();
    ASSERT_EQ(m_client->post("files/deleter", { { "file_ids", { file } } }).data()["success"].size(), 1u);
    // Asks for the delta since `since` and reports whether the deleted file appears with a
    // "deleted" field. It gives false when the file is absent.
    auto names = [&] {
        // A month without use ends any session.
        EXPECT_TRUE(m_client->logIn("anna", "geheim"));
        for (const auto& item : m_client->get("files/delta?last_sync=" + std::to_string(since)).data()) {
            if (idOf(item) == file)
                return item.contains("deleted");
        }
        return false;
    };
    EXPECT_TRUE(names());
    // At exactly thirty days the deletion is still reported.
    m_clock.advance(std::chrono::days(30));
    EXPECT_TRUE(names());
    m_clock.advance(std::chrono::seconds(1));
    // One second later it is gone, so the limit includes the thirtieth day and nothing after it.
    EXPECT_FALSE(names());
}

TEST_F(FileServiceTests, DeltaReportsDeletedItemsAndTheRoot)
{
    // Proves a delta after deletions names each deleted item (a folder and what it held) with its "deleted" date, and the root.
    auto folder = idOf(m_client->createFolder(m_rootID, "Alt"));
    auto inner = idOf(m_client->upload(folder, "innen.txt", "i"));
    auto kept = idOf(m_client->upload(m_rootID, "bleibt.txt", "b"));
    // Read after all three items exist, yet the delta is expected to hold kept too, although only
    // the folder was deleted after this.
    const std::int64_t since = m_clock.seconds();
    ASSERT_EQ(m_client->post("files/deleter", { { "file_ids", { folder } } }).data()["success"].size(), 1u);

    auto delta = m_client->get("files/delta?last_sync=" + std::to_string(since)).data();
    std::map<std::int64_t, nlohmann::json> byID;
    for (const auto& item : delta)
        byID[idOf(item)] = item;
    ASSERT_TRUE(byID.contains(folder)) << delta.dump();
    ASSERT_TRUE(byID.contains(inner)) << delta.dump();
    ASSERT_TRUE(byID.contains(kept));
    ASSERT_TRUE(byID.contains(m_rootID));
    // The deletion time is an integer on the same clock as last_sync, and not earlier than it.
    EXPECT_TRUE(byID[folder]["deleted"].is_number_integer());
    EXPECT_GE(byID[folder]["deleted"].get<std::int64_t>(), since);
    // An item deleted along with its folder keeps the path it had before.
    EXPECT_EQ(byID[inner].value("path", ""), "/Alt/innen.txt");
    EXPECT_FALSE(byID[kept].contains("deleted"));
    EXPECT_EQ(byID[m_rootID].value("path", ""), "/");
    EXPECT_FALSE(byID[m_rootID].contains("deleted"));

    // A delta after the deletion reports neither it nor an unchanged tree.
    EXPECT_TRUE(m_client->get("files/delta?last_sync=99999999999").data().empty());
}

TEST_F(FileServiceTests, StorageFullRefusesAnnouncementAndTransfer)
{
    // Proves content beyond the account's quota is refused with 5013 and leaves the stored content as it was.
    m_server->accounts().addUser("klein", "passwort", AccountLock::none, 10);
    ServiceClient client(m_server->port());
    ASSERT_TRUE(client.logIn("klein", "passwort"));
    auto root = m_server->rootIdentifier("klein");
    // "elf Zeichen" is 11 bytes, one over the quota, so the announcement is refused.
    EXPECT_EQ(client.announce(root, "big.txt", "elf Zeichen").errorCode(), "5013");
    auto file = idOf(client.upload(root, "ok.txt", "12345"));
    ASSERT_GT(file, 0);
    // An overwrite is weighed by its new size: 18 bytes exceed 10, and the answer is 507 with
    // 5013.
    auto refused = client.transfer(file, "viel zu viel Inhalt", "");
    EXPECT_EQ(refused.status, 507);
    EXPECT_EQ(refused.errorCode(), "5013");
    // A fresh session shows the stored content and the quota unchanged: 5 of 10 bytes used.
    ServiceClient again(m_server->port());
    ASSERT_TRUE(again.logIn("klein", "passwort"));
    EXPECT_EQ(again.get("files/" + std::to_string(file) + "/download").body, "12345");
    EXPECT_EQ(again.get("files").json()["meta"]["quota"], (nlohmann::json { { "total", 10 }, { "used", 5 } }));
}

TEST_F(FileServiceTests, TreeUsersAndContentsSurviveARestart)
{
    // Proves identifiers, paths, etags, contents and users come back after a restart, and identifiers are never used twice.
    auto folder = idOf(m_client->createFolder(m_rootID, "Ordner"));
    auto file = idOf(m_client->upload(folder, "datei.txt", "Inhalt"));
    // last is the highest id so far. Deleting it must not free the id for reuse.
    auto last = idOf(m_client->upload(m_rootID, "zuletzt.txt", "weg"));
    ASSERT_EQ(m_client->post("files/deleter", { { "file_ids", { last } } }).data()["success"].size(), 1u);
    // The unfinished announcement also holds an id across the restart.
    auto pending = idOf(m_client->announce(folder, "halb.txt", "halb").json()["data"]);
    auto before = m_client->everything();
    auto rootEtag = m_client->etag(m_rootID);

    // restartServer() stops and starts the server from the same data folder, and m_client is used
    // again afterwards.
    restartServer();
    EXPECT_EQ(m_server->rootIdentifier("anna"), m_rootID);
    // Listings, etags included, are the same as before the restart.
    EXPECT_EQ(m_client->everything(), before);
    EXPECT_EQ(m_client->etag(m_rootID), rootEtag);
    EXPECT_EQ(m_client->get("files/" + std::to_string(file) + "/download").body, "Inhalt");
    // The announcement made before the restart still takes its content.
    EXPECT_EQ(m_client->transfer(pending, "halb", requestHash(folder, "halb.txt", ServiceClient::sha1("halb"))).status, 200);
    auto next = idOf(m_client->createFolder(m_rootID, "neu"));
    // New ids go past the deleted and the pending ones.
    EXPECT_GT(next, last);
    EXPECT_GT(next, pending);
}

TEST_F(FileServiceTests, ContentBetweenArrivalAndPlacementIsSettledAtTheNextStart)
{
    // Proves content left waiting by an ended run becomes the file's when the database names it, and is dropped when not.
    auto kept = idOf(m_client->upload(m_rootID, "kept.txt", "alt"));
    auto replaced = idOf(m_client->upload(m_rootID, "replaced.txt", "alt"));
    ASSERT_EQ(m_client->transfer(replaced, "neu", "").status, 200);
    // The client goes first, then the server stops, so the files written next are seen only by the
    // next start.
    m_client.reset();
    m_server.reset();
    // Ended before the commit: the database still names the old content.
    std::ofstream(dataFolder() / "content" / (std::to_string(kept) + ".next"), std::ios::binary) << "neu";
    // Ended after the commit, before the new content got its final name.
    std::ofstream(dataFolder() / "content" / std::to_string(replaced), std::ios::binary | std::ios::trunc) << "alt";
    std::ofstream(dataFolder() / "content" / (std::to_string(replaced) + ".next"), std::ios::binary) << "neu";

    // A new client and login, because the old client was destroyed.
    startServer();
    m_client = std::make_unique<ServiceClient>(m_server->port());
    ASSERT_TRUE(m_client->logIn("anna", "geheim"));
    // kept's record still names the old content, so the waiting bytes are dropped. replaced's
    // record names the new content, so the ".next" file becomes its content.
    EXPECT_EQ(m_client->get("files/" + std::to_string(kept) + "/download").body, "alt");
    EXPECT_EQ(m_client->get("files/" + std::to_string(replaced) + "/download").body, "neu");
    // After the start no ".next" file is left in the content folder.
    for (const auto& entry : std::filesystem::directory_iterator(dataFolder() / "content"))
        EXPECT_FALSE(entry.path().filename().string().ends_with(".next")) << entry.path();
}

TEST_F(FileServiceTests, TwoClientsChangingOneTreeLeaveItConsistent)
{
    // Proves concurrent creations, uploads, moves and deletes from two sessions leave a tree whose paths, names and quota agree.
    auto shared = idOf(m_client->createFolder(m_rootID, "gemeinsam"));
    // Each worker uses its own session for 25 rounds. Names f0 to f4 repeat, so folder creations
    // collide across rounds and across workers, and a failed creation falls back to the shared
    // folder as the target.
    auto work = [&](int worker) {
        ServiceClient client(m_server->port());
        ASSERT_TRUE(client.logIn("anna", "geheim"));
        for (int round = 0; round < 25; ++round) {
            auto name = "f" + std::to_string(round % 5);
            auto folder = client.createFolder(shared, name);
            auto target = folder.is_object() && folder.contains("id") ? idOf(folder) : shared;
            (void)client.upload(target, "w" + std::to_string(worker) + ".txt", std::to_string(round));
            (void)client.upload(shared, "same.txt", "identisch");
            (void)client.post("files/mover", { { "file_ids", { target } }, { "destination_folder_id", shared } });
            // Worker 0 deletes at rounds 0, 7, 14 and 21, worker 1 at rounds 1, 8, 15 and 22.
            if (round % 7 == worker)
                (void)client.post("files/deleter", { { "file_ids", { target } } });
        }
    };
    std::thread first(work, 0);
    std::thread second(work, 1);
    first.join();
    second.join();

    // Afterwards the tree must agree with itself: each path is the parent's path plus the name,
    // each name is unique within its parent, and the quota equals the sum of the file sizes.
    auto items = m_client->everything();
    std::map<std::int64_t, nlohmann::json> byID;
    for (const auto& item : items)
        byID[idOf(item)] = item;
    std::set<std::pair<std::int64_t, std::string>> names;
    std::int64_t used = 0;
    for (const auto& item : items) {
        auto parent = item.value("parent_file_id", std::int64_t { 0 });
        // at() throws when a parent is not listed, which fails the test, so every listed item's
        // parent must be the root or be listed too.
        std::string parentPath = parent == m_rootID ? "/" : byID.at(parent).value("path", "");
        bool folder = item.value("mime_type", "") == "httpd/unix-directory";
        EXPECT_EQ(item.value("path", ""), parentPath + item.value("name", "") + (folder ? "/" : ""));
        EXPECT_TRUE(names.insert({ parent, item.value("name", "") }).second) << item.value("path", "");
        if (!folder)
            used += item.value("file_size", std::int64_t { 0 });
    }
    EXPECT_EQ(m_client->get("files").json()["meta"]["quota"].value("used", std::int64_t { -1 }), used);
    // The tree left by the concurrent run also comes back unchanged after a restart.
    restartServer();
    EXPECT_EQ(m_client->everything(), items);
}

TEST_F(FileServiceTests, SeededTreeAndRequestLogServeTests)
{
    // Proves a seeded tree lists as given and the request log keeps JSON bodies.
    ASSERT_TRUE(m_server->seedTree("anna", { { "/Fotos/" }, { "/Fotos/a.png", "png" }, { "/Texte/b.txt", "Text" } })
            .has_value());
    auto items = m_client->everything();
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(items[0].value("path", ""), "/Fotos/");
    EXPECT_EQ(items[1].value("path", ""), "/Fotos/a.png");
    // The MIME type follows from the .png name.
    EXPECT_EQ(items[1].value("mime_type", ""), "image/png");
    EXPECT_EQ(items[3].value("file_hash", ""), ServiceClient::sha1("Text"));
    EXPECT_EQ(m_client->get("files/" + std::to_string(idOf(items[3])) + "/download").body, "Text");

    (void)m_client->post("files/getter", { { "file_ids", { 1, 2 } } });
    auto log = m_server->requestLog();
    ASSERT_FALSE(log.empty());
    // The log keeps the full request path, "/v2.0/" prefix included.
    EXPECT_EQ(log.back().path, "/v2.0/files/getter");
    EXPECT_EQ(nlohmann::json::parse(log.back().body), (nlohmann::json { { "file_ids", { 1, 2 } } }));
}

TEST_F(FileServiceTests, AnnouncedContentOfTheAnnouncedSizeWithAnotherHashIsRefused)
{
    // Proves bytes of exactly the announced length but another SHA-1 are refused whole: nothing listed, nothing stored.
    const std::string content = "Inhalt der Datei";
    // Same length as the content, differing only in its last byte.
    const std::string forged = "Inhalt der Datej";
    ASSERT_EQ(forged.size(), content.size());
    auto announced = m_client->announce(m_rootID, "a.txt", content);
    ASSERT_EQ(announced.status, 200);
    auto identifier = idOf(announced.json()["data"]);

    // The header is the right one for the announced content, so only the body's SHA-1 can reveal
    // the mismatch.
    auto refused = m_client->transfer(identifier, forged, requestHash(m_rootID, "a.txt", ServiceClient::sha1(content)));

    EXPECT_EQ(refused.status, 400);
    EXPECT_EQ(refused.errorCode(), std::to_string(ServiceErrors::contentMismatchCode));
    EXPECT_TRUE(m_client->everything().empty());
    EXPECT_FALSE(std::filesystem::exists(m_server->storedContentPath(identifier)));
    // A refused transfer does not use up the announcement: the correct bytes are still taken
    // afterwards.
    EXPECT_EQ(m_client->transfer(identifier, content, requestHash(m_rootID, "a.txt", ServiceClient::sha1(content))).status, 200);
    EXPECT_EQ(m_client->get("files/" + std::to_string(identifier) + "/download").body, content);
}

TEST_F(FileServiceTests, AnOverwriteWhoseCommitFailsLeavesTheOldContentLive)
{
    // Proves new content never replaces the live content before the database has it: a failed commit keeps the old bytes and record.
    auto identifier = idOf(m_client->upload(m_rootID, "a.txt", "alt"));
    ASSERT_GT(identifier, 0);
    {
        // Opens the service database beside the running server. The two triggers abort every
        // insert and update on Item, so the overwrite's commit fails.
        auto database = Platform::Database::open(serviceDatabaseConfiguration(dataFolder()));
        ASSERT_TRUE(database) << database.error().description();
        ASSERT_TRUE(database->execute("CREATE TRIGGER full BEFORE INSERT ON Item BEGIN SELECT RAISE(ABORT, 'disk full'); END;"));
        ASSERT_TRUE(database->execute("CREATE TRIGGER fuller BEFORE UPDATE ON Item BEGIN SELECT RAISE(ABORT, 'disk full'); END;"));
    }

    // An overwrite with any hash header, whose record update must fail.
    auto failed = m_client->transfer(identifier, "neu", "");

    EXPECT_NE(failed.status, 200);
    // Both the live bytes and the recorded hash are still the old ones.
    EXPECT_EQ(m_client->get("files/" + std::to_string(identifier) + "/download").body, "alt");
    EXPECT_EQ(m_client->get("files/" + std::to_string(identifier)).data().value("file_hash", ""), ServiceClient::sha1("alt"));
    {
        auto database = Platform::Database::open(serviceDatabaseConfiguration(dataFolder()));
        ASSERT_TRUE(database);
        // After the triggers are dropped, a restart must not promote any waiting new content
        // either.
        ASSERT_TRUE(database->execute("DROP TRIGGER full; DROP TRIGGER fuller;"));
    }
    restartServer();
    EXPECT_EQ(m_client->get("files/" + std::to_string(identifier) + "/download").body, "alt");
}

namespace {

// A listed item as the service's JSON, written by a JSON library rather than by the service.
nlohmann::ordered_json independentlyWritten(const FileView& file)
{
    const auto& record = file.record;
    // ordered_json keeps insertion order, so dump() writes the keys in this order, which must
    // match the service's own answer byte for byte.
    nlohmann::ordered_json item;
    item["id"] = record.id;
    item["parent_file_id"] = record.parentID;
    item["path"] = file.path;
    item["name"] = record.name;
    // The flag is true when there is at least one private share, and share_with carries the count
    // itself.
    item["has_private_shares"] = record.privateShares > 0;
    item["has_public_shares"] = record.shared != 0;
    // Both allow flags are written as false for every item here.
    item["is_share_allowed_private"] = false;
    item["is_share_allowed_public"] = false;
    // A number only for a public share with a positive expiry, otherwise null. For example, shared
    // with expiry 0 gives null.
    item["share_valid_to"] = record.shared != 0 && record.publicValidTo > 0 ? nlohmann::ordered_json(record.publicValidTo)
                                                                             : nlohmann::ordered_json(nullptr);
    item["share_with"] = record.privateShares;
    item["created"] = record.created;
    item["modified"] = record.modified;
    item["mime_type"] = record.mimeType;
    item["file_size"] = record.size;
    item["file_hash"] = record.hash;
    item["etag"] = record.etag;
    return item;
}

// Splits an absolute path after its leading '/'. "/A/B/" gives {"A", "B"}, since the loop stops
// when start reaches the end, and "/A/x.txt" gives {"A", "x.txt"}. "/" gives nothing.
std::vector<std::string> componentsOf(const std::string& path)
{
    std::vector<std::string> components;
    for (std::size_t start = 1; start < path.size();) {
        // min turns npos, meaning no further '/', into the end of the path.
        auto end = std::min(path.find('/', start), path.size());
        components.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return components;
}

} // namespace

TEST_F(FileServiceTests, ListingsAreTheTreeByteForByteHoweverLarge)
{
    // Proves folder listings, flat and recursive, carry every listed item of the account exactly as the service's JSON writes it, in tree order, whatever their names and shares, across answers of several mebibytes; deleted, announced and foreign items stay out.
    std::vector<SeedEntry> seed { { "/A/B/C/" }, { "/A/B/C/ganz tief.txt", "tief" },
        { "/A/B/Ä \"zitiert\" \\ schräg.txt", "odd" }, { "/A/😀 Bild.png", "png" }, { "/Weg/innen.txt", "gone" },
        { "/weg.txt", "gone too" } };
    // Enough items for an answer of several pieces.
    for (int index = 0; index < 6000; ++index)
        seed.push_back({ "/Masse/F" + std::to_string(index / 250) + "/datei" + std::to_string(index) + ".txt",
            "inhalt " + std::to_string(index) });
    ASSERT_TRUE(m_server->seedTree("anna", seed).has_value());
    m_server->accounts().addUser("bert", "geheim");
    // bert's tree goes into the same database, and it must stay out of anna's listings.
    ASSERT_TRUE(m_server->seedTree("bert", { { "/Fremd/nicht meins.txt", "bert" } }).has_value());

    auto& tree = m_server->files();
    // The server's own recursive walk of anna's tree, used here only to map paths to ids.
    auto everything = tree.children("anna", std::nullopt, true);
    ASSERT_TRUE(everything.has_value());
    std::map<std::string, std::int64_t> byPath;
    for (const auto& item : *everything)
        byPath[item.path] = item.record.id;
    const auto folderA = byPath.at("/A/");
    // Escapes in a type the client chose, and shares of both kinds.
    auto announced = m_client->post("files/init",
        { { "parent_file_id", folderA }, { "name", "typ.txt" }, { "mime_type", "text/x-\"odd\"\\\x01\t" },
            { "created", 100 }, { "modified", 200 }, { "hash", ServiceClient::sha1("typ") }, { "file_size", 3 } });
    auto typed = announced.json()["data"]["id"].get<std::int64_t>();
    ASSERT_EQ(m_client->transfer(typed, "typ", requestHash(folderA, "typ.txt", ServiceClient::sha1("typ"))).status, 200);
    ASSERT_TRUE(tree.setShareState("anna", byPath.at("/A/B/C/ganz tief.txt"), { true, 2'000'000'000, 3 }).has_value());
    ASSERT_TRUE(tree.setShareState("anna", byPath.at("/A/B/"), { true, 0, 0 }).has_value());
    ASSERT_TRUE(tree.setShareState("anna", byPath.at("/A/😀 Bild.png"), { false, 0, 1 }).has_value());
    // Deleted items, including the file inside /Weg/, must be absent from the listings.
    ASSERT_EQ(m_client->post("files/deleter", { { "file_ids", { byPath.at("/Weg/"), byPath.at("/weg.txt") } } }).status,
        200);
    // Announced, its content never sent.
    ASSERT_EQ(m_client->announce(folderA, "halb.txt", "halb").status, 200);

    const auto quota = m_server->accounts().account("anna")->quotaBytes;
    // Builds the whole expected answer from the tree's walk and the independent writer, with data
    // before meta as the service orders them, so the comparison can be exact.
    auto expected = [&](std::optional<std::int64_t> folder, bool recursive) {
        auto items = tree.children("anna", folder, recursive);
        nlohmann::ordered_json data = nlohmann::ordered_json::array();
        for (const auto& item : *items)
            data.push_back(independentlyWritten(item));
        nlohmann::ordered_json answer;
        answer["data"] = std::move(data);
        answer["meta"]["quota"]["total"] = quota;
        answer["meta"]["quota"]["used"] = tree.usedBytes("anna");
        return answer.dump();
    };
    auto listing = m_client->get("files?depth=-1");
    ASSERT_EQ(listing.status, 200);
    // 2u << 20 is 2 MiB, so the answer spans several mebibytes.
    EXPECT_GT(listing.body.size(), 2u << 20);
    // The declared length equals the bytes received, so the large answer arrived whole.
    EXPECT_EQ(listing.header("Content-Length"), std::to_string(listing.body.size()));
    EXPECT_EQ(listing.header("Content-Type"), "application/json; charset=utf-8");
    EXPECT_EQ(listing.body, expected(std::nullopt, true));
    EXPECT_EQ(m_client->get("files").body, expected(std::nullopt, false));
    EXPECT_EQ(m_client->get("files?fileId=" + std::to_string(folderA) + "&depth=-1").body, expected(folderA, true));
    EXPECT_EQ(m_client->get("files?fileId=" + std::to_string(folderA)).body, expected(folderA, false));

    // What the listing holds and in which order, known without the tree's walk.
    std::vector<std::vector<std::string>> paths;
    // Each item's name must be the last component of its path.
    for (const auto& item : listing.data()) {
        paths.push_back(componentsOf(item["path"].get<std::string>()));
        EXPECT_EQ(item["name"].get<std::string>(), paths.back().back());
    }
    // Sorting component vectors puts a folder before its contents and orders siblings by their
    // bytes, which is the expected tree order.
    EXPECT_TRUE(std::ranges::is_sorted(paths));
    std::set<std::string> listed;
    for (const auto& item : listing.data())
        listed.insert(item["path"].get<std::string>());
    // The expected set: 8 named items, 24 F folders and 6000 files, 6032 in all. Deleted items,
    // the unsent announcement and bert's file are excluded.
    std::set<std::string> made { "/A/", "/A/B/", "/A/B/C/", "/A/B/C/ganz tief.txt", "/A/B/Ä \"zitiert\" \\ schräg.txt",
        "/A/😀 Bild.png", "/A/typ.txt", "/Masse/" };
    for (int index = 0; index < 6000; ++index) {
        made.insert("/Masse/F" + std::to_string(index / 250) + "/");
        made.insert("/Masse/F" + std::to_string(index / 250) + "/datei" + std::to_string(index) + ".txt");
    }
    EXPECT_EQ(listed, made);
    auto flat = m_client->get("files?fileId=" + std::to_string(folderA)).data();
    // A's direct children in byte order: "B", "typ.txt", then the name starting with the emoji,
    // whose first byte is the highest. The unsent halb.txt is not among them.
    ASSERT_EQ(flat.size(), 3u);
    EXPECT_EQ(flat[0].value("path", ""), "/A/B/");
    EXPECT_EQ(flat[1].value("path", ""), "/A/typ.txt");
    EXPECT_EQ(flat[2].value("path", ""), "/A/😀 Bild.png");
}
