#pragma once

// A record kept loaded by whoever holds it across turns of the event loop:
// the store's context never lets go of a held record (see
// Context::releaseSettled()), and the handle reads null once the record is
// destroyed all the same (its context closed). GUI thread, like records.

#include "app/store/Record.h"

#include <QList>
#include <QPointer>

#include <utility>

namespace Store {

template <typename T>
class Held {
public:
    Held() = default;
    Held(T* record)
        : m_record(record)
    {
        hold(+1);
    }
    Held(const Held& other)
        : m_record(other.m_record)
    {
        hold(+1);
    }
    Held(Held&& other) noexcept
        : m_record(std::exchange(other.m_record, nullptr))
    {
    }
    Held& operator=(const Held& other)
    {
        if (m_record != other.m_record) {
            hold(-1);
            m_record = other.m_record;
            hold(+1);
        }
        return *this;
    }
    Held& operator=(Held&& other) noexcept
    {
        if (this != &other) {
            hold(-1);
            m_record = std::exchange(other.m_record, nullptr);
        }
        return *this;
    }
    ~Held() { hold(-1); }

    T* data() const { return m_record.data(); }
    T* operator->() const { return m_record.data(); }
    T& operator*() const { return *m_record; }
    operator T*() const { return m_record.data(); }
    friend bool operator==(const Held& held, T* record) { return held.data() == record; }
    friend bool operator==(const Held& a, const Held& b) { return a.data() == b.data(); }

private:
    void hold(int by)
    {
        if (Record* record = m_record.data())
            record->m_holds += by;
    }

    QPointer<T> m_record;
};

// The records of held handles, for a call that takes plain pointers.
template <typename T>
QList<T*> plainRecords(const QList<Held<T>>& held)
{
    QList<T*> records;
    records.reserve(held.size());
    for (const Held<T>& record : held)
        records.append(record.data());
    return records;
}

// Holds each of the records.
template <typename T>
QList<Held<T>> heldRecords(const QList<T*>& records)
{
    return QList<Held<T>>(records.cbegin(), records.cend());
}

} // namespace Store
