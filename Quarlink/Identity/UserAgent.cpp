#include "Quarlink/Identity/UserAgent.hpp"

#include "Quarlink/Identity/ApplicationInfo.hpp"
#include "Quarlink/Identity/SystemInfo.hpp"

#include <charconv>
#include <string_view>

namespace Quarlink {

namespace {

std::string oneDecimal(double value)
{
    char buffer[64];
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 1);
    if (error != std::errc())
        return "1.0";
    return std::string(buffer, end);
}

// The machine's facts, read once: every request carries them, and reading two
// files per request cost more than building the rest of it.
struct MachineFacts {
    std::string model = SystemInfo::machineModel();
    std::string systemVersion = SystemInfo::systemVersion();
};

const MachineFacts& machineFacts()
{
    static const MachineFacts facts;
    return facts;
}

} // namespace

UserAgent UserAgent::current()
{
    Details details;
    auto name = ApplicationInfo::string(ApplicationInfo::executableKey);
    if (!name)
        name = ApplicationInfo::string(ApplicationInfo::identifierKey);
    details.appName = name.value_or("Quarlink");
    details.appVersion = ApplicationInfo::string(ApplicationInfo::shortVersionKey).value_or("1.0");
    details.model = machineFacts().model;
    details.systemVersion = machineFacts().systemVersion;
    details.scale = ApplicationInfo::screenScale().value_or(1.0);
    return UserAgent(Kind::linuxDesktop, std::move(details));
}

std::string UserAgent::stringValue() const
{
    const char* systemLabel = "; iOS ";
    const char* scaleLabel = "; Scale ";
    switch (m_kind) {
    case Kind::ios:
    case Kind::tvos:
        break;
    case Kind::watchos:
        systemLabel = "; watchOS ";
        break;
    case Kind::linuxDesktop:
        systemLabel = "; Linux ";
        scaleLabel = "; Scale: ";
        break;
    }
    // Written in room made once: every request carries it, and the chain of
    // concatenations grew the text again on its way.
    const std::string_view system = systemLabel;
    const std::string_view scaleName = scaleLabel;
    const auto scale = oneDecimal(m_details.scale);
    std::string text;
    text.reserve(m_details.appName.size() + m_details.appVersion.size() + m_details.model.size() + system.size()
        + m_details.systemVersion.size() + scaleName.size() + scale.size() + 4);
    text.append(m_details.appName).append("/").append(m_details.appVersion).append(" (").append(m_details.model);
    text.append(system).append(m_details.systemVersion).append(scaleName).append(scale).append(")");
    return text;
}

} // namespace Quarlink
