#pragma once

// A category's membership in the catalog variants, as the category editor reads and writes it.

#include <QString>

#include <vector>

namespace kv {

class TNativeConnection;

struct TCategoryVariantTick {
    int variantId = 0;
    QString name;
    bool checked = false;
};

// Every catalog variant by name, ticked when the category belongs to it.
std::vector<TCategoryVariantTick> LoadCategoryVariants(TNativeConnection* connection, int categoryId);

// Writes one row per ticked variant and removes the others. Raises std::runtime_error naming
// the variant, before writing anything, when a variant no longer exists. Runs in the caller's
// transaction when there is one.
void WriteCategoryVariants(TNativeConnection* connection, int categoryId,
                           const std::vector<TCategoryVariantTick>& ticks);

} // namespace kv
