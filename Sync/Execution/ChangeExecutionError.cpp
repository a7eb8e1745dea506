/*
 * Turns a change-execution error into a message: one fixed sentence per code that names the
 * affected path, followed by any detail in parentheses.
 */
#include "Sync/Execution/ChangeExecutionError.hpp"

namespace Sync {

std::string ChangeExecutionError::description() const
{
    std::string text;
    // A code outside these cases leaves the text empty, so only the detail part, if any, is
    // returned.
    switch (code) {
    case Code::unsafePath:
        text = "Server path refused: " + path;
        break;
    case Code::localEditConflict:
        text = "Local edit kept, server change not applied: " + path;
        break;
    case Code::nameTwin:
        text = "Another item has the same name in another Unicode form, not synced: " + path;
        break;
    case Code::missingParent:
        text = "Server item without its parent folder, not downloaded: " + path;
        break;
    case Code::notARegularFile:
        text = "Not a regular file, not uploaded: " + path;
        break;
    case Code::duplicateID:
        text = "Server item listed a second time at another path, not synced: " + path;
        break;
    case Code::misplacedPath:
        text = "Server item whose path does not match its folder and name, not downloaded: " + path;
        break;
    case Code::unreadableFolder:
        text = "Folder cannot be read, its items are kept: " + path;
        break;
    // The two cloud-folder codes are written in German and address the user directly, asking them
    // to check access rights or to choose the folder again.
    case Code::cloudFolderUnreadable:
        text = "Der Cloud-Ordner „" + path + "“ kann nicht gelesen werden. Bitte prüfen Sie die Zugriffsrechte; "
               "bis dahin wird nicht synchronisiert.";
        break;
    case Code::cloudFolderReplaced:
        text = "Der Cloud-Ordner „" + path + "“ ist nicht mehr der synchronisierte Ordner (ist ein Laufwerk nicht "
               "eingebunden?). Bis er wieder da ist, wird nicht synchronisiert und nichts gelöscht. Wurde er mit "
               "Absicht ersetzt, wählen Sie ihn in den Einstellungen erneut.";
        break;
    }
    // The detail is added only when present, e.g. "Folder cannot be read, its items are kept: /a
    // (denied)".
    if (!detail.empty()) {
        text += " (" + detail + ")";
    }
    return text;
}

} // namespace Sync
