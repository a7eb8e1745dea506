/*
 * Implements the shared states behind disposable handles: an action that runs once, a composite of
 * keyed entries, and a serial slot that holds one inner disposable. CompositeDisposable and
 * SerialDisposable forward every call to one shared State, so all their copies act on the same set
 * or slot. Each state takes its lock only to read or change its fields. Whatever it takes out is
 * disposed or released after unlocking, so that code can call back into the same state. A
 * composite's `add` returns a Removal handle that reaches the composite only through `m_self`.
 */
#include "Reactive/Disposables/AnyDisposable.hpp"
#include "Reactive/Disposables/CompositeDisposable.hpp"
#include "Reactive/Disposables/SerialDisposable.hpp"

#include <optional>
#include <utility>

namespace Reactive {

namespace Detail {

ActionDisposableState::ActionDisposableState(std::function<void()> action)
    : m_action(std::move(action))
{
}

void ActionDisposableState::dispose()
{
    // The exchange lets exactly one caller run the action; a second or concurrent dispose returns
    // here.
    if (m_disposed.exchange(true, std::memory_order_acq_rel)) {
        return;
    }
    // Moved out first: the action may drop the last reference to this state.
    auto action = std::move(m_action);
    // A moved-from std::function is left in an unspecified state, so it is emptied explicitly.
    m_action = nullptr;
    if (action) {
        action();
    }
}

}

AnyDisposable::AnyDisposable(std::function<void()> action)
    : m_state(std::make_shared<Detail::ActionDisposableState>(std::move(action)))
{
}

AnyDisposable AnyDisposable::flag()
{
    return AnyDisposable(std::make_shared<Detail::FlagDisposableState>());
}

class CompositeDisposable::State final : public Detail::DisposableState {
public:
    AnyDisposable add(AnyDisposable disposable)
    {
        auto key = insert(std::move(disposable));
        // The composite was already disposed and the addition has just been disposed too, so there
        // is nothing left to remove and an empty handle is returned.
        if (!key)
            return {};
        return AnyDisposable(std::make_shared<Removal>(m_self, *key));
    }

    // The key of the added entry; nothing when it was disposed at once.
    std::optional<std::uint64_t> insert(AnyDisposable disposable)
    {
        {
            std::lock_guard lock(m_mutex);
            if (!m_disposed) {
                // Keys start at 0 and are never reused. A Removal whose entry has already gone
                // matches nothing, so it cannot take out a later entry by mistake.
                auto key = m_nextKey++;
                m_entries.push_back({ key, std::move(disposable) });
                return key;
            }
        }
        // Disposed after the lock is released, because its disposal may add to or remove from this
        // composite.
        disposable.dispose();
        return std::nullopt;
    }

    void remove(std::uint64_t key)
    {
        // Declared before the lock_guard so that it is destroyed after the lock, in reverse order
        // of declaration.
        AnyDisposable removed;
        std::lock_guard lock(m_mutex);
        for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
            if (it->key == key) {
                // Released after the lock: its destructor may run arbitrary code.
                removed = std::move(it->disposable);
                m_entries.erase(it);
                break;
            }
        }
    }

    void dispose() override
    {
        std::vector<Entry> entries;
        {
            std::lock_guard lock(m_mutex);
            if (m_disposed) {
                return;
            }
            m_disposed = true;
            // The swap empties m_entries, so later removals find nothing. Entries are disposed in
            // the order push_back appended them: adding A, then B, disposes A first.
            entries.swap(m_entries);
        }
        for (auto& entry : entries) {
            entry.disposable.dispose();
        }
    }

    bool isDisposed() const override
    {
        std::lock_guard lock(m_mutex);
        return m_disposed;
    }

    std::weak_ptr<State> m_self;

private:
    // The handle that takes one entry out again. Its own kind rather than an
    // action: an action capturing the composite and the key did not fit a
    // function's inline room, and every start of a producer adds a few.
    class Removal final : public Detail::DisposableState {
    public:
        Removal(std::weak_ptr<State> composite, std::uint64_t key)
            : m_composite(std::move(composite))
            , m_key(key)
        {
        }

        void dispose() override
        {
            if (m_disposed.exchange(true, std::memory_order_acq_rel))
                return;
            // Let go at once, as an action would: a handle kept after its
            // disposal must not hold the composite's memory.
            if (auto composite = std::exchange(m_composite, {}).lock())
                composite->remove(m_key);
        }

        bool isDisposed() const override { return m_disposed.load(std::memory_order_acquire); }

    private:
        std::atomic<bool> m_disposed { false };
        std::weak_ptr<State> m_composite;
        std::uint64_t m_key;
    };

    struct Entry {
        std::uint64_t key;
        AnyDisposable disposable;
    };

    mutable std::mutex m_mutex;
    bool m_disposed = false;
    std::uint64_t m_nextKey = 0;
    std::vector<Entry> m_entries;
};

CompositeDisposable::CompositeDisposable()
    : m_state(std::make_shared<State>())
{
    // Weak, so Removal handles and the state itself do not keep the composite alive. It must be
    // set before any `add`, or the handles find no composite.
    m_state->m_self = m_state;
}

AnyDisposable CompositeDisposable::add(AnyDisposable disposable) const { return m_state->add(std::move(disposable)); }
CompositeDisposable& CompositeDisposable::operator+=(AnyDisposable disposable)
{
    m_state->insert(std::move(disposable));
    return *this;
}
const CompositeDisposable& CompositeDisposable::operator+=(AnyDisposable disposable) const
{
    m_state->insert(std::move(disposable));
    return *this;
}
AnyDisposable CompositeDisposable::add(std::function<void()> action) const { return m_state->add(AnyDisposable(std::move(action))); }
void CompositeDisposable::dispose() const { m_state->dispose(); }
bool CompositeDisposable::isDisposed() const { return m_state->isDisposed(); }
// Wraps the same shared state, so disposing the result disposes the composite and every copy sees
// it.
CompositeDisposable::operator AnyDisposable() const { return AnyDisposable(m_state); }

class SerialDisposable::State final : public Detail::DisposableState {
public:
    void setInner(AnyDisposable inner)
    {
        AnyDisposable previous;
        {
            std::lock_guard lock(m_mutex);
            // Once the slot is disposed, the new inner is not stored and stays in `inner`, so it
            // is disposed at once below.
            if (!m_disposed) {
                previous = std::exchange(m_inner, std::move(inner));
                inner = {};
            }
        }
        // Both disposals run unlocked. After a live swap, `previous` holds the old inner and
        // `inner` is empty; after disposal, only `inner` holds anything.
        previous.dispose();
        inner.dispose();
    }

    AnyDisposable inner() const
    {
        std::lock_guard lock(m_mutex);
        return m_inner;
    }

    void dispose() override
    {
        AnyDisposable previous;
        {
            std::lock_guard lock(m_mutex);
            if (m_disposed) {
                return;
            }
            m_disposed = true;
            // Leaves m_inner empty, so `inner()` returns an empty handle after disposal.
            previous = std::exchange(m_inner, {});
        }
        previous.dispose();
    }

    bool isDisposed() const override
    {
        std::lock_guard lock(m_mutex);
        return m_disposed;
    }

private:
    mutable std::mutex m_mutex;
    bool m_disposed = false;
    AnyDisposable m_inner;
};

SerialDisposable::SerialDisposable() : m_state(std::make_shared<State>()) {}
void SerialDisposable::setInner(AnyDisposable inner) const { m_state->setInner(std::move(inner)); }
AnyDisposable SerialDisposable::inner() const { return m_state->inner(); }
void SerialDisposable::dispose() const { m_state->dispose(); }
bool SerialDisposable::isDisposed() const { return m_state->isDisposed(); }
SerialDisposable::operator AnyDisposable() const { return AnyDisposable(m_state); }

}
