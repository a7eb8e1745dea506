/*
 * Turns sync events into display lines appended to a shared data source, and ties a selected index
 * to an environment property. Both constructors end in the one taking the property. It first sets
 * the index to the offered environment whose description matches the current one, then observes
 * later index changes and writes the chosen environment back. The index and event observations
 * capture only weak pointers, so they never keep the property state or the data source alive.
 */
#include "Orvella/Debug/DebugViewModel.hpp"

namespace Orvella {

std::string syncEventLine(const Sync::SyncEvent& event, const Sync::Change& change)
{
    // Error, and any kind not listed, falls through to the error line after the switch; a missing
    // error leaves only the change description and the marker.
    switch (event.kind()) {
    case Sync::SyncEvent::Kind::Started:
        return change.description() + " started";
    case Sync::SyncEvent::Kind::Finished:
        return change.description() + " ✅";
    case Sync::SyncEvent::Kind::Restored:
        // Without a file operation the path is empty, giving "Restored  ✅" with two spaces.
        return "Restored " + (change.fileOperation() ? change.fileOperation()->file()->path() : std::string()) + " ✅";
    case Sync::SyncEvent::Kind::Error:
        break;
    }
    return change.description() + " ❗️ " + (event.error() ? event.error()->description() : std::string());
}

std::string environmentDescription(const Quarlink::Environment& environment)
{
    // Environments are matched by this text alone, so every custom environment reads "Custom" and
    // counts as equal to any other custom one.
    switch (environment.kind()) {
    case Quarlink::Environment::Kind::live:
        return "Live";
    case Quarlink::Environment::Kind::stage:
        return "Stage";
    case Quarlink::Environment::Kind::test:
        return "Test";
    case Quarlink::Environment::Kind::custom:
        break;
    }
    return "Custom";
}

std::vector<Quarlink::Environment> DebugViewModel::availableEnvironments()
{
    // Only the live environment is offered, so index 0 is the only valid selection.
    return { Quarlink::Environment::live() };
}

DebugViewModel::DebugViewModel(std::shared_ptr<SyncEventProvider> syncEventProvider, std::shared_ptr<EnvironmentSwitcher> environmentSwitcher)
    : DebugViewModel(std::move(syncEventProvider), environmentSwitcher->environment())
{
    // Set after the delegated constructor has bound the switcher's property, so the switcher stays
    // alive as long as the bound property is used.
    m_environmentSwitcher = std::move(environmentSwitcher);
}

DebugViewModel::DebugViewModel(std::shared_ptr<SyncEventProvider> syncEventProvider, Reactive::MutableProperty<Quarlink::Environment>& environment)
    : m_selectedIndex(0)
    , m_dataSource(std::make_shared<SyncEventDataSource>())
    , m_selectedEnvironment(environment)
{
    // The index is set before the binding below exists, so this initial selection never writes
    // back into the environment; with no match the index stays 0.
    const auto offered = availableEnvironments();
    const auto current = environmentDescription(environment.value());
    for (std::size_t index = 0; index < offered.size(); ++index) {
        if (environmentDescription(offered[index]) == current) {
            m_selectedIndex.set(static_cast<int>(index));
            break;
        }
    }
    std::weak_ptr<Reactive::Detail::PropertyState<Quarlink::Environment>> target = environment.state();
    // A negative or too large index is ignored. So is any change made after the environment's
    // state has gone.
    m_environmentBinding = Reactive::ScopedDisposable(m_selectedIndex.signal().observeValues([target, offered](int index) {
        auto state = target.lock();
        if (state && index >= 0 && static_cast<std::size_t>(index) < offered.size()) {
            state->set(offered[static_cast<std::size_t>(index)]);
        }
    }));
    std::weak_ptr<SyncEventDataSource> dataSource = m_dataSource;
    // Each event pair becomes one line; events that arrive after the data source is destroyed are
    // dropped.
    m_events = Reactive::ScopedDisposable(syncEventProvider->syncEvents().observeValues([dataSource](const Sync::SyncEventPair& pair) {
        if (auto strong = dataSource.lock()) {
            strong->append(syncEventLine(pair.first, pair.second));
        }
    }));
}

} // namespace Orvella
