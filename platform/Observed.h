#pragma once

// The one way an object's observed field changes: set it and announce the
// change, unless the new value equals the old one, so that views never draw
// again for nothing. The object's own thread.

namespace Platform {

template <typename Object, typename T, typename Signal>
void setObserved(Object* object, T& field, const T& value, Signal changed)
{
    if (field == value)
        return;
    field = value;
    Q_EMIT(object->*changed)();
}

} // namespace Platform
