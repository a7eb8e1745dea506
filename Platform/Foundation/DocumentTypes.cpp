/*
 * Tells whether a MIME type belongs to a fixed set of word-processing, spreadsheet, presentation,
 * PDF, RTF and plain-text types, by exact match against a set built once on the first call.
 */
#include "Platform/Foundation/DocumentTypes.hpp"

#include <unordered_set>

namespace Platform {

// The match is exact and case-sensitive: "Application/PDF" or "text/plain; charset=utf-8" is not
// found, only the bare lower-case type is, and an empty view is never in the set.
bool isDocumentMimeType(std::string_view mimeType)
{
    // Never destroyed: files are decoded on transfer threads that may still
    // run while the process exits.
    static const auto& types = *new const std::unordered_set<std::string_view> {
        "application/msword",
        "application/vnd.openxmlformats-officedocument.wordprocessingml.document",
        "application/vnd.openxmlformats-officedocument.wordprocessingml.template",
        "application/vnd.ms-word.document.macroEnabled.12",
        "application/vnd.ms-word.template.macroEnabled.12",
        "application/msexcel",
        "application/vnd.ms-excel",
        "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet",
        "application/vnd.openxmlformats-officedocument.spreadsheetml.template",
        "application/vnd.ms-excel.sheet.macroEnabled.12",
        "application/vnd.ms-excel.template.macroEnabled.12",
        "application/vnd.ms-excel.sheet.binary.macroEnabled.12",
        "application/mspowerpoint",
        "application/vnd.ms-powerpoint",
        "application/vnd.openxmlformats-officedocument.presentationml.presentation",
        "application/vnd.openxmlformats-officedocument.presentationml.template",
        "application/vnd.openxmlformats-officedocument.presentationml.slideshow",
        "application/vnd.ms-powerpoint.addin.macroEnabled.12",
        "application/vnd.ms-powerpoint.presentation.macroEnabled.12",
        "application/vnd.ms-powerpoint.template.macroEnabled.12",
        "application/vnd.ms-powerpoint.slideshow.macroEnabled.12",
        "application/pdf",
        "application/rtf",
        "text/rtf",
        "text/plain",
    };
    // The set holds views of string literals, which live for the whole program, so none of its
    // entries dangles.
    return types.contains(mimeType);
}

} // namespace Platform
