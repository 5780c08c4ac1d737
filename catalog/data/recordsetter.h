#pragma once

// The setter rule of the catalog records: a field takes only a differing value, and taking
// one marks the record changed.

namespace kv {

template <class T> void AssignChanged(T& field, const T& value, bool& changed)
{
    if (field == value)
        return;
    field = value;
    changed = true;
}

} // namespace kv
